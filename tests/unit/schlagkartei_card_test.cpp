// The field record card through `get_schlag_kartei`: the year row made on
// first read with its name-based id and log entry, the card's keys, orders
// and derived values, and the cards of all fields.
#include <gtest/gtest.h>

#include <chrono>

#include "core/clock.h"
#include "db/schlagkartei_card.h"
#include "recordbook_test_support.h"

namespace tessavon {
namespace {

using testing::Duengung;
using testing::Parzelle;

// Reads field record cards from a test record book and checks their values along with the rows and
// operation-log entries that reading leaves behind. A read is not free of side effects: the first
// one for a field and year stores a year row and logs it, and later reads reuse that row. Tests
// put fields, parcels, measures and samples into `farm` before asking for a card, since the
// derived sums and warnings come from those records. The need warning and the loading of all cards
// are also tested by direct calls into `db`.
class RecordCard : public testing::RecordBook {
 protected:
  // A fixed default year keeps the tests independent of today's date. Tests of the fallback to the
  // current year pass another year or call `ok` without one.
  SortedJson card(const std::string& schlag, int jahr = 2024) {
    return ok("get_schlag_kartei", {{"schlagId", schlag}, {"jahr", jahr}});
  }
};

// Parses into `Json`, which keeps the written order, and collects the keys of the top level only.
std::vector<std::string> keys_in_order(const std::string& text) {
  const Json j = Json::parse(text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST_F(RecordCard, FirstReadCreatesTheYearRowWithItsNameBasedIdAndOneLogEntry) {
  field("schlag-a", "Am Weg");
  // Uses the raw text and not `card`, because parsing into `SortedJson` would lose the key order
  // checked next.
  auto text = b.call("get_schlag_kartei", {{"schlagId", "schlag-a"}, {"jahr", 2024}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(keys_in_order(*text),
            (std::vector<std::string>{"id", "name", "notizen", "groesseHa", "jahr", "kultur", "eppoCode", "sorte",
                                      "vorfrucht", "aussaatDatum", "ernteDatum", "ertragDtHa", "zwischenfrucht",
                                      "zwischenfruchtBis", "schlagJahrNotizen", "duengebedarf", "duengebedarfWarnung",
                                      "nminFehltWarnung", "pProbeFaelligWarnung", "nitratbelastet", "eutrophiert",
                                      "duengungSummen", "duengeSaldo", "bodenproben", "massnahmen", "flurstuecke"}));
  const auto k = SortedJson::parse(*text);
  EXPECT_EQ(k["id"], "schlag-a");
  // The 2.5 ha come from the one parcel `field` creates by default; that same parcel is the single
  // entry with null values in `flurstuecke` below. Passing 0 as size creates none.
  EXPECT_EQ(k["groesseHa"], 2.5);
  EXPECT_EQ(k["jahr"], 2024);
  for (const char* key : {"notizen", "kultur", "eppoCode", "sorte", "ertragDtHa", "zwischenfruchtBis", "duengebedarf",
                          "duengebedarfWarnung"}) {
    EXPECT_TRUE(k[key].is_null()) << key;
  }
  EXPECT_EQ(k["massnahmen"], SortedJson::array());
  EXPECT_EQ(k["bodenproben"], SortedJson::array());
  EXPECT_EQ(k["flurstuecke"], SortedJson::parse(R"([{"flur":null,"flurstueck":null,"gemarkung":null}])"));
  // Yellow with neither a need nor a fertilising on record. Fertilising without a need turns it
  // red, as a later test shows.
  EXPECT_EQ(k["duengeSaldo"]["ampel"], "gelb");

  // "schlag-jahr-" and uuid5(8f4e2a6c-b1d9-4e35-a7c2-d80f5b6a9314, "schlag-a|2024").
  const std::string expected_id = "schlag-jahr-80a57ed9-3fc1-5085-a57f-f847c0b9b267";
  // A name-based id is the same for the same field and year wherever it is computed. The literal
  // guards the namespace and the `field|year` form of the name: changing either would give
  // existing fields different ids.
  EXPECT_EQ(db::schlag_jahr_id_for("schlag-a", 2024), expected_id);
  EXPECT_EQ(rows("SELECT id, nitratbelastet, eutrophiert, kultur FROM schlag_jahr WHERE schlag_id = 'schlag-a'"),
            std::vector<std::string>{expected_id + "|0|0|NULL"});
  EXPECT_EQ(oplog_after(0), std::vector<std::string>{"schlag_jahr|" + expected_id + "|UPSERT"});
  // The log entry carries the content of the new row, not just its id.
  const auto payload = SortedJson::parse(value<std::string>("SELECT payload FROM oplog"));
  EXPECT_EQ(payload["id"], expected_id);
  EXPECT_EQ(payload["jahr"], 2024);

  card("schlag-a");
  EXPECT_EQ(oplog_count(), 1) << "a second read creates nothing";
  EXPECT_EQ(b.log_entries(), 0u);
}

// A closed year does not block the card: reading it still adds the missing year row. A year that
// already has a row gets no second one under the name-based id.
TEST_F(RecordCard, ClosedYearIsReadAndGetsItsRowExistingRowsKeepTheirId) {
  field("schlag-a", "Am Weg");
  farm.jahr("schlag-a", 2023, "Gerste");  // id "schlag-a-2023"
  close_year(2022);
  EXPECT_EQ(card("schlag-a", 2022)["jahr"], 2022);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE jahr = 2022 AND schlag_id = 'schlag-a'"), 1);
  EXPECT_EQ(card("schlag-a", 2023)["kultur"], "Gerste");
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE schlag_id = 'schlag-a'"), 2);
  // The one entry belongs to the row of 2022. Neither the fixture's row of 2023 nor closing the
  // year adds to the count.
  EXPECT_EQ(oplog_count(), 1);
}

// A foreign or unknown field yields null as a successful answer, where `get_schlag` reports an
// error.
TEST_F(RecordCard, ForeignFieldIsNullAndYearRuleApplies) {
  field("schlag-a", "Am Weg");
  b.with_db([](db::Connection& c) {
    testing::exec_sql(c, "INSERT INTO betrieb (id, name) VALUES ('betrieb-fremd', 'Fremd')");
    testing::exec_sql(c, "INSERT INTO schlag (id, betrieb_id, name) VALUES ('schlag-fremd', 'betrieb-fremd', 'F')");
    return 0;
  });
  // The snapshot shows that asking for such a field also creates no year row.
  const auto before = snapshot();
  EXPECT_TRUE(card("schlag-fremd").is_null());
  EXPECT_TRUE(card("gibt-es-nicht").is_null());
  EXPECT_EQ(snapshot(), before);

  // Years from 2000 up to next year are taken as given. A missing year, 1999 and the year after
  // next all fall back to the current local year.
  const int heute = std::stoi(local_date_today().substr(0, 4));
  EXPECT_EQ(ok("get_schlag_kartei", {{"schlagId", "schlag-a"}})["jahr"], heute);
  EXPECT_EQ(card("schlag-a", 1999)["jahr"], heute);
  EXPECT_EQ(card("schlag-a", heute + 2)["jahr"], heute);
  EXPECT_EQ(card("schlag-a", heute + 1)["jahr"], heute + 1);
  EXPECT_EQ(card("schlag-a", 2000)["jahr"], 2000);
}

TEST_F(RecordCard, ListsSumsWarningsAndBalanceFromTheYearsRecords) {
  // Size 0 leaves the field without a parcel, so the three below are the only ones: 1.5 + 1.0 =
  // 2.5 ha, with the 9.0 ha in the trash left out.
  field("schlag-a", "Am Weg", 0);
  farm.flaeche({.id = "f-b", .ha = 1.5, .schlag_id = "schlag-a"});
  farm.flaeche({.id = "f-a", .ha = 1.0, .schlag_id = "schlag-a"});
  farm.flaeche({.id = "f-weg", .ha = 9.0, .schlag_id = "schlag-a", .im_papierkorb = true});
  farm.sql("UPDATE flaeche SET gemarkung = 'Nord', flur = '3', flurstueck = name WHERE schlag_id = 'schlag-a'");
  const auto sj = farm.jahr("schlag-a", 2024, "Winterweizen");
  // The need is dated 15 March, after the first fertilising on 10 March, which is what triggers
  // the warning checked at the end.
  farm.bedarf(sj, 150.0, 60.0, "2024-03-15");
  // With `m-1` this gives 50 + 30 = 80 kg/ha nitrogen and 10 + 20 = 30 kg/ha phosphorus, over 2.5
  // ha 200 and 75 kg. Only this measure states an available amount, so that sum is 40.
  farm.massnahme(sj, Duengung{.id = "m-2", .datum = "2024-04-01", .n_gesamt = 50.0, .n_verfuegbar = 40.0, .p = 10.0});
  farm.massnahme(sj, Duengung{.id = "m-1", .datum = "2024-03-10", .n_gesamt = 30.0, .p = 20.0});
  // Listed on the card as a measure, but its 99.0 must not enter any sum. The deleted measure
  // after it must not appear at all.
  farm.massnahme(sj, Duengung{.id = "m-ps", .datum = "2024-05-01", .n_gesamt = 99.0, .p = 99.0,
                              .art = "PFLANZENSCHUTZ"});
  farm.massnahme(sj, Duengung{.id = "m-weg", .datum = "2024-02-01", .n_gesamt = 99.0, .geloescht = true});
  farm.probe("p-alt", "schlag-a", "NMIN", "2023-03-01", 30.0);
  farm.probe("p-neu", "schlag-a", "PHOSPHAT", "2024-09-01", 8.0);
  farm.probe("p-tot", "schlag-a", "NMIN", "2024-03-01", 1.0, true);
  // Shares its date with `p-alt` but has a much later `created_at`, and is expected ahead of it in
  // the list.
  farm.sql("INSERT INTO bodenprobe (id, schlag_id, probe_datum, art, methode, wert, wert_einheit, created_at) "
           "VALUES ('p-spaeter', 'schlag-a', '2023-03-01', 'NMIN', 'PROBE', 31, 'kg/ha', '2099-01-01 00:00:00')");

  const auto k = card("schlag-a");
  EXPECT_EQ(k["groesseHa"], 2.5);
  EXPECT_EQ(k["kultur"], "Winterweizen");
  std::vector<std::string> ids;
  for (const auto& m : k["massnahmen"]) ids.push_back(m["id"]);
  // Measures run from oldest to newest, while the samples below run from newest to oldest.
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
  // The need of 150 less the 70 counted above leaves 80 open.
  EXPECT_EQ(k["duengeSaldo"]["stickstoff"]["offenKgHa"], 80.0);
  EXPECT_EQ(k["duengeSaldo"]["ampel"], "gruen");
  EXPECT_EQ(k["duengebedarf"]["id"], "dbe-" + sj);
  // Two fertilisings are counted: the plant protection measure and the deleted one, though the
  // latter has the earliest date, do not take part.
  EXPECT_EQ(k["duengebedarfWarnung"],
            SortedJson::parse(R"({"typ":"nach_duengung","anzahlDuengungen":2,"ersteDuengung":"2024-03-10"})"));
  EXPECT_FALSE(k["nminFehltWarnung"]) << "the Nmin sample of 2023 counts for 2024";
  // The phosphate sample `p-neu` is what keeps this warning away.
  EXPECT_FALSE(k["pProbeFaelligWarnung"]);
}

// Both fields get the same measures and the same sample, so the different Nmin result can only
// come from how their parcels are used.
TEST_F(RecordCard, NeedWarningAndNminWarningFollowTheYearsMeasures) {
  field("schlag-a", "Acker");
  field("schlag-g", "Wiese", 0);
  farm.flaeche({.id = "f-g", .ha = 3.0, .nutzungsart = "GRUENLAND", .schlag_id = "schlag-g"});
  for (const char* s : {"schlag-a", "schlag-g"}) {
    const auto sj = farm.jahr(s, 2024);
    farm.massnahme(sj, Duengung{.id = std::string("m1-") + s, .datum = "2024-03-10", .n_gesamt = 40.0});
    farm.massnahme(sj, Duengung{.id = std::string("m2-") + s, .datum = "2024-04-01", .n_gesamt = 40.0});
    farm.probe(std::string("p-") + s, s, "NMIN", "2025-01-10", 30.0);
  }
  const auto acker = card("schlag-a");
  // Without any need on record the warning is of type `fehlt` and has no date of the first
  // fertilising.
  EXPECT_EQ(acker["duengebedarfWarnung"], SortedJson::parse(R"({"typ":"fehlt","anzahlDuengungen":2})"));
  EXPECT_TRUE(acker["nminFehltWarnung"]) << "a sample of 2025 does not count for 2024";
  EXPECT_TRUE(acker["duengeSaldo"]["dbeFehlt"]);
  EXPECT_EQ(acker["duengeSaldo"]["ampel"], "rot");
  EXPECT_TRUE(acker["pProbeFaelligWarnung"]) << "2.5 ha without a phosphate sample";
  EXPECT_FALSE(card("schlag-g")["nminFehltWarnung"]) << "grassland never needs Nmin";
}

// Places one sample on the edge of the six-year period and then a day beyond it, which shows that
// the edge itself is included.
TEST_F(RecordCard, PhosphateSampleOfExactlySixYearsAgoStillCounts) {
  field("schlag-a", "Acker", 1.0);
  const auto heute = *parse_iso_date(local_date_today());
  Date von{heute.year - 6, heute.month, heute.day};
  // Six years before a leap year is never a leap year, so 29 February 2028 would give the invalid
  // date 29 February 2022; it becomes the 28th.
  if (von.month == 2 && von.day == 29) von.day = 28;
  // Subtracting on `sys_days` carries across months and years, so 1 March 2022 gives 28 February
  // 2022.
  const auto day_before = std::chrono::year_month_day{
      std::chrono::sys_days{std::chrono::year{von.year} / std::chrono::month{von.month} / std::chrono::day{von.day}} -
      std::chrono::days{1}};
  farm.probe("p", "schlag-a", "PHOSPHAT", format_iso_date(von), 8.0);
  EXPECT_FALSE(card("schlag-a")["pProbeFaelligWarnung"]);
  farm.sql("UPDATE bodenprobe SET probe_datum = ?1",
           {format_iso_date({static_cast<int>(day_before.year()), static_cast<unsigned>(day_before.month()),
                             static_cast<unsigned>(day_before.day())})});
  EXPECT_TRUE(card("schlag-a")["pProbeFaelligWarnung"]);
}

TEST(DuengebedarfWarnung, DatedOnTheDayOfTheFirstFertilisingIsNoWarning) {
  // The fertilisings are not in date order, so the earliest has to be searched for, and the sowing
  // is older than both, so it must be skipped by its kind.
  const std::vector<db::MassnahmeForPreview> m = {{"DUENGUNG", "2024-04-01", {}, {}, {}, {}},
                                                  {"AUSSAAT", "2024-01-01", {}, {}, {}, {}},
                                                  {"DUENGUNG", "2024-03-10", {}, {}, {}, {}}};
  EXPECT_FALSE(db::compute_duengebedarf_warnung(std::string("2024-03-10"), m));
  // The slice holds only the sowing; with no fertilising there is nothing to warn about, whatever
  // the date of the need.
  EXPECT_FALSE(db::compute_duengebedarf_warnung(std::string("2024-03-15"), std::span(m).subspan(1, 1)));
  // One day after the first fertilising is enough for the warning.
  const auto w = db::compute_duengebedarf_warnung(std::string("2024-03-11"), m);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->typ, db::DuengebedarfWarnung::Typ::nach_duengung);
  EXPECT_EQ(w->erste_duengung, "2024-03-10");
  EXPECT_EQ(w->anzahl_duengungen, 2u);
}

TEST_F(RecordCard, AllCardsOfTheFarmByNameWithoutCase) {
  field("s-b", "Birkenfeld");
  field("s-a", "acker 2");
  // A field without parcels still gets its card, with size 0.0 and an empty parcel list.
  field("s-c", "Zwischen", 0);
  std::vector<std::string> names;
  auto cards = b.with_db([](db::Connection& c) { return db::load_all_schlag_karteien(c, "betrieb-test", 2024); });
  ASSERT_TRUE(cards) << cards.error();
  for (const auto& k : *cards) names.push_back(k.name);
  EXPECT_EQ(names, (std::vector<std::string>{"acker 2", "Birkenfeld", "Zwischen"}));
  // In `LIKE` the underscore stands for exactly one character, so the pattern matches the three
  // fields made here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE jahr = 2024 AND schlag_id LIKE 's-_'"), 3) << "each field got its year row";
  EXPECT_EQ((*cards)[2].groesse_ha, 0.0);
  EXPECT_TRUE((*cards)[2].flurstuecke.empty());
  // A farm without fields gives an empty list and not an error.
  auto none = b.with_db([](db::Connection& c) { return db::load_all_schlag_karteien(c, "betrieb-leer", 2024); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(RecordCard, DatabaseFailureIsTheCommandsErrorAndLogged) {
  field("schlag-a", "Acker");
  // With the table gone the card's query fails in SQLite. The command must pass that message on
  // unchanged and log it once.
  farm.sql("DROP TABLE bodenprobe");
  EXPECT_EQ(err("get_schlag_kartei", {{"schlagId", "schlag-a"}, {"jahr", 2024}}), "no such table: bodenprobe");
  EXPECT_EQ(b.log_entries(), 1u);
}

}  // namespace
}  // namespace tessavon
