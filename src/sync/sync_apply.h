// Settling one record-book entity after a merge stored its operations: the
// newest operation that passes the ownership rules and the field checks is
// carried out, every newer one that does not becomes a warning.
//
// Order (last writer wins): the greatest clock value first; among equal
// values the greater device id, then the greater op id; all compared as
// bytes, the clock in its fixed-width text form (which an entry stored
// with a shorter text is brought to first). The operations are those recorded under the entity's local id and
// under every remote id mapped to it, from all devices, read completely
// before anything is written.
//
// Ownership: only operations recorded by the desktop device delete, and a
// device other than the desktop changes only the measures it created. A
// row image that marks the row deleted is a deletion too; whether a row is
// deleted follows the desktop's newest operation of it (its deletion, or
// the deletion mark of its row image; none: live), whatever another
// device's newer image says.
//
// Values: an upsert is read and checked as the entity's local save reads
// and checks its record (sync/sync_checks.h); a payload the local save's
// decoding cannot take is refused as unusable, like one that is no JSON
// object, one its check refuses with the check's message, and one that
// ties the row to another field or year than the row held here with its
// own warning; nothing of it is written, and the next older operation is
// taken. What is written is what the local save would write; the
// bookkeeping columns come from another device's image only for a row
// this installation does not hold yet.
//
// Scope: a row outside what the merge may change (sync/sync_scope.h) is
// left as it is.
//
// Contract: runs inside the merge's transaction on the held connection. A
// refused operation is a warning, not an error; an error (the database's
// message, a failure of the identity mapping or of the row write) ends the
// whole merge, which rolls back.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/result.h"
#include "database/oplog.h"
#include "database/sqlite.h"
#include "sync/row_image.h"
#include "sync/sync_identity.h"
#include "sync/sync_rows.h"
#include "sync/sync_scope.h"
#include "sync/wire.h"

namespace tessavon::sync {

// The log's entries of one record-book type, read by one statement in byte
// order of their entity ids: a merge that settles many entities of a type
// in that order reads their entries in one pass instead of one look-up
// each. The log must not change while it is walked.
class LogByEntity {
 public:
  static Result<LogByEntity> open(db::Connection& conn, db::OplogEntity entity);

  // Hands each entry recorded under `id` to `on_row` (columns: op, payload,
  // device_id, hlc, op_id). `id` lies after every id asked for before, in
  // byte order; the entries of ids passed over are skipped.
  Status entries_of(std::string_view id, const std::function<Result<void>(const db::Row&)>& on_row);

 private:
  explicit LogByEntity(db::Statement stmt) : stmt_(std::move(stmt)) {}
  Status advance();

  db::Statement stmt_;
  bool started_ = false;
  bool has_row_ = false;
};

// The row images of the entries a merge has just stored, each parsed once
// as the merge judged its place: the entity step that writes the row takes
// the image from here instead of reading the stored text a second time.
// The op ids are views the caller keeps alive.
class FreshImages {
 public:
  void add(std::string_view op_id, PackedImage image) { images_.try_emplace(op_id, std::move(image)); }
  // The image of the entry stored under `op_id`, handed out once.
  std::optional<PackedImage> take(std::string_view op_id);
  // The same image, looked at while it stays held; none when not held.
  const PackedImage* find(std::string_view op_id) const;
  bool empty() const { return images_.empty(); }
  // Room for `n` images, made once.
  void reserve(std::size_t n) { images_.reserve(n); }

 private:
  std::unordered_map<std::string_view, PackedImage> images_;
};

// `entity_id` as the bundle names it (possibly a remote id). With `walk`,
// an entity known here under that very id, and under no other, takes its
// entries from the walk; any other reads them by look-up. With `fresh`, an
// entry whose image it holds is read from there. With `unlogged_write`, a
// merge that runs with the master data's change counting paused learns
// whether the step changed a row that no log entry covers (it is set then,
// and never cleared), which the counter must then follow.
Status apply_incoming_op(db::Connection& conn, db::OplogEntity entity, std::string_view entity_id,
                         std::string_view desktop_device_id, MergeReport& report, LiveColumns& columns, SyncIds& ids,
                         MergeScope& scope, LogByEntity* walk = nullptr, FreshImages* fresh = nullptr,
                         bool* unlogged_write = nullptr);

// Marks the row deleted when it is live; a missing or deleted row is left
// as it is. "Löschen von '{type}' wird nicht unterstützt." for year rows.
Status soft_delete_synced_row(db::Connection& conn, db::OplogEntity entity, std::string_view id);

}  // namespace tessavon::sync
