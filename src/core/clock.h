// Time and date helpers: the one place that reads the clock and the one
// parser of "%Y-%m-%d" dates.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavon {

// Milliseconds since 1970-01-01T00:00:00Z, rounded down, plus the offset
// the command server's test route set (0 in the program).
std::int64_t now_unix_millis();

// Puts the clock that `now_unix_millis` reads this many milliseconds ahead
// (negative: behind): for the command server's tests of clocks set wrong
// and put right again. Thread-safe.
void set_clock_offset_for_tests(std::int64_t offset_millis);

// The calendar year of the present instant in UTC.
int current_utc_year();

// The present instant in UTC with whole seconds, in the form
// "%Y-%m-%dT%H:%M:%SZ" (2025-03-07T14:05:09Z).
std::string utc_timestamp_iso();

// The present instant in UTC with whole seconds as the database's
// datetime('now') writes it ("2025-03-07 14:05:09"), for a writer that
// stores the stamp itself because it must know what it stored.
std::string utc_timestamp_db();

// Today's date in UTC as "%Y-%m-%d".
std::string utc_date_today();
// An instant in UTC as RFC 3339 text with the offset written "+00:00" and
// the fraction of the second only as long as it needs to be: none, 3, 6 or
// 9 digits (2026-12-14T19:26:03+00:00, 2026-12-14T19:26:03.120+00:00,
// 2026-12-14T19:26:03.123456700+00:00).
std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> instant);

// An instant in UTC formatted with a strftime pattern ("%Y-%m-%d-%H%M%S"),
// whole seconds; for time stamps in file names.
std::string format_utc(std::chrono::sys_time<std::chrono::nanoseconds> instant, const char* pattern);

// Today's date of the local clock as "%Y-%m-%d".
std::string local_date_today();

// A calendar date.
struct Date {
  int year;
  unsigned month;
  unsigned day;
};

// The years a date of the program may lie in. A year outside them is a
// typing slip (0007 for 2027, 20277), never a record of a farm.
inline constexpr int kFirstDateYear = 1900;
inline constexpr int kLastDateYear = 2199;

// Parses `text` as exactly four-digit year, two-digit month and two-digit
// day ("2024-02-29") of a real calendar date from kFirstDateYear to
// kLastDateYear; anything else (other widths, signs, blanks, 2023-02-29,
// 0007-03-15) is none. Callers trim first where the input may carry blanks.
std::optional<Date> parse_iso_date(std::string_view text);

// "%Y-%m-%d" of a date.
std::string format_iso_date(const Date& date);

}  // namespace tessavon
