// The farm cockpit through the dispatcher on hand-made farms.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "support/field_fixtures.h"

namespace tessavon {
namespace {

using testing::Duengung;
using testing::TestFarm;

// The year is also written out in the dates and the JSON text below, so changing it here alone
// breaks the tests.
constexpr int kJahr = 2024;

class Cockpit : public ::testing::Test {
 protected:
  testing::Backend b;
  // Built on the backend, so it must stay declared after it: members are initialised in order of
  // declaration.
  TestFarm farm{b};
};

TEST_F(Cockpit, FarmWithoutFieldsIsAllZeros) {
  // Both nutrients share this block. The answer is compared as raw text, so key order and the form
  // 0.0 are checked too, and dividing by an area of 0 ha must yield 0.0.
  const std::string zero =
      R"({"ermitteltKg":0.0,"ermitteltKgHa":0.0,"geduengtKg":0.0,"geduengtKgHa":0.0,"offenKg":0.0,"offenKgHa":0.0})";
  EXPECT_EQ(*b.call("get_farm_operations_cockpit", {{"jahr", kJahr}}),
            R"({"betriebName":"Testhof","jahr":2024,"schlagCount":0,"gesamtHa":0.0,"duengeBilanz":{"stickstoff":)" +
                zero + R"(,"phosphor":)" + zero +
                R"(},"compliance":{"schlaegeOhneDbe":0,"schlaegeOhneNmin":0,"schlaegePProbeFaellig":0,)"
                R"("schlaegeBedarfUeberschritten":0},"anbauUebersicht":[],"letzteMassnahmen":[]})");
}

TEST_F(Cockpit, AreaWeightedBalanceAndComplianceCounts) {
  farm.schlag("s-klein", "Klein");
  farm.schlag("s-gross", "Gross");
  farm.flaeche({"f-klein", 10.0, "ACKERLAND", "EIGEN", "s-klein"});
  farm.flaeche({"f-gross", 30.0, "ACKERLAND", "EIGEN", "s-gross"});
  const auto klein = farm.jahr("s-klein", kJahr, "Gerste");
  const auto gross = farm.jahr("s-gross", kJahr, "Weizen");
  // Only the large field gets a need, which leaves the small one as the single field counted under
  // schlaegeOhneDbe.
  farm.bedarf(gross, 100, 20, "2024-02-01");
  // The large field exceeds both needs: one count, not two.
  farm.massnahme(gross, {"m-g", "2024-03-01", "MINERALISCH", 120.0, std::nullopt, 30.0});
  farm.massnahme(klein, {"m-k", "2024-03-01", "MINERALISCH", 40.0});

  const auto c = b.ok("get_farm_operations_cockpit", {{"jahr", kJahr}});
  EXPECT_EQ(c["schlagCount"], 2);
  EXPECT_EQ(c["gesamtHa"], 40.0);
  const auto& n = c["duengeBilanz"]["stickstoff"];
  // 30 ha × 100 kg/ha = 3000 kg. Divided by the whole 40 ha this gives 75, so the field without a
  // need still counts in the area.
  EXPECT_EQ(n["ermitteltKg"], 3000.0);
  EXPECT_EQ(n["ermitteltKgHa"], 75.0);
  EXPECT_EQ(n["geduengtKg"], 30.0 * 120.0 + 10.0 * 40.0);
  EXPECT_EQ(n["geduengtKgHa"], 100.0);
  // 4000 kg were spread against a need of 3000 kg; the open amount stops at 0 instead of turning
  // negative.
  EXPECT_EQ(n["offenKg"], 0.0);
  EXPECT_EQ(c["duengeBilanz"]["phosphor"]["ermitteltKgHa"], 15.0);
  EXPECT_EQ(c["compliance"]["schlaegeOhneDbe"], 1);
  // No soil sample is created, so both fields lack an Nmin value and both are due for phosphate.
  EXPECT_EQ(c["compliance"]["schlaegeOhneNmin"], 2);
  EXPECT_EQ(c["compliance"]["schlaegePProbeFaellig"], 2);
  EXPECT_EQ(c["compliance"]["schlaegeBedarfUeberschritten"], 1);
  ASSERT_EQ(c["anbauUebersicht"].size(), 2u);
  EXPECT_EQ(c["anbauUebersicht"][0]["hauptkultur"], "Weizen");
  EXPECT_EQ(c["anbauUebersicht"][0]["anteil"], 0.75);
}

TEST_F(Cockpit, TenLatestMeasuresOfTheYearOnly) {
  farm.schlag("s-a", "Acker");
  const auto a = farm.jahr("s-a", kJahr);
  const auto vorjahr = farm.jahr("s-a", kJahr - 1);
  // Nine rows in May and three in June make twelve candidates; the limit of ten drops m-02 and
  // m-01, so m-03 comes last.
  for (int i = 1; i <= 9; ++i) {
    farm.massnahme(a, {"m-0" + std::to_string(i), "2024-05-0" + std::to_string(i), std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, "BODENBEARBEITUNG", "Grubbern"});
  }
  // Two on the newest date: by name without regard to case, then by id.
  farm.massnahme(a, {"m-z", "2024-06-01", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "DUENGUNG", "b-Kalk",
                     false, 2.5, "t/ha"});
  farm.massnahme(a,
                 {"m-y", "2024-06-01", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "DUENGUNG", "A-Gülle"});
  farm.massnahme(a,
                 {"m-x", "2024-06-01", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "DUENGUNG", "a-gülle"});
  // This has the latest date in the 2024 year row and would come first if the trailing true did
  // not keep it out.
  farm.massnahme(
      a, {"m-del", "2024-07-01", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "DUENGUNG", "weg", true});
  // Dated in 2024 but attached to the 2023 year row: the row decides, not the calendar date.
  farm.massnahme(vorjahr, {"m-alt", "2024-08-01", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "DUENGUNG"});
  // The demo farm's measures of the year belong to another farm.

  const auto m = b.ok("get_farm_operations_cockpit", {{"jahr", kJahr}})["letzteMassnahmen"];
  ASSERT_EQ(m.size(), 10u);
  // Comparing bytes would put "A-Gülle" (m-y) first; with case ignored the names tie and the id
  // decides.
  EXPECT_EQ(m[0]["id"], "m-x");
  EXPECT_EQ(m[1]["id"], "m-y");
  EXPECT_EQ(m[2]["id"], "m-z");
  EXPECT_EQ(m[2]["mengeProHa"], 2.5);
  EXPECT_EQ(m[2]["mengeEinheit"], "t/ha");
  EXPECT_EQ(m[2]["schlagName"], "Acker");
  EXPECT_EQ(m[3]["id"], "m-09");
  EXPECT_EQ(m[9]["id"], "m-03");
  EXPECT_EQ(m[9]["mengeProHa"], nullptr);
  EXPECT_EQ(m[9]["mengeEinheit"], nullptr);
}

TEST_F(Cockpit, YearOutsideTheRuleIsTheCurrentYear) {
  // A year out of range is replaced, not refused, so the call still succeeds.
  const auto c = b.ok("get_farm_operations_cockpit", {{"jahr", 1999}});
  EXPECT_EQ(c["jahr"], current_utc_year());
}

}  // namespace
}  // namespace tessavon
