// The release notes of an update, kept across the restart into the new
// version: stored before the install, shown once afterwards, and marked as
// seen when the user closes them. All steps run on a connection the caller
// holds (the commands use `with_connection`, without the active farm).
#pragma once

#include <optional>
#include <string>

#include "core/decode.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"

namespace tessavon::shell {

struct PendingUpdateChangelog {
  std::string version;
  std::string body;

  static const tessavon::RecordSchema<PendingUpdateChangelog>& schema();
};

// {"version","body"}: the stored form and the command answer alike.
void write_record(JsonStream& w, const PendingUpdateChangelog& changelog);

// Writes the record as compact JSON {"version","body"} under
// `pending_update_changelog`, replacing any earlier one.
Status store_pending_update_changelog(db::Connection& conn, const PendingUpdateChangelog& changelog);

// Deletes the stored record; a missing one is no error.
Status clear_pending_update_changelog(db::Connection& conn);

// The stored record when it belongs to `current_version` and that version
// has not been marked as seen; a record of another version is deleted.
// A stored value that does not parse gives the reader's error and stays.
Result<std::optional<PendingUpdateChangelog>> read_post_update_changelog(db::Connection& conn,
                                                                         const std::string& current_version);

// Deletes the stored record, then records `version` as seen (not when the
// delete failed).
Status dismiss_post_update_changelog(db::Connection& conn, const std::string& version);

}  // namespace tessavon::shell
