/*
 * Builds one command table by handing the same empty table to each subsystem's `add_…` function in
 * turn, from shell and register through contracts and record book to export and sync. The result
 * is read-only and shared: whoever asks gets a reference to the same object.
 */
#include "app/command_tables.h"

#include "contracts/nutzungsverhaeltnis_commands.h"
#include "contracts/tauschvereinbarung_commands.h"
#include "contracts/vertragsdokument_commands.h"
#include "contracts/vertragspartner_commands.h"
#include "importexport/export_commands.h"
#include "importexport/importexport_commands.h"
#include "recordbook/erntejahr_commands.h"
#include "recordbook/schlagkartei_commands.h"
#include "register/betrieb_commands.h"
#include "register/flaechen_commands.h"
#include "register/schlag_commands.h"
#include "shell/shell_commands.h"
#include "shell/shell_support_commands.h"
#include "sync/backup/backup_commands.h"
#include "sync/lan/lan_commands.h"
#include "sync/mobile_commands.h"
#include "sync/sync_commands.h"

namespace tessavon::app {

const CommandTable& command_table() {
  // The lambda runs once, on the first call; C++ makes that initialisation thread-safe, so two
  // threads asking at the same time still get one table. Later calls skip straight to the return,
  // and the reference stays valid until the program ends.
  static const CommandTable table = [] {
    CommandTable t;
    shell::add_shell_commands(t);
    shell::add_shell_support_commands(t);
    registry::add_betrieb_commands(t);
    registry::add_flaechen_commands(t);
    contracts::add_nutzungsverhaeltnis_commands(t);
    contracts::add_vertragspartner_commands(t);
    contracts::add_tauschvereinbarung_commands(t);
    contracts::add_vertragsdokument_commands(t);
    registry::add_schlag_commands(t);
    recordbook::add_schlagkartei_commands(t);
    recordbook::add_erntejahr_commands(t);
    importexport::add_export_commands(t);
    importexport::add_importexport_commands(t);
    sync::add_backup_commands(t);
    sync::add_sync_commands(t);
    sync::add_mobile_commands(t);
    sync::add_lan_sync_commands(t);
    return t;
  }();
  return table;
}

}  // namespace tessavon::app
