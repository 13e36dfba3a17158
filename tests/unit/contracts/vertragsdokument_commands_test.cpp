/*
 * Exercises the naming rules for contract documents and the commands that import, list, open and
 * remove them or change their term. The first tests call the naming and term functions directly.
 * The others go through the LandBackend fixture, where app() plays the desktop: it answers the
 * file dialog and records which files were handed to the default program. A document is a row plus
 * a copied file in a folder of its own below the store, so the tests look at both and check that a
 * failed step leaves neither behind.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "contracts/vertragsdokument_namen.h"
#include "core/clock.h"
#include "support/land_test_support.h"

namespace tessavon::testing {
namespace {

namespace fs = std::filesystem;
using namespace tessavon::contracts;

// Used for the naming function and for the import, which must refuse a type with the same text.
constexpr std::string_view kTypesRefused = "Nur folgende Dateitypen sind erlaubt: pdf, png, jpg, jpeg.";

// Checks the rules that turn the user's file name into the stored one, and the path built around
// it.
TEST(DokumentNamen, StoredFileNamesAndTypes) {
  struct Case {
    std::string chosen;
    std::string stored;  // empty: refused
  };
  // The extension is put in lower case and the last one decides, so Plan.pdf.exe is refused. In
  // the stem, other characters become one underscore per character, not per byte: Ü takes two
  // bytes in UTF-8 but gives a single "_". Inner dots are replaced too, and a folder part ending
  // in a backslash is dropped. A stem of only blanks becomes "vertragsdokument", whereas ".pdf"
  // with nothing in front counts as having no type.
  const Case cases[] = {
      {"Pachtvertrag 2024.PDF", "Pachtvertrag 2024.pdf"},
      {"Vertrag (neu).jpeg", "Vertrag _neu_.jpeg"},
      {"Übergabe.png", "_bergabe.png"},
      {"archiv.2024.pdf", "archiv_2024.pdf"},
      {" .pdf", "vertragsdokument.pdf"},
      {"Scan.JPG", "Scan.jpg"},
      {"ordner\\Plan.png", "Plan.png"},
      {"äöü.pdf", "___.pdf"},
      {"Plan.tif", ""},
      {"Plan", ""},
      {".pdf", ""},
      {"Plan.", ""},
      {"Plan.pdf.exe", ""},
  };
  for (const auto& c : cases) {
    auto stored = build_dokument_file_name(c.chosen);
    if (c.stored.empty()) {
      // The assertion ends the test on a mismatch, so error() is not read from a result that holds
      // a value.
      ASSERT_FALSE(stored) << c.chosen;
      EXPECT_EQ(stored.error(), kTypesRefused);
    } else {
      ASSERT_TRUE(stored) << c.chosen;
      EXPECT_EQ(*stored, c.stored);
    }
  }
  // In a folder name the slash, the ä and the blank each become "_", which gives vp___x. A blank
  // is replaced here, unlike in a file name.
  EXPECT_EQ(build_dokument_pfad("vp/ä x", "vertragsdokument-1", "a.pdf"),
            "dokumente/pachtvertraege/vp___x/vertragsdokument-1/a.pdf");
  // Without this an id of ".." would lead to the parent folder when used as part of a path.
  EXPECT_EQ(sanitize_path_segment(".."), "__");
}

TEST(DokumentNamen, TermCheck) {
  struct Case {
    std::string von, bis, error;
  };
  // Both ends are required, and a blank one counts as missing. A term of a single day is valid.
  const Case cases[] = {
      {"", "2024-12-31", "Bitte Laufzeit von und bis angeben."},
      {"2024-01-01", "  ", "Bitte Laufzeit von und bis angeben."},
      {"2024-05-02", "2024-05-01", "Laufzeit-Ende darf nicht vor dem Beginn liegen."},
      {"2024-05-01", "2024-05-01", ""},
      {"irgendwann", "später", ""},  // the form of a date is not checked
  };
  for (const auto& c : cases) {
    auto r = validate_laufzeit(c.von, c.bis);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.von << " " << c.bis;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// Fixture with one saved partner and a folder outside the data directory that holds the files to
// be picked.
class Dokumente : public LandBackend {
 protected:
  // Runs during construction, after the LandBackend base is built, so commands can already be
  // called here.
  std::string partner_ = ok("save_vertragspartner", {{"input", {{"firma", "Hof Linde"}}}})["id"];
  TempDir outside_;

  // A file outside the data directory, as the user would pick it.
  fs::path outside_file(const std::string& name, const std::string& bytes) {
    const fs::path p = outside_ / name;
    // The qualified name picks the free function, which takes a full path. The unqualified
    // write_file used further down takes a path relative to the data directory.
    testing::write_file(p, bytes);
    return p;
  }

  // Returns the raw answer, so a test can look at a success or at an error. An empty partner means
  // partner_.
  tessavon::Answer import(const fs::path& chosen, const std::string& von = "2024-01-01",
                          const std::string& bis = "2029-12-31", const std::string& partner = "") {
    // Has to be queued before the command runs, because the command gets the chosen file from the
    // dialog and not from its arguments.
    app().answer_next_dialog(chosen);
    return invoke(
        "import_vertragsdokument",
        {{"vertragspartnerId", partner.empty() ? partner_ : partner}, {"laufzeitVon", von}, {"laufzeitBis", bis}});
  }

  // For imports that are expected to work. ASSERT macros need a function returning void, so a
  // failure is reported with EXPECT and a null document is returned.
  SortedJson imported(const std::string& name, const std::string& bytes = "%PDF-1.4 Vertrag") {
    auto a = import(outside_file(name, bytes));
    EXPECT_TRUE(a) << (a ? "" : a.error());
    return a ? SortedJson::parse(*a) : SortedJson();
  }

  // A document row whose stored path is whatever a restored backup holds.
  std::string row_with_path(const std::string& pfad) {
    // The counter keeps the ids apart when one test adds several rows.
    const std::string id = "vertragsdokument-hand-" + std::to_string(++rows_);
    // Bypasses the import, which would build the path itself, so any text can end up in
    // dokument_pfad.
    exec("INSERT INTO vertragsdokument (id, betrieb_id, vertragspartner_id, dokument_pfad) VALUES (?1, ?2, ?3, ?4)",
         {id, active_farm(), partner_, pfad});
    return id;
  }

  std::int64_t document_rows() { return value<std::int64_t>("SELECT COUNT(*) FROM vertragsdokument"); }

  std::vector<fs::path> files_below(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the error code a missing folder gives an empty result instead of an exception; the
    // store need not exist before the first import.
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_regular_file()) out.push_back(it->path());
    }
    return out;
  }

  fs::path store() const { return data_dir() / "dokumente/pachtvertraege"; }

 private:
  int rows_ = 0;
};

// Follows a successful import from the dialog to the row and the copied file.
TEST_F(Dokumente, ImportCopiesTheFileIntoItsOwnFolder) {
  const auto doc = imported("Pachtvertrag 2024.PDF", "%PDF-1.4 Inhalt");
  const std::string id = doc["id"];
  EXPECT_EQ(id.rfind("vertragsdokument-", 0), 0u);
  // The prefix "vertragsdokument-" has 17 characters, and 36 generated ones follow.
  EXPECT_EQ(id.size(), 53u);
  EXPECT_EQ(doc["vertragspartnerId"], partner_);
  // The path holds the cleaned name with its extension in lower case, while dokumentName keeps the
  // name as the user chose it.
  EXPECT_EQ(doc["dokumentPfad"], "dokumente/pachtvertraege/" + partner_ + "/" + id + "/Pachtvertrag 2024.pdf");
  EXPECT_EQ(doc["dokumentName"], "Pachtvertrag 2024.PDF");
  // The import date is the day in UTC, which near midnight can differ from the local day.
  EXPECT_EQ(doc["importiertAm"], utc_date_today());
  EXPECT_EQ(doc["laufzeitVon"], "2024-01-01");
  EXPECT_EQ(doc["laufzeitBis"], "2029-12-31");
  EXPECT_EQ(read_file(data_dir() / doc["dokumentPfad"].get<std::string>()), "%PDF-1.4 Inhalt");
  // Only the copy itself, no temporary file beside it.
  EXPECT_EQ(files_below(store()).size(), 1u);

  ASSERT_EQ(app().dialogs.size(), 1u);
  ASSERT_EQ(app().dialogs[0].filters.size(), 1u);
  EXPECT_EQ(app().dialogs[0].filters[0].name, "Vertragsdokument");
  // The dialog offers the same types that the import accepts.
  EXPECT_EQ(app().dialogs[0].filters[0].extensions, (std::vector<std::string>{"pdf", "png", "jpg", "jpeg"}));
  EXPECT_EQ(keys_of("list_vertragsdokumente", {{"vertragspartnerId", partner_}}),
            (std::vector<std::string>{"id", "vertragspartnerId", "dokumentPfad", "dokumentName", "importiertAm",
                                      "laufzeitVon", "laufzeitBis"}));

  // The same file again is a second document with a folder of its own.
  const auto again = imported("Pachtvertrag 2024.PDF");
  // The document id is part of the path, so equal file names do not overwrite each other.
  EXPECT_NE(again["dokumentPfad"], doc["dokumentPfad"]);
  EXPECT_EQ(files_below(store()).size(), 2u);

  // Only the foreign key checks the partner: one of another farm is taken.
  const std::string home = active_farm();
  // The second partner has to be created while the other farm is active; the import then runs in
  // the first farm again.
  ok("set_active_betrieb", {{"betriebId", make_farm("Zweithof")}});
  const std::string fremd = ok("save_vertragspartner", {{"input", {{"firma", "Fremd"}}}})["id"];
  ok("set_active_betrieb", {{"betriebId", home}});
  auto other = import(outside_file("fremd.pdf", "%PDF"), "2024-01-01", "2024-12-31", fremd);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(SortedJson::parse(*other)["vertragspartnerId"], fremd);
  EXPECT_EQ(log_entries(), 0u);
}

// Goes through the refusals in turn: the term, a cancelled dialog, the chosen file and finally the
// database.
TEST_F(Dokumente, ImportRefusalsLeaveNoRowAndNoFile) {
  const fs::path pdf = outside_file("vertrag.pdf", "%PDF");
  // The term is checked before any dialog opens.
  EXPECT_EQ(err("import_vertragsdokument",
                {{"vertragspartnerId", partner_}, {"laufzeitVon", " "}, {"laufzeitBis", "2029-12-31"}}),
            "Bitte Laufzeit von und bis angeben.");
  EXPECT_EQ(err("import_vertragsdokument",
                {{"vertragspartnerId", partner_}, {"laufzeitVon", "2024-01-02"}, {"laufzeitBis", "2024-01-01"}}),
            "Laufzeit-Ende darf nicht vor dem Beginn liegen.");
  EXPECT_TRUE(app().dialogs.empty());
  // No answer is queued for the dialog, which counts as a cancelled choice.
  EXPECT_EQ(err("import_vertragsdokument",
                {{"vertragspartnerId", partner_}, {"laufzeitVon", "2024-01-01"}, {"laufzeitBis", "2024-12-31"}}),
            "Auswahl abgebrochen.");

  // Opening a pipe for reading normally blocks until something writes to it, so the import has to
  // notice the kind of file instead of waiting. The allowed extension makes sure that it gets past
  // the type check.
  const fs::path fifo = outside_ / "warteschlange.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path chosen;
    std::string partner;
    std::string error;
  };
  // Each file breaks one rule, and the large one is just a single byte over the limit. In the last
  // row the file is fine and the foreign key rejects the insert, so a copy made by then must be
  // gone again.
  const Case cases[] = {
      {outside_file("scan.tif", "II*"), "", std::string(kTypesRefused)},
      {outside_file("ohne_endung", "x"), "", std::string(kTypesRefused)},
      {outside_file("leer.pdf", ""), "", "Die Datei ist leer."},
      {outside_file("gross.pdf", std::string(kMaxDokumentBytes + 1, 'x')), "", "Die Datei ist zu groß (max. 20 MB)."},
      {outside_ / "fehlt.pdf", "", "No such file or directory"},
      {fifo, "", "Keine reguläre Datei (ein Ordner, ein Gerät oder eine Pipe)"},
      {pdf, "vertragspartner-fehlt", "FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases) {
    auto a = import(c.chosen, "2024-01-01", "2029-12-31", c.partner);
    ASSERT_FALSE(a) << c.chosen;
    EXPECT_EQ(a.error(), c.error) << c.chosen;
  }
  // Checked once after all cases, so a row or file left by any of them would show.
  EXPECT_EQ(document_rows(), 0);
  EXPECT_TRUE(files_below(store()).empty());

  // Exactly the limit is accepted.
  EXPECT_TRUE(import(outside_file("genau.pdf", std::string(kMaxDokumentBytes, 'x'))));
}

TEST_F(Dokumente, AnInterruptedCopyLeavesNothingUnderTheFinalName) {
  // Three MiB is under the size limit, so the import gets as far as copying. The file has to be
  // written before the limit below applies, as it could not be created afterwards.
  const fs::path big = outside_file("gross.pdf", std::string(3 * 1024 * 1024, 'x'));
  // Writes beyond 1 MiB fail (EFBIG), as on a full disk.
  struct sigaction ignore {
  }, old{};
  // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG and the
  // import can report it.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
  // without special rights.
  rlimit small = before;
  small.rlim_cur = 1024 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only stored here and checked after limit and signal handler are restored. An
  // assertion that fails earlier would leave the lowered limit in force for later tests in the
  // same process.
  auto a = import(big);
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &old, nullptr);

  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "File too large");
  // Covers a partly written temporary file as well as one under the final name.
  EXPECT_TRUE(files_below(store()).empty());
  EXPECT_EQ(document_rows(), 0);
}

TEST_F(Dokumente, ListOrderTermChangeAndOtherFarms) {
  const auto alt = imported("alt.pdf");
  const auto neu = imported("neu.pdf");
  ok("update_vertragsdokument_laufzeit",
     {{"id", alt["id"]}, {"laufzeitVon", "2020-01-01"}, {"laufzeitBis", "2020-12-31"}});
  // Start and end on the same day are accepted here too.
  const auto changed = ok("update_vertragsdokument_laufzeit",
                          {{"id", neu["id"]}, {"laufzeitVon", "2025-03-01"}, {"laufzeitBis", "2025-03-01"}});
  EXPECT_EQ(changed["laufzeitVon"], "2025-03-01");
  // Changing the term leaves the stored file where it is.
  EXPECT_EQ(changed["dokumentPfad"], neu["dokumentPfad"]);
  // A row carried over from an older version sorts by its creation time.
  exec(
      "INSERT INTO vertragsdokument (id, betrieb_id, vertragspartner_id, dokument_pfad, created_at) "
      "VALUES ('vertragsdokument-alt', ?1, ?2, 'dokumente/pachtvertraege/x/y/z.pdf', '2022-06-01 00:00:00')",
      {active_farm(), partner_});
  std::vector<std::string> order;
  for (const auto& d : ok("list_vertragsdokumente", {{"vertragspartnerId", partner_}})) order.push_back(d["id"]);
  // Latest first: the term of 2025, then the row without a term by its creation in 2022, then the
  // term of 2020.
  EXPECT_EQ(order, (std::vector<std::string>{neu["id"], "vertragsdokument-alt", alt["id"]}));
  // An unknown partner gives an empty list and not an error.
  EXPECT_EQ(ok("list_vertragsdokumente", {{"vertragspartnerId", "vertragspartner-fehlt"}}), SortedJson::array());

  EXPECT_EQ(err("update_vertragsdokument_laufzeit",
                {{"id", alt["id"]}, {"laufzeitVon", "2021-01-01"}, {"laufzeitBis", "2020-12-31"}}),
            "Laufzeit-Ende darf nicht vor dem Beginn liegen.");
  EXPECT_EQ(err("update_vertragsdokument_laufzeit",
                {{"id", "vertragsdokument-fehlt"}, {"laufzeitVon", "2021-01-01"}, {"laufzeitBis", "2021-12-31"}}),
            "Vertragsdokument nicht gefunden.");

  // From here on another farm is active, and the documents of the first must look as if they did
  // not exist for listing, opening, removing and changing the term.
  ok("set_active_betrieb", {{"betriebId", make_farm("Zweithof")}});
  EXPECT_EQ(ok("list_vertragsdokumente", {{"vertragspartnerId", partner_}}), SortedJson::array());
  for (const char* command : {"open_vertragsdokument", "remove_vertragsdokument"}) {
    EXPECT_EQ(err(command, {{"id", alt["id"]}}), "Vertragsdokument nicht gefunden.") << command;
  }
  EXPECT_EQ(err("update_vertragsdokument_laufzeit",
                {{"id", alt["id"]}, {"laufzeitVon", "2021-01-01"}, {"laufzeitBis", "2021-12-31"}}),
            "Vertragsdokument nicht gefunden.");
}

TEST_F(Dokumente, OpenHandsTheStoredFileToTheDefaultProgram) {
  const auto doc = imported("vertrag.pdf");
  EXPECT_EQ(ok("open_vertragsdokument", {{"id", doc["id"]}}), nullptr);
  ASSERT_EQ(app().opened.size(), 1u);
  // The row holds a path relative to the data directory; the program receives the full one.
  EXPECT_EQ(app().opened[0], (data_dir() / doc["dokumentPfad"].get<std::string>()).string());

  // Makes the next open fail as the desktop would; the user gets that text unchanged.
  app().open_error = "No application is registered as handling this file";
  EXPECT_EQ(err("open_vertragsdokument", {{"id", doc["id"]}}), "No application is registered as handling this file");
  app().open_error.reset();

  // Deleted outside the program: the row stays.
  fs::remove(data_dir() / doc["dokumentPfad"].get<std::string>());
  // A missing file is noticed before anything is handed over, so the message is the command's own
  // and not one from the desktop.
  EXPECT_EQ(err("open_vertragsdokument", {{"id", doc["id"]}}), "Die hinterlegte Vertragsdatei wurde nicht gefunden.");
  EXPECT_EQ(document_rows(), 1);
}

// Stored paths are data and may lead anywhere, so they are checked again each time a document is
// opened or removed.
TEST_F(Dokumente, HostileStoredPathsAreNeitherOpenedNorRemoved) {
  // Files outside the store that a stored path might try to reach.
  const fs::path outside = outside_file("geheim.pdf", "geheim");
  // This file really exists at the place several of the paths below lead to, so their refusal
  // comes from the path check and not from a missing file.
  write_file("velko-notiz.pdf", "in den Daten, nicht im Ablagebereich");
  // Also creates the folder p, so that the path through "./p/.." resolves on disk: from p three
  // steps up lead to the data directory.
  write_file("dokumente/pachtvertraege/p/d/skript.sh", "#!/bin/sh");
  const std::string store_rel = "dokumente/pachtvertraege/";
  const std::string hostile[] = {
      outside.string(),                                                  // absolute
      "../" + fs::relative(outside, data_dir().parent_path()).string(),  // leaves the data directory
      store_rel + "../../velko-notiz.pdf",                               // ".." inside the path
      store_rel + "./p/../../../velko-notiz.pdf",
      "dokumente/velko-notiz.pdf",  // beside the store
      "velko-notiz.pdf",
      store_rel,  // the store itself
      "",
  };
  for (const auto& pfad : hostile) {
    const std::string id = row_with_path(pfad);
    // The user gets the same message as for a missing file, whatever is wrong with the path.
    EXPECT_EQ(err("open_vertragsdokument", {{"id", id}}), "Die hinterlegte Vertragsdatei wurde nicht gefunden.")
        << pfad;
    // Removing succeeds even so, because the user must be able to get rid of such a row; only the
    // file it points to is left alone.
    EXPECT_EQ(ok("remove_vertragsdokument", {{"id", id}}), nullptr) << pfad;
  }
  // Inside the store, only the accepted types go to the default program.
  EXPECT_EQ(err("open_vertragsdokument", {{"id", row_with_path(store_rel + "p/d/skript.sh")}}),
            "Die hinterlegte Vertragsdatei wurde nicht gefunden.");
  EXPECT_TRUE(app().opened.empty());
  // The eight rows from the loop are gone; the one for skript.sh was only opened, never removed.
  EXPECT_EQ(document_rows(), 1);
  // The contents are compared too, so a file emptied or replaced by the removal would be noticed.
  EXPECT_EQ(read_file(outside), "geheim");
  EXPECT_TRUE(fs::exists(data_dir() / "velko-notiz.pdf"));
}

// Removes two documents of one partner one after the other, to show how far up the empty folders
// are cleared.
TEST_F(Dokumente, RemoveTakesTheFileAndItsEmptiedFolders) {
  const auto first = imported("eins.pdf");
  const auto second = imported("zwei.png");
  const fs::path partner_dir = store() / partner_;
  const fs::path first_file = data_dir() / first["dokumentPfad"].get<std::string>();

  EXPECT_EQ(ok("remove_vertragsdokument", {{"id", first["id"]}}), nullptr);
  EXPECT_FALSE(fs::exists(first_file));
  // The document's own folder held nothing else and goes with the file.
  EXPECT_FALSE(fs::exists(first_file.parent_path()));
  EXPECT_TRUE(fs::exists(partner_dir));  // the other document is still there
  EXPECT_EQ(err("remove_vertragsdokument", {{"id", first["id"]}}), "Vertragsdokument nicht gefunden.");

  // A file already gone does not keep the row.
  fs::remove(data_dir() / second["dokumentPfad"].get<std::string>());
  // The row goes even without its file, and the emptied folders are still cleared, up to and
  // including the partner's.
  EXPECT_EQ(ok("remove_vertragsdokument", {{"id", second["id"]}}), nullptr);
  EXPECT_FALSE(fs::exists(partner_dir));
  // Clearing stops below the store, which stays even when it is empty.
  EXPECT_TRUE(fs::exists(store()));
  EXPECT_EQ(document_rows(), 0);
}

}  // namespace
}  // namespace tessavon::testing
