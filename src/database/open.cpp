#include "database/open.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/clock.h"
#include "database/master_changes.h"
#include "database/migrations.h"
#include "database/settings.h"

namespace tessavon::db {

Result<Connection> open_database(const std::filesystem::path& path, FileOrigin origin) {
  const auto parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(ec.message());
  }
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at
  // once; the callers' connection lock provides that.
  auto conn = Connection::open(
      path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, 5000);
  if (!conn) return fail(std::move(conn.error()));
  // Comes before the first statement on the file, so that the migration steps below already run
  // under the restriction.
  if (origin == FileOrigin::outside) {
    if (auto r = conn->distrust_schema(); !r) return fail(std::move(r.error()));
  }
  // Recursive triggers on, so that a row a REPLACE removes moves the master
  // data's change counter as a deletion does.
  if (auto r = conn->execute_batch("PRAGMA foreign_keys = ON; PRAGMA recursive_triggers = ON;"); !r) {
    return fail(std::move(r.error()));
  }
  auto version = read_user_version(*conn);
  if (!version) return fail(std::move(version.error()));
  // A bare file name has an empty parent; "." then stands for the working directory, where SQLite
  // looks for such a file too.
  const std::filesystem::path documents_base = parent.empty() ? std::filesystem::path(".") : parent;
  if (*version > SCHEMA_VERSION) return std::move(*conn);
  // The version is read once and not updated in the loop: a file at 29 skips 1 to 29 and runs 30
  // and 31, a new file starts at 0 and runs them all.
  for (int step = 1; step <= SCHEMA_VERSION; ++step) {
    if (*version >= step) continue;
    // A step and the version that records it commit together: the program
    // killed in between would run the step again on the next start.
    std::optional<Transaction> tx;
    if (!migration_step_moves_files(step)) {
      auto begun = Transaction::begin(*conn);
      if (!begun) return fail(std::move(begun.error()));
      tx.emplace(std::move(*begun));
    }
    if (auto r = run_migration_step(*conn, step, documents_base); !r) return fail(std::move(r.error()));
    if (auto r = conn->execute_batch("PRAGMA user_version = " + std::to_string(step)); !r) {
      return fail(std::move(r.error()));
    }
    if (tx) {
      if (auto r = tx->commit(); !r) return fail(std::move(r.error()));
    }
  }
  // At every open, not only in its step: a later step that builds one of
  // the tables anew takes its triggers with the old table.
  if (auto r = install_master_change_tracking(*conn); !r) return fail(std::move(r.error()));
  // A step may have changed the tables' shape, which the digest covers.
  if (*version < SCHEMA_VERSION) {
    if (auto r = forget_master_digest(*conn); !r) return fail(std::move(r.error()));
  }
  return std::move(*conn);
}

Result<bool> table_exists(Connection& conn, std::string_view table) {
  auto n =
      conn.query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1", {table});
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

Result<bool> column_exists(Connection& conn, std::string_view table, std::string_view column) {
  auto n =
      conn.query_value<std::int64_t>("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2", {table, column});
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

Result<int> read_user_version(Connection& conn) { return conn.query_value<std::int32_t>("PRAGMA user_version"); }

Result<std::optional<std::string>> find_active_betrieb_id(Connection& conn) {
  auto stored =
      conn.query_optional<std::string>("SELECT value FROM app_settings WHERE key = ?1", {kActiveBetriebIdKey});
  if (stored && *stored) {
    auto exists = conn.query_optional<std::int64_t>("SELECT 1 FROM betrieb WHERE id = ?1", {**stored});
    if (!exists) return fail(std::move(exists.error()));
    if (*exists) return std::move(*stored);
  }
  auto oldest = conn.query_optional<std::string>("SELECT id FROM betrieb ORDER BY created_at ASC LIMIT 1");
  if (!oldest) return fail(std::move(oldest.error()));
  if (!*oldest) return std::optional<std::string>{};
  // A lookup can therefore write. Storing the choice keeps it stable when a farm with an earlier
  // created_at is added later.
  if (auto set = set_active_betrieb_id(conn, **oldest); !set) {
    return fail(std::move(set.error()));
  }
  return oldest;
}

Result<std::string> load_active_betrieb_id(Connection& conn) {
  auto active = find_active_betrieb_id(conn);
  if (!active) return fail(std::move(active.error()));
  if (!*active) return fail(no_rows_error());
  return std::move(**active);
}

Result<void> set_active_betrieb_id(Connection& conn, const std::string& betrieb_id) {
  // Tested before the write, so an unknown id leaves the previous choice in place.
  auto exists = conn.query_optional<std::int64_t>("SELECT 1 FROM betrieb WHERE id = ?1", {betrieb_id});
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) return fail("Betrieb nicht gefunden.");
  return set_app_setting(conn, kActiveBetriebIdKey, betrieb_id);
}

namespace {
// The farmed-area condition is one fixed list placed into the sum statement.
constexpr std::string_view kSumTemplate = "SELECT COALESCE(SUM(groesse_ha), 0) FROM flaeche ";
// SUM over no rows is NULL, which the COALESCE in the head turns into 0 for a farm without live
// parcels. The pieces join without a separator, so each added condition must begin with its own
// space.
constexpr std::string_view kLiveCondition = "WHERE betrieb_id = ?1 AND deleted_at IS NULL";
constexpr std::string_view kFarmedTenure = " AND bewirtschaftungsart IN ('EIGEN', 'GEPACHTET', 'GETAUSCHT')";
constexpr std::string_view kAgriculturalUse =
    " AND nutzungsart IN ('ACKERLAND', 'GRUENLAND', 'ACKER_GRUENLAND', 'DAUERKULTUR', 'GEMUESE')";
}  // namespace

Result<double> sum_bewirtschaftete_flaeche_ha(Connection& conn, const std::string& betrieb_id) {
  static const std::string sql = std::string(kSumTemplate) + std::string(kLiveCondition) + std::string(kFarmedTenure);
  return conn.query_value<double>(sql, {betrieb_id});
}

Result<double> sum_landwirtschaftliche_flaeche_ha(Connection& conn, const std::string& betrieb_id) {
  static const std::string sql = std::string(kSumTemplate) + std::string(kLiveCondition) + std::string(kFarmedTenure) +
                                 std::string(kAgriculturalUse);
  return conn.query_value<double>(sql, {betrieb_id});
}

Result<double> sum_flaeche_ha(Connection& conn, const std::string& betrieb_id) {
  static const std::string sql = std::string(kSumTemplate) + std::string(kLiveCondition);
  return conn.query_value<double>(sql, {betrieb_id});
}

int resolve_jahr(std::optional<int> jahr, int current_year) { return resolve_jahr(jahr, current_year, current_year); }

int resolve_jahr(std::optional<int> jahr, int utc_year, int local_year) {
  // Widened so that adding one cannot overflow. With UTC year 2024 and local year 2025 the newest
  // is 2025, so 2026 is accepted, while 2027 and 1999 both give 2024.
  const long long newest = std::max(utc_year, local_year);
  if (jahr && *jahr >= 2000 && static_cast<long long>(*jahr) <= newest + 1) return *jahr;
  return utc_year;
}

int resolve_jahr(std::optional<int> jahr) {
  const int utc_year = current_utc_year();
  // If today's date does not parse, the UTC year serves for both, which leaves the plain UTC rule.
  const auto heute = parse_iso_date(local_date_today());
  return resolve_jahr(jahr, utc_year, heute ? heute->year : utc_year);
}

}  // namespace tessavon::db
