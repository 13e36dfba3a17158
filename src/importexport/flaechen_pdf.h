// The parcel overview ("Flächenübersicht"): a PDF table of the parcels the
// user chose, with the columns ticked in the columns dialog, followed by the
// total area and its split by arable land and grassland.
//
// The columns always stand in their fixed order, whatever order the keys
// arrive in; unknown and repeated keys are skipped, an empty key list means
// all seven. Column width is 185 mm / n; a cell (and a label) that does not
// fit its column wraps within it, and its row grows by a line for each line
// more. A continued page repeats the table header. Numbers are in German form.
//
// Pure: the export date comes in as text, nothing reads the clock.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"
#include "importexport/formats/pdf_writer.h"
#include "register/records.h"

namespace tessavon::importexport {

inline constexpr std::string_view kKeineFlaechenAusgewaehlt = "Keine Flächen für den Export ausgewählt.";
inline constexpr std::string_view kMindestensEineSpalte = "Mindestens eine Spalte muss für den Export ausgewählt sein.";

enum class FlaechenPdfColumn { bezeichnung, lage, schlag, nutzung, bewirtschaftung, groesse, bio };

// The chosen columns in their fixed order; an error when keys were given but
// none names a column.
Result<std::vector<FlaechenPdfColumn>> select_flaechen_pdf_columns(std::span<const std::string> keys);

// The whole cell text of one row and column; the table wraps it within its
// column.
std::string flaechen_pdf_cell(const registry::FlaecheListItem& row, FlaechenPdfColumn column);

// "%d.%m.%Y" of a date, as the overview prints its export date.
std::string export_date_text(const Date& date);

// The document, or "Keine Flächen für den Export ausgewählt." for no rows,
// the column error, or the writer's error text.
Result<std::string> write_flaechen_pdf(std::string_view betrieb_name, std::span<const registry::FlaecheListItem> rows,
                                       std::span<const std::string> column_keys, std::string_view export_datum);

}  // namespace tessavon::importexport
