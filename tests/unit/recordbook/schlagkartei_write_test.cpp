// The single-field writers of the record book through the dispatcher: crop
// data, measures, soil samples and the need assessment, the write frame they
// share (guard, ownership, one transaction with the log, the fresh card), and
// that a refused or failed write leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "database/oplog.h"
#include "recordbook/schlagkartei_write.h"
#include "support/recordbook_test_support.h"
#include "support/server_backend.h"

namespace tessavon {
namespace {

using testing::bedarf;
using testing::duengung;
using testing::kClosed2024;
using testing::nmin_probe;
using testing::pflanzenschutz;

// Two fields of the test farm, and a writer's call with its input, on a
// back end `B`.
template <class B>
class WritersOn : public testing::RecordBookOn<B> {
 protected:
  // The calls go through this-> because the base class depends on B, and the compiler does not
  // look up plain names in such a base. The two fields differ in area, so a value taken from the
  // wrong one shows.
  void SetUp() override {
    this->field("schlag-a", "Am Weg");
    this->field("schlag-b", "Hinterm Hof", 4.0);
  }
  // Puts the input under the key "input", where the commands of the single writers look for it,
  // and returns the card they answer with. refuse() is the counterpart and returns the error text.
  SortedJson save(const std::string& command, const SortedJson& input) { return this->ok(command, {{"input", input}}); }
  std::string refuse(const std::string& command, const SortedJson& input) {
    return this->err(command, {{"input", input}});
  }
};

// With the back end fixed here, the base is no longer dependent and its helpers can be called
// without this->.
class Writers : public WritersOn<testing::Backend> {
 protected:
  // Returns an empty text when there is no row, so the comparison in the test fails instead of
  // reading past the end of an empty vector. Several columns arrive joined by "|".
  std::string the_only(const std::string& sql) {
    auto r = rows(sql);
    EXPECT_EQ(r.size(), 1u) << sql;
    return r.empty() ? "" : r[0];
  }
};

TEST_F(Writers, EveryWriterRefusesAClosedYearAndLeavesEveryRowAsItWas) {
  // Something to edit and delete in 2024 first.
  const auto k = save("save_massnahme", duengung("schlag-a"));
  const std::string massnahme = k["massnahmen"][0]["id"];
  const std::string probe = save("save_bodenprobe", nmin_probe("schlag-a"))["bodenproben"][0]["id"];
  save("upsert_duengebedarf", bedarf("schlag-a"));
  // The year is closed only now, because the three saves above would be refused in a closed one.
  close_year(2024);
  // Taken after the closing, so the rows that the closing itself writes are not counted as a
  // change.
  const auto before = snapshot();

  struct Case {
    std::string command;
    SortedJson args;
  };
  auto edit = duengung("schlag-a");
  edit["massnahmeId"] = massnahme;
  // schlag-b has no row for 2024 yet, so a writer that made the year row before asking the guard
  // would be found out by the snapshot. The eppoCode "klein" is invalid too and still gets the
  // closed-year text, which puts the guard before the field checks of upsert_schlag_jahr. The edit
  // and the deletes name rows that do exist, so nothing but the guard can refuse them.
  const Case cases[] = {
      {"upsert_schlag_jahr", {{"input", {{"schlagId", "schlag-b"}, {"jahr", 2024}, {"eppoCode", "klein"}}}}},
      {"save_massnahme", {{"input", duengung("schlag-b")}}},
      {"save_massnahme", {{"input", edit}}},
      {"delete_massnahme", {{"massnahmeId", massnahme}, {"schlagId", "schlag-a"}, {"jahr", 2024}}},
      {"save_bodenprobe", {{"input", nmin_probe("schlag-b")}}},
      {"delete_bodenprobe", {{"bodenprobeId", probe}, {"schlagId", "schlag-a"}, {"jahr", 2024}}},
      {"upsert_duengebedarf", {{"input", bedarf("schlag-b")}}},
      {"delete_duengebedarf", {{"schlagId", "schlag-a"}, {"jahr", 2024}}},
      {"save_bulk_massnahmen",
       {{"input",
         {{"schlagIds", {"schlag-a", "schlag-b"}},
          {"jahr", 2024},
          {"art", "ERNTE"},
          {"datum", "2024-08-01"},
          {"bezeichnung", "Drusch"}}}}},
      {"save_bulk_duengebedarf",
       {{"input",
         {{"jahr", 2024},
          {"ermitteltAm", "2024-03-01"},
          {"overwriteExisting", true},
          {"rows",
           {{{"schlagId", "schlag-a"}, {"kultur", "W"}, {"stickstoffBedarfKgHa", 1}},
            {{"schlagId", "schlag-b"}, {"kultur", "W"}, {"stickstoffBedarfKgHa", 1}}}}}}}},
      // The guard comes before the ownership check.
      {"upsert_duengebedarf", {{"input", bedarf("gibt-es-nicht")}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(c.command, c.args), kClosed2024) << c.command;
    // Compared after each command, so that a stray row is charged to the command that left it.
    EXPECT_EQ(snapshot(), before) << c.command;
  }
  // A year without a row stays without one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE schlag_id = 'schlag-b'"), 0);

  // Once the year is open again, a delete that was refused above goes through with the same
  // arguments. This shows that its refusal came from the guard alone.
  reopen_year(2024);
  EXPECT_EQ(
      ok("delete_massnahme", {{"massnahmeId", massnahme}, {"schlagId", "schlag-a"}, {"jahr", 2024}})["massnahmen"],
      SortedJson::array());
}

TEST_F(Writers, CropDataReplaceTheYearTrimmedAndChecked) {
  // Outer blanks are there to be trimmed, and the blank sorte is to end as null. The dates are
  // checked one by one and not against each other, and the yield has no lower limit.
  auto k = save("upsert_schlag_jahr", {{"schlagId", "schlag-a"},
                                       {"jahr", 2024},
                                       {"kultur", "  Winterweizen "},
                                       {"eppoCode", " TRZAW "},
                                       {"sorte", " "},
                                       {"aussaatDatum", " 2023-10-05 "},
                                       {"ernteDatum", "2023-08-01"},
                                       {"ertragDtHa", -5},
                                       {"zwischenfrucht", "Senf"},
                                       {"notizen", "\tHang "},
                                       {"nitratbelastet", true}});
  EXPECT_EQ(k["kultur"], "Winterweizen");
  EXPECT_EQ(k["eppoCode"], "TRZAW");
  EXPECT_TRUE(k["sorte"].is_null());
  EXPECT_EQ(k["aussaatDatum"], "2023-10-05");
  EXPECT_EQ(k["ernteDatum"], "2023-08-01") << "a harvest before sowing is accepted";
  EXPECT_EQ(k["ertragDtHa"], -5.0);
  EXPECT_EQ(k["zwischenfrucht"], "Senf");
  EXPECT_EQ(k["schlagJahrNotizen"], "Hang");
  EXPECT_TRUE(k["nitratbelastet"]);
  EXPECT_FALSE(k["eutrophiert"]);
  EXPECT_EQ(k["duengeSaldo"]["organischerStickstoff"]["grenzeKgHa"], 170.0) << "the same limit on a polluted field";
  // The first save: the bare row, then the saved one.
  const std::string id = recordbook::schlag_jahr_id_for("schlag-a", 2024);
  EXPECT_EQ(oplog_after(0),
            (std::vector<std::string>{"schlag_jahr|" + id + "|UPSERT", "schlag_jahr|" + id + "|UPSERT"}));
  // The newest entry must carry the saved crop, not the bare row logged just before it.
  EXPECT_EQ(SortedJson::parse(value<std::string>("SELECT payload FROM oplog ORDER BY hlc DESC LIMIT 1"))["kultur"],
            "Winterweizen");

  // A full replacement: what is not sent is cleared.
  k = save("upsert_schlag_jahr",
           SortedJson::parse(R"(["schlag-a",2024,null,null,null,null,null,null,null,null,null,null])"));
  for (const char* key : {"kultur", "eppoCode", "aussaatDatum", "ertragDtHa", "zwischenfrucht", "schlagJahrNotizen"}) {
    EXPECT_TRUE(k[key].is_null()) << key;
  }
  // The array has twelve elements, so both flags are left off and read as false. That clears the
  // stored nitratbelastet as well: a caller who wants to keep a flag has to send it again.
  EXPECT_FALSE(k["nitratbelastet"]);
  // Two entries from the first save and one from this one, since the year row exists by now.
  EXPECT_EQ(oplog_count(), 3) << "later saves record one entry";
  // The underscore stands for exactly one character, so the pattern takes in schlag-a and schlag-b
  // and no longer id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE schlag_id LIKE 'schlag-_'"), 1);

  struct Case {
    SortedJson extra;
    std::string error;
  };
  // The bad zwischenfruchtBis comes with a zwischenfrucht, and the good one with a blank
  // zwischenfrucht, so either row has a single fault and its text is certain.
  const Case cases[] = {
      {{{"eppoCode", "trzaw"}}, "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)"},
      {{{"eppoCode", "T"}}, "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)"},
      {{{"aussaatDatum", "2024-02-30"}}, "Ungültiges Datum"},
      {{{"ernteDatum", "1.8.2024"}}, "Ungültiges Datum"},
      {{{"zwischenfruchtBis", "2024-13-01"}, {"zwischenfrucht", "Senf"}}, "Ungültiges Datum"},
      {{{"zwischenfruchtBis", "2024-11-01"}, {"zwischenfrucht", "  "}},
       "Zwischenfrucht-Datum ohne Zwischenfrucht angegeben."},
      {{{"schlagId", "gibt-es-nicht"}}, "Schlag nicht gefunden."},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    SortedJson input = {{"schlagId", "schlag-b"}, {"jahr", 2024}};
    // update() overwrites keys that are already there, which is how the last case replaces
    // schlagId.
    input.update(c.extra);
    EXPECT_EQ(refuse("upsert_schlag_jahr", input), c.error) << c.extra.dump();
  }
  EXPECT_EQ(snapshot(), before);
  // A blank date counts as no date, so it passes without a zwischenfrucht and is stored as null.
  EXPECT_TRUE(save("upsert_schlag_jahr",
                   {{"schlagId", "schlag-b"}, {"jahr", 2024}, {"zwischenfruchtBis", " "}})["zwischenfruchtBis"]
                  .is_null());
  // Decoding fails before the writer is reached, so this text names the argument and the command
  // in front. The refusals of the writer itself come without such a prefix.
  EXPECT_EQ(refuse("upsert_schlag_jahr", {{"schlagId", "schlag-b"}, {"jahr", "2024"}}),
            "invalid args `input` for command `upsert_schlag_jahr`: invalid type: string \"2024\", expected i32");
}

TEST_F(Writers, NewMeasureRecordsDeviceAndAreaEditKeepsThem) {
  auto k = save("save_massnahme", duengung("schlag-a", " 2024-04-01 "));
  ASSERT_EQ(k["massnahmen"].size(), 1u);
  const std::string id = k["massnahmen"][0]["id"];
  // The prefix takes 10 of the 46 characters and leaves 36, the length of a UUID in text form.
  EXPECT_EQ(id.size(), 46u);
  EXPECT_EQ(id.rfind("massnahme-", 0), 0u);
  const std::string device = value<std::string>("SELECT value FROM sync_meta WHERE key = 'device_id'");
  EXPECT_EQ(k["massnahmen"][0]["createdDeviceId"], device);
  EXPECT_EQ(k["massnahmen"][0]["datum"], "2024-04-01");
  // The area of the field at the time of the save is stored with the measure.
  EXPECT_EQ(the_only("SELECT flaeche_ha_bei_erfassung FROM massnahme WHERE id = '" + id + "'"), "2.5");
  EXPECT_EQ(oplog_after(0),
            (std::vector<std::string>{"schlag_jahr|" + recordbook::schlag_jahr_id_for("schlag-a", 2024) + "|UPSERT",
                                      "massnahme|" + id + "|UPSERT"}));

  // The field grows; an edit keeps the recorded area and the creator.
  farm.flaeche({.id = "f-neu", .ha = 1.0, .schlag_id = "schlag-a"});
  auto edit = duengung("schlag-a", "2024-04-02");
  edit["massnahmeId"] = id;
  edit["bezeichnung"] = "  Kalkammonsalpeter ";
  edit["mengeProHa"] = -3;
  edit["notizen"] = "   ";
  k = save("save_massnahme", edit);
  EXPECT_EQ(k["massnahmen"].size(), 1u);
  EXPECT_EQ(k["massnahmen"][0]["bezeichnung"], "Kalkammonsalpeter");
  EXPECT_EQ(k["massnahmen"][0]["mengeProHa"], -3.0);
  EXPECT_TRUE(k["massnahmen"][0]["notizen"].is_null());
  // The field now has 2.5 + 1.0 = 3.5 ha, and the measure still says 2.5. An edit that worked out
  // the area anew would change what was recorded when the measure was taken.
  EXPECT_EQ(the_only("SELECT flaeche_ha_bei_erfassung, created_device_id FROM massnahme WHERE id = '" + id + "'"),
            "2.5|" + device);
  // The year row, the new measure and the edit make three. The edit finds the year row and does
  // not log it again.
  EXPECT_EQ(oplog_count(), 3);
  EXPECT_EQ(SortedJson::parse(value<std::string>("SELECT payload FROM oplog ORDER BY hlc DESC LIMIT 1"))["datum"],
            "2024-04-02");

  auto neu = duengung("schlag-a");
  neu["massnahmeId"] = "";
  EXPECT_EQ(save("save_massnahme", neu)["massnahmen"].size(), 2u) << "an empty id asks for a new measure";
  save("save_massnahme", pflanzenschutz("schlag-a"));
  // The first measure, the one with the empty id and the pflanzenschutz one. The edit changed its
  // row in place and added none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE schlag_jahr_id = ?1",
                  {recordbook::schlag_jahr_id_for("schlag-a", 2024)}),
            3);
}

TEST_F(Writers, MeasureFailuresInTheirOrderLeaveNothingBehind) {
  // This measure belongs to schlag-a in 2024; the cases below ask for it under another field and
  // another year.
  const std::string id = save("save_massnahme", duengung("schlag-a"))["massnahmen"][0]["id"];
  close_year(2023);
  const auto with = [](SortedJson j, const SortedJson& extra) {
    j.update(extra);
    return j;
  };
  // The date that duengung() fills in has to pass for 2023 as well, or the second case would stop
  // at the date and not reach the closed year.
  const auto b2023 = with(duengung("schlag-b"), {{"jahr", 2023}});
  struct Case {
    SortedJson input;
    std::string error;
  };
  // The order is the check of the record, the closed year, the ownership of the field and then the
  // search for the measure. A blank massnahmeId is not the empty one: " " is looked up and not
  // found, while "" asks for a new measure. A measure is found only under its own field and its
  // own year.
  const Case cases[] = {
      {with(b2023, {{"duengerArt", " "}}), "Düngerart fehlt"},  // the check comes before the closed year
      {b2023, "Erntejahr 2023 ist abgeschlossen — Änderungen sind nicht möglich."},
      {with(duengung("schlag-b"), {{"art", "duengung"}}), "Maßnahme-Art ungültig"},
      {with(duengung("schlag-b"), {{"schlagId", "gibt-es-nicht"}}), "Schlag nicht gefunden."},
      {with(duengung("schlag-b"), {{"datum", "2024-02-30"}}), "Datum ungültig"},
      {with(duengung("schlag-b"), {{"art", "ERNTE"}, {"bezeichnung", "  "}}), "Bezeichnung fehlt"},
      {with(duengung("schlag-b"), {{"bbchStadium", "1-2-3"}}), "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)"},
      {with(duengung("schlag-b"), {{"massnahmeId", " "}}), "Maßnahme nicht gefunden."},
      {with(duengung("schlag-b"), {{"massnahmeId", id}}), "Maßnahme nicht gefunden."},  // another field's measure
      {with(duengung("schlag-a"), {{"massnahmeId", id}, {"jahr", 2022}, {"datum", "2022-04-01"}}),
       "Maßnahme nicht gefunden."},
      // The date's span is part of the check, before the closed year.
      {with(b2023, {{"datum", "2021-12-31"}}), "Datum liegt außerhalb des Erntejahres 2023."},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    EXPECT_EQ(refuse("save_massnahme", c.input), c.error) << c.input.dump();
    // The not-found cases get past the guard, and schlag-b has no row for 2024. A year row made on
    // the way must therefore be gone again, together with its log entry.
    EXPECT_EQ(snapshot(), before) << c.input.dump();
  }
  // The JSON null is stopped by the decoder, whereas the blank text above reaches the check and
  // gets "Bezeichnung fehlt".
  EXPECT_EQ(refuse("save_massnahme", with(duengung("schlag-b"), {{"bezeichnung", nullptr}})),
            "invalid args `input` for command `save_massnahme`: invalid type: null, expected a string");
}

// The same writers through the command server.
using WritersServer = WritersOn<testing::ServerBackend>;

TEST_F(WritersServer, OnlyTheThreeFertiliserKindsAreStoredAndCounted) {
  struct Case {
    SortedJson duenger_art;
    std::string error;        // empty: stored
    const char* gespeichert;  // as stored
  };
  // Only outer blanks are forgiven. Case counts, and a dash does not stand in for the underscore.
  const Case cases[] = {
      {"MINERALISCH", "", "MINERALISCH"},
      {"ORGANISCH", "", "ORGANISCH"},
      {" ORGANISCH_MINERALISCH ", "", "ORGANISCH_MINERALISCH"},
      {"organisch", "Düngerart ungültig", nullptr},
      {"Gülle", "Düngerart ungültig", nullptr},
      {"ORGANISCH-MINERALISCH", "Düngerart ungültig", nullptr},
      {"", "Düngerart fehlt", nullptr},
  };
  for (const auto& c : cases) {
    auto input = duengung("schlag-b");
    input["duengerArt"] = c.duenger_art;
    // Both writers get the same measure, with only the key for the field or fields exchanged, so a
    // difference in the answers would come from the writers.
    auto bulk = input;
    bulk.erase("schlagId");
    bulk["schlagIds"] = SortedJson::array({"schlag-a", "schlag-b"});
    if (c.error.empty()) {
      const auto k = save("save_massnahme", input);
      // Earlier cases leave their measures on the same card, so only the last one, just added, is
      // looked at.
      EXPECT_EQ(k["massnahmen"].back()["duengerArt"], c.gespeichert);
      // One measure is made for each of the two fields.
      EXPECT_EQ(ok("save_bulk_massnahmen", {{"input", bulk}})["created"], 2);
      continue;
    }
    const auto before = snapshot();
    EXPECT_EQ(refuse("save_massnahme", input), c.error) << c.duenger_art;
    EXPECT_EQ(refuse("save_bulk_massnahmen", bulk), c.error) << c.duenger_art;
    // A kind on a measure that is no fertilising is refused as well.
    auto sonstiges = input;
    sonstiges["art"] = "SONSTIGES";
    // The empty kind is left out, since a kind is not demanded of other measures; AUSSAAT, for
    // one, passes without it.
    if (c.error != "Düngerart fehlt") {
      EXPECT_EQ(refuse("save_massnahme", sonstiges), c.error) << c.duenger_art;
    }
    // One comparison covers all the refused calls of this case, single and bulk.
    EXPECT_EQ(snapshot(), before) << c.duenger_art;
  }
}

TEST_F(Writers, DeletedMeasureIsGoneFromTheCardAndCannotBeDeletedAgain) {
  const std::string id = save("save_massnahme", duengung("schlag-a"))["massnahmen"][0]["id"];
  const auto args = SortedJson{{"massnahmeId", id}, {"schlagId", "schlag-a"}, {"jahr", 2024}};
  EXPECT_EQ(ok("delete_massnahme", args)["massnahmen"], SortedJson::array());
  // The first two entries are those of the year row and of the new measure.
  EXPECT_EQ(oplog_after(2), std::vector<std::string>{"massnahme|" + id + "|DELETE"});
  // A delete is logged without a payload, so whoever reads the log has to take the id from the
  // entry itself.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oplog WHERE op = 'DELETE' AND payload IS NULL"), 1);
  // The row stays in the table and is only marked. Queries for the card and for edits must leave
  // out marked rows, which the next refusals confirm.
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE id = ?1 AND deleted_at IS NOT NULL", {id}), 1);

  const auto before = snapshot();
  EXPECT_EQ(err("delete_massnahme", args), "Maßnahme nicht gefunden.");
  auto edit = duengung("schlag-a");
  edit["massnahmeId"] = id;
  EXPECT_EQ(refuse("save_massnahme", edit), "Maßnahme nicht gefunden.");
  // A year without a row: the row made for the attempt goes with it.
  EXPECT_EQ(err("delete_massnahme", {{"massnahmeId", id}, {"schlagId", "schlag-b"}, {"jahr", 2024}}),
            "Maßnahme nicht gefunden.");
  // An unknown field is reported before the measure is looked for, although the measure is deleted
  // too.
  EXPECT_EQ(err("delete_massnahme", {{"massnahmeId", id}, {"schlagId", "fremd"}, {"jahr", 2024}}),
            "Schlag nicht gefunden.");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(Writers, OnlyOwnMeasuresCanBeEditedWhenTheSwitchIsOn) {
  const std::string id = save("save_massnahme", duengung("schlag-a"))["massnahmen"][0]["id"];
  // The edit mode is an argument of db_save_massnahme, so the test calls that function itself with
  // a record decoded from the usual JSON.
  auto input = *recordbook::MassnahmeInput::schema().decode(duengung("schlag-a"));
  input.massnahme_id = id;
  const auto edit = [&](recordbook::MassnahmeEdit mode) {
    return b.with_db([&](db::Connection& c) { return recordbook::db_save_massnahme(c, "betrieb-test", input, mode); });
  };
  EXPECT_TRUE(edit(recordbook::MassnahmeEdit::own_only));
  // Changed by hand in the table, to stand for a measure made on another device.
  farm.sql("UPDATE massnahme SET created_device_id = 'device-anderes' WHERE id = ?1", {id});
  EXPECT_EQ(edit(recordbook::MassnahmeEdit::own_only).error(), recordbook::kFremdesGeraet);
  // A measure without a recorded creator cannot be shown to be one's own, so own_only refuses it
  // just like a foreign one.
  farm.sql("UPDATE massnahme SET created_device_id = NULL WHERE id = ?1", {id});
  EXPECT_EQ(edit(recordbook::MassnahmeEdit::own_only).error(), recordbook::kFremdesGeraet);
  EXPECT_TRUE(edit(recordbook::MassnahmeEdit::any_device)) << "the desktop edits every measure";
  // The search comes before the question of the device, so an unknown id is not reported as
  // foreign.
  input.massnahme_id = "massnahme-gibt-es-nicht";
  EXPECT_EQ(edit(recordbook::MassnahmeEdit::own_only).error(), "Maßnahme nicht gefunden.");
}

TEST_F(Writers, SoilSamplesBelongToTheFieldOfEveryYear) {
  auto probe = nmin_probe("schlag-a", " 2019-02-20 ");
  probe["tiefeBeschreibung"] = " 0–90 cm ";
  probe["labor"] = "  ";
  auto k = save("save_bodenprobe", probe);
  ASSERT_EQ(k["bodenproben"].size(), 1u);
  const std::string id = k["bodenproben"][0]["id"];
  // Eleven characters of prefix and 36 for the UUID.
  EXPECT_EQ(id.size(), 47u);
  EXPECT_EQ(id.rfind("bodenprobe-", 0), 0u);
  EXPECT_EQ(k["bodenproben"][0]["probeDatum"], "2019-02-20");
  EXPECT_EQ(k["bodenproben"][0]["tiefeBeschreibung"], "0–90 cm");
  EXPECT_TRUE(k["bodenproben"][0]["labor"].is_null());
  // The card of 2022 lists a sample dated 2019: samples are found by their field, whatever year is
  // asked for.
  EXPECT_EQ(ok("get_schlag_kartei", {{"schlagId", "schlag-a"}, {"jahr", 2022}})["bodenproben"].size(), 1u);

  // An edit changes the values, never the field.
  auto edit = nmin_probe("schlag-a", "2019-03-01");
  edit["bodenprobeId"] = id;
  edit["wert"] = 0;
  edit["wertEinheit"] = " kg N/ha ";
  k = save("save_bodenprobe", edit);
  EXPECT_EQ(k["bodenproben"][0]["wert"], 0.0);
  EXPECT_EQ(k["bodenproben"][0]["wertEinheit"], "kg N/ha");
  // The sample keeps its field and takes the new date.
  EXPECT_EQ(the_only("SELECT schlag_id, probe_datum FROM bodenprobe WHERE id = '" + id + "'"), "schlag-a|2019-03-01");

  const auto before = snapshot();
  auto other = edit;
  other["schlagId"] = "schlag-b";
  EXPECT_EQ(refuse("save_bodenprobe", other), "Bodenprobe nicht gefunden.");
  // Starts again from the good edit, so the change of the previous attempt is not carried along.
  other = edit;
  // Here the writers differ: save_massnahme takes an empty id as a new measure, save_bodenprobe
  // looks it up like any other id.
  other["bodenprobeId"] = "";
  EXPECT_EQ(refuse("save_bodenprobe", other), "Bodenprobe nicht gefunden.") << "an empty id names no sample";
  other = edit;
  other["pKlasse"] = "C";
  other["jahr"] = 2023;
  close_year(2023);
  EXPECT_EQ(refuse("save_bodenprobe", other), "P-Felder nur bei Phosphat-Proben erlaubt")
      << "the record check comes before the closed year";
  reopen_year(2023);
  EXPECT_EQ(err("delete_bodenprobe", {{"bodenprobeId", id}, {"schlagId", "schlag-b"}, {"jahr", 2024}}),
            "Bodenprobe nicht gefunden.");
  // The year 2023 was closed and reopened between the two snapshots, which may leave traces in
  // other tables, so only the samples and the log are compared.
  EXPECT_EQ(snapshot().at("bodenprobe"), before.at("bodenprobe"));
  EXPECT_EQ(snapshot().at("oplog"), before.at("oplog"));

  const auto args = SortedJson{{"bodenprobeId", id}, {"schlagId", "schlag-a"}, {"jahr", 2024}};
  EXPECT_EQ(ok("delete_bodenprobe", args)["bodenproben"], SortedJson::array());
  // Skips all entries but the newest one.
  EXPECT_EQ(oplog_after(oplog_count() - 1), std::vector<std::string>{"bodenprobe|" + id + "|DELETE"});
  const auto deleted = oplog_count();
  EXPECT_EQ(err("delete_bodenprobe", args), "Bodenprobe nicht gefunden.");
  EXPECT_EQ(refuse("save_bodenprobe", edit), "Bodenprobe nicht gefunden.") << "a deleted sample is not edited";
  // Neither refused attempt after the delete has left an entry.
  EXPECT_EQ(oplog_count(), deleted);
}

TEST_F(Writers, NeedAssessmentIsRevivedUnderItsIdAndKeepsItsSample) {
  // A need of 0 is the lowest one accepted. The phosphorus value has no such limit, so -1 is
  // stored as sent.
  auto input = bedarf("schlag-a", 0);
  input["kultur"] = "  Winterweizen ";
  input["methodeQuelle"] = "   ";
  input["phosphorBedarfKgHa"] = -1;
  auto k = save("upsert_duengebedarf", input);
  const std::string id = k["duengebedarf"]["id"];
  EXPECT_EQ(id.rfind("duengebedarf-", 0), 0u);
  // Thirteen characters of prefix and 36 for the UUID.
  EXPECT_EQ(id.size(), 49u);
  EXPECT_EQ(k["duengebedarf"]["kultur"], "Winterweizen");
  EXPECT_EQ(k["duengebedarf"]["stickstoffBedarfKgHa"], 0.0);
  EXPECT_EQ(k["duengebedarf"]["phosphorBedarfKgHa"], -1.0);
  EXPECT_TRUE(k["duengebedarf"]["methodeQuelle"].is_null());
  // Set by hand in the table, so that the read further down shows whether deleting and saving
  // again leave the link alone.
  farm.sql("UPDATE duengebedarf SET bodenprobe_id = 'bp-1' WHERE id = ?1", {id});

  EXPECT_TRUE(ok("delete_duengebedarf", {{"schlagId", "schlag-a"}, {"jahr", 2024}})["duengebedarf"].is_null());
  EXPECT_EQ(oplog_after(oplog_count() - 1), std::vector<std::string>{"duengebedarf|" + id + "|DELETE"});
  EXPECT_EQ(err("delete_duengebedarf", {{"schlagId", "schlag-a"}, {"jahr", 2024}}),
            "Düngungsbedarfsermittlung nicht gefunden.");

  input["stickstoffBedarfKgHa"] = 160;
  input["ermitteltAm"] = " 2024-03-02";
  k = save("upsert_duengebedarf", input);
  // Saving after a delete brings the marked row back instead of adding one, so the link to the
  // sample survives with it.
  EXPECT_EQ(k["duengebedarf"]["id"], id);
  EXPECT_EQ(k["duengebedarf"]["ermitteltAm"], "2024-03-02");
  // The second column is 1 when the mark of deletion is gone.
  EXPECT_EQ(
      the_only("SELECT id, deleted_at IS NULL, bodenprobe_id, stickstoff_bedarf_kg_ha FROM duengebedarf WHERE id = '" +
               id + "'"),
      id + "|1|bp-1|160");

  struct Case {
    SortedJson extra;
    std::string error;
  };
  // Unlike save_massnahme, this writer looks for the field before it checks the values: the last
  // case has a blank kultur too and still gets the text about the field. Among the values, kultur
  // comes before the nitrogen need.
  const Case cases[] = {
      {{{"kultur", " "}, {"stickstoffBedarfKgHa", -1}}, "Kultur fehlt"},
      {{{"stickstoffBedarfKgHa", -0.5}}, "N-Bedarf muss ≥ 0 sein"},
      {{{"ermitteltAm", "2024-02-30"}}, "Ermittlungsdatum ungültig"},
      {{{"schlagId", "gibt-es-nicht"}, {"kultur", " "}}, "Schlag nicht gefunden."},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    auto in = bedarf("schlag-b");
    in.update(c.extra);
    EXPECT_EQ(refuse("upsert_duengebedarf", in), c.error) << c.extra.dump();
  }
  EXPECT_EQ(err("delete_duengebedarf", {{"schlagId", "schlag-b"}, {"jahr", 2024}}),
            "Düngungsbedarfsermittlung nicht gefunden.");
  EXPECT_EQ(snapshot(), before) << "no year row is made for a delete";
}

TEST_F(Writers, FailureOfTheLogRollsBackTheYearRowAndTheWrite) {
  // The log reads its last time stamp from this row. As "kein-takt" cannot be read as one, no new
  // entry can be made, and a write that needs an entry fails.
  farm.sql("INSERT INTO sync_meta (key, value) VALUES ('last_hlc', 'kein-takt')");
  const auto before = snapshot();
  EXPECT_EQ(refuse("save_massnahme", duengung("schlag-a")), "Ungültiger HLC-Zeitstempel: kein-takt");
  EXPECT_EQ(refuse("upsert_schlag_jahr", {{"schlagId", "schlag-a"}, {"jahr", 2024}}),
            "Ungültiger HLC-Zeitstempel: kein-takt");
  // Reading the card fails as well, because schlag-a has no row for 2024 yet and making one needs
  // a log entry.
  EXPECT_EQ(err("get_schlag_kartei", {{"schlagId", "schlag-a"}, {"jahr", 2024}}),
            "Ungültiger HLC-Zeitstempel: kein-takt");
  EXPECT_EQ(snapshot(), before);
  // One for each of the three failed commands. This is not the oplog table, which is part of the
  // snapshot and gained nothing.
  EXPECT_EQ(b.log_entries(), 3u);
}

TEST_F(Writers, ReloadFailureAfterTheCommitIsReportedAndTheChangeStays) {
  // The log's triggers read the table too; without them only the reload
  // after the commit reads it.
  for (const char* event : {"insert", "update", "delete"}) {
    farm.sql(std::string("DROP TRIGGER stammdaten_stand_oplog_") + event);
  }
  farm.sql("DROP TABLE bodenprobe");
  // The save itself does not touch the dropped table and is committed by the time the card is
  // read. A caller who gets this error must not conclude that nothing was stored, since trying
  // again would add a second measure.
  EXPECT_EQ(refuse("save_massnahme", duengung("schlag-a")), "no such table: bodenprobe");
  EXPECT_EQ(count("SELECT COUNT(*) FROM massnahme WHERE deleted_at IS NULL AND schlag_jahr_id = ?1",
                  {recordbook::schlag_jahr_id_for("schlag-a", 2024)}),
            1);
  // The year row and the measure, both kept.
  EXPECT_EQ(oplog_count(), 2);
}

TEST_F(Writers, YearDataInsideTheCallersSavepointGoWithIt) {
  const auto in = [](const std::string& schlag) {
    recordbook::UpsertSchlagJahrInput i;
    i.schlag_id = schlag;
    i.jahr = 2024;
    i.kultur = "Silomais";
    return i;
  };
  const auto before = snapshot();
  b.with_db([&](db::Connection& c) {
    auto tx = db::Transaction::begin(c);
    ASSERT_TRUE(tx);
    {
      // This savepoint is not committed, so leaving the block undoes the year row of schlag-a and
      // its log entries, while the outer transaction stays open.
      auto sp = db::Savepoint::begin(c, "shape");
      ASSERT_TRUE(sp);
      auto k = recordbook::db_upsert_schlag_jahr_in_transaction(c, "betrieb-test", in("schlag-a"));
      ASSERT_TRUE(k) << k.error();
      EXPECT_EQ(k->kultur, "Silomais") << "read inside the caller's transaction";
      // The writer must not end a transaction it did not begin, or the caller's savepoint would be
      // lost.
      EXPECT_TRUE(c.in_transaction());
    }  // rolled back with the savepoint
    {
      auto sp = db::Savepoint::begin(c, "shape");
      ASSERT_TRUE(sp);
      ASSERT_TRUE(recordbook::db_upsert_schlag_jahr_in_transaction(c, "betrieb-test", in("schlag-b")));
      // Keeps the work for the outer transaction, whose own commit below is still needed to store
      // it.
      ASSERT_TRUE(sp->commit());
    }
    ASSERT_TRUE(tx->commit());
  });
  auto after = snapshot();
  EXPECT_EQ(rows("SELECT schlag_id, kultur FROM schlag_jahr WHERE schlag_id LIKE 'schlag-_'"),
            std::vector<std::string>{"schlag-b|Silomais"});
  // The bare row and the saved row of schlag-b. The two entries of schlag-a went with the first
  // savepoint, so the log does not speak of a row that is missing.
  EXPECT_EQ(oplog_count(), 2);
  // These four tables are expected to differ after a write; once they are taken out on both sides,
  // the rest must be equal.
  after.erase("schlag_jahr");
  after.erase("oplog");
  after.erase("sync_meta");
  after.erase("stammdaten_stand");
  auto was = before;
  was.erase("schlag_jahr");
  was.erase("oplog");
  was.erase("sync_meta");
  was.erase("stammdaten_stand");
  EXPECT_EQ(after, was);

  close_year(2024);
  b.with_db([&](db::Connection& c) {
    // No transaction is begun here: in SQLite a savepoint outside of one starts it. The guard
    // applies to this entry point too, so a caller with a transaction of its own cannot write into
    // a closed year.
    auto sp = db::Savepoint::begin(c, "shape");
    ASSERT_TRUE(sp);
    EXPECT_EQ(recordbook::db_upsert_schlag_jahr_in_transaction(c, "betrieb-test", in("schlag-a")).error(), kClosed2024);
  });
}

// The sqlite3 tool on the database file, in the middle of a read
// transaction (as a user looking into the file, or a backup tool copying
// it, holds one) until it goes. `reading()` holds once it has read.
class ReadingProgram {
 public:
  // popen returns before the tool has read anything, so the object exists earlier than its lock;
  // callers have to wait for reading(). A failed start is reported with EXPECT because gtest's
  // ASSERT macros cannot be used in a constructor.
  ReadingProgram(const std::filesystem::path& file, const std::filesystem::path& said) : said_(said) {
    // With -bail the tool stops at the first error, so a failed SELECT keeps it from the line that
    // makes the mark.
    tool_ = ::popen(("sqlite3 -bail '" + file.string() + "' > /dev/null").c_str(), "w");
    EXPECT_NE(tool_, nullptr);
    if (!tool_) return;
    // The mark comes only after the read, and not at all when it failed.
    std::fputs(("BEGIN;\nSELECT COUNT(*) FROM massnahme;\n.shell touch '" + said.string() + "'\n").c_str(), tool_);
    // Without the flush the lines could stay in the buffer, and the tool would wait for input
    // while the test waits for the mark.
    std::fflush(tool_);
  }
  // The overload with an error code does not throw; a failed look counts as not reading yet, and
  // the caller tries again.
  bool reading() const {
    std::error_code ec;
    return std::filesystem::exists(said_, ec);
  }
  // A copy would close the same pipe a second time.
  ReadingProgram(const ReadingProgram&) = delete;
  // pclose waits for the tool to end. When the object is gone, the read transaction is over and
  // the file is free for the next booking.
  ~ReadingProgram() {
    if (!tool_) return;
    std::fputs("ROLLBACK;\n.quit\n", tool_);
    ::pclose(tool_);
  }

 private:
  std::filesystem::path said_;
  FILE* tool_ = nullptr;
};

// True once no writer can take the file, tried without waiting.
bool file_is_held(const std::filesystem::path& file) {
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READWRITE, 0);
  // A file that cannot be opened counts as free, so the test stops at its own ASSERT instead of
  // taking another error for a lock.
  if (!conn) return false;
  const bool held = !conn->execute_batch("BEGIN EXCLUSIVE");
  // An attempt that succeeds holds the file itself and has to give it back.
  if (!held) (void)conn->execute_batch("ROLLBACK");
  return held;
}

// Bookings while another program reads the database file: each waits the
// engine's time for the file, is then refused in German, and leaves every
// row as it was; once the program is done, the same booking goes in.
TEST(BookingsServer, WhileAnotherProgramReadsTheFileTheyAreRefusedInGermanAndLeaveEverything) {
  testing::ServerBackend b;
  testing::TestFarm farm(b);
  for (const std::string id : {"schlag-a", "schlag-b"}) {
    farm.schlag(id, id);
    farm.flaeche({.id = "flaeche-" + id, .ha = 2.5, .schlag_id = id});
  }
  const auto file = b.dir / std::string(kDatabaseFileName);
  // Reads every table except SQLite's own, so a change in the log or the clock shows as well as
  // one in the measures. Ordering by rowid makes two reads comparable; a table made WITHOUT ROWID
  // would break this query.
  const auto rows = [&] {
    return b.with_db([](db::Connection& c) {
      std::vector<std::string> all;
      for (const auto& t : db::testing::rows_of(
               c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        for (auto& r : db::testing::rows_of(c, "SELECT * FROM \"" + t + "\" ORDER BY rowid")) {
          all.push_back(t + ": " + r);
        }
      }
      return all;
    });
  };
  const SortedJson single = {{"input", testing::duengung("schlag-a")}};
  const SortedJson bulk = {{"input",
                            {{"schlagIds", {"schlag-a", "schlag-b"}},
                             {"jahr", 2024},
                             {"art", "ERNTE"},
                             {"datum", "2024-08-01"},
                             {"bezeichnung", "Drusch"}}}};
  struct Case {
    std::string command;
    SortedJson args;
    std::int64_t measures;  // the measures it adds once it goes in
  };
  // The single booking adds one measure, the bulk one a measure for each of its two fields.
  const Case cases[] = {{"save_massnahme", single, 1}, {"save_bulk_massnahmen", bulk, 2}};
  const auto measures = [&] {
    return b.with_db([](db::Connection& conn) {
      return *conn.query_value<std::int64_t>("SELECT COUNT(*) FROM massnahme WHERE deleted_at IS NULL");
    });
  };
  const std::string belegt = "Die Datenbank wird gerade von einem anderen Programm benutzt — bitte erneut versuchen.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto before = rows();
    const std::int64_t measures_before = measures();
    {
      // The mark carries the name of the command. A shared name would still be there from the
      // first round, and the second would not wait for its reader.
      const auto mark = b.dir / ("liest-" + c.command);
      ReadingProgram reader(file, mark);
      // The limit keeps the test from hanging when the tool does not start or its read fails; the
      // loop then ends without a mark.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!reader.reading() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Without a reader in place the booking would simply succeed, so the test stops here rather
      // than blame the writer.
      ASSERT_TRUE(reader.reading());
      ASSERT_TRUE(file_is_held(file));
      EXPECT_EQ(b.err(c.command, c.args), belegt);
      // Reading goes on beside the other reader; only writing is shut out. The comparison can
      // therefore be made while the file is still held.
      EXPECT_EQ(rows(), before);
    }
    // The reader went with the block above, so the same arguments now go through.
    b.ok(c.command, c.args);
    EXPECT_EQ(measures(), measures_before + c.measures);
  }
}

}  // namespace
}  // namespace tessavon
