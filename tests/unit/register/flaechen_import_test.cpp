/*
 * Checks the parcel CSV import at two levels. The CsvImport tests run preview and import through
 * the LandBackend fixture and read its database with SQL, while the CsvImportServer tests post the
 * same commands to a ServerProcess and see its HTTP answers. Preview takes its file from a dialog
 * answer, so answer_next_dialog must come before the call; import gets the path as an argument.
 * The fixture's flaeche table starts with eight rows, which the expected counts of 8 rest on; the
 * server tests compare with an earlier listing instead.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/land_test_support.h"
#include "support/server_process.h"

namespace tessavon::testing {
namespace {

using CsvImport = LandBackend;

// Rows 1, 3 and 5 are usable, row 2 has no size and row 4 has size 0. The blank line is skipped
// without using up a number, so "Acker, Gemüse" is row 3 although it stands on the fifth line of
// the file. Sizes use a decimal comma and once carry a unit, so "0,75 ha" must still be read as a
// number.
const std::string kExample =
    "Nr;Gemarkung;Flur;Flurstück;Nutzung;Größe (ha);Pacht;Bewirtschaftung;Bio\n"
    "1;Pelkow;2;11;AL;1,5;300;gepachtet;ja\n"
    "2;Pelkow;2;12;GL;;;Eigentum;\n"
    "\n"
    "3;Pelkow;2;13;Acker, Gemüse;0,75 ha;200;Eigen;\n"
    "4;Pelkow;2;14;Wald;0;;;\n"
    "5;Nord;3;;Grünland und Acker;2;-;Keine (verpachtet);\n";

// Expected for two causes alike: bytes that are not valid UTF-8 and a path where no file exists.
const char* kReadError = "CSV-Datei konnte nicht gelesen werden (wird als UTF-8 erwartet).";
const char* kNoRegularFile = "Keine reguläre Datei (ein Ordner, ein Gerät oder eine Pipe)";

TEST_F(CsvImport, PreviewAsksForACsvFileAndReturnsItsRows) {
  const auto path = write_file("import/flächen.csv", kExample);
  app().answer_next_dialog(path);
  const auto preview = ok("preview_flaechen_csv");
  ASSERT_EQ(app().dialogs.size(), 1u);
  ASSERT_EQ(app().dialogs[0].filters.size(), 1u);
  EXPECT_EQ(app().dialogs[0].filters[0].name, "CSV");
  EXPECT_EQ(app().dialogs[0].filters[0].extensions, std::vector<std::string>{"csv"});
  EXPECT_EQ(preview["pfad"], path.string());
  ASSERT_EQ(preview["rows"].size(), 5u);
  EXPECT_EQ(preview["rows"][2]["zeile"], 3);
  // A mix without a type of its own falls back to arable land with a warning, while the grassland
  // and arable mix of row 5 has one, ACKER_GRUENLAND.
  EXPECT_EQ(preview["rows"][2]["warnungen"][0], "Gemischte Nutzungsart \"Acker, Gemüse\" – als Ackerland importiert.");
  EXPECT_EQ(preview["rows"][3]["gueltig"], false);
  EXPECT_EQ(preview["rows"][4]["nutzungsart"], "ACKER_GRUENLAND");
  // The preview writes nothing.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche"), 8);
}

TEST_F(CsvImport, PreviewFailures) {
  EXPECT_EQ(err("preview_flaechen_csv"), "Auswahl abgebrochen.");
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The first literal is split after \xDF because a hex escape takes in every hex digit that
  // follows, so the e of the header would become part of it. A file of blank lines counts as empty
  // just as one of zero bytes does.
  const Case cases[] = {
      {"Gemarkung;Gr\xF6\xDF"
       "e\nPelkow;1\n",
       kReadError},  // a single-byte code page
      {"", "Die CSV-Datei ist leer."},
      {"\n \n", "Die CSV-Datei ist leer."},
      {"Gemarkung;Fläche in ha\nA;1\n", "Spalte \"Größe\" wurde in der CSV-Datei nicht gefunden."},
  };
  int n = 0;
  for (const auto& c : cases) {
    app().answer_next_dialog(write_file("f" + std::to_string(n++) + ".csv", c.bytes));
    EXPECT_EQ(err("preview_flaechen_csv"), c.error);
  }
  app().answer_next_dialog(data_dir() / "fehlt.csv");
  EXPECT_EQ(err("preview_flaechen_csv"), kReadError);
  // A folder, and a FIFO (which would block a plain read forever), are
  // refused at once as what they are.
  app().answer_next_dialog(data_dir());
  EXPECT_EQ(err("preview_flaechen_csv"), kNoRegularFile);
  // Nothing opens this pipe for writing, so an ordinary open for reading would wait without end.
  // If mkfifo failed, the path would be missing and the preview would give kReadError instead,
  // hence the ASSERT.
  ASSERT_EQ(::mkfifo((data_dir() / "pipe.csv").c_str(), 0600), 0);
  app().answer_next_dialog(data_dir() / "pipe.csv");
  EXPECT_EQ(err("preview_flaechen_csv"), kNoRegularFile);
  // A file whose rows all fail still previews.
  app().answer_next_dialog(write_file("alle.csv", "Größe\n0\nx\n"));
  const auto preview = ok("preview_flaechen_csv");
  ASSERT_EQ(preview["rows"].size(), 2u);
  EXPECT_EQ(preview["rows"][0]["gueltig"], false);
  EXPECT_EQ(preview["rows"][1]["gueltig"], false);
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(CsvImport, ImportsEveryUsableRowWithItsTenure) {
  const auto path = write_file("import.csv", kExample);
  const auto result = ok("import_flaechen_csv", {{"path", path.string()}});
  // Created and skipped add up to the five data rows: 1, 3 and 5 are stored, 2 and 4 land in
  // errors.
  EXPECT_EQ(result["created"], 3);
  EXPECT_EQ(result["skipped"], 2);
  ASSERT_EQ(result["errors"].size(), 2u);
  EXPECT_EQ(result["errors"][0],
            SortedJson({{"zeile", 2}, {"nr", "2"}, {"grund", "Größe fehlt oder ist keine gültige Zahl."}}));
  EXPECT_EQ(result["errors"][1]["grund"], "Größe muss größer als 0 sein.");
  EXPECT_EQ(result["errors"][1]["zeile"], 4);

  // A leased row without partner or start date is imported, with its rent;
  // an owned row drops its rent.
  EXPECT_EQ(value<std::string>("SELECT nv.art || '|' || COALESCE(nv.pachtzins_pro_jahr, 'x') || '|' || f.bio_status "
                               "FROM flaeche f JOIN nutzungsverhaeltnis nv ON nv.flaeche_id = f.id "
                               "WHERE f.name = 'Pelkow Flur 2 Flst. 11'"),
            "GEPACHTET|300.0|BIO");
  // In SQL, joining NULL with || gives NULL, so COALESCE turns the dropped rent into a word that
  // can be compared.
  EXPECT_EQ(
      value<std::string>("SELECT nv.art || '|' || COALESCE(nv.pachtzins_pro_jahr, 'keine') FROM flaeche f "
                         "JOIN nutzungsverhaeltnis nv ON nv.flaeche_id = f.id WHERE f.name = 'Pelkow Flur 2 Flst. 13'"),
      "EIGEN|keine");
  // The empty Flurstück is left out of the built name, giving "Nord Flur 3" without a "Flst."
  // part, and "Keine (verpachtet)" is read as a parcel let to others.
  EXPECT_EQ(value<std::string>("SELECT bewirtschaftungsart || '|' || nutzungsart || '|' || groesse_ha FROM flaeche "
                               "WHERE name = 'Nord Flur 3'"),
            "VERPACHTET|ACKER_GRUENLAND|2.0");
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche f WHERE NOT EXISTS "
                                "(SELECT 1 FROM nutzungsverhaeltnis nv WHERE nv.flaeche_id = f.id)"),
            0);

  // Importing the same file again doubles the parcels.
  EXPECT_EQ(ok("import_flaechen_csv", {{"path", path.string()}})["created"], 3);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche"), 8 + 6);
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(CsvImport, AnAllFailingFileCreatesNothingAndListsEveryRow) {
  // An empty cell, a dash and a word give the same reason. The dash thus stands for no value, not
  // for zero, which would bring the message about being greater than 0.
  const auto path = write_file("ohne.csv", "Nr;Größe\n1;\n2;-\n3;abc\n");
  const auto result = ok("import_flaechen_csv", {{"path", path.string()}});
  EXPECT_EQ(result["created"], 0);
  EXPECT_EQ(result["skipped"], 3);
  for (const auto& e : result["errors"]) EXPECT_EQ(e["grund"], "Größe fehlt oder ist keine gültige Zahl.");
}

// A row whose write fails halfway (after its parcel was inserted) is undone
// by its savepoint; the rows around it stay imported.
TEST_F(CsvImport, AFailingRowIsRolledBackAndTheOthersStay) {
  // The trigger finds the name through NEW.flaeche_id, so it fires only because the parcel is
  // inserted before its tenure. RAISE(ABORT) undoes just the failing statement and leaves the
  // transaction open, so the parcel Mitte would stay behind without the rollback to the savepoint.
  exec(
      "CREATE TRIGGER refuse_tenure BEFORE INSERT ON nutzungsverhaeltnis "
      "WHEN (SELECT name FROM flaeche WHERE id = NEW.flaeche_id) = 'Mitte' "
      "BEGIN SELECT RAISE(ABORT, 'Testfehler im Pachtvertrag'); END");
  const auto path = write_file("mitte.csv", "Gemarkung;Größe\nErste;1\nMitte;2\nLetzte;3\n");
  const auto result = ok("import_flaechen_csv", {{"path", path.string()}});
  EXPECT_EQ(result["created"], 2);
  ASSERT_EQ(result["errors"].size(), 1u);
  EXPECT_EQ(result["errors"][0]["zeile"], 2);
  // The file has no Nr column, so nr is null while zeile still names the second data row.
  EXPECT_EQ(result["errors"][0]["nr"], nullptr);
  EXPECT_EQ(result["errors"][0]["grund"], "Testfehler im Pachtvertrag");
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche WHERE name = 'Mitte'"), 0);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche WHERE name IN ('Erste', 'Letzte')"), 2);
}

// A failure that ends the whole transaction undoes the whole import.
TEST_F(CsvImport, AFailureOfTheTransactionImportsNothing) {
  // Unlike ABORT, RAISE(ROLLBACK) ends the open transaction together with its savepoints. Erste,
  // written before the failure, goes with it, and Letzte must not be written afterwards on its
  // own, so the command returns an error instead of a list of skipped rows.
  exec(
      "CREATE TRIGGER end_transaction BEFORE INSERT ON nutzungsverhaeltnis "
      "WHEN (SELECT name FROM flaeche WHERE id = NEW.flaeche_id) = 'Mitte' "
      "BEGIN SELECT RAISE(ROLLBACK, 'Transaktion beendet'); END");
  const auto path = write_file("mitte.csv", "Gemarkung;Größe\nErste;1\nMitte;2\nLetzte;3\n");
  EXPECT_EQ(err("import_flaechen_csv", {{"path", path.string()}}), "Transaktion beendet");
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche"), 8);
}

TEST_F(CsvImport, FileFailuresWriteNothing) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // A file that holds just the UTF-8 byte order mark counts as empty, so the mark is not taken for
  // a header cell.
  const Case cases[] = {
      {"Gemarkung;Gr\xF6\xDF"
       "e\n\xC4rger;1\n",
       kReadError},
      {"\xEF\xBB\xBF", "Die CSV-Datei ist leer."},
      {"Gemarkung\nA\n", "Spalte \"Größe\" wurde in der CSV-Datei nicht gefunden."},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto path = write_file("kaputt" + std::to_string(n++) + ".csv", c.bytes);
    EXPECT_EQ(err("import_flaechen_csv", {{"path", path.string()}}), c.error);
  }
  // Import has to check the file itself, since its path comes from the caller and need not have
  // been previewed.
  EXPECT_EQ(err("import_flaechen_csv", {{"path", (data_dir() / "fehlt.csv").string()}}), kReadError);
  EXPECT_EQ(err("import_flaechen_csv", {{"path", data_dir().string()}}), kNoRegularFile);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche"), 8);
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(CsvImport, ResultKeysInOrder) {
  const auto path = write_file("keys.csv", "Größe\n1\n0\n");
  auto a = invoke("import_flaechen_csv", {{"path", path.string()}});
  ASSERT_TRUE(a);
  // The raw text is compared rather than parsed JSON, so the order of the keys counts, inside each
  // error too.
  EXPECT_EQ(*a,
            R"({"created":1,"skipped":1,"errors":[{"zeile":2,"nr":null,"grund":"Größe muss größer als 0 sein."}]})");
}

// A parcel file of exactly `size` bytes: a header, one row and blank lines.
std::string csv_of_size(std::size_t size) {
  // The two lines take 29 bytes, as ö and ß need two each in UTF-8. A size below that would make
  // the subtraction further down wrap around, since size_t is unsigned.
  std::string text = "Gemarkung;Größe\nPelkow;1,5\n";
  const std::string blank(1023, ' ');
  while (text.size() + 1024 <= size) text += blank + "\n";
  // Fewer than 1024 bytes remain here and become a last blank line. For 10,485,760 bytes the loop
  // adds 10,239 lines and 995 spaces follow.
  text.append(size - text.size(), ' ');
  return text;
}

TEST(CsvImportServer, AFileOverTenMebibytesOrNoRegularFileIsRefusedBeforeItIsRead) {
  TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  const std::size_t limit = 10 * 1024 * 1024;
  const std::string too_large = "Die CSV-Datei ist zu groß (höchstens 10 MB).";
  const auto parcels = [&] { return SortedJson::parse(server.post("/invoke/list_flaechen").body).size(); };
  const std::size_t before = parcels();

  const auto at_limit = dir / "grenze.csv";
  write_file(at_limit, csv_of_size(limit));
  ASSERT_EQ(std::filesystem::file_size(at_limit), limit);
  const auto over = dir / "ein-byte-zu-viel.csv";
  write_file(over, csv_of_size(limit + 1));
  // Far too large to read in the time of this test: it must be refused unread.
  const auto huge = dir / "riesig.csv";
  write_file(huge, "Gemarkung;Größe\n");
  // Growing the file this way writes no data, so it takes hardly any space on file systems with
  // sparse files. The shift is done in uintmax_t because 16 << 30 does not fit in a 32-bit int.
  std::filesystem::resize_file(huge, std::uintmax_t{16} << 30);

  // A folder, and a FIFO, whose plain read would hold the server forever.
  const auto folder = dir / "ordner.csv";
  std::filesystem::create_directory(folder);
  const auto fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const std::pair<std::filesystem::path, std::string> refused[] = {
      {over, too_large}, {huge, too_large}, {folder, kNoRegularFile}, {fifo, kNoRegularFile}};
  // Each path goes through both commands, since import takes it straight from the request without
  // a dialog.
  for (const auto& [path, text] : refused) {
    server.answer_next_dialog(path);
    const auto preview = server.post("/invoke/preview_flaechen_csv");
    EXPECT_EQ(preview.status, 400) << path;
    EXPECT_EQ(preview.body, text) << path;
    const auto imported = server.post("/invoke/import_flaechen_csv", write_json(SortedJson{{"path", path.string()}}));
    EXPECT_EQ(imported.status, 400) << path;
    EXPECT_EQ(imported.body, text) << path;
  }
  EXPECT_EQ(parcels(), before) << "nothing written";

  server.answer_next_dialog(at_limit);
  const auto preview = server.post("/invoke/preview_flaechen_csv");
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(SortedJson::parse(preview.body)["rows"].size(), 1u);
  const auto imported = server.post("/invoke/import_flaechen_csv", write_json(SortedJson{{"path", at_limit.string()}}));
  ASSERT_EQ(imported.status, 200) << imported.body;
  EXPECT_EQ(SortedJson::parse(imported.body)["created"], 1);
  EXPECT_EQ(parcels(), before + 1);
  EXPECT_EQ(server.stop(), 0);
}

// Files as spreadsheet programs write them, through the command server: each
// case's preview (error or warnings per row) and the parcels it stored
// (gemarkung|area|organic status, in file order).
TEST(CsvImportServer, QuotedCellsLineEndsAndOrganicTextsAsStored) {
  TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  const std::string misfit = " – die Werte passen nicht zu den Spalten, die Zeile wird nicht importiert.";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> preview;  // per row: its error, else its warnings joined by " | "
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {"a quoted cell holds the separator",
       "Nr;Gemarkung;Flur;Flurstück;Nutzung;Größe;Pacht;Bewirtschaftung\n"
       "1;\"Müllrose; Ost\";1;7;AL;\"0,398\";\"250,5\";Eigen\n",
       {""},
       {"Müllrose; Ost|0.398|KONVENTIONELL"}},
      {"a doubled quote and a line break in quotes",
       "Gemarkung;Größe;Nutzung\r\n\"Alt \"\"Dorf\"\"\";3,5;GL\r\n\"Pelkow\r\nNord\";1;AL\r\n",
       {"", ""},
       {"Alt \"Dorf\"|3.5|KONVENTIONELL", "Pelkow\nNord|1.0|KONVENTIONELL"}},
      {"lines ended by CR alone",
       "Gemarkung;Größe;Nutzung\rMac A;1;AL\rMac B;2;AL\r",
       {"", ""},
       {"Mac A|1.0|KONVENTIONELL", "Mac B|2.0|KONVENTIONELL"}},
      {"a row that does not line up is refused with its line",
       "Gemarkung;Größe;Pacht;Nutzung\nMüllrose;Ost;0,398;250,5;AL\nZiegel;1;;AL\n",
       {"Zeile 2: 5 Zellen, die Kopfzeile hat 4 Zellen" + misfit, ""},
       {"Ziegel|1.0|KONVENTIONELL"}},
      {"organic texts",
       "Gemarkung;Größe;Nutzung;Bio\nB1;1;AL;Ja\nB2;1;AL;Umstellung\nB3;1;AL;in Umstellung\nB4;1;AL;Nein\n"
       "B5;1;AL;Öko\n",
       {"", "", "", "", "Unbekannter Bio-Status \"Öko\" in Zeile 6 – als konventionell importiert."},
       {"B1|1.0|BIO", "B2|1.0|IN_UMSTELLUNG", "B3|1.0|IN_UMSTELLUNG", "B4|1.0|KONVENTIONELL", "B5|1.0|KONVENTIONELL"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const auto path = dir / ("excel" + std::to_string(n++) + ".csv");
    write_file(path, c.text);
    server.answer_next_dialog(path);
    const auto preview = ok(server, "preview_flaechen_csv");
    std::vector<std::string> shown;
    for (const auto& row : preview["rows"]) {
      std::string text;
      if (!row["fehler"].is_null()) {
        text = row["fehler"].get<std::string>();
      } else {
        for (const auto& w : row["warnungen"]) text += (text.empty() ? "" : " | ") + w.get<std::string>();
      }
      shown.push_back(text);
    }
    EXPECT_EQ(shown, c.preview) << c.what;

    // The cases share one server and their parcels pile up, so this listing is what tells new
    // parcels from earlier ones, by id.
    const auto before = ok(server, "list_flaechen");
    const auto result = ok(server, "import_flaechen_csv", {{"path", path.string()}});
    EXPECT_EQ(result["created"], c.stored.size()) << c.what;
    std::vector<std::string> stored;
    for (const auto& f : ok(server, "list_flaechen")) {
      bool known = false;
      for (const auto& b : before) known = known || b["id"] == f["id"];
      if (known) continue;
      stored.push_back(f["gemarkung"].get<std::string>() + "|" + write_json(f["groesseHa"]) + "|" +
                       f["bioStatus"].get<std::string>());
    }
    // Sorting both lists keeps the order of list_flaechen out of the comparison.
    std::sort(stored.begin(), stored.end());
    auto expected = c.stored;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected) << c.what;
  }
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace tessavon::testing
