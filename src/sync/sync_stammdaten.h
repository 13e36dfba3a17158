// A phone taking over the desktop's master data from the bundle the desktop
// answered with: its farms, fields and parcels, and as a baseline the
// desktop's record-book rows the phone does not hold yet.
//
// - `betrieb`, `schlag` and `flaeche` rows are checked as the register
//   checks what its saves store (sync/sync_checks.h: `check_master_row`, and
//   every member of its column's kind), then written by id as those saves
//   store them (the values the checks give), with the columns the local
//   table has (in that order, so every parent is in place before
//   its children); a row counts under `stammdatenUpserts` when it was
//   inserted or one of its values changed. A row the checks refuse, or whose
//   farm or field the phone does not hold, is skipped with a warning naming
//   it.
// - `schlag_jahr`, `bodenprobe`, `duengebedarf` and `massnahme` rows whose id
//   the phone lacks (directly or through `sync_id_map`) are read and checked
//   as every arriving row (sync/sync_checks.h; one the checks refuse is
//   skipped with the merge's warning), inserted as the desktop holds them and
//   count under `baselineRows`. A row whose parent the phone lacks is
//   skipped with the identity mapping's warning; a year row or fertiliser
//   need whose natural key the phone already holds under its own id is
//   mapped onto that row (counted under `remappedIds`) instead of inserted.
//   Rows the phone has are left to the merge's last-writer rule.
// - Nothing is deleted: local rows the snapshot lacks stay
//   (`stammdatenDeletes` remains 0).
// - The phone has no farm choice of its own, so it shows the farm the
//   desktop has active: given that farm's name (the desktop says it in its
//   peer information), the snapshot's one farm of that name becomes the
//   active farm. No such farm, or several, leave the active farm as it is.
//
// Rows held as texts (`Stammdaten::row_texts`) are read one at a time as
// they are taken, in their list's order after the list's trees. A snapshot
// still being read (`Stammdaten::read_rows`, the desktop's answer as it
// arrives) is taken row by row as it is read; a list that arrives before
// its turn (the fertiliser needs before the soil samples) is held as texts
// until then.
//
// Contract: runs inside the merge's transaction on the held connection,
// before the bundle's entries are applied. The snapshot is outside input:
// table names come from the constants here, values are bound. An error
// (a row without id, the database's message) ends the merge, which rolls
// back.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "database/sqlite.h"
#include "sync/sync_identity.h"
#include "sync/sync_rows.h"
#include "sync/wire.h"

namespace tessavon::sync {

Status take_over_stammdaten(db::Connection& conn, const Stammdaten& stammdaten,
                            const std::optional<std::string>& desktop_farm_name, MergeReport& report,
                            LiveColumns& columns, SyncIds& ids);

}  // namespace tessavon::sync
