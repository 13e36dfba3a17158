#include "sync/backup/backup.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/files.h"
#include "core/text.h"
#include "database/master_changes.h"
#include "database/oplog.h"

namespace tessavon::sync {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

std::string with_detail(std::string_view message, std::string_view detail) {
  return std::string(message) + std::string(detail);
}

fs::path canonical_or_plain(const fs::path& path) {
  std::error_code ec;
  auto real = fs::weakly_canonical(path, ec);
  if (ec) return fs::absolute(path, ec).lexically_normal();
  return real;
}

// True when `target` names the live database file or one of its side files,
// also through a symbolic link or a detour through "..".
bool is_live_file(const fs::path& target, const fs::path& live) {
  const auto wanted = canonical_or_plain(target);
  for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    if (wanted == canonical_or_plain(path_with_suffix(live, suffix))) return true;
  }
  return false;
}

// A URI that opens `path` read-only as an immutable file: the engine reads
// exactly the bytes of the file, looks for no journal or -wal beside it and
// creates none (a read-only open of a WAL-mode file would otherwise create
// -wal and -shm files beside the user's file and read a -wal that the copy
// does not take along).
std::string immutable_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::error_code ec;
  const std::string text = fs::absolute(path, ec).string();
  std::string uri = "file:";
  for (const unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '_' || c == '-' || c == '~';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri + "?immutable=1";
}

// The chosen file opened read-only exactly as its bytes stand (see
// `immutable_uri`), its schema not trusted.
Result<db::Connection> open_outside_file(const fs::path& path) {
  auto conn =
      db::Connection::open(immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, 0);
  if (!conn) return fail(std::move(conn.error()));
  if (auto r = conn->distrust_schema(); !r) return fail(std::move(r.error()));
  return conn;
}

// Writes the database pages of `backup` into the new file `staged` through
// the engine's backup interface: the pages the file's header counts, not
// the file's bytes, so bytes past the last page (a file padded to many
// gigabytes) are neither copied nor read. Error: the system's or the
// engine's text.
Status stage_database_pages(const fs::path& backup, const fs::path& staged) {
  // The system's text for a file that vanished since its check.
  if (auto readable = check_regular_file(backup); !readable) return fail(std::move(readable.error().detail));
  auto source = open_outside_file(backup);
  if (!source) return fail(std::move(source.error()));
  // A leftover of an earlier attempt would be written into, not replaced.
  std::error_code ec;
  fs::remove(staged, ec);
  auto target =
      db::Connection::open(staged.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 0);
  if (!target) return fail(std::move(target.error()));
  sqlite3_backup* copy = sqlite3_backup_init(target->handle(), "main", source->handle(), "main");
  if (!copy) return fail(target->last_error());
  const int stepped = sqlite3_backup_step(copy, -1);
  const int finished = sqlite3_backup_finish(copy);
  if (stepped != SQLITE_DONE) return fail(std::string(sqlite3_errstr(stepped)));
  if (finished != SQLITE_OK) return fail(std::string(sqlite3_errstr(finished)));
  return {};
}

// The tables of the schema this program builds, each with its columns in
// table order: read from a new in-memory database that the migration ladder
// has brought to the current version, so the list can never fall behind the
// ladder.
using SchemaColumns = std::vector<std::pair<std::string, std::vector<std::string>>>;

Result<SchemaColumns> current_schema_columns() {
  auto fresh = db::open_database(":memory:");
  if (!fresh) return fail(std::move(fresh.error()));
  SchemaColumns schema;
  auto tables = fresh->query_each(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid",
      {}, [&](const db::Row& row) -> Result<void> {
        auto name = row.get<std::string>(0);
        if (!name) return fail(std::move(name.error()));
        schema.emplace_back(std::move(*name), std::vector<std::string>{});
        return {};
      });
  if (!tables) return fail(std::move(tables.error()));
  for (auto& entry : schema) {
    std::vector<std::string>& columns = entry.second;
    auto read = fresh->query_each("SELECT name FROM pragma_table_info(?1) ORDER BY cid", {entry.first},
                                  [&](const db::Row& row) -> Result<void> {
                                    auto name = row.get<std::string>(0);
                                    if (!name) return fail(std::move(name.error()));
                                    columns.push_back(std::move(*name));
                                    return {};
                                  });
    if (!read) return fail(std::move(read.error()));
  }
  return schema;
}

// A file from elsewhere may claim the current version without holding its
// tables (the migration then adds nothing): every table and column of the
// current schema must be there, or every later command would fail on it.
// Error: "Tabelle '{table}' fehlt", "Spalte '{table}.{column}' fehlt", or
// the engine's text.
Status require_current_schema(db::Connection& conn) {
  auto schema = current_schema_columns();
  if (!schema) return fail(std::move(schema.error()));
  for (const auto& [table, columns] : *schema) {
    auto has_table = db::table_exists(conn, table);
    if (!has_table) return fail(std::move(has_table.error()));
    if (!*has_table) return fail("Tabelle '" + table + "' fehlt");
    for (const auto& column : columns) {
      auto has_column = db::column_exists(conn, table, column);
      if (!has_column) return fail(std::move(has_column.error()));
      if (!*has_column) return fail("Spalte '" + table + "." + column + "' fehlt");
    }
  }
  return {};
}

}  // namespace

std::string newer_schema_message(int version) {
  return "Das Backup stammt aus einer neueren App-Version (Schema v" + std::to_string(version) +
         ", diese App unterstützt bis v" + std::to_string(db::SCHEMA_VERSION) +
         "). Bitte zuerst die App aktualisieren.";
}

std::string foreign_schema_message(int version) {
  return std::string(kKeineDatensicherungAnfang) + " (Schema v" + std::to_string(version) + ").";
}

std::string restore_failed_message(std::string_view detail) {
  return "Wiederherstellung fehlgeschlagen: " + std::string(detail) + ". Die bisherigen Daten wurden nicht verändert.";
}

fs::path path_with_suffix(const fs::path& path, std::string_view suffix) {
  if (path.filename().empty()) return path / std::string(suffix);
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

void remove_sqlite_side_files(const fs::path& file) {
  for (const std::string_view suffix : {"-wal", "-shm", "-journal"}) {
    std::error_code ec;
    fs::remove(path_with_suffix(file, suffix), ec);
  }
}

void remove_restore_leftovers(const fs::path& database) {
  const fs::path staged = path_with_suffix(database, kRestoringSuffix);
  std::error_code ec;
  fs::remove(staged, ec);
  remove_sqlite_side_files(staged);
  fs::remove(path_with_suffix(database, kPreRestoreTmpSuffix), ec);
}

Status write_backup_file(db::Connection& conn, const fs::path& target) {
  if (!is_valid_utf8(target.string())) return fail(std::string(kZielpfadUngueltig));
  const char* live = sqlite3_db_filename(conn.handle(), "main");
  if (live && *live && is_live_file(target, fs::path(live))) return fail(std::string(kLaufendeDatenbankAlsZiel));

  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  if (ec) return fail(with_detail(kBackupNichtErstellt, ec.message()));
  // Every backup of a target runs under the connection lock, so no copy of
  // this process is being written there now.
  remove_abandoned_temp_files_beside(absolute);
  auto staged = AtomicTarget::beside(absolute);
  if (!staged) return fail(with_detail(kBackupNichtErstellt, staged.error()));
  // The engine writes only into a file that does not exist yet; the fresh
  // temporary name is one, and an existing file at the target stays whole
  // until the finished copy replaces it.
  if (auto r = conn.execute("VACUUM INTO ?1", {staged->temp_path().string()}); !r) {
    // The engine writes the copy with a journal of its own; a write that
    // failed (a full disk) leaves that journal behind with the copy, which
    // goes with the temporary name.
    remove_sqlite_side_files(staged->temp_path());
    return fail(with_detail(kBackupNichtErstellt, r.error()));
  }
  const bool replaces = fs::exists(fs::symlink_status(absolute, ec));
  if (auto committed = staged->commit(); !committed) {
    return fail(with_detail(replaces ? kVorhandeneDateiNichtErsetzt : kBackupNichtErstellt, committed.error()));
  }
  return {};
}

Status validate_backup_file(const fs::path& backup) {
  if (auto readable = check_regular_file(backup); !readable) {
    return fail(with_detail(kDateiNichtLesbar, readable.error().detail));
  }
  auto head = read_file_head(backup, kSqliteHeader.size());
  if (!head || *head != kSqliteHeader) return fail(std::string(kKeineSqliteDatenbank));

  auto conn = open_outside_file(backup);
  if (!conn) return fail(std::string(kKeineSqliteDatenbank));

  auto check = conn->query_value<std::string>("PRAGMA quick_check");
  if (!check) return fail(std::string(kKeineSqliteDatenbank));
  if (*check != "ok") return fail(std::string(kBackupBeschaedigt));

  auto version = db::read_user_version(*conn);
  if (!version) return fail(std::move(version.error()));
  if (*version > db::SCHEMA_VERSION) return fail(newer_schema_message(*version));
  // The ladder takes a version below 0 for a new file and would run every
  // step over tables that are already there; no version of this program
  // writes one.
  if (*version < 0) return fail(foreign_schema_message(*version));

  auto farms =
      conn->query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'betrieb'");
  if (!farms) return fail(std::move(farms.error()));
  if (*farms == 0) return fail(std::string(kKeineDatensicherung));

  // Our schema has no view and no trigger but those that count the master
  // data's changes, each word for word; any other in a file from elsewhere
  // could run its own SQL whenever the restored database is read or written.
  bool foreign = false;
  auto code = conn->query_each("SELECT type, name, sql FROM sqlite_master WHERE type IN ('trigger', 'view')", {},
                               [&](const db::Row& row) -> Result<void> {
                                 auto type = row.get<std::string>(0);
                                 auto name = row.get<std::optional<std::string>>(1);
                                 auto sql = row.get<std::optional<std::string>>(2);
                                 if (!type || !name || !sql || *type != "trigger" || !*name || !*sql) {
                                   foreign = true;
                                   return {};
                                 }
                                 const auto& ours = db::master_change_triggers();
                                 foreign = foreign || std::none_of(ours.begin(), ours.end(), [&](const auto& t) {
                                             return t.name == **name && t.sql == **sql;
                                           });
                                 return {};
                               });
  if (!code) return fail(std::move(code.error()));
  if (foreign) return fail(std::string(kTriggerOderSichten));
  return {};
}

// The clock this installation had reached before the restore: the greater
// of the wall clock and the clock the database being replaced holds (it may
// lie ahead). Unreadable: the wall clock.
db::Hlc clock_before_restore(const fs::path& database) {
  db::Hlc moment{now_unix_millis(), 0};
  std::error_code ec;
  if (!fs::exists(database, ec)) return moment;
  auto old = open_outside_file(database);
  if (!old) return moment;
  auto stored = db::get_sync_meta(*old, "last_hlc");
  if (!stored || !*stored) return moment;
  if (auto hlc = db::parse_received_hlc(**stored); hlc && db::hlc_less(moment, *hlc)) moment = *hlc;
  return moment;
}

// Notes in the restored copy, before it replaces the database, where its
// own log ends and when it was restored: this installation's entries that
// a peer brings back from between the two are records it made after the
// backup (sync/sync_merge.h). The clock goes on after the moment, so that
// every change from now on is newer than those records.
Status record_restore_moment(db::Connection& conn, const db::Hlc& moment) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  auto own = db::load_device_id(conn);
  if (!own) return fail(std::move(own.error()));
  // Every own entry the backup lacks was made after it, so after the
  // restored log's newest own entry and after the clock it had reached.
  auto newest = conn.query_optional<std::optional<std::string>>(
      "SELECT MAX(v) FROM (SELECT MAX(hlc) AS v FROM oplog WHERE device_id = ?1 "
      "UNION ALL SELECT value FROM sync_meta WHERE key = 'last_hlc')",
      {*own});
  if (!newest) return fail(std::move(newest.error()));
  if (*newest && **newest) {
    if (auto r = db::set_sync_meta(conn, db::kRestoredLogNewestKey, ***newest); !r) return r;
  } else if (auto r = conn.execute("DELETE FROM sync_meta WHERE key = ?1", {db::kRestoredLogNewestKey}); !r) {
    return fail(std::move(r.error()));
  }
  const std::string at = db::format_hlc(moment);
  if (auto r = db::set_sync_meta(conn, db::kRestoredAtKey, at); !r) return r;
  // The copy's rows may have been stored anew (in another order) or
  // written where no trigger counted: the digest it kept is not taken.
  if (auto r = db::forget_master_digest(conn); !r) return r;
  auto last = db::get_sync_meta(conn, "last_hlc");
  if (!last) return fail(std::move(last.error()));
  const auto parsed = *last ? db::parse_received_hlc(**last) : Result<db::Hlc>(fail(std::string()));
  if (!parsed || db::hlc_less(*parsed, moment)) {
    if (auto r = db::set_sync_meta(conn, "last_hlc", at); !r) return r;
  }
  return tx->commit();
}

Status swap_in_backup(const fs::path& database, const fs::path& backup) {
  const fs::path staged = path_with_suffix(database, kRestoringSuffix);
  std::error_code ec;

  // A -wal left beside the staged name by an earlier attempt would be
  // applied to the new copy as soon as it is opened.
  remove_sqlite_side_files(staged);
  if (auto copied = stage_database_pages(backup, staged); !copied) {
    remove_sqlite_side_files(staged);
    fs::remove(staged, ec);
    return fail(with_detail(kBackupNichtUebernommen, copied.error()));
  }

  Status usable;
  {
    auto migrated = db::open_database(staged, db::FileOrigin::outside);
    if (migrated) {
      usable = require_current_schema(*migrated);
      if (usable) usable = record_restore_moment(*migrated, clock_before_restore(database));
    } else {
      usable = fail(std::move(migrated.error()));
    }
  }  // closed here, before it is moved or removed
  if (!usable) {
    remove_sqlite_side_files(staged);
    fs::remove(staged, ec);
    return fail(restore_failed_message(usable.error()));
  }
  remove_sqlite_side_files(staged);

  if (fs::exists(database, ec)) {
    const fs::path safety_tmp = path_with_suffix(database, kPreRestoreTmpSuffix);
    if (auto copied = copy_regular_file(database, safety_tmp); !copied) {
      return fail(with_detail(kSicherungskopieNichtAngelegt, copied.error()));
    }
    if (auto kept = rename_replacing(safety_tmp, path_with_suffix(database, kPreRestoreSuffix)); !kept) {
      return fail(with_detail(kSicherungskopieNichtAngelegt, kept.error()));
    }
  }

  // The database is closed, so its side files hold nothing of it; a stale
  // journal left there would be rolled back onto the restored file when it
  // is opened.
  remove_sqlite_side_files(database);
  if (auto moved = rename_replacing(staged, database); !moved) {
    return fail(with_detail(kBackupNichtUebernommen, moved.error()));
  }
  return {};
}

Status reopen_after_restore(db::DbState& state, const std::filesystem::path& backup) {
  return db::reopen_around(state,
                           [&](const std::filesystem::path& database) { return swap_in_backup(database, backup); });
}

}  // namespace tessavon::sync
