#include "commands/dispatcher.h"
#include "commands/shell_commands.h"

namespace tessavon::commands {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    add_shell_commands(t);
    return t;
  }();
  return table;
}

}  // namespace tessavon::commands
