// Merging a sync bundle another installation produced into the local
// database, in one transaction: the sender is recorded as a sync device,
// entries new to this installation are stored, the clock is advanced past
// them, incoming rows are mapped onto local rows with the same natural key,
// and every record-book entity the bundle names is settled again by the
// last-writer rule (sync/sync_apply.h). The master-data section only adds a
// warning, except on the one path where a phone merges the desktop's answer:
// there it is taken over before the entries are applied
// (sync/sync_stammdaten.h), without the warning.
//
// A device speaks only for itself: of the entries this installation does
// not hold, only those of the sending device are taken, except on the one
// path where a phone merges the desktop's answer, which relays every
// device's entries. A third device's entry is neither stored nor applied
// (one warning with their number): a relayed entry could say anything in
// that device's name.
//
// Entries that claim this installation's own device id but are not stored
// here are dropped (one warning with their number): only this installation
// writes under its id, so such an entry is forged, and accepting it would
// let any peer or hand-made file act with the desktop's rights, deletions
// included. The one exception follows a restore: own entries whose clocks
// lie after the restored log's newest own entry and before the restore are
// the records this installation made after the backup; they are taken back
// (one warning with their number).
//
// An upsert whose row image is no JSON object, or names a key twice, is
// neither stored nor applied ("Ungültige Payload für …"): the judgement of
// its place and the row write read the one image parsed once.
//
// Entries of record-book rows outside what the merge may change (a closed
// harvest year, a field of another farm than the active one; see
// sync/sync_scope.h) are neither stored nor applied: one warning per closed
// year with their number, one per entity of another farm. The phone's merge
// of the desktop's answer is not restricted so; it takes the desktop's
// closed years over instead.
//
// Clock values of new entries: a text that does not parse (a negative time
// or a counter above 99999 included) refuses the whole bundle; an entry
// more than a week ahead of the later of this computer's clock and the
// clock stored here is neither stored nor applied and does not move the
// clock (one warning per sending device); every other one is stored in the
// fixed-width text form, whatever width it arrived in, since entries are
// ordered by comparing those texts. Stored stamps are never changed, so
// that every installation orders the same entries the same way.
//
// The master data's change counter (database/master_changes.h): a merge
// of a bundle of at least `kCountingPausedFrom` entries in a transaction of
// its own that takes no master data (the desktop's) runs with the
// counter's triggers paused and moves the counter itself, once, when it
// stored an entry naming a row held here or changed a row that no entry
// covers, so that a kept digest stays true without a trigger program for
// every row it writes. A smaller one leaves the triggers to count: the
// pause (their removal and putting back) costs about as much as their
// programs for some 400 entries.
//
// Contract: the caller holds the connection lock (through `with_connection`,
// which logs a failure). Any failure rolls back everything the merge wrote
// and returns its text: the format and schema-version refusals before the
// transaction opens, then the texts of the steps or the database's message.
// Merging the same bundle again stores nothing new and yields the same rows.
// The takeover needs the snapshot's rows: a view without them (one read for
// a merge that ignores the snapshot) cannot be merged with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "database/sqlite.h"
#include "sync/wire.h"

namespace tessavon::sync {

inline constexpr std::size_t kCountingPausedFrom = 512;

inline constexpr std::string_view kUnbekanntesSyncFormat = "Unbekanntes Sync-Format — keine Tessavon-Sync-Datei.";

struct MergeOptions {
  // The device whose deletions apply and who may change every measure.
  // None: this installation's own device id (the desktop's merge). A phone
  // merging the desktop's answer passes the bundle's device id.
  std::optional<std::string> desktop_device_id;
  // Take the bundle's master data over instead of ignoring it with a
  // warning: only for a phone merging the desktop's LAN answer.
  bool take_stammdaten = false;
  // With the takeover: the name of the farm the desktop has active, which
  // the phone then shows (sync/sync_stammdaten.h).
  std::optional<std::string> desktop_farm_name;
  // With the takeover: the harvest years the desktop has closed for that
  // farm. When the phone follows the farm, exactly these are closed here
  // afterwards, so that the phone refuses changes to them as the desktop
  // does. None: the desktop does not say, and the phone's years stay.
  std::optional<std::vector<std::int32_t>> desktop_closed_years;
  // The caller holds a transaction open on the connection and commits or
  // rolls it back itself: the phone's merge of an answer whose rows are
  // written as they arrive, which stands only once the answer's MAC holds.
  bool in_caller_transaction = false;
};

Result<MergeReport> merge_sync_bundle(db::Connection& conn, const SyncBundleView& bundle,
                                      const MergeOptions& options = {});
Result<MergeReport> merge_sync_bundle(db::Connection& conn, const SyncBundle& bundle, const MergeOptions& options = {});

// The harvest years the desktop closed, held closed here (exactly these)
// for the active farm when it is the farm `desktop_farm_name` names; the
// step of the takeover that `desktop_closed_years` asks for, for a caller
// that learns those years only after the merge.
Status hold_desktop_closed_years(db::Connection& conn, const std::optional<std::string>& desktop_farm_name,
                                 const std::vector<std::int32_t>& years);

}  // namespace tessavon::sync
