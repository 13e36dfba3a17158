// Bulk bookings: one measure on several fields and one need assessment for
// several fields, each one transaction with its skip lists and hints.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "database/oplog.h"
#include "recordbook/schlagkartei_card.h"
#include "support/recordbook_test_support.h"

namespace tessavon {
namespace {

// Gives each test three fields and builds the command inputs for it. The builders pad several
// strings with spaces, so the stored values compared in the tests also prove trimming. Tests that
// expect a refusal take a snapshot first and compare it after the call, which shows that the whole
// transaction was undone.
class Bulk : public testing::RecordBook {
 protected:
  void SetUp() override {
    field("s-a", "Acker");
    // An area of 0 is a valid size: a measure on this field stores 0 as its recorded area, not
    // NULL.
    field("s-b", "Birken", 0);
    field("s-c", "Claus", 3.0);
  }

  // The blank `notizen` is expected back as NULL, while the padded date, name and unit come back
  // trimmed. Callers vary the ids and the kind; other keys are replaced on a copy.
  static SortedJson measure(const SortedJson& ids, const std::string& art = "DUENGUNG") {
    return {{"schlagIds", ids},
            {"jahr", 2024},
            {"art", art},
            {"datum", " 2024-04-01 "},
            {"bezeichnung", " Gülle "},
            {"duengerArt", "ORGANISCH"},
            {"mengeProHa", 20.0},
            {"mengeEinheit", " m³/ha "},
            {"notizen", "  "},
            {"stickstoffGesamtKgHa", 60}};
  }

  static SortedJson need(std::vector<SortedJson> rows, bool overwrite = false) {
    // Starting from an explicit array keeps `rows` a JSON array even when no row is given; a
    // default value would be null.
    SortedJson list = SortedJson::array();
    for (auto& r : rows) list.push_back(std::move(r));
    return {{"jahr", 2024},
            {"ermitteltAm", " 2024-02-15 "},
            {"methodeQuelle", " DüV-Rechner "},
            {"overwriteExisting", overwrite},
            {"rows", list}};
  }
  static SortedJson row(const std::string& schlag, double n = 150.0, const std::string& kultur = "Weizen") {
    return {{"schlagId", schlag}, {"kultur", kultur}, {"stickstoffBedarfKgHa", n}, {"phosphorBedarfKgHa", 50}};
  }
};

TEST_F(Bulk, MeasureOnEveryFieldWithHintsForFieldsWithoutAssessment) {
  // This also makes the year row of s-c, so the bulk call below neither warns about that field nor
  // logs a year row for it.
  ok("upsert_duengebedarf", {{"input", testing::bedarf("s-c")}});
  const auto logged = oplog_count();
  // s-a is named twice and is not merged: it gets two measures and two warnings, so four ids give
  // `created` 4. Warnings follow the order of the ids.
  const auto r = ok("save_bulk_massnahmen", {{"input", measure({"s-a", "s-c", "s-b", "s-a"})}});
  EXPECT_EQ(r, SortedJson::parse(R"({"created":4,"warnings":["Acker: keine DBE dokumentiert",
      "Birken: keine DBE dokumentiert","Acker: keine DBE dokumentiert"]})"));
  // The rowid settles the order of the two equal s-a rows. In LIKE, `_` stands for exactly one
  // character, so 's-_' picks the three fields of the fixture.
  EXPECT_EQ(rows("SELECT sj.schlag_id, m.datum, m.bezeichnung, m.menge_einheit, m.notizen, m.flaeche_ha_bei_erfassung "
                 "FROM massnahme m JOIN schlag_jahr sj ON sj.id = m.schlag_jahr_id WHERE sj.jahr = 2024 AND "
                 "sj.schlag_id LIKE 's-_' "
                 "ORDER BY sj.schlag_id, m.rowid"),
            (std::vector<std::string>{"s-a|2024-04-01|Gülle|m³/ha|NULL|2.5", "s-a|2024-04-01|Gülle|m³/ha|NULL|2.5",
                                      "s-b|2024-04-01|Gülle|m³/ha|NULL|0", "s-c|2024-04-01|Gülle|m³/ha|NULL|3"}));
  // COUNT(DISTINCT) ignores NULL, so 1 means that a device id was written and that no second one
  // occurs.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT created_device_id) FROM massnahme WHERE schlag_jahr_id IN "
                  "(SELECT id FROM schlag_jahr WHERE schlag_id LIKE 's-_')"),
            1);
  // Two new year rows, then one entry per measure, in field order.
  const auto entries = oplog_after(logged);
  // Two year rows and four measures make six. A year row is logged just before the first measure
  // of its field: s-a's at 0, its measure at 1, the measure of s-c at 2, then s-b's year row at 3.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0], "schlag_jahr|" + recordbook::schlag_jahr_id_for("s-a", 2024) + "|UPSERT");
  EXPECT_EQ(entries[1].substr(0, 10), "massnahme|");
  EXPECT_EQ(entries[3], "schlag_jahr|" + recordbook::schlag_jahr_id_for("s-b", 2024) + "|UPSERT");

  // The field still has no assessment, but the hint is tied to fertilising, so a harvest gives an
  // empty list.
  EXPECT_EQ(ok("save_bulk_massnahmen", {{"input", measure({"s-a"}, "ERNTE")}})["warnings"], SortedJson::array());
}

TEST_F(Bulk, AnyBadFieldLeavesNothingOfTheCall) {
  farm.sql("INSERT INTO betrieb (id, name) VALUES ('b-2', 'Anderer Hof')");
  farm.sql("INSERT INTO schlag (id, betrieb_id, name) VALUES ('s-fremd', 'b-2', 'Fremd')");
  // Has to come before the snapshot, because it writes a year row and an assessment that the
  // comparison must include.
  farm.bedarf(farm.jahr("s-c", 2024), 100.0, std::nullopt, "2024-01-01", true);  // a deleted assessment
  const auto before = snapshot();
  struct Case {
    SortedJson input;
    std::string error;
  };
  // Takes the input by value, so `update` replaces keys in a copy and the other cases keep theirs.
  auto with = [](SortedJson j, const SortedJson& extra) {
    j.update(extra);
    return j;
  };
  // In the first case two valid fields precede the foreign one, so work already done for them has
  // to be rolled back. 2024 is a leap year, yet 30 February still does not exist, and "12-" is a
  // range without its end.
  const Case cases[] = {
      {measure({"s-a", "s-b", "s-fremd"}), "Schlag s-fremd nicht gefunden."},
      {measure(SortedJson::array()), "Keine Schläge ausgewählt."},
      {with(measure({"s-a"}), {{"duengerArt", " "}}), "Düngerart fehlt"},
      {with(measure({"s-a"}), {{"datum", "2024-02-30"}}), "Datum ungültig"},
      {with(measure({"s-a"}, "ERNTE"), {{"bezeichnung", " "}}), "Bezeichnung fehlt"},
      {with(measure({"s-a"}), {{"bbchStadium", "12-"}}), "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err("save_bulk_massnahmen", {{"input", c.input}}), c.error) << c.input.dump();
    EXPECT_EQ(snapshot(), before) << c.input.dump();
  }
  EXPECT_EQ(ok("save_bulk_massnahmen", {{"input", measure({"s-c"})}})["warnings"],
            SortedJson::parse(R"(["Claus: keine DBE dokumentiert"])"))
      << "a deleted assessment counts as missing";
}

TEST_F(Bulk, NeedForFieldsWithoutAssessmentSkipsTheOthers) {
  ok("upsert_duengebedarf", {{"input", testing::bedarf("s-c", 120)}});
  // Remembered so that the overwrite further down can be shown to update this row instead of
  // replacing it.
  const std::string existing = value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1",
                                                  {recordbook::schlag_jahr_id_for("s-c", 2024)});
  // A nitrogen need of 0 is a valid figure and is saved. s-c already has an assessment, so it is
  // skipped and reported with its name.
  const auto r = ok("save_bulk_duengebedarf", {{"input", need({row("s-a"), row("s-b", 0), row("s-c")})}});
  EXPECT_EQ(r, SortedJson::parse(R"({"saved":2,"skipped":[{"schlagId":"s-c","schlagName":"Claus"}]})"));
  // The s-c row still shows the crop, figure and date of the single upsert: skipping changes
  // nothing in it.
  EXPECT_EQ(rows("SELECT sj.schlag_id, d.kultur, d.stickstoff_bedarf_kg_ha, d.ermittelt_am, d.methode_quelle "
                 "FROM duengebedarf d JOIN schlag_jahr sj ON sj.id = d.schlag_jahr_id WHERE sj.schlag_id LIKE 's-_' "
                 "ORDER BY sj.schlag_id"),
            (std::vector<std::string>{"s-a|Weizen|150|2024-02-15|DüV-Rechner", "s-b|Weizen|0|2024-02-15|DüV-Rechner",
                                      "s-c|Winterweizen|120|2024-03-01|NULL"}));
  // The prefix has 13 characters and a UUID in text form 36, which gives 49.
  EXPECT_EQ(count("SELECT COUNT(*) FROM duengebedarf WHERE id LIKE 'duengebedarf-%' AND length(id) = 49 "
                  "AND schlag_jahr_id IN (SELECT id FROM schlag_jahr WHERE schlag_id LIKE 's-_')"),
            3);

  // Overwriting keeps the id and takes the new figures, the target yield included.
  auto overwrite = row("s-c", 170, " Raps ");
  overwrite["zielertragDtHa"] = 40;
  // s-a got its assessment from the first call, so with the flag both rows are overwrites and
  // nothing is skipped.
  const auto o = ok("save_bulk_duengebedarf", {{"input", need({row("s-a", 140), overwrite}, true)}});
  EXPECT_EQ(o, SortedJson::parse(R"({"saved":2,"skipped":[]})"));
  EXPECT_EQ(rows("SELECT id, kultur, stickstoff_bedarf_kg_ha, zielertrag_dt_ha FROM duengebedarf "
                 "WHERE schlag_jahr_id = ?1",
                 {recordbook::schlag_jahr_id_for("s-c", 2024)}),
            std::vector<std::string>{existing + "|Raps|170|40"});
}

TEST_F(Bulk, NeedRefusalsAndTooFewSavedRowsLeaveNothing) {
  ok("upsert_duengebedarf", {{"input", testing::bedarf("s-a")}});
  ok("upsert_duengebedarf", {{"input", testing::bedarf("s-c")}});
  const auto before = snapshot();
  struct Case {
    SortedJson input;
    std::string error;
  };
  // The minimum of two is checked on the rows given and again on the rows saved. With s-a and s-c
  // already assessed, three rows leave only s-b. Naming s-b twice without the flag also saves one,
  // since the second row meets the assessment just made by the first.
  const Case cases[] = {
      {need({row("s-a")}), "Mindestens zwei Schläge erforderlich."},
      {need({row("s-a"), row("s-b"), row("s-c")}),
       "Mindestens zwei Schläge müssen gespeichert werden (ohne DBE oder mit Überschreiben)."},
      {need({row("s-b"), row("s-b")}),
       "Mindestens zwei Schläge müssen gespeichert werden (ohne DBE oder mit Überschreiben)."},
      {need({row("s-b"), row("gibt-es-nicht")}), "Schlag gibt-es-nicht nicht gefunden."},
      {need({row("s-b"), row("s-c", 100, "  ")}, true), "Kultur fehlt"},
      {need({row("s-b"), row("s-c", -0.5)}, true), "N-Bedarf muss ≥ 0 sein"},
      // Each row is checked in turn, its field before its figures.
      {need({row("gibt-es-nicht", 100, " "), row("s-b", -1)}, true), "Schlag gibt-es-nicht nicht gefunden."},
      {need({row("s-b"), row("gibt-es-nicht"), row("s-c", 100, " ")}, true), "Schlag gibt-es-nicht nicht gefunden."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err("save_bulk_duengebedarf", {{"input", c.input}}), c.error) << c.input.dump();
    EXPECT_EQ(snapshot(), before) << c.input.dump();
  }
  // The date is checked before any row.
  auto bad_date = need({row("s-b", 100, " "), row("gibt-es-nicht")});
  // The rows hold a blank crop and an unknown field, so either error would show up here if the
  // rows were looked at first.
  bad_date["ermitteltAm"] = "2024-02-30";
  EXPECT_EQ(err("save_bulk_duengebedarf", {{"input", bad_date}}), "Ermittlungsdatum ungültig");

  // The same field twice with overwriting: both count, the second wins.
  const auto twice = ok("save_bulk_duengebedarf", {{"input", need({row("s-b", 90), row("s-b", 95)}, true)}});
  // `saved` counts rows, not fields; the query below still finds a single assessment.
  EXPECT_EQ(twice["saved"], 2);
  EXPECT_EQ(rows("SELECT stickstoff_bedarf_kg_ha FROM duengebedarf WHERE schlag_jahr_id = ?1",
                 {recordbook::schlag_jahr_id_for("s-b", 2024)}),
            std::vector<std::string>{"95"});
}

// One clock for the whole call: the year rows made on the way and the
// assessments each take the next value, none twice, and each entry is the
// row as stored.
TEST_F(Bulk, NeedLogsEachRowAsStoredOnOneRisingClock) {
  // With the stored time a minute ahead of the wall clock, new values keep that time and raise
  // only the counter, which makes them predictable.
  const std::int64_t ahead = now_unix_millis() + 60'000;  // the stored clock counts on
  farm.sql("INSERT OR REPLACE INTO sync_meta (key, value) VALUES ('last_hlc', '" + db::format_hlc({ahead, 0}) + "')");
  const auto logged = oplog_count();
  ok("save_bulk_duengebedarf", {{"input", need({row("s-a"), row("s-b", 0)})}});
  // SQLite accepts OFFSET only together with LIMIT, and -1 means no limit.
  const auto clocks = rows("SELECT hlc FROM oplog ORDER BY rowid LIMIT -1 OFFSET ?1", {logged});
  std::vector<std::string> expected;
  // Two fields with a year row and an assessment each make four entries. The stored counter is 0,
  // so they run from 1 to 4.
  for (std::uint32_t i = 1; i <= 4; ++i) expected.push_back(db::format_hlc({ahead, i}));
  EXPECT_EQ(clocks, expected);
  // The last value used must be saved back, or the next call would hand it out again.
  EXPECT_EQ(value<std::string>("SELECT value FROM sync_meta WHERE key = 'last_hlc'"), expected.back());
  for (const char* schlag : {"s-a", "s-b"}) {
    const auto sj = recordbook::schlag_jahr_id_for(schlag, 2024);
    EXPECT_EQ(rows("SELECT entity_type FROM oplog WHERE entity_id = ?1", {sj}),
              std::vector<std::string>{"schlag_jahr"});
    // Turns the stored row into JSON text, so the logged payload is compared as a whole string,
    // including columns the command did not set itself.
    const auto stored = b.with_db([&](db::Connection& c) {
      return *c.query_row("SELECT * FROM duengebedarf WHERE schlag_jahr_id = ?1", {sj},
                          [](const db::Row& r) -> Result<std::string> { return write_json(db::row_to_json(r)); });
    });
    EXPECT_EQ(
        rows("SELECT o.payload FROM oplog o JOIN duengebedarf d ON d.id = o.entity_id WHERE d.schlag_jahr_id = ?1",
             {sj}),
        std::vector<std::string>{stored});
  }
}

TEST_F(Bulk, DeletedAssessmentIsRevivedWithoutTheOverwriteFlag) {
  ok("upsert_duengebedarf", {{"input", testing::bedarf("s-a")}});
  const std::string id = value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1",
                                            {recordbook::schlag_jahr_id_for("s-a", 2024)});
  // Deletion marks the row and keeps it, so the unique year row still has an assessment that can
  // be taken up again.
  ok("delete_duengebedarf", {{"schlagId", "s-a"}, {"jahr", 2024}});
  // s-b is there to reach the minimum of two rows. s-a counts as saved, not skipped, although
  // `overwriteExisting` is false.
  EXPECT_EQ(ok("save_bulk_duengebedarf", {{"input", need({row("s-a", 111), row("s-b")})}})["saved"], 2);
  EXPECT_EQ(rows("SELECT id, deleted_at IS NULL, stickstoff_bedarf_kg_ha FROM duengebedarf WHERE id = ?1", {id}),
            std::vector<std::string>{id + "|1|111"});
}

}  // namespace
}  // namespace tessavon
