// The command server killed with SIGKILL at random points of a random mix of
// writes: 200 rounds with fixed seeds (crash_bench runs the long series).
#include <gtest/gtest.h>

#include "crash_rounds.h"
#include "support/slowdown.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

TEST(CrashConsistency, AcknowledgedWritesSurviveAKillAndNoWriteIsHalfDone) {
  testing::TempDir dir;
  crash::CrashOptions options;
  options.server_binary = TESSAVON_SERVER_BINARY;
  options.work_dir = dir.path();
  options.seed = 18;
  options.rounds = 200;
  // A sanitized server needs longer before its first write is answered.
  options.max_kill_delay *= testing::kSanitizerSlowdown;
  const auto report = crash::run_crash_rounds(options);
  for (const auto& fault : report.faults) ADD_FAILURE() << fault;
  EXPECT_EQ(report.rounds, options.rounds);
  // The rounds did what they are for: writes were answered, and kills came
  // while a write was under way.
  EXPECT_GT(report.acknowledged, 0);
  EXPECT_GT(report.kills_in_flight, 0);
}

}  // namespace
}  // namespace tessavon
