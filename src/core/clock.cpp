/*
 * Reads the system clock and turns instants and calendar dates into text and back. The UTC texts
 * go through `format_utc`, which drops fractions of a second; `rfc3339_utc` adds them again
 * itself. The test offset shifts `now_unix_millis` alone, while the other functions read the clock
 * directly.
 */
#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace tessavon {

namespace {
// Atomic so that it can be set while other threads read the time; relaxed order is enough because
// no other data depends on it.
std::atomic<std::int64_t> test_clock_offset{0};
}  // namespace

std::int64_t now_unix_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() +
         test_clock_offset.load(std::memory_order_relaxed);
}

void set_clock_offset_for_tests(std::int64_t offset_millis) {
  test_clock_offset.store(offset_millis, std::memory_order_relaxed);
}

int current_utc_year() {
  using namespace std::chrono;
  const year_month_day ymd{floor<days>(system_clock::now())};
  return static_cast<int>(ymd.year());
}

std::string utc_timestamp_iso() { return format_utc(std::chrono::system_clock::now(), "%Y-%m-%dT%H:%M:%SZ"); }

std::string utc_timestamp_db() { return format_utc(std::chrono::system_clock::now(), "%Y-%m-%d %H:%M:%S"); }

// The date is the first ten characters of "2007-10-01T08:30:00Z".
std::string utc_date_today() { return utc_timestamp_iso().substr(0, 10); }
std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> instant) {
  using namespace std::chrono;
  // Rounding down, not towards zero, keeps the fraction from 0 to 999999999 for instants before
  // 1970 too.
  const auto seconds = floor<std::chrono::seconds>(instant);
  auto fraction = static_cast<long long>((instant - seconds).count());
  std::string text = format_utc(instant, "%Y-%m-%dT%H:%M:%S");
  if (fraction != 0) {
    int digits = 9;
    // Whole milliseconds get 3 digits, whole microseconds 6, anything else 9.
    if (fraction % 1000000 == 0) {
      fraction /= 1000000;
      digits = 3;
    } else if (fraction % 1000 == 0) {
      fraction /= 1000;
      digits = 6;
    }
    char buf[16];
    // The width comes from `digits` and keeps leading zeros: 5000000 ns become 5 with 3 digits,
    // written ".005".
    std::snprintf(buf, sizeof buf, ".%0*lld", digits, fraction);
    text += buf;
  }
  return text + "+00:00";
}

std::string format_utc(std::chrono::sys_time<std::chrono::nanoseconds> instant, const char* pattern) {
  using namespace std::chrono;
  // Rounds down as `rfc3339_utc` does, so that its seconds and its fraction belong together.
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(floor<seconds>(instant)));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // `strftime` returns 0 when the text doesn't fit into `buf`, which gives an empty string.
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string local_date_today() {
  // Uses the local time zone, so around midnight the day can differ from `utc_date_today`.
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::optional<Date> parse_iso_date(std::string_view text) {
  // The length is tested first, so that the fixed positions below exist.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto digits = [&](size_t from, size_t count) -> std::optional<int> {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  const auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (!y || !m || !d || *y < kFirstDateYear || *y > kLastDateYear) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                        std::chrono::day{static_cast<unsigned>(*d)}};
  // The digits alone would let 2007-02-29 or month 13 through; the calendar refuses them.
  if (!ymd.ok()) return std::nullopt;
  return Date{*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d)};
}

std::string format_iso_date(const Date& date) {
  // Every date a check normalises passes here: the digits of a date of the
  // program's years are set by hand, the rest is left to the formatter.
  if (date.year >= 0 && date.year <= 9999 && date.month <= 99 && date.day <= 99) {
    // Keeps the last decimal place only: for 2007, `y / 10` is 200 and gives '0'.
    const auto digit = [](unsigned v) { return static_cast<char>('0' + v % 10); };
    const auto y = static_cast<unsigned>(date.year);
    return std::string{digit(y / 1000),
                       digit(y / 100),
                       digit(y / 10),
                       digit(y),
                       '-',
                       digit(date.month / 10),
                       digit(date.month),
                       '-',
                       digit(date.day / 10),
                       digit(date.day)};
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", date.year, date.month, date.day);
  return buf;
}

}  // namespace tessavon
