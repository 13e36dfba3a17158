/*
 * Feeds CSV text to the parcel import parser and checks the rows it returns, without a database.
 * The first tests cover the small helpers for numbers, land-use words and splitting; the rest go
 * through parse_flaechen_csv, which either fails for the whole file or returns a row for each
 * record. A row that cannot be imported carries an error text, and doubtful cells become defaults
 * with a warning. Separators, quoting, line ends and line numbers are tested with whole files, and
 * the last test fixes the JSON form of a row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "register/flaechen_csv.h"

namespace tessavon::registry {
namespace {

// The rows of a file that must parse.
std::vector<FlaechenCsvRow> rows_of(std::string_view text) {
  // A parse error is recorded with its text and an empty list is returned, so the calling test
  // continues and fails on its own checks.
  auto rows = parse_flaechen_csv(text);
  EXPECT_TRUE(rows) << (rows ? "" : rows.error());
  return rows ? *rows : std::vector<FlaechenCsvRow>{};
}

// The single data row under a header.
FlaechenCsvRow one_row(const std::string& header, const std::string& line) {
  auto rows = rows_of(header + "\n" + line + "\n");
  EXPECT_EQ(rows.size(), 1u);
  // front() on an empty vector is undefined, so a missing row is replaced by a default one after
  // the size check has already failed.
  return rows.empty() ? FlaechenCsvRow{} : rows.front();
}

// A comma decides how dots are read. With one present the dots are dropped and the comma is the
// decimal point, so "1.234,5" gives 1234.5 and "1,234.5" gives 1.2345. Without one the dot is the
// decimal point, and "1.234" stays 1.234.
TEST(ParseCsvNumber, GermanAndPlainNotation) {
  struct Case {
    // A hex escape swallows all hex digits that follow, so the no-break space case is split into
    // two literals. Joined, the 2 of "2,5" would become part of the escape.
    const char* cell;
    std::optional<double> expected;
  };
  // Blanks inside the number and a unit of ha or € are removed before parsing. The rest must be a
  // number in full, so "1e" and "1.2.3" fail. A value too small for a double becomes 0, one too
  // large is refused. Quotes are not removed at this level, so "\"12\"" is no number here.
  const Case cases[] = {
      {"1.234,5", 1234.5},
      {"1.234", 1.234},
      {"1,234.5", 1.2345},
      {"12,5 HA", 12.5},
      {"67,66 €", 67.66},
      {"0,3980 ha", 0.398},
      {"1 234,5 ha", 1234.5},
      {"\xC2\xA0"
       "2,5\xE2\x80\x83",
       2.5},  // no-break space and em space
      {"+3", 3.0},
      {"-50", -50.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e-400", 0.0},
      {"\"12\"", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"\xE2\x80\x94", std::nullopt},
      {"n.a.", std::nullopt},
      {"1.2.3", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"0x10", std::nullopt},
      // Infinity and not-a-number are no numbers, however they are written.
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"NaN", std::nullopt},
      {"nan ha", std::nullopt},
      {"1e400", std::nullopt},
  };
  for (const auto& c : cases) {
    // Exact comparison works because a correctly read decimal text gives the same double as the
    // literal in the source.
    EXPECT_EQ(parse_csv_number(c.cell), c.expected) << c.cell;
  }
}

// Matching ignores outer blanks and case, also for umlauts, as "GRÜNLAND" shows. An unknown word
// gives no value here; the fallback to SONSTIGES is made only when a row is built.
TEST(ParseNutzungsartWord, KnownWordsInAnyCase) {
  EXPECT_EQ(parse_nutzungsart_word(" AL "), "ACKERLAND");
  EXPECT_EQ(parse_nutzungsart_word("DGL"), "GRUENLAND");
  EXPECT_EQ(parse_nutzungsart_word("GRÜNLAND"), "GRUENLAND");
  EXPECT_EQ(parse_nutzungsart_word("Gemüse"), "GEMUESE");
  EXPECT_EQ(parse_nutzungsart_word("dk"), "DAUERKULTUR");
  EXPECT_EQ(parse_nutzungsart_word("Sonst"), "SONSTIGES");
  EXPECT_EQ(parse_nutzungsart_word("Wald"), std::nullopt);
}

// A text with n separators gives n + 1 pieces: the three in "a;;b;" make four, and an empty text
// makes one. Dropping empty pieces would shift later cells into the wrong columns. The pieces are
// views, so the text must outlive them, as a literal does.
TEST(CollectSplit, KeepsEmptyPieces) {
  EXPECT_EQ(collect_split("a;;b;", ';'), (std::vector<std::string_view>{"a", "", "b", ""}));
  EXPECT_EQ(collect_split("", ';'), (std::vector<std::string_view>{""}));
}

TEST(ParseFlaechenCsv, WholeFileErrors) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  // A byte order mark and lines of white space still count as an empty file. The area column must
  // match a known header text in full: "Fläche (ha)" and "Größe in ha" are not accepted, though
  // "Größe (ha)" and "Fläche" are.
  const Case cases[] = {
      {"", kCsvLeer},
      {"\xEF\xBB\xBF\n  \r\n\t\n", kCsvLeer},
      {"Name;Fläche (ha)\nA;1\n", kCsvOhneGroesse},
      {"Größe in ha\n1\n", kCsvOhneGroesse},
      {"Gemarkung;Flur\nNord;3\n", kCsvOhneGroesse},
  };
  for (const auto& c : cases) {
    auto r = parse_flaechen_csv(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
  // The table compares with the constants only, so this line is what fixes the wording the user
  // sees.
  EXPECT_EQ(kCsvOhneGroesse, "Spalte \"Größe\" wurde in der CSV-Datei nicht gefunden.");
}

// Lower-casing must handle umlauts too, so that "GRÖSSE" matches, there with a double s in place
// of ß.
TEST(ParseFlaechenCsv, HeaderTextsAreTrimmedAndLowerCased) {
  for (const char* header : {"GRÖSSE", "  Größe (ha)  ", "groesse", "Fläche", "flaeche", "Groesse (HA)"}) {
    auto rows = rows_of(std::string(header) + "\n3\n");
    ASSERT_EQ(rows.size(), 1u) << header;
    EXPECT_EQ(rows[0].groesse_ha, 3.0) << header;
  }
  // A header without data rows is a valid file with no rows, not an error.
  EXPECT_TRUE(rows_of("Größe;Nr\n").empty());
}

TEST(ParseFlaechenCsv, FullExampleWithBomCrLfAndBlankLines) {
  const std::string text =
      "\xEF\xBB\xBF"
      "Nr;Gemarkung;Flur;Flurstück;Nutzung;Größe (ha);Pacht;Bewirtschaftung;Bio\r\n"
      "1;Pelkow;1;675;AL;2,42;;Eigentum;Ja\r\n"
      "\r\n"
      "2;Pelkow;1;676;Acker/Grünland;0,4865 ha;120,50 €;gepachtet; JA \r\n"
      "   \n"
      "3;;;;;;n.a.;Pächter;x\n"
      "4;Nord;3;;Wald;-1;-50;Keine (verpachtet);bio";
  auto rows = rows_of(text);
  // The empty line and the line of three blanks yield no rows, and the last line counts although
  // it has no line end.
  ASSERT_EQ(rows.size(), 4u);

  // zeile counts data rows from 1, without the header. It is not the line number in the file that
  // some messages quote.
  EXPECT_EQ(rows[0].zeile, 1u);
  EXPECT_EQ(rows[0].nr, "1");
  // The file has no name column, so the name is put together from gemarkung, flur and flurstueck.
  // Missing parts are left out, as the fourth row's "Nord Flur 3" shows.
  EXPECT_EQ(rows[0].name, "Pelkow Flur 1 Flst. 675");
  EXPECT_EQ(rows[0].nutzungsart, "ACKERLAND");
  EXPECT_EQ(rows[0].nutzungsart_roh, "AL");
  EXPECT_EQ(rows[0].groesse_ha, 2.42);
  EXPECT_EQ(rows[0].pachtzins_pro_jahr, std::nullopt);
  EXPECT_EQ(rows[0].bewirtschaftungsart, "EIGEN");
  EXPECT_EQ(rows[0].bio_status, "BIO");
  EXPECT_TRUE(rows[0].warnungen.empty());
  EXPECT_TRUE(rows[0].gueltig());

  // Blank lines do not advance the row number.
  EXPECT_EQ(rows[1].zeile, 2u);
  EXPECT_EQ(rows[1].nutzungsart, "ACKER_GRUENLAND");
  EXPECT_EQ(rows[1].groesse_ha, 0.4865);
  EXPECT_EQ(rows[1].pachtzins_pro_jahr, 120.5);
  EXPECT_EQ(rows[1].bewirtschaftungsart, "GEPACHTET");
  EXPECT_EQ(rows[1].bio_status, "BIO");
  EXPECT_TRUE(rows[1].warnungen.empty());

  EXPECT_EQ(rows[2].zeile, 3u);
  // With none of the three parts present a fixed name is used, so the name is not empty.
  EXPECT_EQ(rows[2].name, "Importierte Fläche");
  EXPECT_EQ(rows[2].gemarkung, std::nullopt);
  EXPECT_EQ(rows[2].nutzungsart, "SONSTIGES");
  // An unreadable area makes the row invalid, but the other cells are still read and keep their
  // warnings.
  EXPECT_EQ(rows[2].fehler, "Größe fehlt oder ist keine gültige Zahl.");
  EXPECT_EQ(rows[2].groesse_ha, std::nullopt);
  EXPECT_FALSE(rows[2].gueltig());
  EXPECT_EQ(rows[2].bio_status, "KONVENTIONELL");
  // Warnings come in a fixed order: land use, rent, tenure, organic status. The quoted line is 6
  // although this is row 3, because the header and two blank lines count as well.
  EXPECT_EQ(rows[2].warnungen,
            (std::vector<std::string>{"Nutzungsart fehlt – auf \"Sonstiges\" gesetzt.",
                                      "Pachtzins \"n.a.\" konnte nicht gelesen werden – wird ignoriert.",
                                      "Unbekannte Bewirtschaftungsart \"Pächter\" – auf \"Gepachtet\" gesetzt.",
                                      "Unbekannter Bio-Status \"x\" in Zeile 6 – als konventionell importiert."}));

  EXPECT_EQ(rows[3].name, "Nord Flur 3");
  EXPECT_EQ(rows[3].fehler, "Größe muss größer als 0 sein.");
  EXPECT_EQ(rows[3].bewirtschaftungsart, "VERPACHTET");
  // Only the cell texts "Ja" and the like mean organic. The word "bio" itself is unknown and falls
  // back to conventional with a warning.
  EXPECT_EQ(rows[3].bio_status, "KONVENTIONELL");
  EXPECT_EQ(rows[3].warnungen,
            (std::vector<std::string>{"Unbekannte Nutzungsart \"Wald\" – auf \"Sonstiges\" gesetzt.",
                                      "Pachtzins ist negativ – wird ignoriert.",
                                      "Unbekannter Bio-Status \"bio\" in Zeile 7 – als konventionell importiert."}));
}

TEST(ParseFlaechenCsv, LandUseCells) {
  struct Case {
    const char* cell;
    const char* code;
    std::optional<std::string> warning;
  };
  // The cell is split into words. Arable and grassland together give the combined code without a
  // warning, even with vegetables beside them. Otherwise one known word decides, and a further
  // word brings the mixed-use warning, so "Acker land" warns because of "land". Connecting words
  // do not count: "Acker und" is plain arable land, and "und" alone is unknown.
  const Case cases[] = {
      {"Acker/Grünland", "ACKER_GRUENLAND", std::nullopt},
      {"Grünland und Acker", "ACKER_GRUENLAND", std::nullopt},
      {"AL & GL", "ACKER_GRUENLAND", std::nullopt},
      {"Gemüse, GL, Acker", "ACKER_GRUENLAND", std::nullopt},
      {"Acker, Gemüse", "ACKERLAND", "Gemischte Nutzungsart \"Acker, Gemüse\" – als Ackerland importiert."},
      {"Acker land", "ACKERLAND", "Gemischte Nutzungsart \"Acker land\" – als Ackerland importiert."},
      {"Wiese dgl", "GRUENLAND", "Gemischte Nutzungsart \"Wiese dgl\" – als Grünland importiert."},
      {"Acker und", "ACKERLAND", std::nullopt},
      {"dk", "DAUERKULTUR", std::nullopt},
      {"und", "SONSTIGES", "Unbekannte Nutzungsart \"und\" – auf \"Sonstiges\" gesetzt."},
      {"Wald", "SONSTIGES", "Unbekannte Nutzungsart \"Wald\" – auf \"Sonstiges\" gesetzt."},
      {"  ", "SONSTIGES", "Nutzungsart fehlt – auf \"Sonstiges\" gesetzt."},
  };
  for (const auto& c : cases) {
    const auto row = one_row("Größe;Nutzung", std::string("1;") + c.cell);
    EXPECT_EQ(row.nutzungsart, c.code) << c.cell;
    if (c.warning) {
      // Comparing the whole list also proves that no second warning was added.
      EXPECT_EQ(row.warnungen, std::vector<std::string>{*c.warning}) << c.cell;
    } else {
      EXPECT_TRUE(row.warnungen.empty()) << c.cell;
    }
  }
  // A missing land-use column reads as an empty cell.
  EXPECT_EQ(one_row("Größe", "1").warnungen,
            std::vector<std::string>{"Nutzungsart fehlt – auf \"Sonstiges\" gesetzt."});
}

TEST(ParseFlaechenCsv, RentManagementAndOrganicCells) {
  struct Case {
    const char* pacht;
    const char* bewirtschaftung;
    const char* bio;
    std::optional<double> rent;
    const char* code;
    const char* bio_status;
    std::size_t warnings;
  };
  // An empty cell or a dash means no rent and is silent, whereas "0" is kept as a rent of 0. An
  // empty tenure cell means leased, also silently. "Tausch" and "Keine (getauscht)" lead to
  // different codes. In "1.200,00" the dot is a thousands mark, giving 1200.
  const Case cases[] = {
      {"", "", "Ja", std::nullopt, "GEPACHTET", "BIO", 0},
      {"-", "EIGEN", "  JA ", std::nullopt, "EIGEN", "BIO", 0},
      {"\xE2\x80\x94", "Tausch", "x", std::nullopt, "GETAUSCHT", "KONVENTIONELL", 1},
      {"0", "Keine (getauscht)", "bio", 0.0, "VERTAUSCHT", "KONVENTIONELL", 1},
      {"1.200,00", "verpachtet", "1", 1200.0, "VERPACHTET", "KONVENTIONELL", 1},
      {"1", "Eigen", "Nein", 1.0, "EIGEN", "KONVENTIONELL", 0},
      {"1", "Eigen", "in Umstellung", 1.0, "EIGEN", "IN_UMSTELLUNG", 0},
      {"-50", "pacht", "", std::nullopt, "GEPACHTET", "KONVENTIONELL", 1},
      {"inf", "pachtet", "", std::nullopt, "GEPACHTET", "KONVENTIONELL", 1},
      {"n.a.", "Eigentum", "", std::nullopt, "EIGEN", "KONVENTIONELL", 1},
  };
  for (const auto& c : cases) {
    // The land use is fixed to a known word, so the number of warnings comes from the three varied
    // cells alone.
    const auto row = one_row("Größe;Nutzung;Pacht;Bewirtschaftung;Bio",
                             std::string("1;AL;") + c.pacht + ";" + c.bewirtschaftung + ";" + c.bio);
    EXPECT_EQ(row.pachtzins_pro_jahr, c.rent) << c.pacht;
    EXPECT_EQ(row.bewirtschaftungsart, c.code) << c.bewirtschaftung;
    EXPECT_EQ(row.bio_status, c.bio_status) << c.bio;
    EXPECT_EQ(row.warnungen.size(), c.warnings) << c.pacht;
  }
  EXPECT_EQ(one_row("Größe;Nutzung;Pacht", "1;AL;inf").warnungen,
            std::vector<std::string>{"Pachtzins \"inf\" konnte nicht gelesen werden – wird ignoriert."});
}

TEST(ParseFlaechenCsv, AreaCells) {
  struct Case {
    const char* cell;
    std::optional<double> area;
    std::optional<std::string> fehler;
  };
  // Zero and negative areas get another message than cells that are no number, and "-0" counts as
  // zero. A fully quoted "12" is read as 12, since the CSV reader takes the quotes off first. A
  // quote that only ends the cell stays in it and spoils the number.
  const Case cases[] = {
      {"0,0001", 0.0001, std::nullopt},
      {"0", std::nullopt, "Größe muss größer als 0 sein."},
      {"-0", std::nullopt, "Größe muss größer als 0 sein."},
      {"-3,5", std::nullopt, "Größe muss größer als 0 sein."},
      {"", std::nullopt, "Größe fehlt oder ist keine gültige Zahl."},
      {"\"12\"", 12.0, std::nullopt},
      {"12\"", std::nullopt, "Größe fehlt oder ist keine gültige Zahl."},
      // Infinity and not-a-number never become an area.
      {"inf", std::nullopt, "Größe fehlt oder ist keine gültige Zahl."},
      {"NaN", std::nullopt, "Größe fehlt oder ist keine gültige Zahl."},
      {"1e999", std::nullopt, "Größe fehlt oder ist keine gültige Zahl."},
  };
  for (const auto& c : cases) {
    // The second column keeps the line from being blank when the area cell is empty. A blank line
    // would be skipped and there would be no row to check.
    const auto row = one_row("Größe;Gemarkung", std::string(c.cell) + ";X");
    EXPECT_EQ(row.groesse_ha, c.area) << c.cell;
    EXPECT_EQ(row.fehler, c.fehler) << c.cell;
    // A row is valid exactly when it has no error text; warnings do not matter.
    EXPECT_EQ(row.gueltig(), !c.fehler) << c.cell;
  }
}

TEST(ParseFlaechenCsv, CommaSeparatorAndRowsOfSeparators) {
  // Without ";" in the header the comma separates: a decimal comma makes a
  // second cell the header lacks, and the row is refused, not read as 12 ha.
  const auto comma = one_row("Größe", "12,5");
  EXPECT_EQ(comma.groesse_ha, std::nullopt);
  EXPECT_EQ(comma.fehler,
            "Zeile 2: 2 Zellen, die Kopfzeile hat 1 Zelle – die Werte passen nicht zu den Spalten, "
            "die Zeile wird nicht importiert.");
  // A quoted cell keeps its separator.
  const auto quoted = one_row("Gemarkung,Größe", "\"Nord,Süd\",\"4,5\"");
  EXPECT_EQ(quoted.gemarkung, "Nord,Süd");
  EXPECT_EQ(quoted.groesse_ha, 4.5);
  // A row of separators only is a row.
  const auto empty = one_row("Nr;Größe;Nutzung", ";;");
  // The two separators make three empty cells, which fit the three columns. The row is therefore
  // read and fails on its area, where a blank line would have vanished.
  EXPECT_EQ(empty.name, "Importierte Fläche");
  EXPECT_EQ(empty.nr, std::nullopt);
  EXPECT_EQ(empty.fehler, "Größe fehlt oder ist keine gültige Zahl.");
  // The leftmost matching header wins.
  const auto left = one_row("Fläche;Größe;Gemarkung", "2;3;");
  EXPECT_EQ(left.groesse_ha, 2.0);
  EXPECT_EQ(left.gemarkung, std::nullopt);
}

// Files as spreadsheet programs write them: each case's rows as stored
// (gemarkung|area|bio status, or the error) in file order.
TEST(ParseFlaechenCsv, QuotedCellsLineEndsAndRowsThatDoNotLineUp) {
  // The shared end of the message for rows whose cell count differs from the header; the cases put
  // the line and both counts in front.
  const std::string misfit = " – die Werte passen nicht zu den Spalten, die Zeile wird nicht importiert.";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"separator in quotes",
       "Gemarkung;Größe;Pacht\n\"Müllrose; Ost\";\"0,398\";\"250,5\"\n",
       {"Müllrose; Ost|0.398|KONVENTIONELL"}},
      {"doubled quote", "Gemarkung;Größe\n\"Alt \"\"Dorf\"\"\";3,5\n", {"Alt \"Dorf\"|3.5|KONVENTIONELL"}},
      {"line break in quotes",
       "Gemarkung;Größe;Bio\r\n\"Pelkow\r\nNord\";1;Ja\r\nZiegel;2;\r\n",
       {"Pelkow\nNord|1|BIO", "Ziegel|2|KONVENTIONELL"}},
      {"CR alone (Excel for Mac)", "Gemarkung;Größe\rA;1\r\rB;2\r", {"A|1|KONVENTIONELL", "B|2|KONVENTIONELL"}},
      {"LF, last line without end", "Gemarkung;Größe\nA;1\nB;2", {"A|1|KONVENTIONELL", "B|2|KONVENTIONELL"}},
      {"mixed line ends",
       "Gemarkung;Größe\r\nA;1\rB;2\nC;3",
       {"A|1|KONVENTIONELL", "B|2|KONVENTIONELL", "C|3|KONVENTIONELL"}},
      {"empty quoted cell", "Gemarkung;Größe\n\"\";1\n", {"-|1|KONVENTIONELL"}},
      {"blanks around quotes", "Gemarkung;Größe\n  \"A;B\" ;1\n", {"A;B|1|KONVENTIONELL"}},
      {"trailing separator", "Gemarkung;Größe\nA;1;\n", {"A|1|KONVENTIONELL"}},
      {"unquoted separator shifts the row",
       "Gemarkung;Größe;Pacht\nMüllrose;Ost;0,398;250,5\nZiegel;1;\n",
       {"Zeile 2: 4 Zellen, die Kopfzeile hat 3 Zellen" + misfit, "Ziegel|1|KONVENTIONELL"}},
      {"the line counts blank lines and the header",
       "\nGemarkung;Größe;Pacht\n\nA;1\n\"B\nC\";2;3;4\n",
       {"Zeile 4: 2 Zellen, die Kopfzeile hat 3 Zellen" + misfit,
        "Zeile 5: 4 Zellen, die Kopfzeile hat 3 Zellen" + misfit}},
      {"unclosed quote",
       "Gemarkung;Größe\nA;1\n\"B;2\nC;3\n",
       {"A|1|KONVENTIONELL",
        "Zeile 3: Ein Anführungszeichen wird bis zum Dateiende nicht geschlossen – die Zeile wird nicht importiert."}},
      {"bio texts",
       "Gemarkung;Größe;Bio\nA;1;Ja\nB;1;Umstellung\nC;1; in Umstellung \nD;1;nein\nE;1;Öko\nF;1;\n",
       {"A|1|BIO", "B|1|IN_UMSTELLUNG", "C|1|IN_UMSTELLUNG", "D|1|KONVENTIONELL", "E|1|KONVENTIONELL",
        "F|1|KONVENTIONELL"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& row : rows_of(c.text)) {
      if (row.fehler) {
        // The errors in this table all concern the row's structure. Its cells are not interpreted
        // then, so no warnings may appear, unlike with a bad area.
        EXPECT_TRUE(row.warnungen.empty()) << c.what;
        got.push_back(*row.fehler);
      } else {
        // The area can be dereferenced because a row without an error has one. A missing gemarkung
        // is written as "-", and whole areas have no decimals, so 1.0 appears as "1".
        got.push_back(row.gemarkung.value_or("-") + "|" + format_decimal_plain(*row.groesse_ha) + "|" + row.bio_status);
      }
    }
    EXPECT_EQ(got, c.rows) << c.what;
  }
  // An unknown organic text names the file's line and the text.
  const auto rows = rows_of("Gemarkung;Größe;Nutzung;Bio\n\nE;1;AL;Öko\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].warnungen,
            std::vector<std::string>{"Unbekannter Bio-Status \"Öko\" in Zeile 3 – als konventionell importiert."});
}

TEST(ParseFlaechenCsv, RowJsonKeysInOrder) {
  const auto row = one_row("Nr;Größe;Pacht", "7;1,5;-");
  // Compared as text because the order of the keys matters too. A missing land-use column gives an
  // empty nutzungsartRoh and not null, while other absent values are null. The literals are raw,
  // so the backslashes before the inner quotes are the JSON's own.
  EXPECT_EQ(record_text(row),
            R"({"zeile":1,"nr":"7","name":"Importierte Fläche","gemarkung":null,"flur":null,"flurstueck":null,)"
            R"("nutzungsart":"SONSTIGES","nutzungsartRoh":"","groesseHa":1.5,"pachtzinsProJahr":null,)"
            R"("bewirtschaftungsart":"GEPACHTET","bioStatus":"KONVENTIONELL",)"
            R"("warnungen":["Nutzungsart fehlt – auf \"Sonstiges\" gesetzt."],"fehler":null,"gueltig":true})");
}

}  // namespace
}  // namespace tessavon::registry
