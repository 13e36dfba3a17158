// The parcel CSV format and its parser: a pure function from the whole text
// of a spreadsheet export to one preview row per data row, with the parcel
// values derived from its cells, the hints the user should see and the error
// that keeps a row out of the import. No database, no files.
//
// Format: RFC 4180 as spreadsheet programs write it. UTF-8 (an optional
// byte-order mark is skipped); CR, LF and CR LF all end a line; blank lines
// are skipped anywhere; the first non-blank line is the header; ";" separates
// when that line holds one, else ","; a cell in double quotes may hold the
// separator, line breaks and doubled quotes; columns are found by their
// German header texts in any order; German number notation. A row whose cells
// do not line up with the header gets an error naming its line in the file
// (the header's line counted) and is never imported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"

namespace tessavon::registry {

// One parsed data row.
struct FlaechenCsvRow {
  std::uint64_t zeile = 0;  // position among the data rows, from 1
  std::optional<std::string> nr;
  std::string name;
  std::optional<std::string> gemarkung;
  std::optional<std::string> flur;
  std::optional<std::string> flurstueck;
  std::string nutzungsart;
  std::string nutzungsart_roh;
  std::optional<double> groesse_ha;  // none exactly when `fehler` is set
  std::optional<double> pachtzins_pro_jahr;
  std::string bewirtschaftungsart;
  std::string bio_status;
  std::vector<std::string> warnungen;
  std::optional<std::string> fehler;

  bool gueltig() const { return !fehler.has_value(); }
};

// The row's JSON record, written straight into a text (a preview of many
// rows builds no document tree).
void write_record(JsonStream& w, const FlaechenCsvRow& row);

inline constexpr std::string_view kCsvLeer = "Die CSV-Datei ist leer.";
inline constexpr std::string_view kCsvOhneGroesse = "Spalte \"Größe\" wurde in der CSV-Datei nicht gefunden.";

// Every data row in file order, or one of the two whole-file errors above.
Result<std::vector<FlaechenCsvRow>> parse_flaechen_csv(std::string_view text);

// German number reading of an area or rent cell ("1.234,5 ha", "67,66 €").
// Infinity and not-a-number are no numbers.
std::optional<double> parse_csv_number(std::string_view cell);

// The land-use code of one word of a land-use cell ("AL", "Grünland", …).
std::optional<std::string_view> parse_nutzungsart_word(std::string_view word);

// The text with every Unicode white-space character removed.
std::string strip_whitespace(std::string_view text);

// The pieces of `text` between occurrences of `separator`, empty ones
// included ("a;;b" gives three).
std::vector<std::string_view> collect_split(std::string_view text, char separator);

}  // namespace tessavon::registry
