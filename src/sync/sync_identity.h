// Identity mapping of incoming record-book rows.
//
// Both installations create rows with random ids, but the database allows
// one `schlag_jahr` per field and year and one `duengebedarf` per year row.
// When both sides created such a row, the incoming one must land on the
// local one: `sync_id_map` records which remote id stands for which local
// id. Ids in `oplog` are never rewritten; every reader of incoming
// operations resolves them through the map.
//
// Contract: runs inside the merge's transaction on the held connection.
// Errors end the merge (which rolls back): the database's message, a
// required payload text missing or not text, the parent's id among them
// ("Payload-Feld '{field}' fehlt."), a year row without a whole-number year
// ("schlag_jahr-Payload ohne Jahr."). A parent that this installation lacks
// is no error: the entity is skipped with a warning.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "core/text.h"
#include "database/sqlite.h"
#include "sync/row_image.h"
#include "sync/wire.h"

namespace tessavon::sync {

class FreshImages;  // sync/sync_apply.h

// What one merge knows of ids: the identity map, read whole when the merge
// starts and kept in step with every mapping it records (the merge holds
// the connection, so nothing else writes the map meanwhile), and the local
// rows it has found present (a merge deletes no row, it only marks rows
// deleted, so a row found once stays). The map holds one row per year row
// or fertiliser need ever mapped, no more than the master data every bundle
// carries, so reading it whole spares a look-up for each entity and parent
// a merge settles.
class SyncIds {
 public:
  static Result<SyncIds> load(db::Connection& conn);

  // The local id the map holds for `id`, or `id` itself.
  std::string resolve(std::string_view id) const;
  // The same without a copy: valid while `id` and the map stand.
  std::string_view resolved(std::string_view id) const;
  // The ids mapped to `local_id`.
  std::vector<std::string> remote_ids_of(std::string_view local_id) const;
  // Maps `remote_id` to `local_id` (replacing an earlier local id; the
  // entity type of an existing row stays as first recorded).
  Status record(db::Connection& conn, std::string_view entity_type, std::string_view remote_id,
                std::string_view local_id);
  // Whether `table` holds a row with that id (soft-deleted rows count).
  Result<bool> row_exists(db::Connection& conn, std::string_view table, std::string_view id);

 private:
  std::map<std::string, std::string, std::less<>> local_of_;
  std::multimap<std::string, std::string, std::less<>> remotes_of_;
  TextSet present_;  // table, a line feed, id
  std::string probe_;
};

// Before anything is applied: maps incoming year rows and fertiliser-need
// rows onto local rows with the same natural key (first all year rows, then
// the fertiliser-need rows, which may resolve through a year mapping just
// recorded). Payloads it cannot use are passed over without a message.
// An entry whose row image `held` holds (one the merge has just stored) is
// read from there instead of its text.
Status premap_natural_keys(db::Connection& conn, SyncIds& ids, std::span<const OplogEntryView* const> entries,
                           MergeReport& report, const FreshImages* held = nullptr);

// On the payload about to be written: checks the parent, rewrites parent
// ids and the row's own id to local ones where a natural key leads to a
// local row. True: write the payload as changed; false: skip the entity
// (after a warning, except for entity types outside the record book).
Result<bool> remap_sync_parents(db::Connection& conn, SyncIds& ids, std::string_view entity_type,
                                std::string_view remote_id, RowImage& payload, MergeReport& report);

}  // namespace tessavon::sync
