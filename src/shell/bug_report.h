// The problem report: a mail with version, system, the user's description
// and the tail of the error log, opened as a mailto: link in the user's own
// mail program. Nothing is uploaded.
//
// `build_bug_report` and `build_bug_report_mailto` are pure; the size rules
// keep the link short enough for mail programs: the body holds at most
// 2500 bytes, the link at most 6000 characters (the body is shortened to
// three quarters, again and again, down to 128 bytes, until it fits).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tessavon::shell {

inline constexpr std::size_t kBugReportLogReadBytes = 32768;
inline constexpr std::size_t kBugReportBodyBytes = 2500;
inline constexpr std::size_t kBugReportMarkerBytes = 26;
inline constexpr std::size_t kBugReportMinTailBytes = 256;
inline constexpr std::size_t kBugReportLinkChars = 6000;
inline constexpr std::size_t kBugReportMinBodyBytes = 128;

struct BugReport {
  std::string subject;
  std::string body;
  std::string mailto;
};

// Builds subject, body and link. `system` is the system text
// ("Debian GNU/Linux 12 (x86_64)"); the description counts only when it is
// not blank, trimmed.
BugReport build_bug_report(std::string_view version, std::string_view system,
                           const std::optional<std::string>& description, std::string_view log_tail,
                           std::string_view support_address);

// "mailto:{address}?subject={…}&body={…}", both percent-encoded byte by byte
// (RFC 3986: only unreserved characters stay).
std::string build_bug_report_mailto(std::string_view support_address, std::string_view subject, std::string_view body);

// The operating system's name and version from os-release (`NAME`,
// `VERSION_ID`), falling back to uname's system name and release, followed
// by the build architecture in parentheses. `os_release_text` is the
// content of /etc/os-release (none when unreadable).
std::string system_text_from(const std::optional<std::string>& os_release_text, std::string_view uname_sysname,
                             std::string_view uname_release, std::string_view arch);
// The same, read from this machine now.
std::string current_system_text();

// The command steps: read the log tail (its errors are returned) and build
// the report for this program's version and system.
Result<BugReport> prepare_current_bug_report(const std::optional<std::string>& description);

}  // namespace tessavon::shell
