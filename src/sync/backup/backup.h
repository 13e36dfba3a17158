// Backup and restore of the database file.
//
// - `write_backup_file` copies the live database with "VACUUM INTO" on the
//   live connection (the caller holds the lock, so no write falls inside the
//   copy). The copy lands in a fresh temporary file beside the target and is
//   renamed over the target only once it is complete, so a failed backup
//   leaves an existing file there as it was and nothing beside it (neither
//   the temporary file nor the engine's journal of it). What a killed backup
//   left there goes at the next backup to the same target. The live file and
//   its side files are refused as a target: renaming over the open file
//   would send every later change into a file that no longer has a name.
// - `validate_backup_file` checks a chosen file before anything is replaced,
//   on a connection of its own that reads the file's bytes as they are (no
//   journal or -wal beside it is read or created) and trusts nothing in its
//   schema. The live database is not touched.
// - `swap_in_backup` stages a copy of the chosen file's database pages
//   beside the database (bytes past the last page are not copied), migrates
//   it, checks that it holds every table and column of the current schema,
//   keeps a safety copy of the database and renames the staged copy over
//   it. It needs the database file closed: `reopen_after_restore` calls it
//   through `reopen_around` (database/pool.h) with the connection slot
//   locked and empty. On every failure the database file is left as it was.
//
// All errors are the German sentences the user sees, with the system's or
// the engine's text inside.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "database/open.h"
#include "database/pool.h"
#include "database/sqlite.h"

namespace tessavon::sync {

inline constexpr std::string_view kZielpfadUngueltig = "Der Zielpfad enthält ungültige Zeichen.";
inline constexpr std::string_view kLaufendeDatenbankAlsZiel =
    "Die laufende Datenbank kann nicht als Sicherungsziel gewählt werden.";
inline constexpr std::string_view kVorhandeneDateiNichtErsetzt = "Vorhandene Datei konnte nicht ersetzt werden: ";
inline constexpr std::string_view kBackupNichtErstellt = "Backup konnte nicht erstellt werden: ";

inline constexpr std::string_view kDateiNichtLesbar = "Die Datei konnte nicht gelesen werden: ";
inline constexpr std::string_view kKeineSqliteDatenbank = "Die ausgewählte Datei ist keine SQLite-Datenbank.";
inline constexpr std::string_view kBackupBeschaedigt =
    "Die Backup-Datei ist beschädigt (Integritätsprüfung fehlgeschlagen).";
inline constexpr std::string_view kKeineDatensicherungAnfang = "Die Datei ist keine Tessavon-Datensicherung";
inline constexpr std::string_view kKeineDatensicherung =
    "Die Datei ist keine Tessavon-Datensicherung (Tabelle 'betrieb' fehlt).";
inline constexpr std::string_view kTriggerOderSichten =
    "Die Datei enthält Trigger oder Sichten und wird nicht wiederhergestellt.";

inline constexpr std::string_view kBackupNichtUebernommen = "Backup konnte nicht übernommen werden: ";
inline constexpr std::string_view kSicherungskopieNichtAngelegt = "Sicherungskopie konnte nicht angelegt werden: ";

// Names beside the database file D.
inline constexpr std::string_view kRestoringSuffix = ".restoring";     // staged copy
inline constexpr std::string_view kPreRestoreSuffix = ".pre-restore";  // safety copy, kept
inline constexpr std::string_view kPreRestoreTmpSuffix = ".pre-restore.tmp";

// "Das Backup stammt aus einer neueren App-Version (Schema v{version}, …)".
std::string newer_schema_message(int version);
// "Die Datei ist keine Tessavon-Datensicherung (Schema v{version})." for a
// schema version this program never writes (below 0).
std::string foreign_schema_message(int version);
// "Wiederherstellung fehlgeschlagen: {detail}. Die bisherigen Daten …".
std::string restore_failed_message(std::string_view detail);

// The path with `suffix` appended to its whole file name, in the same
// folder (velko.db → velko.db.restoring); a path without a file name gets
// the suffix as its name.
std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Deletes the engine's "-wal", "-shm" and "-journal" files of `file`;
// failures (mostly: there was none) are ignored.
void remove_sqlite_side_files(const std::filesystem::path& file);

// Removes what a restore that was killed left beside the closed database
// file `database`: the staged copy with its engine side files and the
// unfinished safety copy. Neither is ever needed again (the database file is
// replaced by one rename); the kept safety copy ".pre-restore" stays. Run at
// start, before the database is opened. Failures are ignored.
void remove_restore_leftovers(const std::filesystem::path& database);

// Writes a copy of the database open on `conn` to `target`. Temporary files
// that killed backups to the same target left beside it are removed first.
Status write_backup_file(db::Connection& conn, const std::filesystem::path& target);

// Checks `backup` in this order, the first failure deciding: readable,
// SQLite header, opens, quick check runs and says "ok", schema version from
// 0 to SCHEMA_VERSION, table `betrieb` present, no view and no trigger but
// the master data's change counters (database/master_changes.h), word for
// word.
Status validate_backup_file(const std::filesystem::path& backup);

// Puts the migrated content of `backup` in place of the closed database
// file `database`, keeping the old content as `database` + ".pre-restore".
// A staged copy that after its migration lacks a table or column of the
// current schema fails with `restore_failed_message` of "Tabelle '{table}'
// fehlt" or "Spalte '{table}.{column}' fehlt"; the database is not touched.
Status swap_in_backup(const std::filesystem::path& database, const std::filesystem::path& backup);

// Closes the live connection, swaps `backup` in with `swap_in_backup` and
// reopens the database, in one hold of the connection lock.
Status reopen_after_restore(db::DbState& state, const std::filesystem::path& backup);

}  // namespace tessavon::sync
