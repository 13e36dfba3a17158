// The single-field writers of the field record book: crop data of a year,
// measures, soil samples and the fertiliser-need assessment.
//
// Every writer runs the same frame on a connection the caller holds under
// the connection lock: its record checks (the measure and soil-sample saves
// check their whole record first), the closed-year guard, the check that
// the field belongs to the active farm, then one transaction holding the
// year row (created when missing), the write and their operation-log
// entries, the commit, and the reload of the field's card, which is the
// result. A failure before the commit leaves nothing behind: no year row, no
// row change, no log entry. A failure of the reload after the commit is
// reported although the change stays.
//
// Errors are the texts users see: the German check and state messages, or
// the database engine's message.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "database/oplog.h"
#include "database/sqlite.h"
#include "recordbook/schlagkartei_card.h"
#include "recordbook/schlagkartei_input.h"

namespace tessavon::recordbook {

inline constexpr std::string_view kMassnahmeNichtGefunden = "Maßnahme nicht gefunden.";
inline constexpr std::string_view kBodenprobeNichtGefunden = "Bodenprobe nicht gefunden.";
inline constexpr std::string_view kDuengebedarfNichtGefunden = "Düngungsbedarfsermittlung nicht gefunden.";
inline constexpr std::string_view kFremdesGeraet =
    "Diese Maßnahme wurde auf einem anderen Gerät erstellt und kann nur dort oder am Desktop bearbeitet werden.";

// Replaces the crop data of the field's year (a full replacement: an absent
// value clears its column, an absent flag stores 0).
Result<SchlagKartei> db_upsert_schlag_jahr(db::Connection& conn, const std::string& betrieb_id,
                                           const UpsertSchlagJahrInput& input);

// The same checks and writes inside a transaction or savepoint the caller
// holds and later commits or rolls back: no transaction of its own. The card
// is read inside the caller's transaction.
Result<SchlagKartei> db_upsert_schlag_jahr_in_transaction(db::Connection& conn, const std::string& betrieb_id,
                                                          const UpsertSchlagJahrInput& input);

// The year row of a field created in the caller's transaction or savepoint,
// which has none yet, for a caller that creates many (the field-shape
// import), in two steps. `prepare_new_schlag_jahr`, without the database and
// on any thread: the checks of the values as above, the row's id, its stored
// values and stamp (the time of the preparation), and the payloads of the two
// log entries the writers above leave for it (the bare year row, then the row
// with its crop data) as a read-back of the row gives them.
// `db_write_new_schlag_jahr_in_transaction`: the row written at once with
// its values and the two entries recorded through the caller's `oplog`; the
// year row's id. The caller has made sure, once for all its rows, that the
// year is open for the farm (`ensure_erntejahr_offen`): its transaction
// keeps that so, and the field is the farm's own, just created.
struct NewSchlagJahr {
  std::string id;
  std::string schlag_id;
  std::int32_t jahr = 0;
  SchlagJahrFelder werte;
  std::string stamp;
  std::array<std::string, 2> payloads;
};
Result<NewSchlagJahr> prepare_new_schlag_jahr(const UpsertSchlagJahrInput& input);
Result<std::string> db_write_new_schlag_jahr_in_transaction(db::Connection& conn, const NewSchlagJahr& year,
                                                            db::OplogRecorder& oplog);

// Whether an edit of a measure may change a measure that another
// installation created. The desktop edits every measure; an installation that
// must keep to its own measures (the mobile view) passes `own_only`.
enum class MassnahmeEdit { any_device, own_only };

// Creates (no or an empty `massnahme_id`) or edits a live measure of the
// field's year. A new measure records this installation's device and the
// field's present area.
Result<SchlagKartei> db_save_massnahme(db::Connection& conn, const std::string& betrieb_id, const MassnahmeInput& input,
                                       MassnahmeEdit edit = MassnahmeEdit::any_device);

Result<SchlagKartei> db_delete_massnahme(db::Connection& conn, const std::string& betrieb_id,
                                         const std::string& massnahme_id, const std::string& schlag_id,
                                         std::int32_t jahr);

// Creates or edits a live soil sample of the field; `jahr` chooses the
// guarded year and the card.
Result<SchlagKartei> db_save_bodenprobe(db::Connection& conn, const std::string& betrieb_id,
                                        const BodenprobeInput& input);

Result<SchlagKartei> db_delete_bodenprobe(db::Connection& conn, const std::string& betrieb_id,
                                          const std::string& bodenprobe_id, const std::string& schlag_id,
                                          std::int32_t jahr);

// Creates or replaces the year's assessment; a deleted one comes back under
// its old id.
Result<SchlagKartei> db_upsert_duengebedarf(db::Connection& conn, const std::string& betrieb_id,
                                            const UpsertDuengebedarfInput& input);

// Soft-deletes the live assessment of the field's year; creates no year row.
Result<SchlagKartei> db_delete_duengebedarf(db::Connection& conn, const std::string& betrieb_id,
                                            const std::string& schlag_id, std::int32_t jahr);

// ---- shared with the bulk writers ----

// Inserts a new measure row (the values `check_massnahme` gave) and records
// it in the operation log through the recorder of the caller's write.
Status insert_massnahme(db::OplogRecorder& oplog, const std::string& id, const std::string& schlag_jahr_id,
                        const MassnahmeFelder& m, const std::string& device_id, double flaeche_ha);

// The assessment's insert-or-update on its year row (a deleted one is
// revived, `bodenprobe_id` and `created_at` kept) with its log entry; `d.id`
// is the id a new row gets.
Status upsert_duengebedarf_row(db::OplogRecorder& oplog, const std::string& schlag_jahr_id,
                               const KarteiDuengebedarf& d);

}  // namespace tessavon::recordbook
