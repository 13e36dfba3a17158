// Opening the database file, its schema version, and the small database
// services every command relies on: the active farm, a farm's area sums and
// the year rule.
//
// All functions run on a connection the caller already holds under the
// connection lock (see database/pool.h) and take no lock themselves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "database/sqlite.h"

namespace tessavon::db {

// The `user_version` every opened file is brought to.
inline constexpr int SCHEMA_VERSION = 31;

// Where a database file comes from: the program's own file, or a file from
// outside (a backup being restored), whose schema is not trusted until it is
// in place (see `Connection::distrust_schema`).
enum class FileOrigin { own, outside };

// Opens (creating it and its directory when missing) the database file,
// turns foreign keys on and runs every migration step the file lacks,
// writing `user_version` after each step; then puts the master data's
// change tracking in place where any part of it is missing
// (database/master_changes.h) and, when a step ran, drops the digest kept
// beside it. A file above SCHEMA_VERSION is opened unchanged. On failure the connection is closed and the engine's
// error (or the operating system's, for the directory) is returned.
Result<Connection> open_database(const std::filesystem::path& path, FileOrigin origin = FileOrigin::own);

// Schema guards used by the migration steps.
Result<bool> table_exists(Connection& conn, std::string_view table);
Result<bool> column_exists(Connection& conn, std::string_view table, std::string_view column);

// The database's `user_version`.
Result<int> read_user_version(Connection& conn);

// The active farm: the stored `active_betrieb_id` while that farm exists,
// else the oldest farm by `created_at`, which is then stored. With no farm at
// all: the no-rows error ("Query returned no rows").
Result<std::string> load_active_betrieb_id(Connection& conn);

// The same, with none for no farm at all.
Result<std::optional<std::string>> find_active_betrieb_id(Connection& conn);

// Makes `betrieb_id` the active farm; "Betrieb nicht gefunden." when it does
// not exist (nothing is written then).
Result<void> set_active_betrieb_id(Connection& conn, const std::string& betrieb_id);

// Farmed area of a farm's live parcels (tenure EIGEN, GEPACHTET, GETAUSCHT).
Result<double> sum_bewirtschaftete_flaeche_ha(Connection& conn, const std::string& betrieb_id);
// The farmed area that is agricultural land: the parcels above whose use is
// arable land, grassland, either of the two, permanent crops or vegetables
// ("SONSTIGES" is yard, wood, hedge or water and carries no fertiliser).
Result<double> sum_landwirtschaftliche_flaeche_ha(Connection& conn, const std::string& betrieb_id);
// Area of all live parcels of a farm.
Result<double> sum_flaeche_ha(Connection& conn, const std::string& betrieb_id);

// The year rule of commands with an optional year: the given year when
// 2000 <= year <= current UTC year + 1, otherwise the current UTC year.
// The page offers next year by the local calendar, which in the first hours
// of 1 January (east of UTC) is a year ahead of UTC: the upper bound is next
// year of whichever of the two is later, so a year the page offers is never
// swapped for another one.
int resolve_jahr(std::optional<int> jahr);
int resolve_jahr(std::optional<int> jahr, int current_year);
int resolve_jahr(std::optional<int> jahr, int utc_year, int local_year);

}  // namespace tessavon::db
