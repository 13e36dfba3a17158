/*
 * Counts the cores the scheduler allows, with the hardware's count as fallback.
 */
#include "core/cores.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace tessavon {

unsigned usable_cores() {
#if defined(__linux__)
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int allowed = CPU_COUNT(&mask);
    if (allowed > 0) return static_cast<unsigned>(allowed);
  }
#endif
  // hardware_concurrency may give 0 for unknown, hence the floor.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tessavon
