// How many times slower the program runs when it is built with a sanitizer
// (scripts/sanitize.sh): the time limits the tests give the program scale
// with it, so that a limit stays what it is meant to be, a bound for a hang.
#pragma once

namespace tessavon::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace tessavon::testing
