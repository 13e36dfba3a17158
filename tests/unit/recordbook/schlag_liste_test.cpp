// The field list with its year summaries, the farm nitrogen summary and the
// farm nutrient balance, through the dispatcher on hand-made farms.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "recordbook/schlag_liste.h"
#include "register/schlaege.h"
#include "support/field_fixtures.h"

namespace tessavon {
namespace {

using testing::Duengung;
using testing::Parzelle;
using testing::TestFarm;

// Seeds farms directly and reads them back through the commands, so each expected figure can be
// worked out from the rows. Most list tests share one five-field farm, whose fields are told apart
// by the light and warnings they should show; the farm summary is then checked as a count over
// that same list. The nutrient balance has its own farm, because it weighs parcels and kinds of
// fertiliser differently from the need balance, and its thresholds are tried on the bare function.
// The last test takes the farm away to see how the read commands fail.
constexpr int kJahr = 2024;

// A date in the past relative to today, for the phosphate window.
std::string years_ago(int years) {
  // Only the year is changed, so 29 February could name a day that the earlier year lacks: one
  // year before 2024-02-29 becomes 2023-02-28.
  Date d = parse_iso_date(local_date_today()).value();
  d.year -= years;
  if (d.month == 2 && d.day == 29) d.day = 28;
  return format_iso_date(d);
}

// Five fields that between them meet every branch of the summary rules.
void seed_list_farm(TestFarm& f) {
  // Acker: arable, assessed, fertilised below need, Nmin of an earlier year,
  // a recent phosphate sample. Everything in order: green.
  f.schlag("s-a", "Acker");
  f.flaeche({"f-a", 2.0, "ACKERLAND", "EIGEN", "s-a"});
  // Deleted parcel: if it counted, the field would show two parcels and 11 ha instead of one and 2
  // ha.
  f.flaeche({"f-a-trash", 9.0, "ACKERLAND", "EIGEN", "s-a", true});
  const auto a = f.jahr("s-a", kJahr, "Weizen", std::nullopt, false, "Raps");
  f.bedarf(a, 150, 60, "2024-02-15");
  // No available nitrogen is given, so the need balance takes the total of 100 and leaves 150 -
  // 100 = 50 open.
  f.massnahme(a, {"m-a1", "2024-03-10", "MINERALISCH", 100.0});
  // Crop protection adds no nitrogen, but it counts as a measure and supplies the latest date.
  f.massnahme(a, {"m-a2", "2024-05-01", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "PFLANZENSCHUTZ"});
  // Deleted measure: its 500 kg would exceed the need, and its date would replace 2024-05-01 as
  // the latest.
  f.massnahme(a, {"m-a3", "2024-06-01", "MINERALISCH", 500.0, std::nullopt, std::nullopt, "DUENGUNG", "weg", true});
  f.probe("p-a1", "s-a", "NMIN", "2023-03-01", 40);
  // Dated relative to today, so the sample does not age out of the phosphate window as the years
  // pass.
  f.probe("p-a2", "s-a", "PHOSPHAT", years_ago(1), 12);
  // Deleted sample, newer than the valid one: if it were read, the list would show 99 instead of
  // the 40 from 2023.
  f.probe("p-a3", "s-a", "NMIN", "2024-03-01", 99, true);

  // birke: grassland fertilised without assessment: red.
  f.schlag("s-b", "birke");
  f.flaeche({"f-b", 3.0, "GRUENLAND", "EIGEN", "s-b"});
  const auto b = f.jahr("s-b", kJahr);
  f.massnahme(b, {"m-b1", "2024-04-01", "MINERALISCH", 80.0});

  // Cäsar: nothing at all.
  f.schlag("s-c", "Cäsar");

  // Dorf: nitrate area, organic 160 of 170 (total nitrogen), Nmin only from next January.
  f.schlag("s-d", "Dorf");
  f.flaeche({"f-d", 1.5, "ACKERLAND", "EIGEN", "s-d"});
  const auto d = f.jahr("s-d", kJahr, "Mais", std::nullopt, true, "Weizen");
  f.bedarf(d, 170, std::nullopt, "2024-02-01");
  // 160 lies between the warning threshold of 153 and the limit of 170, and leaves 10 of the
  // nitrogen need open. The field is in a nitrate area, so its own light turns yellow.
  f.massnahme(d, {"m-d1", "2024-03-01", "ORGANISCH", 160.0, 160.0});
  // Taken after the year under test, so for 2024 the field still counts as having no Nmin sample.
  f.probe("p-d1", "s-d", "NMIN", "2025-01-10", 20);

  // Erle: both needs exceeded.
  f.schlag("s-e", "Erle");
  f.flaeche({"f-e", 1.0, "ACKERLAND", "EIGEN", "s-e"});
  const auto e = f.jahr("s-e", kJahr);
  f.bedarf(e, 50, 10, "2024-01-10");
  // 60 on a need of 50 nitrogen and 20 on a need of 10 phosphorus: one field over in both, which
  // the farm summary must count once.
  f.massnahme(e, {"m-e1", "2024-03-01", "MINERALISCH", 60.0, std::nullopt, 20.0});
}

class FieldList : public ::testing::Test {
 protected:
  testing::Backend b;
  TestFarm farm{b};
};

TEST_F(FieldList, SummariesFollowTheRecordCardRules) {
  seed_list_farm(farm);
  const auto list = b.ok("list_schlaege", {{"jahr", kJahr}});
  ASSERT_EQ(list.size(), 5u);
  std::vector<std::string> names;
  for (const auto& item : list) names.push_back(item["name"]);
  // The order ignores case: by plain character codes the lower-case birke would come last.
  EXPECT_EQ(names, (std::vector<std::string>{"Acker", "birke", "Cäsar", "Dorf", "Erle"}));

  const auto& a = list[0];
  EXPECT_EQ(a["flaecheCount"], 1);
  EXPECT_EQ(a["groesseHa"], 2.0);
  EXPECT_EQ(a["kultur"], "Weizen");
  EXPECT_EQ(a["vorfrucht"], "Raps");
  EXPECT_EQ(a["massnahmenCount"], 2);
  EXPECT_EQ(a["letzteMassnahmeDatum"], "2024-05-01");
  EXPECT_EQ(a["dbeErmitteltAm"], "2024-02-15");
  EXPECT_EQ(a["nminProbeDatum"], "2023-03-01");
  EXPECT_EQ(a["nminKgHa"], 40.0);
  EXPECT_EQ(a["nminFehltWarnung"], false);
  EXPECT_EQ(a["pProbeFaelligWarnung"], false);
  // The sampled Nmin of 40 is shown with the field but not taken off here, as the assessment
  // carries no Nmin of its own; otherwise 10 would be open.
  EXPECT_EQ(a["duengeSaldo"]["stickstoff"]["offenKgHa"], 50.0);
  EXPECT_EQ(a["duengeSaldo"]["ampel"], "gruen");
  EXPECT_EQ(a["complianceAmpel"], "gruen");

  const auto& birke = list[1];
  EXPECT_EQ(birke["duengeSaldo"]["dbeFehlt"], true);
  EXPECT_EQ(birke["nminFehltWarnung"], false);  // grassland only
  // Birke has no phosphate sample at all, so the warning does not depend on the chosen year and
  // appears again for 2023 below.
  EXPECT_EQ(birke["pProbeFaelligWarnung"], true);
  EXPECT_EQ(birke["complianceAmpel"], "rot");

  const auto& d = list[3];
  EXPECT_EQ(d["nitratbelastet"], true);
  EXPECT_EQ(d["eutrophiert"], false);
  EXPECT_EQ(d["nminFehltWarnung"], true);
  EXPECT_EQ(d["nminProbeDatum"], nullptr);
  EXPECT_EQ(d["duengeSaldo"]["organischerStickstoff"]["grenzeKgHa"], 170.0);
  EXPECT_EQ(d["duengeSaldo"]["organischerStickstoff"]["warnung"], true);
  EXPECT_EQ(d["duengeSaldo"]["ampel"], "gelb");
  EXPECT_EQ(d["complianceAmpel"], "gelb");

  EXPECT_EQ(list[4]["duengeSaldo"]["stickstoff"]["ueberschritten"], true);
  EXPECT_EQ(list[4]["duengeSaldo"]["phosphor"]["ueberschritten"], true);
  EXPECT_EQ(list[4]["complianceAmpel"], "rot");

  // The same fields in another year: no year data, same phosphate verdict.
  const auto other = b.ok("list_schlaege", {{"jahr", kJahr - 1}});
  EXPECT_EQ(other[0]["massnahmenCount"], 0);
  EXPECT_EQ(other[0]["kultur"], nullptr);
  EXPECT_EQ(other[1]["pProbeFaelligWarnung"], true);
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST_F(FieldList, EmptyFieldIsWrittenWithEveryKeyInOrder) {
  farm.schlag("s-c", "Cäsar");
  const auto answer = b.call("list_schlaege", {{"jahr", kJahr}});
  ASSERT_TRUE(answer) << answer.error();
  // Nitrogen and phosphorus look alike here: without an assessment the need is null, while the
  // applied and open amounts stay numbers.
  const std::string leer_n = R"({"ermitteltKgHa":null,"geduengtKgHa":0.0,"offenKgHa":0.0,"ueberschritten":false})";
  // Compares the raw answer text, because a comparison of parsed values would not pin the order of
  // the keys. A field with no assessment and no fertilising is yellow with `dbeFehlt` false; birke
  // above, fertilised without one, has it true.
  EXPECT_EQ(*answer,
            R"([{"id":"s-c","name":"Cäsar","notizen":null,"flaecheCount":0,"groesseHa":0.0,"kultur":null,)"
            R"("vorfrucht":null,"massnahmenCount":0,"letzteMassnahmeDatum":null,"dbeErmitteltAm":null,)"
            R"("dbeStickstoffBedarfKgHa":null,"dbeKultur":null,"dbeKulturAbweichend":false,"nminProbeDatum":null,)"
            R"("nminKgHa":null,"nminFehltWarnung":false,"pProbeFaelligWarnung":false,)"
            R"("nitratbelastet":false,"eutrophiert":false,"gewaesserrandstreifenRelevant":false,"gloezRelevant":false,)"
            R"("schutzhinweis":null,"duengeSaldo":{"stickstoff":)" +
                leer_n + R"(,"phosphor":)" + leer_n +
                R"(,"organischerStickstoff":{"ausgebrachtKgHa":0.0,"grenzeKgHa":170.0,"ausgeschoepft":false,)"
                R"("warnung":false},"ampel":"gelb","dbeFehlt":false},"complianceAmpel":"gelb"}])");
}

TEST_F(FieldList, DemoFarmListsItsFieldsWithTheDemoRecords) {
  // A fresh back end whose active farm is the demo farm.
  testing::Backend demo;
  // No year is passed, so the command falls back to the current one; the assessment date below is
  // built from the clock for the same reason.
  const auto list = demo.ok("list_schlaege");
  ASSERT_EQ(list.size(), 6u);
  const auto& nord = list[5];
  ASSERT_EQ(nord["name"], "Nordweizen");
  EXPECT_EQ(nord["flaecheCount"], 2);
  EXPECT_EQ(nord["kultur"], "Winterweizen");
  EXPECT_EQ(nord["massnahmenCount"], 4);
  EXPECT_EQ(nord["dbeErmitteltAm"], std::to_string(current_utc_year()) + "-02-15");
  EXPECT_EQ(nord["duengeSaldo"]["stickstoff"]["geduengtKgHa"], 18.0);  // available N of the slurry
  EXPECT_EQ(nord["duengeSaldo"]["ampel"], "gruen");
  EXPECT_EQ(nord["nminFehltWarnung"], true);
  // The balance alone is green; the compliance light also takes in warnings such as the missing
  // Nmin sample and so ends up yellow.
  EXPECT_EQ(nord["complianceAmpel"], "gelb");
}

TEST_F(FieldList, DuengeSaldoBetriebCountsOverTheList) {
  seed_list_farm(farm);
  const auto s = b.ok("get_duenge_saldo_betrieb", {{"jahr", kJahr}});
  EXPECT_EQ(s["jahr"], kJahr);
  EXPECT_EQ(s["schlaegeMitOffenemN"], 2);  // Acker 50 kg/ha, Dorf 10 kg/ha
  EXPECT_DOUBLE_EQ(s["gesamtNOffenKg"].get<double>(), 50.0 * 2.0 + 10.0 * 1.5);
  EXPECT_EQ(s["schlaegeUeberschritten"], 1);  // Erle, both nutrients, counted once
  // Birke only: Cäsar has no assessment either, but nothing was spread there.
  EXPECT_EQ(s["schlaegeOhneDbeMitDuengung"], 1);

  // Creating a second farm makes it the active one, so the answer is all zeros although the seeded
  // farm is still in the database.
  TestFarm leer(b, "betrieb-leer", "Leer");
  EXPECT_EQ(*b.call("get_duenge_saldo_betrieb", {{"jahr", kJahr}}),
            R"({"jahr":2024,"schlaegeMitOffenemN":0,"schlaegeUeberschritten":0,"schlaegeOhneDbeMitDuengung":0,)"
            R"("gesamtNOffenKg":0.0})");
}

TEST_F(FieldList, NaehrstoffbilanzOfAFarm) {
  farm.schlag("s-a", "acker");
  farm.schlag("s-b", "Brache");
  farm.flaeche({"f-a1", 2.0, "ACKERLAND", "EIGEN", "s-a"});
  // The let parcel still belongs to its field, which has 2 + 1 = 3 ha, but not to the farm's area.
  // That is 2 + 2 = 4 ha, including the rented parcel without a field.
  farm.flaeche({"f-a2", 1.0, "ACKERLAND", "VERPACHTET", "s-a"});
  farm.flaeche({"f-frei", 2.0, "GRUENLAND", "GEPACHTET"});
  const auto a = farm.jahr("s-a", kJahr);
  // Total 80 with 0 available: counting available nitrogen would give 60 for m1 and m2 together
  // instead of 160.
  farm.massnahme(a, {"m1", "2024-03-01", "ORGANISCH", 80.0, 0.0, 10.0});
  farm.massnahme(a, {"m2", "2024-03-02", "ORGANISCH_MINERALISCH", 80.0, 60.0});
  farm.massnahme(a, {"m3", "2024-03-03", "MINERALISCH", 100.0, std::nullopt, 5.0});
  // The kind is matched exactly, so the lower-case spelling adds nothing to the organic nitrogen,
  // but its phosphorus counts: 10 + 5 + 1 = 16 with m1 and m3.
  farm.massnahme(a, {"m4", "2024-03-04", "organisch", 50.0, std::nullopt, 1.0});
  farm.massnahme(a, {"m5", "2024-03-05", "ORGANISCH", 1000.0, std::nullopt, 100.0, "DUENGUNG", "weg", true});
  // Organic by its kind of fertiliser but booked as tillage, so neither its nitrogen nor its
  // phosphorus may appear.
  farm.massnahme(a, {"m6", "2024-03-06", "ORGANISCH", 1000.0, std::nullopt, 100.0, "BODENBEARBEITUNG"});
  const auto b2 = farm.jahr("s-b", kJahr);
  farm.massnahme(b2, {"m7", "2024-03-01", "ORGANISCH", 200.0});

  const auto bilanz = b.ok("get_naehrstoffbilanz", {{"jahr", kJahr}});
  EXPECT_EQ(bilanz["betriebFlaecheHa"], 4.0);  // the let parcel does not count here
  ASSERT_EQ(bilanz["schlaege"].size(), 2u);
  const auto& s = bilanz["schlaege"][0];
  EXPECT_EQ(s["schlagName"], "acker");
  EXPECT_EQ(s["groesseHa"], 3.0);
  EXPECT_EQ(s["organischerNKgHa"], 160.0);  // the total nitrogen of m1 and m2
  EXPECT_EQ(s["organischerNKg"], 480.0);
  EXPECT_EQ(s["phosphorKgHa"], 16.0);
  EXPECT_EQ(s["phosphorKg"], 48.0);
  EXPECT_EQ(bilanz["schlaege"][1]["organischerNKg"], 0.0);  // no parcels, whatever was spread
  EXPECT_EQ(bilanz["organischerNKgGesamt"], 480.0);
  // The field's 160 * 3 ha = 480 kg is spread over the farm's 4 ha, not over the field's 3, which
  // would give 160.
  EXPECT_EQ(bilanz["organischerNKgProHa"], 120.0);
  EXPECT_EQ(bilanz["phosphorKgProHa"], 12.0);
  EXPECT_EQ(bilanz["status"], "ok");
  EXPECT_EQ(bilanz["grenzwertKgHa"], 170.0);
}

TEST(BuildNaehrstoffbilanz, StatusThresholdsAndNoFarmedArea) {
  struct Case {
    double organisch_kg_ha;
    double betrieb_ha;
    std::string status;
  };
  // The warning starts at 153, which is 90 % of 170, and still holds at exactly 170; only more
  // than that exceeds the limit. With 0 ha the averages are set to 0 instead of being divided, so
  // even 5000 kg/ha is ok.
  const Case cases[] = {
      {152.99, 1.0, "ok"},     {153.0, 1.0, "warnung"},         {169.99, 1.0, "warnung"},
      {170.0, 1.0, "warnung"}, {170.01, 1.0, "ueberschritten"}, {5000.0, 0.0, "ok"},
  };
  for (const auto& c : cases) {
    // The field has 1 ha, so on a farm of 1 ha the amount per hectare is also the farm's average.
    const recordbook::BilanzSchlagQuelle q{
        "s", "S", {1.0}, {{"DUENGUNG", "ORGANISCH", c.organisch_kg_ha, std::nullopt, 2.0}}};
    const auto bilanz = recordbook::build_naehrstoffbilanz(std::span(&q, 1), c.betrieb_ha, c.betrieb_ha, kJahr);
    EXPECT_EQ(recordbook::to_text(bilanz.status), c.status) << c.organisch_kg_ha;
    if (c.betrieb_ha == 0.0) {
      EXPECT_EQ(bilanz.organischer_n_kg_pro_ha, 0.0);
      EXPECT_EQ(bilanz.phosphor_kg_pro_ha, 0.0);
    }
  }
  EXPECT_EQ(
      record_text(recordbook::build_naehrstoffbilanz({}, 0.0, 0.0, kJahr)),
      R"({"jahr":2024,"betriebFlaecheHa":0.0,"landwirtschaftlicheFlaecheHa":0.0,"organischerNKgGesamt":0.0,"organischerNKgProHa":0.0,)"
      R"("phosphorKgGesamt":0.0,"phosphorKgProHa":0.0,"status":"ok","grenzwertKgHa":170.0,"schlaege":[]})");
}

TEST_F(FieldList, ReadCommandsLogEachFailureOnce) {
  // Without any farm the active-farm lookup fails before the work.
  b.with_db([](db::Connection& c) {
    // Other rows may still refer to the farm, and with foreign keys enforced they could block the
    // delete.
    testing::exec_sql(c, "PRAGMA foreign_keys = OFF");
    testing::exec_sql(c, "DELETE FROM betrieb");
    return 0;
  });
  const std::size_t before = b.log_entries();
  for (const char* cmd :
       {"list_schlaege", "get_naehrstoffbilanz", "get_duenge_saldo_betrieb", "get_farm_operations_cockpit"}) {
    EXPECT_EQ(b.err(cmd), "Query returned no rows") << cmd;
  }
  // Compared with the count taken before the loop: four failing commands, one entry each.
  EXPECT_EQ(b.log_entries(), before + 4);
  for (const char* cmd : {"get_karte", "get_anbauplan"}) EXPECT_EQ(b.err(cmd), "Query returned no rows") << cmd;
  // The map and the cropping plan fail with the same text but write no log entry, so the count has
  // not moved.
  EXPECT_EQ(b.log_entries(), before + 4);
}

}  // namespace
}  // namespace tessavon
