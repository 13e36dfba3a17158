// The error log: `logs/app.log` in the application data directory, rotated
// by size into app.log.1 (newest) … app.log.3 (oldest).
//
// One process-wide state behind one lock; callable from any thread. An entry
// is one line "{UTC time} [ERROR] {source}/{kind}: {message}\n", written and
// closed at once (no buffering). A programming fault that unwinds through
// the locked region marks the log unusable ("log mutex poisoned").
//
// Lock order: callers may hold the database lock when they log; the log
// never takes the database lock.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessavon {

inline constexpr std::uintmax_t kLogRotateBytes = 524288;

// The back end's source tag in the error log.
inline constexpr std::string_view kBackendSource = "backend";

// Creates `{app_data_dir}/logs` and points the log at it, replacing any
// earlier state. Error: "log directory: {os error}".
Status init_error_log(const std::filesystem::path& app_data_dir);

// Appends one entry, rotating first when app.log has reached 512 KiB.
// Callers ignore the result: a log that cannot be written changes nothing.
Status log_error(std::string_view source, std::string_view kind, std::string_view message);

// The end of the whole log (oldest file first), cut to `limit_bytes` by
// `truncate_log_text`. Unreadable or non-UTF-8 files are left out.
Result<std::string> read_error_log_tail(std::size_t limit_bytes);

// Keeps at most the last `limit_bytes` of `text`, starting at a character
// and, where possible, at a whole line, behind a marker line
// "… (ältere Einträge gekürzt)\n". Text within the limit is returned as is.
std::string truncate_log_text(std::string_view text, std::size_t limit_bytes);

// Forgets the state (for tests that check the uninitialised log).
void reset_error_log_for_tests();

// The `log_frontend_error` command body: source "frontend", kind = detail or
// "unhandled". Never fails.
void log_frontend_error(std::string_view message, const std::optional<std::string>& detail);

}  // namespace tessavon
