// Land parcels: the `flaeche` table of the active farm, its records, the
// parcel lists (live, trash, the parcels of one field), the checked write of
// the parcel's row, and the two-stage delete (trash, then for good).
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock (database/pool.h) and takes the active farm's id: a parcel of
//   another farm behaves as if it did not exist.
// - `write_flaeche_row` runs inside a transaction or savepoint its caller
//   owns and never commits; every other writer here is one transaction of
//   its own, so a failure leaves the parcels as they were. The parcel read and
//   save with the tenure record are the contracts' (contracts/flaeche_nutzung.h).
// - Errors are the texts users see (German checks, or the engine's message).
// - Parcels are master data and are not written to the operation log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "register/records.h"

namespace tessavon::registry {

inline constexpr std::string_view kFlaecheNichtGefunden = "Fläche nicht gefunden.";

// The current tenure relation `nv` of the parcel `f` and its partner `pp`:
// the latest `gueltig_von` (a relation without start date counts only when no
// dated one exists), ties broken by the latest change. The partner join does
// not look at `deleted_at`, so a deleted partner still gives its name.
inline constexpr std::string_view LATEST_NUTZUNGSVERHAELTNIS_JOIN_SQL =
    "LEFT JOIN nutzungsverhaeltnis nv ON nv.id = (SELECT nv2.id FROM nutzungsverhaeltnis nv2 "
    "WHERE nv2.flaeche_id = f.id AND nv2.betrieb_id = f.betrieb_id "
    "ORDER BY nv2.gueltig_von DESC, nv2.updated_at DESC LIMIT 1) "
    "LEFT JOIN vertragspartner pp ON pp.id = nv.vertragspartner_id";

// The display name of the partner joined as `pp`: the firm name when it is
// not blank, else first and last name joined by one blank, NULL when that is
// blank too. SQL's TRIM removes blanks only. The one display-name rule: the
// parcel list here and every contracts query use it.
inline constexpr std::string_view PARTNER_DISPLAY_NAME_SQL =
    "CASE WHEN NULLIF(TRIM(COALESCE(pp.firma, '')), '') IS NOT NULL THEN TRIM(pp.firma) "
    "ELSE NULLIF(TRIM(COALESCE(pp.vorname, '') || ' ' || COALESCE(pp.nachname, '')), '') END";

// Argument `input` of `save_flaeche`; the CSV import fills one in code.
// Texts arrive exactly as sent: trimming and checks are the save's. The
// tenure terms go to the parcel's tenure relation.
struct SaveFlaecheInput : FlaecheFelder, NutzungFelder {
  std::optional<std::string> flaeche_id;  // none: create a parcel

  static const tessavon::RecordSchema<SaveFlaecheInput>& schema();
};

// Columns of the parcel detail query (15) into a `Flaeche` without tenure.
Result<Flaeche> map_flaeche_row(const db::Row& row);

// True for the five tenure kinds a parcel's `bewirtschaftungsart` takes
// (EIGEN, GEPACHTET, VERPACHTET, GETAUSCHT, VERTAUSCHT), compared exactly.
bool is_bewirtschaftungsart(std::string_view art);

// The live parcel as its own columns hold it, without its tenure relation
// laid over it (contracts/flaeche_nutzung.h does that); none when the farm
// has no live parcel with this id.
Result<std::optional<Flaeche>> load_flaeche_ohne_nutzung(db::Connection& conn, const std::string& betrieb_id,
                                                         const std::string& flaeche_id);

// The one check of a parcel's own values, without the database (the
// field's existence is the writer's), in this order: "Nutzungsart ungültig",
// "Bewirtschaftungsart ungültig", "Bio-Status ungültig", "Name fehlt",
// "Größe muss > 0 sein", then each organic date ("{label}, muss ein gültiges
// Datum (JJJJ-MM-TT) sein."). Gives the values as they are stored: the name
// and the optional texts trimmed (blanks as none), the conversion date kept
// only while converting and the inspection date only for an organic or
// converting parcel, kinds, size and field unchanged.
Result<FlaecheFelder> check_flaeche_input(const FlaecheFelder& input);

// Checks (the kinds, the field's existence on this farm, "Schlag nicht
// gefunden.", then the values), then inserts or updates the parcel's own row
// with what the check gives (not its tenure record). Returns the parcel's
// id. Runs in the caller's transaction or savepoint; a failure may leave
// writes that the caller's rollback undoes.
Result<std::string> write_flaeche_row(db::Connection& conn, const std::string& betrieb_id,
                                      const SaveFlaecheInput& input);

// Moves one live parcel to the trash; "Fläche nicht gefunden." otherwise.
Result<void> db_delete_flaeche(db::Connection& conn, const std::string& betrieb_id, const std::string& flaeche_id);

// Trashes (or restores) the listed parcels in one transaction; ids that are
// unknown, foreign or already in that state are skipped. Returns how many
// changed.
Result<std::uint64_t> set_flaechen_trashed(db::Connection& conn, const std::string& betrieb_id,
                                           const std::vector<std::string>& flaeche_ids, bool trashed);

// Deletes trashed parcels for good (live ones are skipped); their tenure
// records go with them. Returns how many were deleted.
Result<std::uint64_t> db_permanently_delete_flaechen(db::Connection& conn, const std::string& betrieb_id,
                                                     const std::vector<std::string>& flaeche_ids);

// The farm's live parcels by name (case-insensitive).
Result<std::vector<FlaecheListItem>> db_list_flaechen(db::Connection& conn, const std::string& betrieb_id);

// The farm's trashed parcels, most recently trashed first.
Result<std::vector<FlaecheListItem>> db_list_deleted_flaechen(db::Connection& conn, const std::string& betrieb_id);

// The same two lists as the JSON text the vectors of their items give, each
// row written into the text as it is read (the list commands' answers: a farm's parcels
// run to thousands).
Result<std::string> db_list_flaechen_json(db::Connection& conn, const std::string& betrieb_id);
Result<std::string> db_list_deleted_flaechen_json(db::Connection& conn, const std::string& betrieb_id);

// The dashboard's area figures of the farm as a JSON object: the number of
// live parcels, the hectares it works itself (EIGEN, GEPACHTET, GETAUSCHT),
// its organic hectares, its parcels without a field and its fields without a
// live parcel; the same sums the parcel and field lists give.
Result<std::string> db_flaechen_kennzahlen_json(db::Connection& conn, const std::string& betrieb_id);

// The live parcels of one field by name (case-insensitive); the field's
// record lists them.
Result<std::vector<FlaecheListItem>> db_list_flaechen_of_schlag(db::Connection& conn, const std::string& schlag_id);

}  // namespace tessavon::registry
