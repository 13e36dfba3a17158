// Commands of the application shell: the front end's error reports and the
// news feed. (Problem report and update changelog: shell_support_commands.h.)
#pragma once

#include "shell/dispatcher.h"

namespace tessavon::shell {

void add_shell_commands(CommandTable& table);

}  // namespace tessavon::shell
