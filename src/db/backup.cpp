#include "db/backup.h"

#include <system_error>

#include "core/files.h"
#include "core/text.h"

namespace tessavon::db {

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

}  // namespace

std::string newer_schema_message(int version) {
  return "Das Backup stammt aus einer neueren App-Version (Schema v" + std::to_string(version) +
         ", diese App unterstützt bis v" + std::to_string(SCHEMA_VERSION) + "). Bitte zuerst die App aktualisieren.";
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

Status write_backup_file(Connection& conn, const fs::path& target) {
  if (!is_valid_utf8(target.string())) return fail(std::string(kZielpfadUngueltig));
  const char* live = sqlite3_db_filename(conn.handle(), "main");
  if (live && *live && is_live_file(target, fs::path(live))) return fail(std::string(kLaufendeDatenbankAlsZiel));

  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  if (ec) return fail(with_detail(kBackupNichtErstellt, ec.message()));
  auto staged = AtomicTarget::beside(absolute);
  if (!staged) return fail(with_detail(kBackupNichtErstellt, staged.error()));
  // The engine writes only into a file that does not exist yet; the fresh
  // temporary name is one, and an existing file at the target stays whole
  // until the finished copy replaces it.
  if (auto r = conn.execute("VACUUM INTO ?1", {staged->temp_path().string()}); !r) {
    return fail(with_detail(kBackupNichtErstellt, r.error().message));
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

  auto conn = Connection::open(immutable_uri(backup), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, 0);
  if (!conn) return fail(std::string(kKeineSqliteDatenbank));
  if (auto r = conn->distrust_schema(); !r) return fail(std::move(r.error().message));

  auto check = conn->query_value<std::string>("PRAGMA quick_check");
  if (!check) return fail(std::string(kKeineSqliteDatenbank));
  if (*check != "ok") return fail(std::string(kBackupBeschaedigt));

  auto version = read_user_version(*conn);
  if (!version) return fail(std::move(version.error().message));
  if (*version > SCHEMA_VERSION) return fail(newer_schema_message(*version));

  auto farms = conn->query_value<std::int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'betrieb'");
  if (!farms) return fail(std::move(farms.error().message));
  if (*farms == 0) return fail(std::string(kKeineDatensicherung));

  // Our schema has neither; in a file from elsewhere either could run its
  // own SQL whenever the restored database is read or written.
  auto code = conn->query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')");
  if (!code) return fail(std::move(code.error().message));
  if (*code > 0) return fail(std::string(kTriggerOderSichten));
  return {};
}

Status swap_in_backup(const fs::path& database, const fs::path& backup) {
  const fs::path staged = path_with_suffix(database, kRestoringSuffix);
  std::error_code ec;

  // A -wal left beside the staged name by an earlier attempt would be
  // applied to the new copy as soon as it is opened.
  remove_sqlite_side_files(staged);
  if (auto copied = copy_regular_file(backup, staged); !copied) {
    fs::remove(staged, ec);
    return fail(with_detail(kBackupNichtUebernommen, copied.error()));
  }

  {
    auto migrated = open_database(staged, FileOrigin::outside);
    if (!migrated) {
      remove_sqlite_side_files(staged);
      fs::remove(staged, ec);
      return fail(restore_failed_message(migrated.error().message));
    }
  }  // closed here, before it is moved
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

}  // namespace tessavon::db
