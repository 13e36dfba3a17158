// How a row image of a record-book entity that another installation sent
// is read: as the local save of that entity reads its record, and checked
// as the local save checks it, so that what a merge writes is what a local
// save of the entity would write.
//
// - Each member that names a column is read with the one decoder as the
//   local save's field of that column (a text as text, a figure as a
//   number, a whole number within the field's 32 bits, a flag as the 0 or
//   1 the row form holds it in); a missing member or null is an absent
//   value, which for a text the check needs is empty text. A member of
//   another JSON kind, or beyond its field's range, makes the row unusable,
//   and so does a row without its tie (a year row's field and year, a
//   measure's or need assessment's year row, a soil sample's field).
// - The columns a local save does not fill (the creation stamp, the
//   deletion mark, the creating device, the area at recording, the
//   plausibility mark) hold to their column's type: text or, where the
//   column allows it, null; the area a number or null.
// - Then the local save's check: `check_schlag_jahr`, `check_massnahme`,
//   `check_duengebedarf`, or the soil sample's `check_bodenprobe`
//   (after "Wert fehlt" for a sample without its figure). Its first German
//   message refuses the row.
//
// The farms, fields and parcels a phone takes over from the desktop are
// held to the register's checks the same way (`check_master_row`).
//
// Pure: no database. The decoder's own (English) texts never leave here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "database/oplog.h"
#include "sync/row_image.h"
#include "sync/wire.h"

namespace tessavon::sync {

// Why an arriving row is refused.
struct IncomingRowRefusal {
  // A member the local save's decoding could not take at all (another JSON
  // kind, beyond its field's range, a flag other than 0 and 1, a column's
  // type broken): the payload counts as unusable. Otherwise the check
  // failed with `message`.
  bool unusable = false;
  std::string message;
};

// An arriving row as the local save would store it.
struct IncomingRow {
  // The tie as sent: the field of a year row or soil sample, the year row
  // of a measure or need assessment; and a year row's year.
  std::string parent;
  std::int32_t jahr = 0;
  // The row image itself, its members that a local save of the row fills
  // set to the values that save stores (texts trimmed, dates normalised,
  // flags 0 or 1, a value left out as none), the tie among them; the others
  // (the stamps, the bookkeeping columns) as they came, each of its
  // column's type. Its `id` is the sender's.
  RowImage row;
  // The image marks the row deleted.
  bool deleted = false;
};

// `jahr` is the harvest year of the year row a measure names, as known
// here; without it (the year row is not here) a measure gets every check
// but its date's span, and the parent check then skips it.
std::expected<IncomingRow, IncomingRowRefusal> read_incoming_row(db::OplogEntity entity, RowImage payload,
                                                                 std::optional<std::int32_t> jahr);
// The same for a row image as a tree (a row of the desktop's snapshot).
std::expected<IncomingRow, IncomingRowRefusal> read_incoming_row(db::OplogEntity entity, const SortedJson& payload,
                                                                 std::optional<std::int32_t> jahr);

// The program's own bookkeeping among a row's columns, which another
// device's image sets only for a row this installation does not hold yet:
// `created_at`, `deleted_at`, `created_device_id`,
// `flaeche_ha_bei_erfassung`, `plausibilitaet_ignoriert_am`,
// `bodenprobe_id`.
bool is_bookkeeping(std::string_view column);

// A farm, field or parcel of the desktop's snapshot, which a phone takes
// over: read as the register's save of it reads its record and checked by
// that save's checks (`check_betrieb`, `check_schlag_input`,
// `check_flaeche_input`); the columns no save fills keep to their type.
// When it passes: the row with the members that save fills set to the values
// it stores (as `IncomingRow::row`), which is what the phone writes.
std::expected<SortedJson, IncomingRowRefusal> check_master_row(std::string_view table, const SortedJson& row);

// The report's warning for a refused row `label` ("{type}/{local id}"):
// "Ungültige Daten für {label} übersprungen: {message}" for a failed check,
// "Ungültige Payload für {label} übersprungen." for an unusable row.
std::string refusal_warning(std::string_view label, const IncomingRowRefusal& refusal);

// A refused row of `type` with local id `id`, noted in the report: rows of
// one type refused by a failed check with the same message make one
// warning, written by `close_refusal_groups` where the first of them stood.
// An unusable row gets its own warning at once.
void note_row_refusal(MergeReport& report, std::string_view type, std::string_view id,
                      const IncomingRowRefusal& refusal);

// Writes the gathered warnings: one refused row as
// "Ungültige Daten für {type}/{id} übersprungen: {message}", several as
// "Ungültige Daten für {type} übersprungen ({n}): {message} — {id}, …" with
// the count in German digit groups (18.000) and at most five ids.
void close_refusal_groups(MergeReport& report);

}  // namespace tessavon::sync
