/*
 * Turns the user's description, the system text and the end of the error log into a mail draft
 * whose link is kept short. One assembly step cuts the log first, then the whole body, and last
 * shortens body and link together so that both carry the same text. An error from reading the log
 * ends the job, while missing system facts fall back to other sources.
 */
#include "shell/bug_report.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "core/app_config.h"
#include "core/error_log.h"
#include "core/text.h"

namespace tessavon::shell {

namespace {

// os-release values may be quoted with " or ' and use backslash escapes.
std::string unquote_os_release_value(std::string_view v) {
  // The length check stops a lone quote from counting as both opening and closing mark.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // A backslash right before the closing quote has nothing to escape and is kept; "a\"b"
      // becomes a"b.
      if (v[i] == '\\' && i + 2 < v.size()) ++i;
      out.push_back(v[i]);
    }
    return out;
  }
  return std::string(v);
}

std::optional<std::string> os_release_field(const std::string& text, std::string_view key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The '=' must follow directly, or a longer key with the same start would match.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
      auto value = unquote_os_release_value(std::string_view(line).substr(key.size() + 1));
      // An empty value counts as absent, so the caller's fallback can apply.
      if (!value.empty()) return value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string build_bug_report_mailto(std::string_view support_address, std::string_view subject, std::string_view body) {
  return "mailto:" + std::string(support_address) + "?subject=" + percent_encode(subject) +
         "&body=" + percent_encode(body);
}

BugReport build_bug_report(std::string_view version, std::string_view system,
                           const std::optional<std::string>& description, std::string_view log_tail,
                           std::string_view support_address) {
  BugReport report;
  report.subject = "Tessavon Problembericht v" + std::string(version);

  std::string head =
      "Tessavon Problembericht\n\nVersion: " + std::string(version) + "\nSystem: " + std::string(system) + "\n";
  if (description) {
    const std::string trimmed(trim_unicode(*description));
    if (!trimmed.empty()) head += "\nBeschreibung:\n" + trimmed + "\n";
  }

  const std::size_t h = head.size();
  // Compared before subtracting, because the unsigned difference would wrap for a long head. The
  // marker size is the 13 + 13 bytes of the two log marker texts added below, so they must change
  // together. A head of 100 bytes leaves 2500 - 26 - 100 = 2374 for the log.
  const std::size_t budget =
      h + kBugReportMarkerBytes <= kBugReportBodyBytes ? kBugReportBodyBytes - kBugReportMarkerBytes - h : 0;
  const std::string tail = truncate_log_text(log_tail, std::max(budget, kBugReportMinTailBytes));
  std::string body = head + "\n--- Log ---\n" + tail + "\n--- Ende ---";
  // The log's minimum of 256 bytes applies even without room for it, so a head over 2218 bytes can
  // exceed the limit here.
  if (body.size() > kBugReportBodyBytes) body = truncate_log_text(body, kBugReportBodyBytes);

  std::string link = build_bug_report_mailto(support_address, report.subject, body);
  // Percent-encoding can turn one byte into three characters, so 2500 bytes may need 7500.
  while (link.size() > kBugReportLinkChars && body.size() > kBugReportMinBodyBytes) {
    body = truncate_log_text(body, std::max(body.size() * 3 / 4, kBugReportMinBodyBytes));
    link = build_bug_report_mailto(support_address, report.subject, body);
  }
  report.body = std::move(body);
  report.mailto = std::move(link);
  return report;
}

std::string system_text_from(const std::optional<std::string>& os_release_text, std::string_view uname_sysname,
                             std::string_view uname_release, std::string_view arch) {
  std::optional<std::string> name;
  std::optional<std::string> version;
  if (os_release_text) {
    name = os_release_field(*os_release_text, "NAME");
    version = os_release_field(*os_release_text, "VERSION_ID");
  }
  // Name and version fall back separately, so a distribution's name may be followed by the kernel
  // release.
  std::string text = name ? *name : std::string(uname_sysname.empty() ? "Linux" : uname_sysname);
  const std::string ver = version ? *version : std::string(uname_release);
  if (!ver.empty()) text += " " + ver;
  return text + " (" + std::string(arch) + ")";
}

std::string current_system_text() {
  std::optional<std::string> os_release;
  // The first file that opens wins, even when it is empty.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream in(path, std::ios::binary);
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    os_release = content.str();
    break;
  }
  struct utsname uts {};
  std::string sysname;
  std::string release;
  if (uname(&uts) == 0) {
    sysname = uts.sysname;
    release = uts.release;
  }
  return system_text_from(os_release, sysname, release, kBuildArch);
}

Result<BugReport> prepare_current_bug_report(const std::optional<std::string>& description) {
  auto tail = read_error_log_tail(kBugReportLogReadBytes);
  if (!tail) return fail(std::move(tail.error()));
  return build_bug_report(kAppVersion, current_system_text(), description, *tail, kSupportAddress);
}

}  // namespace tessavon::shell
