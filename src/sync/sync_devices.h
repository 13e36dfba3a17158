// The devices whose bundles this installation merged, and its own sync
// identity.
//
// Contract: every function runs on a connection the caller holds under the
// lock; `record_sync_device` inside the merge's transaction, so a merge that
// fails never counts as a synchronisation. Errors are the database's
// messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"

namespace tessavon::sync {

struct SyncDevice {
  std::string device_id;
  std::string first_seen_at;
  std::string last_sync_at;
  std::int64_t sync_count = 0;
};

void write_record(JsonStream& w, const SyncDevice& device);

struct SyncInfo {
  std::string device_id;
  std::int32_t schema_version = 0;
  std::int64_t oplog_entries = 0;
};

void write_record(JsonStream& w, const SyncInfo& info);

// A device seen for the first time gets both times now and a count of 1; a
// known one a new `last_sync_at` and its count raised by one.
Status record_sync_device(db::Connection& conn, std::string_view device_id);

// Most recently synchronised first; equal times in ascending id order.
Result<std::vector<SyncDevice>> list_sync_devices(db::Connection& conn);

// This installation's device id (created on the first call of a fresh
// installation), schema version and number of log entries.
Result<SyncInfo> load_sync_info(db::Connection& conn);

}  // namespace tessavon::sync
