#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

#include "core/cores.h"

namespace tessavon {
namespace {

// The first `n` processors of `allowed`.
cpu_set_t first_of(const cpu_set_t& allowed, int n) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&mask) < n; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &mask);
  }
  return mask;
}

// A thread restricted to a few processors counts those, not the machine's:
// a pool sized by the machine under `taskset -c 0-3` would put four threads
// on each allowed core of a 16-core machine.
TEST(UsableCores, CountsTheProcessorsTheThreadMayRunOn) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const int all = CPU_COUNT(&allowed);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(all));

  std::vector<int> counts = {1};
  if (all >= 2) counts.push_back(2);
  if (all >= 4) counts.push_back(all - 1);
  for (const int n : counts) {
    // On a thread of its own, so that this one keeps its processors.
    unsigned seen = 0;
    std::thread([&] {
      const cpu_set_t mask = first_of(allowed, n);
      if (::sched_setaffinity(0, sizeof mask, &mask) == 0) seen = usable_cores();
    }).join();
    EXPECT_EQ(seen, static_cast<unsigned>(n)) << n << " of " << all;
  }
}

}  // namespace
}  // namespace tessavon
