#include "commands/dispatcher.h"
#include "commands/shell_commands.h"
#include "commands/shell_support_commands.h"

namespace tessavon::commands {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_shell_commands(t);
    add_shell_support_commands(t);
    return t;
  }();
  return table;
}

}  // namespace tessavon::commands
