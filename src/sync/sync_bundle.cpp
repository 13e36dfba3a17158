/*
 * Reads the operation log and the master-data tables and turns them into a sync bundle, either
 * held whole in memory or streamed into a JSON writer. Both ways start with the same head and stop
 * at the first database error, which is passed on to the caller. A selection narrows the log: for
 * each device a lower clock bound is worked out, that device's entries are read by it, and the
 * runs of several devices are sorted back into one clock order. The streaming functions reuse a
 * single entry buffer and call back after each item, so memory use does not grow with the log.
 */
#include "sync/sync_bundle.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/clock.h"
#include "database/open.h"
#include "database/oplog.h"
#include "sync/sync_rows.h"

namespace tessavon::sync {

// Pairs each table name with the list it fills, so one loop serves them all. The first table that
// fails ends the dump, and the lists filled before it are dropped with `d`.
Result<Stammdaten> dump_stammdaten(db::Connection& conn) {
  Stammdaten d;
  const std::pair<std::string_view, std::vector<SortedJson>*> tables[] = {
      {"betrieb", &d.betrieb},           {"schlag", &d.schlag},
      {"flaeche", &d.flaeche},           {"schlag_jahr", &d.schlag_jahr},
      {"duengebedarf", &d.duengebedarf}, {"bodenprobe", &d.bodenprobe},
      {"massnahme", &d.massnahme},
  };
  for (const auto& [table, rows] : tables) {
    auto r = query_table_as_json(conn, table);
    if (!r) return fail(std::move(r.error()));
    *rows = std::move(*r);
  }
  return d;
}

namespace {

// The column order is a contract with `entry_of`, which reads by position: payload at 4, the seven
// text columns around it.
constexpr std::string_view kOplogInClockOrder =
    "SELECT op_id, entity_type, entity_id, op, payload, device_id, hlc, created_at FROM oplog ORDER BY hlc ASC";

// The position in this array is what the streaming writer is given to say which list follows, so
// the order matters as much as the names. It is the same order in which `dump_stammdaten` reads
// the tables.
constexpr std::array<std::string_view, 7> kStammdatenTables{"betrieb",      "schlag",     "flaeche",  "schlag_jahr",
                                                            "duengebedarf", "bodenprobe", "massnahme"};

// The row of the log statement into `e`, reusing its buffers.
Result<void> entry_of(const db::Row& row, OplogEntry& e) {
  // Indexed by column number; the null pointer at 4 keeps the later columns aligned, since the
  // payload may be NULL and is handled apart.
  std::string* texts[] = {&e.op_id, &e.entity_type, &e.entity_id, &e.op, nullptr, &e.device_id, &e.hlc, &e.created_at};
  for (int i = 0; i < 8; ++i) {
    if (i == 4) {
      if (row.is_null(4)) {
        // `e` may still carry the payload of the row before, which would otherwise pass as this
        // row's.
        e.payload.reset();
      } else {
        // The stored type is checked first, so a number or blob in the column is an error instead
        // of being converted to text.
        if (row.column_type(4) != SQLITE_TEXT) return fail(row.get_type_error(4));
        // An existing string is kept and assigned over, so its capacity serves the next payload;
        // only after a NULL payload is a new one made.
        if (!e.payload) e.payload.emplace();
        e.payload->assign(row.text_view(4));
      }
      continue;
    }
    // A NULL fails here too, as its type is not text: of the eight columns only the payload may be
    // missing.
    if (row.column_type(i) != SQLITE_TEXT) return fail(row.get_type_error(i));
    texts[i]->assign(row.text_view(i));
  }
  return {};
}

// Reads the whole log into memory. Each row fills a fresh entry that is moved into the list, and a
// column that cannot be read ends the query with its error.
Result<std::vector<OplogEntry>> read_oplog(db::Connection& conn) {
  std::vector<OplogEntry> entries;
  // The count only sizes the reservation, so that the entries are not moved again and again while
  // the list grows.
  auto count = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM oplog");
  if (!count) return fail(std::move(count.error()));
  entries.reserve(static_cast<std::size_t>(*count));
  auto r = conn.query_each(
      "SELECT op_id, entity_type, entity_id, op, payload, device_id, hlc, created_at FROM oplog ORDER BY hlc ASC", {},
      [&](const db::Row& row) -> Result<void> {
        OplogEntry e;
        std::string* texts[] = {&e.op_id, &e.entity_type, &e.entity_id, &e.op};
        for (int i = 0; i < 4; ++i) {
          auto v = row.get<std::string>(i);
          if (!v) return fail(std::move(v.error()));
          *texts[i] = std::move(*v);
        }
        auto payload = row.get<std::optional<std::string>>(4);
        if (!payload) return fail(std::move(payload.error()));
        e.payload = std::move(*payload);
        std::string* rest[] = {&e.device_id, &e.hlc, &e.created_at};
        for (int i = 0; i < 3; ++i) {
          // The payload sits at 4, so the remaining texts are columns 5, 6 and 7.
          auto v = row.get<std::string>(5 + i);
          if (!v) return fail(std::move(v.error()));
          *rest[i] = std::move(*v);
        }
        entries.push_back(std::move(e));
        return {};
      });
  if (!r) return fail(std::move(r.error()));
  return entries;
}

// Everything of a bundle but its entries and snapshot: the device id, the
// format, the schema version and the time of export, read in that order.
Result<SyncBundle> read_bundle_head(db::Connection& conn, std::chrono::sys_time<std::chrono::nanoseconds> exported_at) {
  SyncBundle head;
  auto device = db::load_device_id(conn);
  if (!device) return fail(std::move(device.error()));
  head.device_id = std::move(*device);
  head.format = std::string(kSyncFormat);
  auto version = db::read_user_version(conn);
  if (!version) return fail(std::move(version.error()));
  head.schema_version = *version;
  head.exported_at = rfc3339_utc(exported_at);
  return head;
}

}  // namespace

namespace {

// The head, the entries `read_entries` gives and, where asked, the master data.
template <class ReadEntries>
Result<SyncBundle> assemble_bundle(db::Connection& conn, bool include_stammdaten,
                                   std::chrono::sys_time<std::chrono::nanoseconds> exported_at,
                                   ReadEntries&& read_entries) {
  // The head is read before `read_entries` is called, so a failure there is reported without the
  // log having been read.
  auto head = read_bundle_head(conn, exported_at);
  if (!head) return fail(std::move(head.error()));
  SyncBundle b = std::move(*head);
  auto entries = read_entries();
  if (!entries) return fail(std::move(entries.error()));
  b.entries = std::move(*entries);
  if (include_stammdaten) {
    auto d = dump_stammdaten(conn);
    if (!d) return fail(std::move(d.error()));
    b.stammdaten = std::move(*d);
  }
  return b;
}

}  // namespace

Result<SyncBundle> build_sync_bundle(db::Connection& conn, bool include_stammdaten,
                                     std::chrono::sys_time<std::chrono::nanoseconds> exported_at) {
  return assemble_bundle(conn, include_stammdaten, exported_at, [&] { return read_oplog(conn); });
}

Result<SyncBundle> build_sync_bundle(db::Connection& conn, bool include_stammdaten) {
  return build_sync_bundle(conn, include_stammdaten,
                           std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
}

// On an error the function returns without finishing the writer, so `out` then holds an incomplete
// text, parts of which `between` may already have taken out.
Status write_sync_bundle_from_db(db::Connection& conn, JsonWriter& out, bool include_stammdaten,
                                 std::chrono::sys_time<std::chrono::nanoseconds> exported_at,
                                 const std::function<void()>& between) {
  // The head first, as the writer needs it; the log follows.
  auto head = read_bundle_head(conn, exported_at);
  if (!head) return fail(std::move(head.error()));

  SyncBundleWriter writer(out, *head);
  // One buffer for all rows: each entry has to be written out before the next row overwrites it.
  OplogEntry entry;
  auto entries = conn.query_each(kOplogInClockOrder, {}, [&](const db::Row& row) -> Result<void> {
    if (auto e = entry_of(row, entry); !e) return e;
    writer.entry(entry);
    between();
    return {};
  });
  if (!entries) return fail(std::move(entries.error()));

  if (include_stammdaten) {
    writer.begin_stammdaten();
    for (std::size_t list = 0; list < kStammdatenTables.size(); ++list) {
      // Takes the list's position, not its name; the rows that follow belong to that list until
      // `end_rows`.
      writer.begin_rows(list);
      auto rows = for_each_table_row(conn, kStammdatenTables[list], [&](SortedJson&& row) {
        writer.row(row);
        between();
      });
      if (!rows) return rows;
      writer.end_rows();
    }
    writer.end_stammdaten();
  }
  writer.finish();
  return {};
}

namespace {

// The device ids of the log in byte order, each found by one step down the
// device-and-clock index from the one before (the log has few devices and
// many entries).
constexpr std::string_view kDevicesOfLog =
    "WITH RECURSIVE d(id) AS (SELECT MIN(device_id) FROM oplog "
    "UNION ALL SELECT (SELECT MIN(device_id) FROM oplog WHERE device_id > d.id) FROM d WHERE d.id IS NOT NULL) "
    "SELECT id, (SELECT MAX(hlc) FROM oplog WHERE device_id = d.id) FROM d WHERE id IS NOT NULL ORDER BY id";

// One device's entries after a clock value (`inclusive`: from it on), by
// the device-and-clock index, in the order a bundle holds them: those with
// equal clocks as they were stored (by rowid).
constexpr std::string_view kEntriesOfDeviceAfter =
    "SELECT op_id, entity_type, entity_id, op, payload, device_id, hlc, created_at, rowid FROM oplog "
    "WHERE device_id = ?1 AND hlc > ?2 ORDER BY hlc, rowid";
// Differs from the statement above only in `>=`, which lets entries with exactly the given clock
// travel too.
constexpr std::string_view kEntriesOfDeviceFrom =
    "SELECT op_id, entity_type, entity_id, op, payload, device_id, hlc, created_at, rowid FROM oplog "
    "WHERE device_id = ?1 AND hlc >= ?2 ORDER BY hlc, rowid";
constexpr std::string_view kEntriesOfDevice =
    "SELECT op_id, entity_type, entity_id, op, payload, device_id, hlc, created_at, rowid FROM oplog "
    "WHERE device_id = ?1 ORDER BY hlc, rowid";

// The rowid stays beside the entry because the entry itself has no field for it, and sorting needs
// it to order equal clocks.
struct SelectedEntry {
  std::int64_t rowid = 0;
  OplogEntry entry;
};

// The first clock value of a device's entries that travel: after what the
// peer holds of it, or from `again_from` on where that lies earlier; all of
// them when the peer holds none.
struct DeviceBound {
  std::optional<std::string> clock;  // none: every entry
  bool inclusive = false;
};

// With a held clock of 5, `again_from` 3 gives "from 3 on" and `again_from` 5 gives "from 5 on",
// so the entry at 5 travels again. With `again_from` 7 the bound stays "after 5", which covers 7
// already.
DeviceBound bound_of(const LogSelection& selection, std::string_view device) {
  DeviceBound bound;
  for (const auto& c : selection.holds) {
    // The first clock named for the device counts; a second one for the same device is not looked
    // at.
    if (c.device_id != device) continue;
    bound.clock = c.hlc;
    break;
  }
  // Nothing held of the device: every entry travels already.
  if (selection.again_from && bound.clock && *selection.again_from <= *bound.clock) {
    bound = {*selection.again_from, true};
  }
  return bound;
}

// A device's entries that travel, in the order above, each to `take`.
Status each_device_entry(db::Connection& conn, std::string_view device, const DeviceBound& bound,
                         const std::function<Result<void>(const db::Row&)>& take) {
  // Without a clock the statement has one parameter instead of two, and `inclusive` plays no part.
  if (!bound.clock) return conn.query_each(kEntriesOfDevice, {device}, take);
  return conn.query_each(bound.inclusive ? kEntriesOfDeviceFrom : kEntriesOfDeviceAfter, {device, *bound.clock}, take);
}

Status read_device_entries(db::Connection& conn, std::string_view device, const DeviceBound& bound,
                           std::vector<SelectedEntry>& out) {
  return each_device_entry(conn, device, bound, [&](const db::Row& row) -> Result<void> {
    SelectedEntry selected;
    if (auto e = entry_of(row, selected.entry); !e) return e;
    // Column 8 is the rowid, which the per-device statements select after the eight columns
    // `entry_of` reads.
    selected.rowid = row.integer_value(8);
    out.push_back(std::move(selected));
    return {};
  });
}

Result<std::vector<OplogEntry>> read_selected_oplog(db::Connection& conn, const LogSelection& selection) {
  std::vector<std::string> devices;
  if (selection.only_device) {
    devices.push_back(*selection.only_device);
  } else {
    // Only the device ids are used here; the newest clocks that come with them are dropped.
    auto clocks = load_device_clocks(conn);
    if (!clocks) return fail(std::move(clocks.error()));
    for (auto& c : *clocks) devices.push_back(std::move(c.device_id));
  }
  std::vector<SelectedEntry> selected;
  for (const auto& device : devices) {
    if (auto s = read_device_entries(conn, device, bound_of(selection, device), selected); !s) {
      return fail(std::move(s.error()));
    }
  }
  // The whole log's order: by clock text, then as stored.
  std::sort(selected.begin(), selected.end(), [](const SelectedEntry& a, const SelectedEntry& b) {
    // The list holds one sorted run per device, such as clocks 1, 4 and then 2, 3, which become 1,
    // 2, 3, 4. Rowids are unique within the log, so no two entries tie and the unstable sort still
    // gives one fixed order.
    if (a.entry.hlc != b.entry.hlc) return a.entry.hlc < b.entry.hlc;
    return a.rowid < b.rowid;
  });
  std::vector<OplogEntry> entries;
  entries.reserve(selected.size());
  for (auto& s : selected) entries.push_back(std::move(s.entry));
  return entries;
}

}  // namespace

Result<SyncBundle> build_sync_bundle(db::Connection& conn, bool include_stammdaten, const LogSelection& selection) {
  return assemble_bundle(conn, include_stammdaten,
                         std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
                         [&] { return read_selected_oplog(conn, selection); });
}

Status write_device_bundle_from_db(db::Connection& conn, JsonWriter& out, const LogSelection& selection,
                                   std::chrono::sys_time<std::chrono::nanoseconds> exported_at,
                                   const std::function<void()>& between) {
  // A selection without a device is a caller's mistake, not a database failure, so it throws, and
  // does so before anything is read or written.
  if (!selection.only_device) throw std::logic_error("a device's bundle names its device");
  auto head = read_bundle_head(conn, exported_at);
  if (!head) return fail(std::move(head.error()));
  SyncBundleWriter writer(out, *head);
  // One device's entries come by its index in clock order, and those with
  // equal clocks in the order they were stored: the order the bundle held
  // whole sorts them into.
  OplogEntry entry;
  auto entries = each_device_entry(conn, *selection.only_device, bound_of(selection, *selection.only_device),
                                   [&](const db::Row& row) -> Result<void> {
                                     if (auto e = entry_of(row, entry); !e) return e;
                                     writer.entry(entry);
                                     between();
                                     return {};
                                   });
  if (!entries) return fail(std::move(entries.error()));
  writer.finish();
  return {};
}

// The query's recursion ends with a NULL id once no greater device id exists, and its outer
// condition drops that row: devices A and B yield A, B, NULL and so two clocks. An empty log
// starts with NULL and gives an empty list, not an error.
Result<std::vector<DeviceClock>> load_device_clocks(db::Connection& conn) {
  std::vector<DeviceClock> clocks;
  auto s = conn.query_each(kDevicesOfLog, {}, [&](const db::Row& row) -> Result<void> {
    auto device = row.get<std::string>(0);
    if (!device) return fail(std::move(device.error()));
    auto hlc = row.get<std::string>(1);
    if (!hlc) return fail(std::move(hlc.error()));
    clocks.push_back({std::move(*device), std::move(*hlc)});
    return {};
  });
  if (!s) return fail(std::move(s.error()));
  return clocks;
}

}  // namespace tessavon::sync
