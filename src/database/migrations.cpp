/*
 * Raises a SQLite database through numbered schema steps, 1 to 31, each taking the file from the
 * form the step before it left. `run_migration_step` picks the step; the step runs its schema
 * text, fills new columns or tables from old ones and, for a few numbers, adds or adjusts demo
 * rows. The order is fixed, as later steps read what earlier ones made: step 28 needs the partner
 * link that step 11 adds and step 24 renames. Many steps first ask whether a table or column is
 * there, so that a repeat passes over work already done. Steps 23 and 25 also move contract files
 * below `documents_base`; a failed file move is passed over, while a database error ends the step
 * and is returned.
 */
#include "database/migrations.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "core/ids.h"
#include "core/text.h"
#include "database/master_changes.h"
#include "database/open.h"
#include "database/seed.h"

namespace tessavon::db {

namespace fs = std::filesystem;

namespace {

// Throws away the value `execute` returns on success, so that callers can hand the outcome on as a
// plain `Result<void>`; an error is moved through unchanged.
Result<void> exec(Connection& conn, std::string_view sql, Params params = {}) {
  auto r = conn.execute(sql, params);
  if (!r) return fail(std::move(r.error()));
  return {};
}

// Runs `sql` (one batch) only while `table` lacks `column`.
Result<void> batch_when_column_missing(Connection& conn, std::string_view table, std::string_view column,
                                       std::string_view sql) {
  // One column stands for the whole batch: once it exists, nothing of `sql` runs. A batch that
  // adds several columns must therefore name one of its own here, and columns that may be missing
  // singly need a call each.
  auto exists = column_exists(conn, table, column);
  if (!exists) return fail(std::move(exists.error()));
  if (*exists) return {};
  return conn.execute_batch(sql);
}

// ---- Schema text of the steps ----

constexpr std::string_view kStep1 = R"sql(
CREATE TABLE IF NOT EXISTS betrieb (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS schlag (
  id TEXT PRIMARY KEY NOT NULL,
  betrieb_id TEXT NOT NULL REFERENCES betrieb(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  notizen TEXT,
  latitude REAL,
  longitude REAL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_schlag_betrieb_id ON schlag(betrieb_id);
)sql";

// Tables stand in the order of their references: `schlag_jahr` hangs on `schlag`, and
// `duengebedarf` and `massnahme` on `schlag_jahr`. UNIQUE allows one `schlag_jahr` per field and
// year and one `duengebedarf` per `schlag_jahr`. With foreign keys enforced, deleting a `schlag`
// takes its years and their records along, but a `flaeche` stays and merely loses its `schlag_id`.
constexpr std::string_view kStep2Tables = R"sql(
CREATE TABLE IF NOT EXISTS flaeche (
  id TEXT PRIMARY KEY NOT NULL,
  betrieb_id TEXT NOT NULL REFERENCES betrieb(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  gemarkung TEXT,
  flur TEXT,
  flurstueck TEXT,
  groesse_ha REAL NOT NULL,
  nutzungsart TEXT NOT NULL DEFAULT 'ACKERLAND',
  bewirtschaftungsart TEXT NOT NULL DEFAULT 'EIGEN',
  bio_zertifiziert INTEGER NOT NULL DEFAULT 1,
  vertragspartner TEXT,
  vertrag_beginn TEXT,
  vertrag_ende TEXT,
  pachtzins_pro_jahr REAL,
  notizen TEXT,
  schlag_id TEXT REFERENCES schlag(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS schlag_jahr (
  id TEXT PRIMARY KEY NOT NULL,
  schlag_id TEXT NOT NULL REFERENCES schlag(id) ON DELETE CASCADE,
  jahr INTEGER NOT NULL,
  kultur TEXT,
  eppo_code TEXT,
  sorte TEXT,
  vorfrucht TEXT,
  aussaat_datum TEXT,
  ernte_datum TEXT,
  ertrag_dt_ha REAL,
  notizen TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(schlag_id, jahr)
);
CREATE TABLE IF NOT EXISTS duengebedarf (
  id TEXT PRIMARY KEY NOT NULL,
  schlag_jahr_id TEXT NOT NULL UNIQUE REFERENCES schlag_jahr(id) ON DELETE CASCADE,
  kultur TEXT NOT NULL,
  zielertrag_dt_ha REAL,
  stickstoff_bedarf_kg_ha REAL NOT NULL,
  phosphor_bedarf_kg_ha REAL,
  ermittelt_am TEXT NOT NULL,
  methode_quelle TEXT,
  nmin_kg_ha REAL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS massnahme (
  id TEXT PRIMARY KEY NOT NULL,
  schlag_jahr_id TEXT NOT NULL REFERENCES schlag_jahr(id) ON DELETE CASCADE,
  art TEXT NOT NULL,
  datum TEXT NOT NULL,
  bezeichnung TEXT NOT NULL,
  duenger_art TEXT,
  menge_pro_ha REAL,
  menge_einheit TEXT,
  stickstoff_gesamt_kg_ha REAL,
  phosphor_kg_ha REAL,
  verfuegbarer_stickstoff_kg_ha REAL,
  zulassungsnummer TEXT,
  bbch_stadium TEXT,
  wirkstoff TEXT,
  indikation TEXT,
  wartezeit_tage INTEGER,
  anwender TEXT,
  ertrag_dt_ha REAL,
  notizen TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_flaeche_betrieb_id ON flaeche(betrieb_id);
CREATE INDEX IF NOT EXISTS idx_flaeche_schlag_id ON flaeche(schlag_id);
CREATE INDEX IF NOT EXISTS idx_schlag_jahr_schlag_id ON schlag_jahr(schlag_id);
CREATE INDEX IF NOT EXISTS idx_massnahme_schlag_jahr_id ON massnahme(schlag_jahr_id);
CREATE INDEX IF NOT EXISTS idx_massnahme_datum ON massnahme(datum);
)sql";

// SQLite has no IF NOT EXISTS for ADD COLUMN, so this batch, like the other bare ALTER batches
// among the steps, fails with a duplicate column when run on a file that has the columns already.
constexpr std::string_view kStep5 =
    "ALTER TABLE schlag_jahr ADD COLUMN zwischenfrucht TEXT;"
    "ALTER TABLE schlag_jahr ADD COLUMN zwischenfrucht_bis TEXT;";

// Nullable and without a default, so fields that exist already read NULL here until something
// writes a geometry.
constexpr std::string_view kStep6 = "ALTER TABLE schlag ADD COLUMN geometrie TEXT;";

// Existing farms read NULL, which keeps "no region chosen" apart from any stored text.
constexpr std::string_view kStep7 = "ALTER TABLE betrieb ADD COLUMN default_region TEXT;";

// The unique index on `flaeche_id` allows one relation per parcel. The backfill of step 8 keeps to
// it with its NOT EXISTS, and step 28 relies on it: joining a relation by parcel id gives at most
// one row, so each swapped pair yields one agreement.
constexpr std::string_view kStep8Table = R"sql(
CREATE TABLE IF NOT EXISTS nutzungsverhaeltnis (
  id TEXT PRIMARY KEY NOT NULL,
  betrieb_id TEXT NOT NULL REFERENCES betrieb(id) ON DELETE CASCADE,
  flaeche_id TEXT NOT NULL REFERENCES flaeche(id) ON DELETE CASCADE,
  art TEXT NOT NULL DEFAULT 'EIGEN',
  vertragspartner TEXT,
  tausch_flaeche_id TEXT REFERENCES flaeche(id) ON DELETE SET NULL,
  gueltig_von TEXT,
  gueltig_bis TEXT,
  pachtzins_pro_jahr REAL,
  notizen TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_nutzungsverhaeltnis_flaeche_unique ON nutzungsverhaeltnis(flaeche_id);
CREATE INDEX IF NOT EXISTS idx_nutzungsverhaeltnis_betrieb_id ON nutzungsverhaeltnis(betrieb_id);
CREATE INDEX IF NOT EXISTS idx_nutzungsverhaeltnis_tausch_flaeche_id ON nutzungsverhaeltnis(tausch_flaeche_id);
)sql";

// These three columns are a stage on the way: step 23 copies their values to the partner and then
// drops them from this table.
constexpr std::string_view kStep9 =
    "ALTER TABLE nutzungsverhaeltnis ADD COLUMN vertrag_dokument_pfad TEXT;"
    "ALTER TABLE nutzungsverhaeltnis ADD COLUMN vertrag_dokument_name TEXT;"
    "ALTER TABLE nutzungsverhaeltnis ADD COLUMN vertrag_dokument_importiert_am TEXT;";

// The index must follow the ALTER in the same batch, since it names the new column. Rows already
// present get NULL in `deleted_at`.
constexpr std::string_view kStep10 =
    "ALTER TABLE flaeche ADD COLUMN deleted_at TEXT;"
    "CREATE INDEX IF NOT EXISTS idx_flaeche_deleted_at ON flaeche(deleted_at);";

// The table grows and changes its name later: step 12 adds the address, step 23 the contract
// document, and step 24 renames it to `vertragspartner`. SQL for steps up to 23 must use this
// name, for later ones the new name.
constexpr std::string_view kStep11Table = R"sql(
CREATE TABLE IF NOT EXISTS pacht_partei (
  id TEXT PRIMARY KEY NOT NULL,
  betrieb_id TEXT NOT NULL REFERENCES betrieb(id) ON DELETE CASCADE,
  firma TEXT,
  vorname TEXT,
  nachname TEXT,
  email TEXT,
  telefon TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_pacht_partei_betrieb ON pacht_partei(betrieb_id);
)sql";

// Same shape as step 10: the column first, then the index that names it.
constexpr std::string_view kStep13 =
    "ALTER TABLE massnahme ADD COLUMN deleted_at TEXT;"
    "CREATE INDEX IF NOT EXISTS idx_massnahme_deleted_at ON massnahme(deleted_at);";

// The CHECK turns away an `op` other than 'UPSERT' or 'DELETE', and `payload` may be NULL.
// `idx_oplog_entity` covers the look-up by type and id that the change triggers make for each
// record-book row written. In `sync_id_map` a remote id maps to one local id, while several remote
// ids may share a local one.
constexpr std::string_view kStep14 = R"sql(
CREATE TABLE IF NOT EXISTS sync_meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS oplog (
  op_id TEXT PRIMARY KEY NOT NULL,
  entity_type TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('UPSERT', 'DELETE')),
  payload TEXT,
  device_id TEXT NOT NULL,
  hlc TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS sync_id_map (
  remote_id TEXT PRIMARY KEY NOT NULL,
  local_id TEXT NOT NULL,
  entity_type TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_oplog_hlc ON oplog(hlc);
CREATE INDEX IF NOT EXISTS idx_oplog_entity ON oplog(entity_type, entity_id);
CREATE INDEX IF NOT EXISTS idx_sync_id_map_local ON sync_id_map(local_id);
)sql";

// The log read per device and clock: what a peer lacks is, per device,
// the entries after the newest it holds of that device.
constexpr std::string_view kStep30 = "CREATE INDEX IF NOT EXISTS idx_oplog_device_hlc ON oplog(device_id, hlc);";

// Measures that exist already keep NULL here, so a reader must expect rows without a device.
constexpr std::string_view kStep15 = "ALTER TABLE massnahme ADD COLUMN created_device_id TEXT;";

// Keyed by device, so a device that syncs again has to update its row; a second plain insert would
// break the primary key.
constexpr std::string_view kStep16 = R"sql(
CREATE TABLE IF NOT EXISTS sync_device (
  device_id TEXT PRIMARY KEY NOT NULL,
  first_seen_at TEXT NOT NULL DEFAULT (datetime('now')),
  last_sync_at TEXT NOT NULL DEFAULT (datetime('now')),
  sync_count INTEGER NOT NULL DEFAULT 1
);
)sql";

// The four ALTERs come before the CREATE and cannot be repeated, so the IF NOT EXISTS on
// `app_settings` does not make the batch as a whole repeatable.
constexpr std::string_view kStep17 = R"sql(
ALTER TABLE betrieb ADD COLUMN strasse TEXT;
ALTER TABLE betrieb ADD COLUMN plz TEXT;
ALTER TABLE betrieb ADD COLUMN ort TEXT;
ALTER TABLE betrieb ADD COLUMN zusatz TEXT;
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
)sql";

// `probe_datum` is text and indexed; dates in year-month-day form sort by time as plain text.
// Samples go with their field through the cascade.
constexpr std::string_view kStep18Table = R"sql(
CREATE TABLE IF NOT EXISTS bodenprobe (
  id TEXT PRIMARY KEY NOT NULL,
  schlag_id TEXT NOT NULL REFERENCES schlag(id) ON DELETE CASCADE,
  probe_datum TEXT NOT NULL,
  art TEXT NOT NULL,
  methode TEXT NOT NULL,
  wert REAL NOT NULL,
  wert_einheit TEXT NOT NULL,
  p_methode TEXT,
  p_klasse TEXT,
  tiefe_beschreibung TEXT,
  labor TEXT,
  berichtsnummer TEXT,
  notizen TEXT,
  deleted_at TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_bodenprobe_schlag_id ON bodenprobe(schlag_id);
CREATE INDEX IF NOT EXISTS idx_bodenprobe_datum ON bodenprobe(probe_datum);
)sql";

// The pair of farm and year is the key, so a year has one status row per farm, and the same year
// may be closed for one farm and open for another.
constexpr std::string_view kStep20 = R"sql(
CREATE TABLE IF NOT EXISTS erntejahr_status (
  betrieb_id TEXT NOT NULL REFERENCES betrieb(id) ON DELETE CASCADE,
  jahr INTEGER NOT NULL,
  geschlossen INTEGER NOT NULL DEFAULT 0,
  geschlossen_am TEXT,
  PRIMARY KEY (betrieb_id, jahr)
);
)sql";

// One partner may have many rows here, unlike the single set of document columns that step 23 puts
// on the partner. Rows go with their partner through the cascade; `betrieb_id` has no reference of
// its own. The referenced table bears its new name, so this belongs after step 24.
constexpr std::string_view kVertragsdokumentTable = R"sql(
CREATE TABLE IF NOT EXISTS vertragsdokument (
  id TEXT PRIMARY KEY NOT NULL,
  betrieb_id TEXT NOT NULL,
  vertragspartner_id TEXT NOT NULL REFERENCES vertragspartner(id) ON DELETE CASCADE,
  dokument_pfad TEXT NOT NULL,
  dokument_name TEXT,
  importiert_am TEXT,
  laufzeit_von TEXT,
  laufzeit_bis TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_vertragsdokument_vertragspartner ON vertragsdokument(vertragspartner_id);
CREATE INDEX IF NOT EXISTS idx_vertragsdokument_betrieb ON vertragsdokument(betrieb_id);
)sql";

// The order matters: the new columns are filled from `bio_zertifiziert` before that column is
// dropped. A row with 1 and `updated_at` '2024-05-03 08:10:00' becomes 'BIO' with '2024-05-03' as
// the start of the control procedure; a row with 0 becomes 'KONVENTIONELL' and keeps NULL there.
constexpr std::string_view kBioStatusBatch = R"sql(
ALTER TABLE flaeche ADD COLUMN bio_status TEXT NOT NULL DEFAULT 'KONVENTIONELL';
ALTER TABLE flaeche ADD COLUMN umstellung_seit TEXT;
ALTER TABLE flaeche ADD COLUMN oeko_kontrollverfahren_seit TEXT;
UPDATE flaeche SET bio_status = 'BIO', oeko_kontrollverfahren_seit = date(updated_at) WHERE bio_zertifiziert = 1;
UPDATE flaeche SET bio_status = 'KONVENTIONELL' WHERE bio_zertifiziert = 0;
ALTER TABLE flaeche DROP COLUMN bio_zertifiziert;
)sql";

// SQLite adds a NOT NULL column to a table with rows only when it has a default other than NULL,
// hence DEFAULT 0 on the two flags; the note may be NULL and needs none.
constexpr std::string_view kSchutzColumns = R"sql(
ALTER TABLE schlag ADD COLUMN gewaesserrandstreifen_relevant INTEGER NOT NULL DEFAULT 0;
ALTER TABLE schlag ADD COLUMN gloez_relevant INTEGER NOT NULL DEFAULT 0;
ALTER TABLE schlag ADD COLUMN schutzhinweis TEXT;
)sql";

// A plain CREATE TABLE, which fails when the table exists; `create_tauschvereinbarung` therefore
// asks for the table before running it.
constexpr std::string_view kTauschvereinbarungTable = R"sql(
CREATE TABLE tauschvereinbarung (
  id TEXT PRIMARY KEY NOT NULL,
  betrieb_id TEXT NOT NULL REFERENCES betrieb(id) ON DELETE CASCADE,
  vertragspartner TEXT,
  vertragspartner_id TEXT REFERENCES vertragspartner(id),
  gueltig_von TEXT,
  gueltig_bis TEXT,
  notizen TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE INDEX IF NOT EXISTS idx_tauschvereinbarung_betrieb ON tauschvereinbarung(betrieb_id);
CREATE INDEX IF NOT EXISTS idx_tauschvereinbarung_vertragspartner ON tauschvereinbarung(vertragspartner_id);
)sql";

// With foreign keys enforced, SQLite accepts an added REFERENCES column only when its default is
// NULL, as it is here. Deleting an agreement clears the link and leaves the relation standing.
constexpr std::string_view kTauschvereinbarungLink = R"sql(
ALTER TABLE nutzungsverhaeltnis ADD COLUMN tauschvereinbarung_id TEXT
  REFERENCES tauschvereinbarung(id) ON DELETE SET NULL;
CREATE INDEX IF NOT EXISTS idx_nutzungsverhaeltnis_tauschvereinbarung ON nutzungsverhaeltnis(tauschvereinbarung_id);
)sql";

// Swapped parcel pairs become agreements "tv-{lo}". A parcel swapped against
// several others is the "lo" of several pairs; its agreement is made once,
// from the pair with the smallest "hi" among those whose both parcels have a
// relation, and the other pairs' "hi" parcels join it by their "lo". A
// relation receives an agreement id only when that agreement was created: a
// pair whose other parcel has no relation yields no agreement, and its lone
// relation is then carried over like a swap without partner parcel (the last
// two statements).
// An earlier program stopped inside this step could leave agreements made
// but no relation linked, still at version 27: an agreement that exists is
// kept as it is, so the repeat makes only the missing ones and links all.
constexpr std::string_view kTauschBackfill = R"sql(
DROP TABLE IF EXISTS temp.fla042_tv_pairs;
CREATE TEMP TABLE fla042_tv_pairs AS
  SELECT DISTINCT min(flaeche_id, tausch_flaeche_id) AS lo, max(flaeche_id, tausch_flaeche_id) AS hi
  FROM nutzungsverhaeltnis
  WHERE art IN ('GETAUSCHT', 'VERTAUSCHT') AND tausch_flaeche_id IS NOT NULL;
INSERT INTO tauschvereinbarung (id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis, notizen)
  SELECT 'tv-' || p.lo,
         a.betrieb_id,
         CASE WHEN a.vertragspartner_id IS NOT NULL OR b.vertragspartner_id IS NOT NULL THEN NULL
              ELSE COALESCE(a.vertragspartner, b.vertragspartner) END,
         COALESCE(a.vertragspartner_id, b.vertragspartner_id),
         CASE WHEN a.gueltig_von IS NULL THEN b.gueltig_von
              WHEN b.gueltig_von IS NULL THEN a.gueltig_von
              WHEN a.gueltig_von <= b.gueltig_von THEN a.gueltig_von
              ELSE b.gueltig_von END,
         CASE WHEN a.gueltig_bis IS NULL OR b.gueltig_bis IS NULL THEN NULL
              WHEN a.gueltig_bis >= b.gueltig_bis THEN a.gueltig_bis
              ELSE b.gueltig_bis END,
         CASE WHEN a.notizen IS NOT NULL AND b.notizen IS NOT NULL AND a.notizen <> b.notizen
              THEN a.notizen || ' / ' || b.notizen
              ELSE COALESCE(a.notizen, b.notizen) END
  FROM fla042_tv_pairs p
  JOIN nutzungsverhaeltnis a ON a.flaeche_id = p.lo
  JOIN nutzungsverhaeltnis b ON b.flaeche_id = p.hi
  WHERE p.hi = (SELECT MIN(q.hi) FROM fla042_tv_pairs q
                JOIN nutzungsverhaeltnis qb ON qb.flaeche_id = q.hi
                WHERE q.lo = p.lo)
  ON CONFLICT (id) DO NOTHING;
UPDATE nutzungsverhaeltnis SET tauschvereinbarung_id = 'tv-' || flaeche_id
  WHERE tauschvereinbarung_id IS NULL
    AND flaeche_id IN (SELECT lo FROM fla042_tv_pairs)
    AND EXISTS (SELECT 1 FROM tauschvereinbarung t WHERE t.id = 'tv-' || nutzungsverhaeltnis.flaeche_id);
UPDATE nutzungsverhaeltnis SET tauschvereinbarung_id = (
    SELECT 'tv-' || p.lo FROM fla042_tv_pairs p
    WHERE p.hi = nutzungsverhaeltnis.flaeche_id
      AND EXISTS (SELECT 1 FROM tauschvereinbarung t WHERE t.id = 'tv-' || p.lo)
    LIMIT 1)
  WHERE tauschvereinbarung_id IS NULL
    AND EXISTS (
      SELECT 1 FROM fla042_tv_pairs p
      WHERE p.hi = nutzungsverhaeltnis.flaeche_id
        AND EXISTS (SELECT 1 FROM tauschvereinbarung t WHERE t.id = 'tv-' || p.lo));
DROP TABLE fla042_tv_pairs;
INSERT INTO tauschvereinbarung (id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis, notizen)
  SELECT 'tv-' || flaeche_id, betrieb_id, vertragspartner, vertragspartner_id, gueltig_von, gueltig_bis, notizen
  FROM nutzungsverhaeltnis
  WHERE art IN ('GETAUSCHT', 'VERTAUSCHT') AND tauschvereinbarung_id IS NULL
  ON CONFLICT (id) DO NOTHING;
UPDATE nutzungsverhaeltnis SET tauschvereinbarung_id = 'tv-' || flaeche_id
  WHERE art IN ('GETAUSCHT', 'VERTAUSCHT') AND tauschvereinbarung_id IS NULL;
)sql";

// Run inside one transaction: the table is rebuilt without
// `tausch_flaeche_id`, with the agreement link next to the partner link.
constexpr std::string_view kNutzungsverhaeltnisRebuild = R"sql(
DROP INDEX IF EXISTS idx_nutzungsverhaeltnis_tausch_flaeche_id;
DROP INDEX IF EXISTS idx_nutzungsverhaeltnis_flaeche_unique;
DROP INDEX IF EXISTS idx_nutzungsverhaeltnis_betrieb_id;
DROP INDEX IF EXISTS idx_nutzungsverhaeltnis_tauschvereinbarung;
CREATE TABLE nutzungsverhaeltnis_fla042 (
  id TEXT PRIMARY KEY NOT NULL,
  betrieb_id TEXT NOT NULL REFERENCES betrieb(id) ON DELETE CASCADE,
  flaeche_id TEXT NOT NULL REFERENCES flaeche(id) ON DELETE CASCADE,
  art TEXT NOT NULL DEFAULT 'EIGEN',
  vertragspartner TEXT,
  vertragspartner_id TEXT REFERENCES vertragspartner(id),
  tauschvereinbarung_id TEXT REFERENCES tauschvereinbarung(id) ON DELETE SET NULL,
  gueltig_von TEXT,
  gueltig_bis TEXT,
  pachtzins_pro_jahr REAL,
  notizen TEXT,
  created_at TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO nutzungsverhaeltnis_fla042 (id, betrieb_id, flaeche_id, art, vertragspartner, vertragspartner_id,
    tauschvereinbarung_id, gueltig_von, gueltig_bis, pachtzins_pro_jahr, notizen, created_at, updated_at)
  SELECT id, betrieb_id, flaeche_id, art, vertragspartner, vertragspartner_id,
    tauschvereinbarung_id, gueltig_von, gueltig_bis, pachtzins_pro_jahr, notizen, created_at, updated_at
  FROM nutzungsverhaeltnis;
DROP TABLE nutzungsverhaeltnis;
ALTER TABLE nutzungsverhaeltnis_fla042 RENAME TO nutzungsverhaeltnis;
CREATE UNIQUE INDEX idx_nutzungsverhaeltnis_flaeche_unique ON nutzungsverhaeltnis(flaeche_id);
CREATE INDEX idx_nutzungsverhaeltnis_betrieb_id ON nutzungsverhaeltnis(betrieb_id);
CREATE INDEX idx_nutzungsverhaeltnis_tauschvereinbarung ON nutzungsverhaeltnis(tauschvereinbarung_id);
)sql";

// ---- Contract-document files ----

constexpr std::string_view kDokumenteDir = "dokumente/pachtvertraege/";

// Both characters separate on every platform, so an id with a backslash is also refused as a
// directory name where the system itself would allow it.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// The last normal component of a stored path when it is valid text: empty
// and "." components are skipped, a path ending in ".." or made only of
// separators has none. Backslashes separate too, so that a path written on
// another platform still yields its file name.
std::optional<std::string> stored_file_name(std::string_view stored) {
  // Walks the parts from left to right and keeps the latest usable one. "a\b/./x.pdf/" splits into
  // "a", "b", ".", "x.pdf" and "", which leaves "x.pdf".
  std::string_view last;
  bool found = false;
  size_t begin = 0;
  // `<=` lets the empty part after a trailing separator be visited, and `substr` accepts a start
  // equal to the size. The loop still ends, because `begin` is then set one past the size.
  while (begin <= stored.size()) {
    size_t end = begin;
    while (end < stored.size() && !is_separator(stored[end])) ++end;
    const std::string_view part = stored.substr(begin, end - begin);
    if (!part.empty() && part != ".") {
      last = part;
      found = true;
    }
    begin = end + 1;
  }
  // ".." matters only in last place: "a/../b.pdf" yields "b.pdf", while "b.pdf/.." yields none.
  // Callers put a fixed file name where there is none.
  if (!found || last == ".." || !is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

// True when `id` can name a directory below the documents folder: one normal
// component, so that a new file path cannot leave that folder.
bool is_plain_component(std::string_view id) {
  return !id.empty() && id != "." && id != ".." && std::none_of(id.begin(), id.end(), is_separator);
}

// Removes `dir` when it is an empty directory (never a link); failures are
// passed over.
void remove_dir_if_empty(const fs::path& dir) {
  // The parent of a bare file name is an empty path, so this case does occur.
  if (dir.empty()) return;
  std::error_code ec;
  // `symlink_status` does not follow links, so a link to a directory reads as a link and is left
  // alone.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
  // Emptiness is not tested beforehand: `fs::remove` refuses a directory that still has entries,
  // and that refusal is the test.
  fs::remove(dir, ec);
}

// Moves a document file from `from` to `to`: rename, else copy and delete;
// the directory that held it goes when it is left empty. A missing file and
// every failure are passed over: the stored paths change either way.
void move_document_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // A file moved by an earlier run that was cut short is no longer at `from`, so a repeat ends
  // here without harm.
  if (!fs::exists(from, ec)) return;
  fs::create_directories(to.parent_path(), ec);
  ec.clear();
  // Rename fails across file systems, for instance, which is what the copy below is for. When both
  // paths name the same file it changes nothing and reports success.
  fs::rename(from, to, ec);
  if (ec) {
    std::error_code copy_ec;
    // The original is deleted only after a complete copy; if the copy fails, the file stays at its
    // old place.
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, copy_ec) && !copy_ec) {
      fs::remove(from, copy_ec);
    }
  }
  // Also reached after a failed move; the directory then still holds the file and is not removed.
  remove_dir_if_empty(from.parent_path());
}

// One relation's contract document as step 23 reads it. `partei_id` is none when the relation
// names no partner; such a row is neither carried over nor superseded.
struct DokumentRow {
  std::optional<std::string> partei_id;
  std::string pfad;
  std::optional<std::string> name;
  std::optional<std::string> importiert_am;
  std::string updated_at;
};

// ---- The ladder ----

Result<void> step_2(Connection& conn) {
  // The demo rows are written against the schema as it is at this step, so their seeding cannot
  // use columns that later steps add.
  if (auto r = conn.execute_batch(kStep2Tables); !r) return r;
  return seed_demo_data(conn);
}

// Table first, then a relation for each parcel that has none, and only then the demo swaps, which
// so run when the relations are there.
Result<void> step_8(Connection& conn) {
  if (auto r = conn.execute_batch(kStep8Table); !r) return r;
  if (auto r = backfill_nutzungsverhaeltnisse(conn); !r) return r;
  return pair_demo_tauschflaechen(conn);
}

// The partner table has no address columns yet at this point; they come with step 12.
Result<void> step_11(Connection& conn) {
  if (auto r = create_pacht_partei(conn); !r) return r;
  return seed_demo_pacht_parteien(conn);
}

// The demo parcel is adjusted after the batch, once `bio_status` and its companions exist.
Result<void> step_26(Connection& conn) {
  if (auto r = add_flaeche_bio_status(conn); !r) return r;
  return update_demo_umstellung_flaeche(conn);
}

Result<void> step_28(Connection& conn) {
  // Left outside the savepoint: it checks for the table and the link column separately, so what it
  // made in an earlier attempt is simply found again.
  if (auto r = create_tauschvereinbarung(conn); !r) return r;
  // The agreements of the backfill and the rebuild that drops the old pair
  // column stand or fall together: a backfill kept after a failed rebuild
  // would make every later attempt fail on the agreements' ids, and the file
  // could never be opened again.
  auto tx = Savepoint::begin(conn, "step_28");
  if (!tx) return fail(std::move(tx.error()));
  // Must come before the rebuild, which drops the `tausch_flaeche_id` that the pairs are read
  // from. A failure in either returns without reaching `commit`.
  if (auto r = backfill_tauschvereinbarungen(conn); !r) return r;
  if (auto r = rebuild_nutzungsverhaeltnis(conn); !r) return r;
  return tx->commit();
}

}  // namespace

// Names the steps that get `documents_base` below and change the disk, which a database rollback
// cannot undo. A new step that moves files must be added here as well.
bool migration_step_moves_files(int step) { return step == 23 || step == 25; }

// Runs one step and returns its result; it neither runs the steps before it nor records a version.
// A number without a case succeeds without doing anything, so a new step has no effect until its
// case is added.
Result<void> run_migration_step(Connection& conn, int step, const fs::path& documents_base) {
  switch (step) {
    case 1: return conn.execute_batch(kStep1);
    case 2: return step_2(conn);
    case 3: return seed_demo_psm_massnahme(conn);
    case 4: return complete_demo_schlag_coordinates(conn);
    case 5: return conn.execute_batch(kStep5);
    case 6: return conn.execute_batch(kStep6);
    case 7: return conn.execute_batch(kStep7);
    case 8: return step_8(conn);
    case 9: return conn.execute_batch(kStep9);
    case 10: return conn.execute_batch(kStep10);
    case 11: return step_11(conn);
    case 12: return add_pacht_partei_address(conn);
    case 13: return conn.execute_batch(kStep13);
    case 14: return conn.execute_batch(kStep14);
    case 15: return conn.execute_batch(kStep15);
    case 16: return conn.execute_batch(kStep16);
    case 17: return conn.execute_batch(kStep17);
    case 18: return create_bodenprobe(conn);
    case 19: return add_schlag_jahr_gebietsflags(conn);
    case 20: return conn.execute_batch(kStep20);
    case 21: return add_duengebedarf_deleted_at(conn);
    case 22: return add_massnahme_erfassung_columns(conn);
    // Contract documents travel in stages: step 9 keeps them on the relation, step 23 on the
    // partner, step 25 in a table of their own. Step 24 lies between because step 25 reads the
    // partner table by its new name.
    case 23: return move_pachtvertraege_to_pacht_partei(conn, documents_base);
    case 24: return rename_pacht_partei_to_vertragspartner(conn);
    case 25: return create_vertragsdokument(conn, documents_base);
    case 26: return step_26(conn);
    case 27: return add_schlag_schutz_columns(conn);
    case 28: return step_28(conn);
    case 29: return add_tauschvereinbarung_ist_entwurf(conn);
    case 30: return conn.execute_batch(kStep30);
    // Comes after the tables its triggers sit on, which stem from steps 1, 2, 14 and 18. If one of
    // them were absent, the call would set up the counter alone and no trigger.
    case 31: return install_master_change_tracking(conn);
    default: return {};
  }
}

// Gives each parcel without a relation one built from the contract columns of the parcel itself.
// The id is derived, so parcel "f1" gets "nv-f1". NOT EXISTS leaves present relations untouched
// and makes a repeat add nothing; the parcel keeps its own columns.
Result<void> backfill_nutzungsverhaeltnisse(Connection& conn) {
  return exec(conn,
              "INSERT INTO nutzungsverhaeltnis (id, betrieb_id, flaeche_id, art, vertragspartner, gueltig_von, "
              "gueltig_bis, pachtzins_pro_jahr) "
              "SELECT 'nv-' || f.id, f.betrieb_id, f.id, f.bewirtschaftungsart, f.vertragspartner, f.vertrag_beginn, "
              "f.vertrag_ende, f.pachtzins_pro_jahr FROM flaeche f "
              "WHERE NOT EXISTS (SELECT 1 FROM nutzungsverhaeltnis nv WHERE nv.flaeche_id = f.id)");
}

Result<void> create_pacht_partei(Connection& conn) {
  if (auto r = conn.execute_batch(kStep11Table); !r) return r;
  // The reference has no ON DELETE rule, so with foreign keys enforced a partner that a relation
  // still names cannot be deleted.
  return batch_when_column_missing(conn, "nutzungsverhaeltnis", "pachtpartei_id",
                                   "ALTER TABLE nutzungsverhaeltnis ADD COLUMN pachtpartei_id TEXT "
                                   "REFERENCES pacht_partei(id);");
}

// Each column has its own check, so a file that already has `strasse` but lacks `plz` or `ort`
// gets just what is missing.
Result<void> add_pacht_partei_address(Connection& conn) {
  if (auto r = batch_when_column_missing(conn, "pacht_partei", "strasse",
                                         "ALTER TABLE pacht_partei ADD COLUMN strasse TEXT;");
      !r) {
    return r;
  }
  if (auto r = batch_when_column_missing(conn, "pacht_partei", "plz", "ALTER TABLE pacht_partei ADD COLUMN plz TEXT;");
      !r) {
    return r;
  }
  return batch_when_column_missing(conn, "pacht_partei", "ort", "ALTER TABLE pacht_partei ADD COLUMN ort TEXT;");
}

Result<void> create_bodenprobe(Connection& conn) {
  if (auto r = conn.execute_batch(kStep18Table); !r) return r;
  // The link is plain text without a reference: the engine does not check that the sample exists,
  // and deleting a sample leaves its id in the row.
  return batch_when_column_missing(conn, "duengebedarf", "bodenprobe_id",
                                   "ALTER TABLE duengebedarf ADD COLUMN bodenprobe_id TEXT;");
}

// Both flags are looked for separately. Years already recorded read 0 in each, as NOT NULL with a
// default fills existing rows.
Result<void> add_schlag_jahr_gebietsflags(Connection& conn) {
  if (auto r =
          batch_when_column_missing(conn, "schlag_jahr", "nitratbelastet",
                                    "ALTER TABLE schlag_jahr ADD COLUMN nitratbelastet INTEGER NOT NULL DEFAULT 0;");
      !r) {
    return r;
  }
  return batch_when_column_missing(conn, "schlag_jahr", "eutrophiert",
                                   "ALTER TABLE schlag_jahr ADD COLUMN eutrophiert INTEGER NOT NULL DEFAULT 0;");
}

Result<void> add_duengebedarf_deleted_at(Connection& conn) {
  return batch_when_column_missing(conn, "duengebedarf", "deleted_at",
                                   "ALTER TABLE duengebedarf ADD COLUMN deleted_at TEXT;");
}

// Both columns stay NULL for measures recorded earlier, which keeps a missing area apart from an
// area of 0.
Result<void> add_massnahme_erfassung_columns(Connection& conn) {
  if (auto r = batch_when_column_missing(conn, "massnahme", "flaeche_ha_bei_erfassung",
                                         "ALTER TABLE massnahme ADD COLUMN flaeche_ha_bei_erfassung REAL;");
      !r) {
    return r;
  }
  return batch_when_column_missing(conn, "massnahme", "plausibilitaet_ignoriert_am",
                                   "ALTER TABLE massnahme ADD COLUMN plausibilitaet_ignoriert_am TEXT;");
}

// Works in a fixed order: add the partner columns, read the relations' documents, choose one per
// partner, move its file and record it, delete the superseded files, and drop the old columns
// last. As long as those columns stand, a repeat starts from the same rows and finds files already
// moved missing at their old place, which the move tolerates.
Result<void> move_pachtvertraege_to_pacht_partei(Connection& conn, const fs::path& documents_base) {
  // This step runs outside a transaction (it moves files), so each column
  // is looked for on its own: a kill between two of them must leave a file
  // that the next start can finish.
  for (const std::string_view column :
       {"vertrag_dokument_pfad", "vertrag_dokument_name", "vertrag_dokument_importiert_am"}) {
    if (auto r = batch_when_column_missing(conn, "pacht_partei", column,
                                           "ALTER TABLE pacht_partei ADD COLUMN " + std::string(column) + " TEXT;");
        !r) {
      return r;
    }
  }
  // The drop at the end removes this column, so its absence means that the documents were carried
  // over already.
  auto has_documents = column_exists(conn, "nutzungsverhaeltnis", "vertrag_dokument_pfad");
  if (!has_documents) return fail(std::move(has_documents.error()));
  if (!*has_documents) return {};

  std::vector<DokumentRow> rows;
  auto read = conn.query_each(
      "SELECT pachtpartei_id, vertrag_dokument_pfad, vertrag_dokument_name, vertrag_dokument_importiert_am, "
      "updated_at FROM nutzungsverhaeltnis WHERE vertrag_dokument_pfad IS NOT NULL",
      {}, [&](const Row& row) -> Result<void> {
        DokumentRow d;
        auto partei = row.get<std::optional<std::string>>(0);
        auto pfad = row.get<std::string>(1);
        auto name = row.get<std::optional<std::string>>(2);
        auto importiert = row.get<std::optional<std::string>>(3);
        auto updated = row.get<std::string>(4);
        // All five values are tested before one is taken. An error ends the reading and the step
        // while no file has been touched.
        if (!partei) return fail(std::move(partei.error()));
        if (!pfad) return fail(std::move(pfad.error()));
        if (!name) return fail(std::move(name.error()));
        if (!importiert) return fail(std::move(importiert.error()));
        if (!updated) return fail(std::move(updated.error()));
        rows.push_back(
            {std::move(*partei), std::move(*pfad), std::move(*name), std::move(*importiert), std::move(*updated)});
        return {};
      });
  if (!read) return read;

  // One document per partner: the one changed last; on a tie the one read
  // first. The others are superseded and their files go.
  std::vector<size_t> kept;                       // indexes into rows, in order of first appearance
  std::map<std::string, size_t> kept_by_partner;  // partner -> index into kept
  std::vector<size_t> superseded;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].partei_id) continue;
    // `kept.size()` is the index the row will have if it is pushed next; when the partner is known
    // already, the entry keeps its old index. Rows 0 (A, 10:00), 1 (B) and 2 (A, 12:00) first give
    // `kept` = {0, 1}; row 2 then replaces row 0, leaving `kept` = {2, 1} and `superseded` = {0}.
    auto [it, inserted] = kept_by_partner.emplace(*rows[i].partei_id, kept.size());
    if (inserted) {
      kept.push_back(i);
      continue;
    }
    // A reference into `kept`, so that assigning to it swaps the partner's document in place. It
    // stays valid because nothing is added to `kept` while it is in use.
    size_t& current = kept[it->second];
    // Compares text, which follows time because `datetime('now')` writes fixed-width values with
    // the year first. The strict `>` is what leaves a tie with the earlier row.
    if (rows[i].updated_at > rows[current].updated_at) {
      superseded.push_back(current);
      current = i;
    } else {
      superseded.push_back(i);
    }
  }

  for (size_t i : kept) {
    const DokumentRow& d = rows[i];
    // Present for each kept row, since rows without a partner were skipped in the choice above.
    const std::string& partei = *d.partei_id;
    const std::string file_name = stored_file_name(d.pfad).value_or("pachtvertrag.pdf");
    // For partner "p1" and the stored path "alt/x.pdf" this gives
    // "dokumente/pachtvertraege/p1/x.pdf", relative to `documents_base`.
    const std::string new_pfad = std::string(kDokumenteDir) + partei + "/" + file_name;
    if (is_plain_component(partei)) {
      move_document_file(documents_base / fs::path(d.pfad), documents_base / fs::path(new_pfad));
    }
    // Written after the move and while the relation still holds the old path: a stop between the
    // two leaves enough for a repeat to write this row.
    if (auto r = exec(conn,
                      "UPDATE pacht_partei SET vertrag_dokument_pfad = ?1, vertrag_dokument_name = ?2, "
                      "vertrag_dokument_importiert_am = ?3, updated_at = datetime('now') WHERE id = ?4",
                      {new_pfad, d.name, d.importiert_am, partei});
        !r) {
      return r;
    }
  }

  // Only files below the database's directory are deleted: a stored path
  // pointing elsewhere names a file the program does not own.
  // A file that a kept document also names stays (it is still there only
  // when its move failed).
  for (size_t i : superseded) {
    // Two relations may store the same path, for one partner or for two. The comparison is by the
    // stored text, before the kept document received its new path.
    const bool shared = std::any_of(kept.begin(), kept.end(), [&](size_t k) { return rows[k].pfad == rows[i].pfad; });
    // Joining with `/` gives the stored path alone when that path is absolute, dropping the base;
    // the check on the next line is needed for this case as well as for "..".
    const fs::path file = documents_base / fs::path(rows[i].pfad);
    if (shared || !lies_inside(documents_base, file, PathLinks::resolved)) continue;
    std::error_code ec;
    // Looks at the entry itself: a directory is not deleted, and for a link the link goes and not
    // its target. An error stays in `ec`, so a file that cannot be deleted does not stop the step.
    if (!fs::is_directory(fs::symlink_status(file, ec))) fs::remove(file, ec);
    remove_dir_if_empty(file.parent_path());
  }

  // Kept for the end because the old columns are the only record of where the files were; dropping
  // them marks the step as done.
  return conn.execute_batch(
      "ALTER TABLE nutzungsverhaeltnis DROP COLUMN vertrag_dokument_pfad;"
      "ALTER TABLE nutzungsverhaeltnis DROP COLUMN vertrag_dokument_name;"
      "ALTER TABLE nutzungsverhaeltnis DROP COLUMN vertrag_dokument_importiert_am;");
}

// Renames the table, then the relations' column, then the index, each after its own look at the
// file, so that a repeat goes on from wherever an earlier run stopped.
Result<void> rename_pacht_partei_to_vertragspartner(Connection& conn) {
  auto old_table = table_exists(conn, "pacht_partei");
  if (!old_table) return fail(std::move(old_table.error()));
  auto new_table = table_exists(conn, "vertragspartner");
  if (!new_table) return fail(std::move(new_table.error()));
  // Renames only when the new name is free; with both tables present the engine would refuse the
  // rename and the step would fail.
  if (*old_table && !*new_table) {
    // The engine carries the relations' reference over to the new name.
    if (auto r = conn.execute_batch("ALTER TABLE pacht_partei RENAME TO vertragspartner;"); !r) return r;
  }
  auto old_column = column_exists(conn, "nutzungsverhaeltnis", "pachtpartei_id");
  if (!old_column) return fail(std::move(old_column.error()));
  if (*old_column) {
    if (auto r =
            conn.execute_batch("ALTER TABLE nutzungsverhaeltnis RENAME COLUMN pachtpartei_id TO vertragspartner_id;");
        !r) {
      return r;
    }
  }
  // An index survives the renaming of its table under its old name, so it is dropped and made
  // again to carry the new one.
  return conn.execute_batch(
      "DROP INDEX IF EXISTS idx_pacht_partei_betrieb;"
      "CREATE INDEX IF NOT EXISTS idx_vertragspartner_betrieb ON vertragspartner(betrieb_id);");
}

// Turns the one document a partner row can hold into a row of `vertragsdokument`. Unlike step 23,
// the database part is committed first and the files follow, because each run draws new document
// ids: a repeat over rows already recorded would insert them a second time under other ids.
Result<void> create_vertragsdokument(Connection& conn, const fs::path& documents_base) {
  if (auto r = conn.execute_batch(kVertragsdokumentTable); !r) return r;
  auto has_documents = column_exists(conn, "vertragspartner", "vertrag_dokument_pfad");
  if (!has_documents) return fail(std::move(has_documents.error()));
  // The old columns vanish in the same transaction that inserts the rows, so without them there is
  // nothing left to record.
  if (!*has_documents) return {};

  // One document on its way from the partner row to its own row. The list outlives the
  // transaction, since the old paths can no longer be read from the database once the columns are
  // gone.
  struct Move {
    std::string id;
    std::string betrieb_id;
    std::string partei_id;
    std::string old_pfad;
    std::string new_pfad;
    std::optional<std::string> name;
    std::optional<std::string> importiert_am;
  };
  std::vector<Move> moves;
  auto read = conn.query_each(
      "SELECT id, betrieb_id, vertrag_dokument_pfad, vertrag_dokument_name, vertrag_dokument_importiert_am "
      "FROM vertragspartner WHERE vertrag_dokument_pfad IS NOT NULL",
      {}, [&](const Row& row) -> Result<void> {
        auto id = row.get<std::string>(0);
        auto betrieb = row.get<std::string>(1);
        auto pfad = row.get<std::string>(2);
        auto name = row.get<std::optional<std::string>>(3);
        auto importiert = row.get<std::optional<std::string>>(4);
        if (!id) return fail(std::move(id.error()));
        if (!betrieb) return fail(std::move(betrieb.error()));
        if (!pfad) return fail(std::move(pfad.error()));
        if (!name) return fail(std::move(name.error()));
        if (!importiert) return fail(std::move(importiert.error()));
        Move m;
        // Made before the path because it is part of it: partner "p1" with "x.pdf" gets
        // "dokumente/pachtvertraege/p1/", then this id, then "/x.pdf". A directory per document
        // lets one partner have several files of the same name.
        m.id = new_entity_id("vertragsdokument");
        m.new_pfad = std::string(kDokumenteDir) + *id + "/" + m.id + "/" +
                     stored_file_name(*pfad).value_or("vertragsdokument.pdf");
        // The values are moved out only now, after `new_pfad` was built from `id` and `pfad`;
        // moving them earlier would leave that path with emptied parts.
        m.betrieb_id = std::move(*betrieb);
        m.partei_id = std::move(*id);
        m.old_pfad = std::move(*pfad);
        m.name = std::move(*name);
        m.importiert_am = std::move(*importiert);
        moves.push_back(std::move(m));
        return {};
      });
  if (!read) return read;

  // Rows and the removal of the old columns commit together before any file
  // moves: a failure leaves nothing behind, so a repeat cannot record a
  // document twice.
  {
    // The block bounds the life of the transaction, so that it is over before the loop below
    // touches the disk.
    auto tx = Transaction::begin(conn);
    if (!tx) return fail(std::move(tx.error()));
    for (const Move& m : moves) {
      // `laufzeit_von` and `laufzeit_bis` are left out and stay NULL, as the partner row has no
      // term to take them from.
      if (auto r = exec(conn,
                        "INSERT INTO vertragsdokument (id, betrieb_id, vertragspartner_id, dokument_pfad, "
                        "dokument_name, importiert_am) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                        {m.id, m.betrieb_id, m.partei_id, m.new_pfad, m.name, m.importiert_am});
          !r) {
        return r;
      }
    }
    if (auto r = conn.execute_batch("ALTER TABLE vertragspartner DROP COLUMN vertrag_dokument_pfad;"
                                    "ALTER TABLE vertragspartner DROP COLUMN vertrag_dokument_name;"
                                    "ALTER TABLE vertragspartner DROP COLUMN vertrag_dokument_importiert_am;");
        !r) {
      return r;
    }
    if (auto r = tx->commit(); !r) return r;
  }

  // Works from the list in memory and cannot fail the step: a file that is missing or will not
  // move is passed over.
  for (const Move& m : moves) {
    if (!is_plain_component(m.partei_id)) continue;
    move_document_file(documents_base / fs::path(m.old_pfad), documents_base / fs::path(m.new_pfad));
  }
  return {};
}

// `bio_status` is the first column the batch adds. Once it exists the batch must not run again,
// because its updates read `bio_zertifiziert`, which the batch itself drops.
Result<void> add_flaeche_bio_status(Connection& conn) {
  return batch_when_column_missing(conn, "flaeche", "bio_status", kBioStatusBatch);
}

// The first of the three columns answers for the other two, as they are added in one batch.
Result<void> add_schlag_schutz_columns(Connection& conn) {
  return batch_when_column_missing(conn, "schlag", "gewaesserrandstreifen_relevant", kSchutzColumns);
}

// Table and link column are checked apart, so a file that has the table but not the link gets the
// link alone. The table is made first, as the link refers to it.
Result<void> create_tauschvereinbarung(Connection& conn) {
  auto exists = table_exists(conn, "tauschvereinbarung");
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) {
    if (auto r = conn.execute_batch(kTauschvereinbarungTable); !r) return r;
  }
  return batch_when_column_missing(conn, "nutzungsverhaeltnis", "tauschvereinbarung_id", kTauschvereinbarungLink);
}

// Builds agreements from swapped parcels. If "f1" and "f2" name each other, both directions fold
// into the one pair (f1, f2) and both relations are linked to "tv-f1". If "f1" is also paired with
// "f3", the agreement takes its data from f1 and f2, the smaller partner id, and f3's relation
// joins "tv-f1" too.
Result<void> backfill_tauschvereinbarungen(Connection& conn) {
  auto pairs_left = column_exists(conn, "nutzungsverhaeltnis", "tausch_flaeche_id");
  if (!pairs_left) return fail(std::move(pairs_left.error()));
  // The SQL reads `tausch_flaeche_id`, so it would fail after the rebuild; a missing column means
  // the pairs were dealt with.
  if (!*pairs_left) return {};
  // Two relations merge towards the wider span: starts in 2019 and 2021 give 2019, ends in 2024
  // and 2026 give 2026, and one open end leaves the agreement open. A missing start gives way to
  // the other side's. Differing notes are joined with " / ", and the partner's name is left NULL
  // when either side has a partner id.
  return conn.execute_batch(kTauschBackfill);
}

// Copies the relations into a new table, since SQLite cannot drop a column that is part of a
// foreign key. The copy names its columns one by one: a column added to this table by an earlier
// step has to appear in both lists, or its values are lost. It also needs `tauschvereinbarung_id`,
// which `create_tauschvereinbarung` adds.
Result<void> rebuild_nutzungsverhaeltnis(Connection& conn) {
  auto pairs_left = column_exists(conn, "nutzungsverhaeltnis", "tausch_flaeche_id");
  if (!pairs_left) return fail(std::move(pairs_left.error()));
  // Without the pair column the table already has its new shape, and a repeat leaves it alone.
  if (!*pairs_left) return {};
  // Runs inside the step's transaction; on its own it still is all or nothing.
  auto sp = Savepoint::begin(conn, "rebuild_nutzungsverhaeltnis");
  if (!sp) return fail(std::move(sp.error()));
  if (auto r = conn.execute_batch(kNutzungsverhaeltnisRebuild); !r) return r;
  return sp->commit();
}

// Agreements that exist by now, those made by the backfill included, read 0.
Result<void> add_tauschvereinbarung_ist_entwurf(Connection& conn) {
  return batch_when_column_missing(conn, "tauschvereinbarung", "ist_entwurf",
                                   "ALTER TABLE tauschvereinbarung ADD COLUMN ist_entwurf INTEGER NOT NULL DEFAULT 0;");
}

}  // namespace tessavon::db
