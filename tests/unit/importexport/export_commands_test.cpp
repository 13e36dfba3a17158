// The PDF export commands through the dispatcher: their checks before the
// dialog, the proposed names, the lock released before the dialog, and the
// files read back.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <regex>

#include "app/command_tables.h"
#include "support/field_fixtures.h"
#include "support/pdf_test_support.h"

namespace tessavon {
namespace {

using testing::Backend;
using testing::Parzelle;
using testing::TestFarm;

// A save dialog that first checks, from another thread, that the database
// lock is free while it is open, then answers with `path`.
class LockProbeApp : public testing::FakeApp {
 public:
  // Keeps only a reference to the database state, which must outlive this object.
  LockProbeApp(std::filesystem::path dir, db::DbState& db) : FakeApp(std::move(dir)), db_(db) {}
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions& o) override {
    // The probe needs a thread of its own: if the command still held the lock, asking for it here
    // would block the dialog that the command is waiting on. The lock it gets is a temporary and
    // is released before the lambda returns.
    auto probe = std::async(std::launch::async, [this] { return db::lock_connection(db_).has_value(); });
    // The wait comes first because get() would block without limit on a held lock; after five
    // seconds the lock counts as held.
    lock_was_free = probe.wait_for(std::chrono::seconds(5)) == std::future_status::ready && probe.get();
    // The destructor of a future from std::async waits for its task. Letting probe go out of scope
    // here would hang while the command holds the lock, so it moves to a member that lives longer.
    if (!lock_was_free) pending_ = std::move(probe);  // joined after the command let go
    return FakeApp::pick_save_file(o);
  }
  bool lock_was_free = false;

 private:
  db::DbState& db_;
  std::future<bool> pending_;
};

class FlaechenExportTest : public ::testing::Test {
 protected:
  // Two live parcels and one in the trash. The ids mix upper and lower case, and only 'b-acker'
  // belongs to a field.
  FlaechenExportTest() : farm(b, "betrieb-pdf", "Hof Mühle") {
    farm.schlag("schlag-a", "Am Bach");
    farm.flaeche(Parzelle{.id = "b-acker", .ha = 2.5, .schlag_id = "schlag-a"});
    farm.flaeche(Parzelle{.id = "A-wiese", .ha = 1.0, .nutzungsart = "GRUENLAND"});
    farm.flaeche(Parzelle{.id = "c-trash", .ha = 3.0, .im_papierkorb = true});
  }

  // Builds the command's arguments; leaving out the columns sends an empty list.
  SortedJson args(std::vector<std::string> ids, std::vector<std::string> columns = {}) {
    return {{"flaecheIds", ids}, {"columns", columns}};
  }

  // Members are built in the order they are declared, and farm is set up on b, so b has to stay
  // first.
  Backend b;
  TestFarm farm;
};

TEST_F(FlaechenExportTest, WritesTheChosenParcelsInListOrder) {
  const auto target = b.dir / "berichte/flaechen.pdf";
  // The answer must be queued before the call, since the dialog opens while the command runs.
  b.app.answer_next_dialog(target);
  // Five ids yield two parcels: the repeated one counts once, and the one in the trash and the
  // unknown one are passed over without an error. The columns are asked for in reverse, yet
  // bezeichnung is printed first.
  auto answer = b.call("export_flaechen_pdf",
                       args({"b-acker", "A-wiese", "b-acker", "c-trash", "unbekannt"}, {"groesse", "bezeichnung"}));
  ASSERT_TRUE(answer) << answer.error();
  // The answer is JSON text, so the quotation marks are part of it.
  EXPECT_EQ(*answer, "\"Export gespeichert.\"");
  ASSERT_EQ(b.app.dialogs.size(), 1u);
  EXPECT_EQ(b.app.dialogs[0].default_file_name, "flaechen-Hof-Mühle.pdf");
  EXPECT_EQ(b.app.dialogs[0].filters.at(0).name, "PDF");
  EXPECT_EQ(b.app.dialogs[0].filters.at(0).extensions, std::vector<std::string>{"pdf"});

  const auto r = testing::read_back_pdf(testing::read_file(target));
  EXPECT_TRUE(r.check_ok) << r.check;
  EXPECT_EQ(r.title, "Flächenübersicht");
  const auto strings = r.strings();
  // The first three strings are the title, the farm and the export date. They are split off
  // because the date changes from day to day and is matched by pattern instead.
  const std::vector<std::string> body(strings.begin() + 3, strings.end());
  EXPECT_EQ(body, (std::vector<std::string>{"Bezeichnung", "Größe (ha)", "A-wiese", "1.00", "b-acker", "2.50",
                                            "Summe: 2 Fläche(n) · 3.50 ha", "AL: 2.50 ha · GL: 1.00 ha"}));
  EXPECT_EQ(strings[1], "Betrieb: Hof Mühle");
  EXPECT_TRUE(std::regex_match(strings[2], std::regex(R"(Exportdatum: \d\d\.\d\d\.\d{4} · Flächen: 2)"))) << strings[2];
}

TEST_F(FlaechenExportTest, RefusalsComeBeforeTheDialog) {
  // One id is in the trash and one is unknown. Skipping ids is fine while a parcel remains, but
  // with none left the export is refused.
  EXPECT_EQ(b.err("export_flaechen_pdf", args({"c-trash", "unbekannt"})),
            "Keine der ausgewählten Flächen wurde gefunden.");
  // Column keys are case-sensitive, so "BIO" selects nothing.
  EXPECT_EQ(b.err("export_flaechen_pdf", args({"b-acker"}, {"BIO"})),
            "Mindestens eine Spalte muss für den Export ausgewählt sein.");
  // Another farm's parcel selects nothing.
  farm.sql("INSERT INTO betrieb (id, name) VALUES ('betrieb-x', 'Nachbar')");
  // This parcel exists and is not deleted; only its farm keeps it out of the selection.
  farm.sql("INSERT INTO flaeche (id, betrieb_id, name, groesse_ha) VALUES ('x1', 'betrieb-x', 'Fremd', 1)");
  EXPECT_EQ(b.err("export_flaechen_pdf", args({"x1"})), "Keine der ausgewählten Flächen wurde gefunden.");
  EXPECT_TRUE(b.app.dialogs.empty());
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST_F(FlaechenExportTest, AnEmptySelectionIsRefusedWithoutTheDatabase) {
  // Holds the lock for the whole test. Were the command to ask for it before looking at the list,
  // the call could not finish, so a break of this rule shows as a hanging test.
  auto held = db::lock_connection(*b.backend.db);
  ASSERT_TRUE(held);
  EXPECT_EQ(b.err("export_flaechen_pdf", args({})), "Keine Flächen für den Export ausgewählt.");
}

TEST_F(FlaechenExportTest, CancelledDialogWritesNothing) {
  // No answer was queued, which the fake app treats as a cancelled dialog.
  EXPECT_EQ(b.err("export_flaechen_pdf", args({"b-acker"})), "Export abgebrochen.");
  // One recorded dialog shows that the command got past its checks and was stopped by the cancel.
  EXPECT_EQ(b.app.dialogs.size(), 1u);
}

TEST_F(FlaechenExportTest, TheDialogOpensWithTheDatabaseLockReleased) {
  LockProbeApp app(b.dir.path(), *b.backend.db);
  // The fixture's dispatcher is tied to b.app, so it is replaced by one whose context holds the
  // probing app. From here on dialog answers have to be queued on app, not on b.app.
  b.dispatcher =
      std::make_unique<shell::Dispatcher>(Context{app, *b.backend.db, *b.backend.lan}, b.pool, app::command_table());
  app.answer_next_dialog(b.dir / "f.pdf");
  ASSERT_TRUE(b.call("export_flaechen_pdf", args({"b-acker"})));
  EXPECT_TRUE(app.lock_was_free);
  // The file shows that the export went on to its end after the lock was given up.
  EXPECT_TRUE(std::filesystem::exists(b.dir / "f.pdf"));
}

TEST_F(FlaechenExportTest, ArgumentsAreCheckedByTheDecoder) {
  // A single string stands where a list is expected. The error has to name the argument, and no
  // dialog may open.
  const auto e = b.err("export_flaechen_pdf", {{"flaecheIds", "b-acker"}, {"columns", SortedJson::array()}});
  EXPECT_NE(e.find("flaecheIds"), std::string::npos) << e;
  EXPECT_TRUE(b.app.dialogs.empty());
}

}  // namespace
}  // namespace tessavon

namespace tessavon {
namespace {

class SchlagkarteiExportTest : public ::testing::Test {
 protected:
  SchlagkarteiExportTest() : farm(b, "betrieb-kartei", "Hof Mühle") {}

  Backend b;
  TestFarm farm;
  // Read once, so arguments and expected texts agree even when the year changes during a test.
  const int year = current_utc_year();
};

TEST_F(SchlagkarteiExportTest, OneFieldsRecordUnderItsName) {
  farm.schlag("schlag-b", "Am Bach");
  farm.flaeche(Parzelle{.id = "p1", .ha = 2.5, .schlag_id = "schlag-b"});
  // Returns the key of the field's year row, which the fertilisation below is attached to.
  const auto sj = farm.jahr("schlag-b", year, "Winterweizen");
  // Above the 50 kg N/ha that call for a need assessment, so the record warns of its lack.
  farm.massnahme(sj, testing::Duengung{.id = "m1", .datum = std::to_string(year) + "-03-01", .n_gesamt = 60.0});

  // An unknown field is refused before a dialog opens, so the answer queued further down is still
  // there for the real export.
  EXPECT_EQ(b.err("export_schlag_pdf", {{"schlagId", "schlag-fremd"}, {"jahr", year}}), "Schlag nicht gefunden.");
  EXPECT_TRUE(b.app.dialogs.empty());

  const auto target = b.dir / "karte.pdf";
  b.app.answer_next_dialog(target);
  ASSERT_TRUE(b.call("export_schlag_pdf", {{"schlagId", "schlag-b"}, {"jahr", year}}));
  EXPECT_EQ(b.app.dialogs.at(0).default_file_name, "schlagkartei-Am-Bach-" + std::to_string(year) + ".pdf");
  EXPECT_EQ(b.app.dialogs.at(0).filters.at(0).name, "PDF");
  const auto r = testing::read_back_pdf(testing::read_file(target));
  EXPECT_TRUE(r.check_ok) << r.check;
  EXPECT_EQ(r.title, "Schlagkartei Am Bach");
  // find returns a pointer that is null when the text is not on a page.
  EXPECT_NE(r.find("Schlagkartei — Am Bach"), nullptr);
  EXPECT_NE(r.find("Wirtschaftsjahr: " + std::to_string(year) + " · Fläche: 2.50 ha"), nullptr);
  EXPECT_NE(r.find(std::to_string(year) + "-03-01 · Düngung — Dünger"), nullptr);
  EXPECT_NE(r.find("Düngerart: mineralisch · N: 60.00 kg/ha"), nullptr);
  EXPECT_NE(r.raw.find("DüV-Warnung: Düngung ohne Bedarfsermittlung (1 Eintrag/Einträge)"), std::string::npos) << r.raw;
}

TEST_F(SchlagkarteiExportTest, AllFieldsOfTheYearBehindACoverPage) {
  // Runs before a field is added, since the refusal depends on the farm having none.
  EXPECT_EQ(b.err("export_all_schlaege_pdf", {{"jahr", year}}), "Keine Schläge für den Export vorhanden.");
  EXPECT_TRUE(b.app.dialogs.empty());

  // Added in reverse, so the page order below shows sorting by name and not the order of entry.
  farm.schlag("schlag-z", "zaun");
  farm.schlag("schlag-a", "Acker");
  const auto target = b.dir / "alle.pdf";
  b.app.answer_next_dialog(target);
  ASSERT_TRUE(b.call("export_all_schlaege_pdf", {{"jahr", year}}));
  EXPECT_EQ(b.app.dialogs.at(0).default_file_name, "schlagkartei-sammel-Hof-Mühle-" + std::to_string(year) + ".pdf");
  const auto r = testing::read_back_pdf(testing::read_file(target));
  EXPECT_TRUE(r.check_ok) << r.check;
  EXPECT_EQ(r.title, "Schlagkartei Sammelexport " + std::to_string(year));
  // One cover page and one page for each of the two short records. ASSERT stops the test here,
  // because the page lookups below rely on the count.
  ASSERT_EQ(r.pages, 3);
  EXPECT_EQ(r.layers, (std::vector<std::string>{"Layer 1", "Schlag", "Schlag"}));
  // Pages count from 1, the texts on a page from 0, so this is the third text of the cover.
  EXPECT_EQ(r.on_page(1).at(2).text, "Wirtschaftsjahr: " + std::to_string(year) + " · Schläge: 2");
  EXPECT_EQ(r.on_page(2).at(0).text, "Schlagkartei — Acker");
  EXPECT_EQ(r.on_page(3).at(0).text, "Schlagkartei — zaun");
  // Reading the record makes each field's year row.
  auto rows = b.with_db([&](db::Connection& c) {
    return c.query_value<std::int64_t>(
        "SELECT COUNT(*) FROM schlag_jahr WHERE jahr = ?1 AND schlag_id IN "
        "('schlag-a', 'schlag-z')",
        {year});
  });
  EXPECT_EQ(*rows, 2);
}

}  // namespace
}  // namespace tessavon
