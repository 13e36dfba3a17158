// Commands of the application shell that go with the window: the problem
// report (`prepare_bug_report`, `open_bug_report_mailto`) and the update
// changelog (`set_pending_update_changelog`, `get_post_update_changelog`,
// `dismiss_post_update_changelog`).
#pragma once

#include "shell/dispatcher.h"

namespace tessavon::shell {

inline constexpr std::string_view kMailtoFailedPrefix =
    "Kein E-Mail-Programm verfügbar oder mailto:-Link konnte nicht geöffnet werden: ";

void add_shell_support_commands(CommandTable& table);

}  // namespace tessavon::shell
