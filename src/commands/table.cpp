/*
 * Collects the command rows of this namespace into a single table that callers dispatch from.
 * Every `add_…` function receives the same table object and puts its own rows in, so a new group
 * of commands becomes reachable through this table once its function is called here.
 */
#include "commands/backup.h"
#include "commands/betrieb_commands.h"
#include "commands/dispatcher.h"
#include "commands/erntejahr_commands.h"
#include "commands/export_commands.h"
#include "commands/flaechen_commands.h"
#include "commands/importexport_commands.h"
#include "commands/lan_sync.h"
#include "commands/mobile.h"
#include "commands/nutzungsverhaeltnis_commands.h"
#include "commands/schlag_commands.h"
#include "commands/schlagkartei_commands.h"
#include "commands/shell_commands.h"
#include "commands/shell_support_commands.h"
#include "commands/sync_commands.h"
#include "commands/tauschvereinbarung_commands.h"
#include "commands/vertragsdokument.h"
#include "commands/vertragspartner_commands.h"

namespace tessavon::commands {

const CommandTable& command_table() {
  // A function-local static: filled on the first call, under the language's own initialisation
  // lock, and constant from then on. Callers may keep the reference for the life of the program.
  static const CommandTable table = [] {
    CommandTable t;
    add_shell_commands(t);
    add_shell_support_commands(t);
    add_betrieb_commands(t);
    add_flaechen_commands(t);
    add_nutzungsverhaeltnis_commands(t);
    add_vertragspartner_commands(t);
    add_tauschvereinbarung_commands(t);
    add_vertragsdokument_commands(t);
    add_schlag_commands(t);
    add_schlagkartei_commands(t);
    add_erntejahr_commands(t);
    add_export_commands(t);
    add_importexport_commands(t);
    add_backup_commands(t);
    add_sync_commands(t);
    add_mobile_commands(t);
    add_lan_sync_commands(t);
    return t;
  }();
  return table;
}

}  // namespace tessavon::commands
