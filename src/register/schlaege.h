// Fields (`schlag`) of the active farm: the field record with its parcels,
// the validated save, the outline write, delete, parcel assignment and the
// map data. The field list with its year summaries and the farm balances
// combine fields with record-book data and live in recordbook/schlag_liste.h.
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock (database/pool.h) and takes the active farm's id: a field of
//   another farm behaves as if it did not exist.
// - Each write is a single statement after all checks, so a failed check or
//   write leaves the tables as they were. Field writes are master data and
//   are not written to the operation log.
// - Errors are the texts users see: German refusals, or the engine's message.
// - The read functions run a fixed number of statements whatever the number
//   of fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "register/flaechen.h"
#include "register/records.h"

namespace tessavon::registry {

inline constexpr std::string_view kSchlagNichtGefunden = "Schlag nicht gefunden.";

// A field's own values, as its row stores them: what the field save takes
// and what its check gives.
struct SchlagFelder {
  std::string name;
  std::optional<std::string> notizen;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::string> geometrie;
  bool gewaesserrandstreifen_relevant = false;
  bool gloez_relevant = false;
  std::optional<std::string> schutzhinweis;
};

// Argument `input` of `save_schlag`; the shape import fills one in code.
// Texts arrive exactly as sent: trimming, rounding and checks are the save's.
struct SaveSchlagInput : SchlagFelder {
  std::optional<std::string> schlag_id;  // none: create a field

  static const tessavon::RecordSchema<SaveSchlagInput>& schema();
};

// The field with its live parcels; none when the farm has no such field.
Result<std::optional<Schlag>> db_get_schlag(db::Connection& conn, const std::string& betrieb_id,
                                            const std::string& schlag_id);

// The one check of a field, in its order (the coordinates' ranges, the
// name, the outline), without the database: the first one's German text.
// Gives the values as they are stored: name trimmed, the optional texts
// trimmed with blanks as none, the coordinates rounded to four places, the
// outline in its stored form, the flags as given.
Result<SchlagFelder> check_schlag_input(const SchlagFelder& input);

// Checks, then inserts (no `schlag_id`) or updates every column, then reads
// the field back.
Result<Schlag> db_save_schlag(db::Connection& conn, const std::string& betrieb_id, const SaveSchlagInput& input);

// Creates a field with the checks and stored values of `db_save_schlag` for
// an input without `schlag_id`, for a caller that has read the outline
// itself: `stored_geometrie` is the outline in its stored form
// (`polygon_to_geojson` of a read polygon, or none) and is stored as it
// stands; `input.schlag_id` and `input.geometrie` are not read. Returns the
// new field's id without reading the field back.
Result<std::string> db_create_schlag(db::Connection& conn, const std::string& betrieb_id, const SaveSchlagInput& input,
                                     const std::optional<std::string>& stored_geometrie);

// A new field checked as `db_create_schlag` checks it and given its id, for
// a caller that prepares many rows away from the database (the field-shape
// import prepares each on the thread that read it): no database, callable
// from any thread. The check's German text when it fails.
struct NewSchlag {
  std::string id;
  SchlagFelder werte;  // the stored values but the outline
};
Result<NewSchlag> prepare_new_schlag(const SaveSchlagInput& input);

// Inserts a prepared field with `stored_geometrie`, the outline in its
// stored form, as it stands: what `db_create_schlag` writes.
Result<void> db_insert_new_schlag(db::Connection& conn, const std::string& betrieb_id, const NewSchlag& schlag,
                                  std::string_view stored_geometrie);

// Replaces the outline only (none or blank removes it).
Result<Schlag> db_set_schlag_geometrie(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& schlag_id, const std::optional<std::string>& geojson);

// Deletes the field; its parcels stay unassigned, its year records and soil
// samples go with it.
Result<void> db_delete_schlag(db::Connection& conn, const std::string& betrieb_id, const std::string& schlag_id);

// Assigns the parcel (live or trashed) to the field, or releases it for none.
Result<void> db_assign_flaeche_to_schlag(db::Connection& conn, const std::string& betrieb_id,
                                         const std::string& flaeche_id, const std::optional<std::string>& schlag_id);

// The farm's fields on the map for a year, by name (case-insensitive). An
// outline that no longer reads gives no area and does not fail.
Result<std::vector<KarteSchlag>> db_get_karte(db::Connection& conn, const std::string& betrieb_id, int jahr);

}  // namespace tessavon::registry
