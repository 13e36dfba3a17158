// The field record card through `get_schlag_kartei`: the year row made on
// first read with its name-based id and log entry, the card's keys, orders
// and derived values, and the cards of all fields (read together, the same
// as each field's own card).
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.h"
#include "importexport/schlagkartei_pdf.h"
#include "recordbook/schlagkartei_card.h"
#include "support/recordbook_test_support.h"

namespace tessavon {
namespace {

using testing::Duengung;
using testing::Parzelle;

// Reads cards through the command, as a client would. A read can write: the first one for a field
// and year makes the year row and its log entry, so tests that count rows or entries depend on
// which cards were read before.
class RecordCard : public testing::RecordBook {
 protected:
  SortedJson card(const std::string& schlag, int jahr = 2024) {
    return ok("get_schlag_kartei", {{"schlagId", schlag}, {"jahr", jahr}});
  }
};

// Lists the top-level keys in the order of the text. That needs `Json`, which keeps this order;
// parsing into `SortedJson` would give them alphabetically and hide a change.
std::vector<std::string> keys_in_order(const std::string& text) {
  const Json j = Json::parse(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST_F(RecordCard, FirstReadCreatesTheYearRowWithItsNameBasedIdAndOneLogEntry) {
  field("schlag-a", "Am Weg");
  // Calls the backend directly because the raw text is needed for the key order.
  auto text = b.call("get_schlag_kartei", {{"schlagId", "schlag-a"}, {"jahr", 2024}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(keys_in_order(*text), (std::vector<std::string>{"id",
                                                            "name",
                                                            "notizen",
                                                            "groesseHa",
                                                            "jahr",
                                                            "kultur",
                                                            "eppoCode",
                                                            "sorte",
                                                            "vorfrucht",
                                                            "aussaatDatum",
                                                            "ernteDatum",
                                                            "ertragDtHa",
                                                            "zwischenfrucht",
                                                            "zwischenfruchtBis",
                                                            "schlagJahrNotizen",
                                                            "duengebedarf",
                                                            "duengebedarfWarnung",
                                                            "dbeKulturAbweichend",
                                                            "nminFehltWarnung",
                                                            "pProbeFaelligWarnung",
                                                            "nitratbelastet",
                                                            "eutrophiert",
                                                            "nurGruenland",
                                                            "duengungSummen",
                                                            "duengeSaldo",
                                                            "bodenproben",
                                                            "massnahmen",
                                                            "flurstuecke"}));
  const auto k = SortedJson::parse(*text);
  EXPECT_EQ(k["id"], "schlag-a");
  EXPECT_EQ(k["groesseHa"], 2.5);
  EXPECT_EQ(k["jahr"], 2024);
  // These keys are in the list checked above, so a value that is not known is written as null and
  // its key is never left out.
  for (const char* key : {"notizen", "kultur", "eppoCode", "sorte", "ertragDtHa", "zwischenfruchtBis", "duengebedarf",
                          "duengebedarfWarnung"}) {
    EXPECT_TRUE(k[key].is_null()) << key;
  }
  EXPECT_EQ(k["massnahmen"], SortedJson::array());
  EXPECT_EQ(k["bodenproben"], SortedJson::array());
  // The one parcel that `field` made has no cadastral details; it is still listed, with three
  // nulls.
  EXPECT_EQ(k["flurstuecke"], SortedJson::parse(R"([{"flur":null,"flurstueck":null,"gemarkung":null}])"));
  // Without an assessment and without any fertilising the light is yellow. It turns red once
  // something was spread without an assessment.
  EXPECT_EQ(k["duengeSaldo"]["ampel"], "gelb");

  // "schlag-jahr-" and uuid5(8f4e2a6c-b1d9-4e35-a7c2-d80f5b6a9314, "schlag-a|2024").
  const std::string expected_id = "schlag-jahr-80a57ed9-3fc1-5085-a57f-f847c0b9b267";
  // The id depends only on the field id and the year, so devices that make the same year row
  // separately arrive at the same id.
  EXPECT_EQ(recordbook::schlag_jahr_id_for("schlag-a", 2024), expected_id);
  // A fresh year row starts with both area flags at 0 and no crop.
  EXPECT_EQ(rows("SELECT id, nitratbelastet, eutrophiert, kultur FROM schlag_jahr WHERE schlag_id = 'schlag-a'"),
            std::vector<std::string>{expected_id + "|0|0|NULL"});
  // Reads the log from its start, so this also shows that setting up the field logged nothing.
  EXPECT_EQ(oplog_after(0), std::vector<std::string>{"schlag_jahr|" + expected_id + "|UPSERT"});
  // Needs no WHERE, since the check above leaves exactly one entry.
  const auto payload = SortedJson::parse(value<std::string>("SELECT payload FROM oplog"));
  EXPECT_EQ(payload["id"], expected_id);
  EXPECT_EQ(payload["jahr"], 2024);

  card("schlag-a");
  EXPECT_EQ(oplog_count(), 1) << "a second read creates nothing";
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST_F(RecordCard, ClosedYearIsReadAndGetsItsRowExistingRowsKeepTheirId) {
  field("schlag-a", "Am Weg");
  // Made with an id that is not name-based, to show that a read finds the row by field and year
  // and does not make a second one under the computed id.
  farm.jahr("schlag-a", 2023, "Gerste");  // id "schlag-a-2023"
  close_year(2022);
  // Closing the year does not block the read, nor the year row that the read has to make.
  EXPECT_EQ(card("schlag-a", 2022)["jahr"], 2022);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE jahr = 2022 AND schlag_id = 'schlag-a'"), 1);
  EXPECT_EQ(card("schlag-a", 2023)["kultur"], "Gerste");
  // The new row of 2022 and the existing one of 2023.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE schlag_id = 'schlag-a'"), 2);
  // Only the row made for 2022 is logged; reading 2023 and the setup add no entry.
  EXPECT_EQ(oplog_count(), 1);
}

TEST_F(RecordCard, ForeignFieldIsNullAndYearRuleApplies) {
  field("schlag-a", "Am Weg");
  // A field that exists but belongs to another farm, as opposed to one that does not exist at all.
  b.with_db([](db::Connection& c) {
    testing::exec_sql(c, "INSERT INTO betrieb (id, name) VALUES ('betrieb-fremd', 'Fremd')");
    testing::exec_sql(c, "INSERT INTO schlag (id, betrieb_id, name) VALUES ('schlag-fremd', 'betrieb-fremd', 'F')");
    return 0;
  });
  const auto before = snapshot();
  // Both cases give null without an error, so the caller cannot tell them apart, and the snapshot
  // shows that no year row was made for either.
  EXPECT_TRUE(card("schlag-fremd").is_null());
  EXPECT_TRUE(card("gibt-es-nicht").is_null());
  EXPECT_EQ(snapshot(), before);

  const int heute = std::stoi(local_date_today().substr(0, 4));
  // A call without a year gets the current one by local date.
  EXPECT_EQ(ok("get_schlag_kartei", {{"schlagId", "schlag-a"}})["jahr"], heute);
  // Years from 2000 up to next year are accepted. Anything outside, here 1999 and the year after
  // next, falls back to the current year instead of failing.
  EXPECT_EQ(card("schlag-a", 1999)["jahr"], heute);
  EXPECT_EQ(card("schlag-a", heute + 2)["jahr"], heute);
  EXPECT_EQ(card("schlag-a", heute + 1)["jahr"], heute + 1);
  EXPECT_EQ(card("schlag-a", 2000)["jahr"], 2000);
}

TEST_F(RecordCard, ListsSumsWarningsAndBalanceFromTheYearsRecords) {
  // Size 0 creates no parcel, so the area of this field comes only from the parcels added below:
  // 1.5 + 1.0 = 2.5, without the 9.0 in the bin.
  field("schlag-a", "Am Weg", 0);
  // f-b goes in before f-a, so the expected list cannot come from insertion order.
  farm.flaeche({.id = "f-b", .ha = 1.5, .schlag_id = "schlag-a"});
  farm.flaeche({.id = "f-a", .ha = 1.0, .schlag_id = "schlag-a"});
  farm.flaeche({.id = "f-weg", .ha = 9.0, .schlag_id = "schlag-a", .im_papierkorb = true});
  // Gives the parcels the same district and section, which leaves the parcel number to decide
  // their order.
  farm.sql("UPDATE flaeche SET gemarkung = 'Nord', flur = '3', flurstueck = name WHERE schlag_id = 'schlag-a'");
  const auto sj = farm.jahr("schlag-a", 2024, "Winterweizen");
  farm.bedarf(sj, 150.0, 60.0, "2024-03-15");
  // Together with m-1 this gives 50 + 30 = 80 kg nitrogen and 10 + 20 = 30 kg phosphorus per
  // hectare, and on 2.5 ha 200 and 75 kg. Available nitrogen is stated only here, so that sum is
  // 40.
  farm.massnahme(sj, Duengung{.id = "m-2", .datum = "2024-04-01", .n_gesamt = 50.0, .n_verfuegbar = 40.0, .p = 10.0});
  farm.massnahme(sj, Duengung{.id = "m-1", .datum = "2024-03-10", .n_gesamt = 30.0, .p = 20.0});
  // Carries nutrient figures although it is plant protection, so counting it by mistake would add
  // 99 to the sums. It still appears in the list of measures.
  farm.massnahme(sj,
                 Duengung{.id = "m-ps", .datum = "2024-05-01", .n_gesamt = 99.0, .p = 99.0, .art = "PFLANZENSCHUTZ"});
  farm.massnahme(sj, Duengung{.id = "m-weg", .datum = "2024-02-01", .n_gesamt = 99.0, .geloescht = true});
  farm.probe("p-alt", "schlag-a", "NMIN", "2023-03-01", 30.0);
  farm.probe("p-neu", "schlag-a", "PHOSPHAT", "2024-09-01", 8.0);
  farm.probe("p-tot", "schlag-a", "NMIN", "2024-03-01", 1.0, true);
  // Shares its date with p-alt and was created later, which puts it first in the list: newest
  // sample date, then newest creation time.
  farm.sql(
      "INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit, created_at) "
      "VALUES ('p-spaeter', 'schlag-a', '2023-03-01', 'NMIN', 'PROBE', 31, 'kg/ha', '2099-01-01 00:00:00')");

  const auto k = card("schlag-a");
  EXPECT_EQ(k["groesseHa"], 2.5);
  EXPECT_EQ(k["kultur"], "Winterweizen");
  std::vector<std::string> ids;
  for (const auto& m : k["massnahmen"]) ids.push_back(m["id"]);
  // Measures run from the oldest date to the newest, the other way round from the soil samples,
  // and the deleted one is missing.
  EXPECT_EQ(ids, (std::vector<std::string>{"m-1", "m-2", "m-ps"}));
  ids.clear();
  for (const auto& p : k["bodenproben"]) ids.push_back(p["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"p-neu", "p-spaeter", "p-alt"}));
  ids.clear();
  for (const auto& f : k["flurstuecke"]) ids.push_back(f["flurstueck"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"f-a", "f-b"}));

  // Only DUENGUNG counts; the sums take the total nitrogen as stored.
  EXPECT_EQ(k["duengungSummen"], SortedJson::parse(R"({"stickstoffKgHa":80.0,"phosphorKgHa":30.0,
      "verfuegbarerStickstoffKgHa":40.0,"stickstoffKgGesamt":200.0,"phosphorKgGesamt":75.0})"));
  // The balance prefers the available nitrogen: 40 + 30 of 150.
  EXPECT_EQ(k["duengeSaldo"]["stickstoff"]["geduengtKgHa"], 70.0);
  // 150 needed less 70 given leaves 80 open, so the need is not exceeded and the light is green.
  EXPECT_EQ(k["duengeSaldo"]["stickstoff"]["offenKgHa"], 80.0);
  EXPECT_EQ(k["duengeSaldo"]["ampel"], "gruen");
  EXPECT_EQ(k["duengebedarf"]["id"], "dbe-" + sj);
  // The assessment is dated 15 March, after the first fertilising on 10 March. Both fertilisings
  // are counted, including the one after the assessment; the plant protection measure is not.
  EXPECT_EQ(k["duengebedarfWarnung"],
            SortedJson::parse(R"({"typ":"nach_duengung","anzahlDuengungen":2,"ersteDuengung":"2024-03-10"})"));
  EXPECT_FALSE(k["nminFehltWarnung"]) << "the Nmin sample of 2023 counts for 2024";
  EXPECT_FALSE(k["pProbeFaelligWarnung"]);
}

TEST_F(RecordCard, NeedWarningAndNminWarningFollowTheYearsMeasures) {
  field("schlag-a", "Acker");
  field("schlag-g", "Wiese", 0);
  // The field itself has no parcel, so this grassland is its whole area. Both fields then get the
  // same records, and land use alone explains the different Nmin result.
  farm.flaeche({.id = "f-g", .ha = 3.0, .nutzungsart = "GRUENLAND", .schlag_id = "schlag-g"});
  for (const char* s : {"schlag-a", "schlag-g"}) {
    const auto sj = farm.jahr(s, 2024);
    // The field id is part of each record id because the loop inserts the same set twice.
    farm.massnahme(sj, Duengung{.id = std::string("m1-") + s, .datum = "2024-03-10", .n_gesamt = 40.0});
    farm.massnahme(sj, Duengung{.id = std::string("m2-") + s, .datum = "2024-04-01", .n_gesamt = 40.0});
    farm.probe(std::string("p-") + s, s, "NMIN", "2025-01-10", 30.0);
  }
  const auto acker = card("schlag-a");
  // With no assessment there is no date to compare with, so the warning has another type and
  // leaves out the first fertilising date.
  EXPECT_EQ(acker["duengebedarfWarnung"], SortedJson::parse(R"({"typ":"fehlt","anzahlDuengungen":2})"));
  EXPECT_TRUE(acker["nminFehltWarnung"]) << "a sample of 2025 does not count for 2024";
  EXPECT_TRUE(acker["duengeSaldo"]["dbeFehlt"]);
  // Red, where the untouched field in the first test was yellow: here fertiliser was spread
  // without an assessment.
  EXPECT_EQ(acker["duengeSaldo"]["ampel"], "rot");
  EXPECT_TRUE(acker["pProbeFaelligWarnung"]) << "2.5 ha without a phosphate sample";
  EXPECT_FALSE(card("schlag-g")["nminFehltWarnung"]) << "grassland never needs Nmin";
}

TEST_F(RecordCard, PhosphateSampleOfExactlySixYearsAgoStillCounts) {
  field("schlag-a", "Acker", 1.0);
  const auto heute = *parse_iso_date(local_date_today());
  Date von{heute.year - 6, heute.month, heute.day};
  // Six years before a leap year is never a leap year, so 29 February has no counterpart there and
  // the limit moves to the 28th.
  if (von.month == 2 && von.day == 29) von.day = 28;
  // Going through `sys_days` gets the previous day right across month and year ends: the day
  // before 1 January is 31 December of the year before.
  const auto day_before = std::chrono::year_month_day{
      std::chrono::sys_days{std::chrono::year{von.year} / std::chrono::month{von.month} / std::chrono::day{von.day}} -
      std::chrono::days{1}};
  // The sample lies exactly on the limit, which still counts; one day older must raise the
  // warning.
  farm.probe("p", "schlag-a", "PHOSPHAT", format_iso_date(von), 8.0);
  EXPECT_FALSE(card("schlag-a")["pProbeFaelligWarnung"]);
  // Needs no WHERE, as the table holds only this sample.
  farm.sql("UPDATE bodenprobe SET probe_datum = ?1",
           {format_iso_date({static_cast<int>(day_before.year()), static_cast<unsigned>(day_before.month()),
                             static_cast<unsigned>(day_before.day())})});
  EXPECT_TRUE(card("schlag-a")["pProbeFaelligWarnung"]);
}

TEST(DuengebedarfWarnung, DatedOnTheDayOfTheFirstFertilisingIsNoWarning) {
  // The dates are out of order and the earliest belongs to a sowing, so the function has to look
  // for the earliest fertilising instead of taking the first entry.
  const std::vector<recordbook::MassnahmeForPreview> m = {{"DUENGUNG", "2024-04-01", {}, {}, {}, {}},
                                                          {"AUSSAAT", "2024-01-01", {}, {}, {}, {}},
                                                          {"DUENGUNG", "2024-03-10", {}, {}, {}, {}}};
  EXPECT_FALSE(recordbook::compute_duengebedarf_warnung(std::string("2024-03-10"), m));
  // The span holds only the sowing. It is earlier than the assessment, but without a fertilising
  // there is nothing to warn about.
  EXPECT_FALSE(recordbook::compute_duengebedarf_warnung(std::string("2024-03-15"), std::span(m).subspan(1, 1)));
  // One day after the first fertilising is enough for a warning.
  const auto w = recordbook::compute_duengebedarf_warnung(std::string("2024-03-11"), m);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->typ, recordbook::DuengebedarfWarnung::Typ::nach_duengung);
  EXPECT_EQ(w->erste_duengung, "2024-03-10");
  EXPECT_EQ(w->anzahl_duengungen, 2u);
}

TEST_F(RecordCard, AllCardsOfTheFarmByNameWithoutCase) {
  // Sorted by bytes, "Birkenfeld" would come before "acker 2", since capitals precede small
  // letters.
  field("s-b", "Birkenfeld");
  field("s-a", "acker 2");
  field("s-c", "Zwischen", 0);
  std::vector<std::string> names;
  // Calls the loader directly, without a command, so the cards are checked as structs.
  auto cards =
      b.with_db([](db::Connection& c) { return recordbook::load_all_schlag_karteien(c, "betrieb-test", 2024); });
  ASSERT_TRUE(cards) << cards.error();
  for (const auto& k : *cards) names.push_back(k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"acker 2", "Birkenfeld", "Zwischen"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE jahr = 2024 AND schlag_id LIKE 's-_'"), 3)
      << "each field got its year row";
  // The third card is "Zwischen", made with size 0: its area is 0 and not unset, and it has no
  // parcels.
  EXPECT_EQ((*cards)[2].groesse_ha, 0.0);
  EXPECT_TRUE((*cards)[2].flurstuecke.empty());
  // A farm without fields gives an empty list, not an error.
  auto none =
      b.with_db([](db::Connection& c) { return recordbook::load_all_schlag_karteien(c, "betrieb-leer", 2024); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// A farm whose lists tie on every sort key the card orders by, inserted out
// of id order and interleaved between fields; parcel areas whose sum shows
// the order they were added in (0.1 + 0.2 + 0.3 is not 0.3 + 0.2 + 0.1);
// names equal but for case; and fields without parcels or year row.
constexpr const char* kGleichstandHof = R"sql(
INSERT INTO schlag (id, betrieb_id, name, notizen) VALUES
  ('s-2', 'betrieb-test', 'acker', NULL), ('s-1', 'betrieb-test', 'Acker', 'Hang'),
  ('s-4', 'betrieb-test', 'Zaun', NULL), ('s-3', 'betrieb-test', 'Brache', NULL);
INSERT INTO flaeche (id, betrieb_id, name, gemarkung, flur, flurstueck, groesse_ha, nutzungsart, schlag_id,
                     deleted_at) VALUES
  ('f-9', 'betrieb-test', 'Gleich', 'G', '1', '9', 0.1, 'GRUENLAND', 's-1', NULL),
  ('f-2', 'betrieb-test', 'Gleich', 'G', '1', '2', 0.2, 'ACKERLAND', 's-2', NULL),
  ('f-5', 'betrieb-test', 'Gleich', 'G', '1', '5', 0.2, 'GRUENLAND', 's-1', NULL),
  ('f-1', 'betrieb-test', 'Anfang', 'G', '2', '1', 0.3, 'GRUENLAND', 's-1', NULL),
  ('f-7', 'betrieb-test', 'Gleich', 'H', '3', '7', 0.7, 'ACKERLAND', 's-2', NULL),
  ('f-6', 'betrieb-test', 'weg', 'G', '1', '6', 5.0, 'ACKERLAND', 's-1', '2024-01-01 00:00:00'),
  ('f-3', 'betrieb-test', 'Gleich', 'G', '1', '3', 0.1, 'ACKERLAND', 's-2', NULL);
INSERT INTO schlag_jahr (id, schlag_id, jahr, kultur, nitratbelastet) VALUES
  ('sj-1', 's-1', 2024, 'Winterweizen', 1), ('sj-2', 's-2', 2024, 'Mais', 0), ('sj-1-alt', 's-1', 2023, 'Raps', 0);
INSERT INTO duengebedarf (id, schlag_jahr_id, kultur, stickstoff_bedarf_kg_ha, phosphor_bedarf_kg_ha, ermittelt_am)
VALUES ('d-1', 'sj-1', 'Winterweizen', 160.0, 40.0, '2024-04-01');
INSERT INTO massnahme (id, schlag_jahr_id, art, datum, bezeichnung, duenger_art, stickstoff_gesamt_kg_ha,
                       verfuegbarer_stickstoff_kg_ha, created_at, deleted_at) VALUES
  ('m-9', 'sj-1', 'DUENGUNG', '2024-04-01', 'Gülle', 'ORGANISCH', 60.0, 30.0, '2024-04-01 08:00:00', NULL),
  ('m-4', 'sj-2', 'DUENGUNG', '2024-04-01', 'KAS', 'MINERALISCH', 50.0, NULL, '2024-04-01 08:00:00', NULL),
  ('m-1', 'sj-1', 'DUENGUNG', '2024-04-01', 'KAS', 'MINERALISCH', 54.0, NULL, '2024-04-01 08:00:00', NULL),
  ('m-7', 'sj-1', 'AUSSAAT', '2024-03-01', 'Saat', NULL, NULL, NULL, '2024-04-01 08:00:00', NULL),
  ('m-5', 'sj-1', 'DUENGUNG', '2024-04-01', 'Mist', 'ORGANISCH', 20.0, NULL, '2024-04-01 08:00:00', NULL),
  ('m-8', 'sj-1', 'DUENGUNG', '2024-05-01', 'gelöscht', 'MINERALISCH', 99.0, NULL, '2024-05-01 08:00:00',
   '2024-05-02 00:00:00'),
  ('m-2', 'sj-1-alt', 'DUENGUNG', '2023-04-01', 'Vorjahr', 'MINERALISCH', 10.0, NULL, '2023-04-01 08:00:00', NULL),
  ('m-3', 'sj-2', 'PFLANZENSCHUTZ', '2024-04-01', 'Fungizid', NULL, NULL, NULL, '2024-04-01 08:00:00', NULL);
INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit, created_at) VALUES
  ('p-9', 's-1', '2024-02-20', 'NMIN', 'PROBE', 40.0, 'kg/ha', '2024-02-21 08:00:00'),
  ('p-2', 's-2', '2024-02-20', 'NMIN', 'PROBE', 30.0, 'kg/ha', '2024-02-21 08:00:00'),
  ('p-1', 's-1', '2024-02-20', 'NMIN', 'PROBE', 45.0, 'kg/ha', '2024-02-21 08:00:00'),
  ('p-5', 's-1', '2022-09-01', 'PHOSPHAT', 'PROBE', 12.0, 'mg/100g', '2022-09-02 08:00:00'),
  ('p-4', 's-1', '2024-02-20', 'NMIN', 'PROBE', 50.0, 'kg/ha', '2024-02-21 08:00:00');
)sql";

// Turns each card into its full text, so comparing two lists covers every value that the text
// carries and a mismatch can be read in the output.
std::vector<std::string> card_texts(const std::vector<recordbook::SchlagKartei>& cards) {
  std::vector<std::string> out;
  for (const auto& k : cards) out.push_back(record_text(k));
  return out;
}

TEST(RecordCards, AllFieldsReadTogetherAreEachFieldsOwnCardWithTheSameYearRowsMade) {
  const auto build = [](testing::Backend& b) {
    // The farm has to be set up before the batch, whose rows refer to 'betrieb-test'.
    testing::TestFarm farm(b);
    b.with_db([](db::Connection& c) {
      // Throws on a failed statement, so the two read paths are never compared on half-filled
      // data.
      if (auto r = c.execute_batch(kGleichstandHof); !r) throw std::runtime_error(r.error());
      return 0;
    });
  };
  // Two databases with the same contents, because reading makes year rows. On a shared one, the
  // first path would leave nothing for the second to create.
  testing::Backend einzeln, gesammelt;
  build(einzeln);
  build(gesammelt);

  // Each field's own read path, in the export's order ("acker" and "Acker"
  // by their place in the table).
  const std::vector<std::string> order = {"s-2", "s-1", "s-3", "s-4"};
  std::vector<recordbook::SchlagKartei> expected;
  for (const auto& id : order) {
    auto k = einzeln.with_db(
        [&](db::Connection& c) { return recordbook::db_get_schlag_kartei(c, "betrieb-test", id, 2024); });
    ASSERT_TRUE(k) << k.error();
    // Two layers are checked: the outer one holds a database error, the inner one is empty when
    // the farm has no such field.
    ASSERT_TRUE(*k) << id;
    expected.push_back(std::move(**k));
  }
  auto all = gesammelt.with_db(
      [](db::Connection& c) { return recordbook::load_all_schlag_karteien(c, "betrieb-test", 2024); });
  ASSERT_TRUE(all) << all.error();
  // Covers the order of the cards as well as their contents, down to the last digit of the summed
  // areas.
  EXPECT_EQ(card_texts(*all), card_texts(expected));

  auto pdf_all = importexport::write_schlagkartei_sammel_pdf("Testhof", 2024, *all);
  auto pdf_each = importexport::write_schlagkartei_sammel_pdf("Testhof", 2024, expected);
  ASSERT_TRUE(pdf_all && pdf_each);
  // Compares the finished documents as a whole, so the export does not depend on which way the
  // cards were read.
  EXPECT_EQ(*pdf_all, *pdf_each);

  // The two fields without a year row got theirs, logged in card order.
  const auto made = [](testing::Backend& b) {
    return b.with_db([](db::Connection& c) {
      auto rows = db::testing::rows_of(c, "SELECT id, schlag_id, jahr FROM schlag_jahr ORDER BY id");
      // The log is ordered by clock value, but the value itself is not selected: each database has
      // its own clock, and only the sequence has to agree. The ids can be compared directly
      // because they follow from field and year.
      for (auto& r : db::testing::rows_of(c, "SELECT entity_type, entity_id, op FROM oplog ORDER BY hlc")) {
        rows.push_back(r);
      }
      return rows;
    });
  };
  EXPECT_EQ(made(gesammelt), made(einzeln));
  // s-1 and s-2 came with a row for 2024, s-3 and s-4 got theirs while being read; the 2023 row of
  // s-1 is left out by the filter.
  EXPECT_EQ(gesammelt.with_db([](db::Connection& c) {
    return *c.query_value<std::int64_t>("SELECT COUNT(*) FROM schlag_jahr WHERE jahr = 2024");
  }),
            4);
  auto again = gesammelt.with_db(
      [](db::Connection& c) { return recordbook::load_all_schlag_karteien(c, "betrieb-test", 2024); });
  ASSERT_TRUE(again);
  EXPECT_EQ(card_texts(*again), card_texts(expected)) << "a second read makes nothing";
  // Checked again after the second read, which must have added neither year rows nor log entries.
  EXPECT_EQ(made(gesammelt), made(einzeln));
}

TEST_F(RecordCard, DatabaseFailureIsTheCommandsErrorAndLogged) {
  field("schlag-a", "Acker");
  // Removing the table makes the read fail inside the database, where no check of the input can
  // catch it first.
  farm.sql("DROP TABLE bodenprobe");
  // The card's year row is logged, and the log's triggers read the table.
  EXPECT_EQ(err("get_schlag_kartei", {{"schlagId", "schlag-a"}, {"jahr", 2024}}), "no such table: main.bodenprobe");
  // The failure leaves one entry in the backend's log, which stays empty after a successful read.
  EXPECT_EQ(b.log_entries(), 1u);
}

}  // namespace
}  // namespace tessavon
