#include "register/flaechen_csv.h"

#include "core/text.h"

namespace tessavon::registry {

namespace {

constexpr std::string_view kEmDash = "\xE2\x80\x94";  // —

// The leftmost header cell that equals one of the column's texts.
std::optional<std::size_t> find_column(const std::vector<std::string>& header,
                                       const std::vector<std::string_view>& texts) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    for (std::string_view t : texts) {
      if (header[i] == t) return i;
    }
  }
  return std::nullopt;
}

struct Columns {
  std::size_t groesse = 0;
  std::optional<std::size_t> nr, gemarkung, flur, flurstueck, nutzung, pacht, bewirtschaftung, bio;
};

std::string_view cell_at(const std::vector<std::string>& cells, std::optional<std::size_t> column) {
  if (!column || *column >= cells.size()) return {};
  return trim_unicode(cells[*column]);
}

std::optional<std::string> optional_cell(std::string_view cell) {
  if (cell.empty()) return std::nullopt;
  return std::string(cell);
}

std::string_view nutzungsart_label(std::string_view code) {
  if (code == "ACKERLAND") return "Ackerland";
  if (code == "GRUENLAND") return "Grünland";
  if (code == "ACKER_GRUENLAND") return "Ackerland / Grünland";
  if (code == "DAUERKULTUR") return "Dauerkultur";
  if (code == "GEMUESE") return "Gemüse";
  return "Sonstiges";
}

// Land use of a trimmed cell, with its warning when the parser had to choose.
void read_nutzungsart(std::string_view cell, FlaechenCsvRow& row) {
  row.nutzungsart_roh = std::string(cell);
  if (cell.empty()) {
    row.nutzungsart = "SONSTIGES";
    row.warnungen.emplace_back("Nutzungsart fehlt – auf \"Sonstiges\" gesetzt.");
    return;
  }
  std::vector<std::string> words;
  std::string piece;
  auto flush = [&] {
    for (auto& w : split_at_white_space(piece)) {
      if (lower_unicode(w) != "und") words.push_back(std::move(w));
    }
    piece.clear();
  };
  for (char c : cell) {
    if (c == '/' || c == '&' || c == ',') {
      flush();
    } else {
      piece.push_back(c);
    }
  }
  flush();

  std::vector<std::string_view> codes;
  for (const auto& w : words) {
    if (auto code = parse_nutzungsart_word(w)) codes.push_back(*code);
  }
  const std::string trimmed(cell);
  if (codes.empty()) {
    row.nutzungsart = "SONSTIGES";
    row.warnungen.push_back("Unbekannte Nutzungsart \"" + trimmed + "\" – auf \"Sonstiges\" gesetzt.");
    return;
  }
  bool acker = false, gruen = false;
  for (auto c : codes) {
    acker = acker || c == "ACKERLAND";
    gruen = gruen || c == "GRUENLAND";
  }
  if (acker && gruen) {
    row.nutzungsart = "ACKER_GRUENLAND";
    return;
  }
  row.nutzungsart = std::string(codes.front());
  if (words.size() > 1) {
    row.warnungen.push_back("Gemischte Nutzungsart \"" + trimmed + "\" – als " +
                            std::string(nutzungsart_label(codes.front())) + " importiert.");
  }
}

void read_pachtzins(std::string_view cell, FlaechenCsvRow& row) {
  const auto value = parse_csv_number(cell);
  if (value) {
    if (*value >= 0) {
      row.pachtzins_pro_jahr = *value;
    } else {
      row.warnungen.emplace_back("Pachtzins ist negativ – wird ignoriert.");
    }
    return;
  }
  if (!cell.empty() && cell != "-" && cell != kEmDash) {
    row.warnungen.push_back("Pachtzins \"" + std::string(cell) + "\" konnte nicht gelesen werden – wird ignoriert.");
  }
}

void read_bewirtschaftung(std::string_view cell, FlaechenCsvRow& row) {
  if (cell.empty()) {
    row.bewirtschaftungsart = "GEPACHTET";
    return;
  }
  const std::string lower = lower_unicode(cell);
  struct Entry {
    std::string_view text;
    std::string_view code;
  };
  static constexpr Entry kTable[] = {
      {"eigen", "EIGEN"},
      {"eigentum", "EIGEN"},
      {"pacht", "GEPACHTET"},
      {"pachtet", "GEPACHTET"},
      {"gepachtet", "GEPACHTET"},
      {"tausch", "GETAUSCHT"},
      {"getauscht", "GETAUSCHT"},
      {"verpachtet", "VERPACHTET"},
      {"keine (verpachtet)", "VERPACHTET"},
      {"vertauscht", "VERTAUSCHT"},
      {"keine (getauscht)", "VERTAUSCHT"},
  };
  for (const auto& e : kTable) {
    if (lower == e.text) {
      row.bewirtschaftungsart = std::string(e.code);
      return;
    }
  }
  row.bewirtschaftungsart = "GEPACHTET";
  row.warnungen.push_back("Unbekannte Bewirtschaftungsart \"" + std::string(cell) + "\" – auf \"Gepachtet\" gesetzt.");
}

// One record of the file: its cells as RFC 4180 reads them and the file's
// line (from 1, every line counted) on which it starts.
struct CsvRecord {
  std::vector<std::string> cells;
  std::size_t line = 1;
  bool quoted = false;          // some cell began with a quote
  bool unclosed_quote = false;  // the file ended inside a quoted cell
};

// Splits the text into records the way Excel and LibreOffice write them:
// CR, LF and CR LF all end a line; a cell that begins with a quote (blanks
// before it allowed) runs to the next lone quote and may hold the separator,
// line breaks and doubled quotes; anything after its closing quote, and any
// quote inside an unquoted cell, is kept as written.
std::vector<CsvRecord> read_csv_records(std::string_view text, char separator) {
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::string cell;
  std::size_t line = 1;
  bool cell_started = false;  // a non-blank character or a quote was seen
  std::size_t i = 0;
  const auto end_cell = [&] {
    record.cells.push_back(std::move(cell));
    cell.clear();
    cell_started = false;
  };
  const auto end_record = [&] {
    end_cell();
    records.push_back(std::move(record));
    record = CsvRecord{};
    record.line = line;
  };
  const auto line_end = [&](std::size_t& at) {
    // At a CR or LF: steps over CR LF as one line end.
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    ++at;
    ++line;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == separator) {
      end_cell();
      ++i;
    } else if (c == '\r' || c == '\n') {
      line_end(i);
      end_record();
    } else if (c == '"' && !cell_started) {
      // Blanks before the opening quote are no part of the cell.
      cell.clear();
      cell_started = true;
      record.quoted = true;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char q = text[i];
        if (q == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            cell.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        if (q == '\r' || q == '\n') {
          // A line break inside a cell is kept as one LF, whatever wrote it.
          line_end(i);
          cell.push_back('\n');
          continue;
        }
        cell.push_back(q);
        ++i;
      }
      if (!closed) record.unclosed_quote = true;
    } else {
      if (c != ' ' && c != '\t') cell_started = true;
      cell.push_back(c);
      ++i;
    }
  }
  // The last line needs no line end.
  if (!record.cells.empty() || !cell.empty() || record.quoted) end_record();
  return records;
}

// A line that is empty or white space only, which is skipped wherever it
// stands; a quoted empty cell is a row like any other.
bool is_blank(const CsvRecord& record) {
  return !record.quoted && record.cells.size() == 1 && trim_unicode(record.cells.front()).empty();
}

std::string zellen(std::size_t n) { return count_noun(n, "Zelle", "Zellen"); }

// Why the record's cells do not line up with a header of `width` cells, of
// which the first `named_width` are named; nothing when they do. Empty cells
// past the header's end are allowed (some programs end every line with a
// separator).
std::optional<std::string> misaligned(const CsvRecord& record, std::size_t width, std::size_t named_width) {
  const std::string zeile = "Zeile " + std::to_string(record.line);
  if (record.unclosed_quote) {
    return zeile +
           ": Ein Anführungszeichen wird bis zum Dateiende nicht geschlossen – die Zeile wird nicht importiert.";
  }
  std::size_t used = record.cells.size();
  while (used > width && trim_unicode(record.cells[used - 1]).empty()) --used;
  if (used > width || record.cells.size() < named_width) {
    return zeile + ": " + zellen(used) + ", die Kopfzeile hat " + zellen(width) +
           " – die Werte passen nicht zu den Spalten, die Zeile wird nicht importiert.";
  }
  return std::nullopt;
}

// Organic status; a text the import does not know stays conventional, with
// a warning that names the file's line and the text.
void read_bio(std::string_view cell, std::size_t line, FlaechenCsvRow& row) {
  const std::string lower = lower_unicode(cell);
  if (lower == "ja") {
    row.bio_status = "BIO";
  } else if (lower == "umstellung" || lower == "in umstellung") {
    row.bio_status = "IN_UMSTELLUNG";
  } else {
    row.bio_status = "KONVENTIONELL";
    if (!lower.empty() && lower != "nein" && lower != "konventionell" && cell != "-" && cell != kEmDash) {
      row.warnungen.push_back("Unbekannter Bio-Status \"" + std::string(cell) + "\" in Zeile " + std::to_string(line) +
                              " – als konventionell importiert.");
    }
  }
}

std::string build_name(const FlaechenCsvRow& row) {
  std::string name;
  auto add = [&](const std::string& part) {
    if (!name.empty()) name += ' ';
    name += part;
  };
  if (row.gemarkung) add(*row.gemarkung);
  if (row.flur) add("Flur " + *row.flur);
  if (row.flurstueck) add("Flst. " + *row.flurstueck);
  return name.empty() ? std::string("Importierte Fläche") : name;
}

}  // namespace

void write_record(JsonStream& w, const FlaechenCsvRow& r) {
  w.begin_object()
      .field("zeile", r.zeile)
      .field("nr", r.nr)
      .field("name", r.name)
      .field("gemarkung", r.gemarkung)
      .field("flur", r.flur)
      .field("flurstueck", r.flurstueck)
      .field("nutzungsart", r.nutzungsart)
      .field("nutzungsartRoh", r.nutzungsart_roh)
      .field("groesseHa", r.groesse_ha)
      .field("pachtzinsProJahr", r.pachtzins_pro_jahr)
      .field("bewirtschaftungsart", r.bewirtschaftungsart)
      .field("bioStatus", r.bio_status)
      .key("warnungen")
      .begin_array();
  for (const auto& warnung : r.warnungen) w.value(warnung);
  w.end_array().field("fehler", r.fehler).field("gueltig", r.gueltig()).end_object();
}

std::vector<std::string_view> collect_split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string strip_whitespace(std::string_view text) { return remove_white_space(text); }

std::optional<std::string_view> parse_nutzungsart_word(std::string_view word) {
  struct Entry {
    std::string_view word;
    std::string_view code;
  };
  static constexpr Entry kWords[] = {
      {"a", "ACKERLAND"},
      {"al", "ACKERLAND"},
      {"acker", "ACKERLAND"},
      {"ackerland", "ACKERLAND"},
      {"g", "GRUENLAND"},
      {"gl", "GRUENLAND"},
      {"gr", "GRUENLAND"},
      {"dgl", "GRUENLAND"},
      {"grünl", "GRUENLAND"},
      {"grünland", "GRUENLAND"},
      {"gruenland", "GRUENLAND"},
      {"dk", "DAUERKULTUR"},
      {"dauerkultur", "DAUERKULTUR"},
      {"gem", "GEMUESE"},
      {"gemüse", "GEMUESE"},
      {"gemuese", "GEMUESE"},
      {"sonst", "SONSTIGES"},
      {"sonstiges", "SONSTIGES"},
  };
  const std::string lower = lower_unicode(trim_unicode(word));
  for (const auto& e : kWords) {
    if (lower == e.word) return e.code;
  }
  return std::nullopt;
}

std::optional<double> parse_csv_number(std::string_view cell) {
  std::string s = strip_whitespace(cell);
  for (std::size_t at; (at = s.find("€")) != std::string::npos;) s.erase(at, std::string_view("€").size());
  if (s.size() >= 2) {
    const char a = s[s.size() - 2], b = s[s.size() - 1];
    if ((a == 'h' || a == 'H') && (b == 'a' || b == 'A')) s.resize(s.size() - 2);
  }
  if (s.empty() || s == "-" || s == kEmDash) return std::nullopt;
  if (s.find(',') != std::string::npos) {
    std::string german;
    for (char c : s) {
      if (c == '.') continue;
      german.push_back(c == ',' ? '.' : c);
    }
    s = std::move(german);
  }
  // Only plain decimal numbers: the words for infinity and not-a-number are
  // no numbers, so no row ever gets an infinite area or rent.
  return parse_decimal(s);
}

Result<std::vector<FlaechenCsvRow>> parse_flaechen_csv(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  // The separator is decided on the first non-blank line as it stands, before
  // any quote is read, so a header's own quotes cannot change it.
  std::optional<char> separator;
  for (std::size_t at = 0; at < text.size() && !separator;) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(at, end - at);
    if (!trim_unicode(line).empty()) separator = line.find(';') != std::string_view::npos ? ';' : ',';
    at = end + 1;
  }
  if (!separator) return fail(std::string(kCsvLeer));

  std::vector<CsvRecord> records = read_csv_records(text, *separator);
  std::erase_if(records, [](const CsvRecord& r) { return is_blank(r); });
  if (records.empty()) return fail(std::string(kCsvLeer));

  std::vector<std::string> header;
  for (const auto& cell : records.front().cells) header.push_back(lower_unicode(trim_unicode(cell)));

  Columns col;
  const auto groesse =
      find_column(header, {"größe", "grösse", "groesse", "fläche", "flaeche", "größe (ha)", "groesse (ha)"});
  if (!groesse) return fail(std::string(kCsvOhneGroesse));
  col.groesse = *groesse;
  col.nr = find_column(header, {"nr", "nr."});
  col.gemarkung = find_column(header, {"gemarkung"});
  col.flur = find_column(header, {"flur"});
  col.flurstueck = find_column(header, {"flurstück", "flurstueck", "flurstuck"});
  col.nutzung = find_column(header, {"nutzung", "nutzungsart"});
  col.pacht = find_column(header, {"pacht", "pachtzins"});
  col.bewirtschaftung = find_column(header, {"bewirtschaftung", "bewirtschaftungsart"});
  col.bio = find_column(header, {"bio"});

  // Cells under empty header cells at the end may be missing; every named
  // column must have its cell.
  std::size_t named_width = header.size();
  while (named_width > 0 && header[named_width - 1].empty()) --named_width;

  std::vector<FlaechenCsvRow> rows;
  rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    const auto& cells = record.cells;
    FlaechenCsvRow row;
    row.zeile = rows.size() + 1;
    row.nr = optional_cell(cell_at(cells, col.nr));
    row.gemarkung = optional_cell(cell_at(cells, col.gemarkung));
    row.flur = optional_cell(cell_at(cells, col.flur));
    row.flurstueck = optional_cell(cell_at(cells, col.flurstueck));
    read_nutzungsart(cell_at(cells, col.nutzung), row);

    const auto area = parse_csv_number(cell_at(cells, col.groesse));
    if (!area) {
      row.fehler = "Größe fehlt oder ist keine gültige Zahl.";
    } else if (!(*area > 0)) {
      row.fehler = "Größe muss größer als 0 sein.";
    } else {
      row.groesse_ha = *area;
    }

    read_pachtzins(cell_at(cells, col.pacht), row);
    read_bewirtschaftung(cell_at(cells, col.bewirtschaftung), row);
    read_bio(cell_at(cells, col.bio), record.line, row);
    row.name = build_name(row);

    // A row whose cells do not line up with the header would put its values
    // under the wrong columns (an area taken from the rent, say): it is
    // refused whole, and its hints, read from shifted cells, are dropped.
    if (auto misfit = misaligned(record, header.size(), named_width)) {
      row.fehler = std::move(*misfit);
      row.groesse_ha.reset();
      row.warnungen.clear();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tessavon::registry
