/*
 * Checks the field record calculations on values built in memory, with no database or clock; where
 * today's date matters it is passed in. Small builders turn a few figures into measures, and
 * saldo() hands them with a need to compute_duenge_saldo, whose traffic light and nutrient figures
 * are then compared. The remaining tests call the rules for Nmin samples, phosphate sampling and
 * arable use directly. No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recordbook/schlagkartei.h"

namespace tessavon::recordbook {
namespace {

MassnahmeForPreview duengung(std::optional<double> n_gesamt, std::optional<double> n_verfuegbar = std::nullopt,
                             std::optional<double> p = std::nullopt,
                             std::optional<std::string> art = std::string("MINERALISCH")) {
  // The struct takes phosphate before available nitrogen, the reverse of this function's
  // parameters. Both are optional doubles, so the compiler would not notice a swap.
  return MassnahmeForPreview{"DUENGUNG", "2024-04-01", std::move(art), n_gesamt, p, n_verfuegbar};
}

// Gives only total nitrogen and leaves the available amount empty, so the total is what counts.
MassnahmeForPreview organisch(double n, std::string art = "ORGANISCH") {
  return duengung(n, std::nullopt, std::nullopt, art);
}

// An empty p means that no phosphate need was assessed, which differs from a need of 0: nothing
// can then be open or exceeded.
struct Bedarf {
  bool vorhanden;
  double n;
  std::optional<double> p;
};
// With vorhanden false the need is reported as null, even though n holds 0.0.
constexpr Bedarf kOhne{false, 0.0, std::nullopt};

DuengeSaldo saldo(Bedarf b, std::vector<MassnahmeForPreview> m, bool nitratbelastet = false) {
  return compute_duenge_saldo(b.vorhanden, b.n, b.p, m, nitratbelastet);
}

TEST(ComputeDuengeSaldo, EmptyBalanceIsYellowWithoutNeed) {
  const DuengeSaldo s = saldo(kOhne, {});
  // Comparing the full text also pins key order and number format. The organic limit of 170 is
  // reported even outside a polluted area.
  EXPECT_EQ(
      record_text(s),
      R"({"stickstoff":{"ermitteltKgHa":null,"geduengtKgHa":0.0,"offenKgHa":0.0,"ueberschritten":false},)"
      R"("phosphor":{"ermitteltKgHa":null,"geduengtKgHa":0.0,"offenKgHa":0.0,"ueberschritten":false},)"
      R"("organischerStickstoff":{"ausgebrachtKgHa":0.0,"grenzeKgHa":170.0,"ausgeschoepft":false,"warnung":false},)"
      R"("ampel":"gelb","dbeFehlt":false})");
}

TEST(ComputeDuengeSaldo, TrafficLight) {
  struct Case {
    const char* name;
    Bedarf bedarf;
    std::vector<MassnahmeForPreview> massnahmen;
    Ampel ampel;
    bool nitratbelastet = false;
  };
  const MassnahmeForPreview aussaat{"AUSSAAT", "2024-03-01", std::nullopt, 50.0, 10.0, 50.0};
  // For a need of 150 a tenth is 15: 140 spread leaves 10 open and gives yellow, 100 leaves 50 and
  // gives green, and exactly 150 is green as well. The sum 0.1 + 0.2 lies slightly above 0.3 in
  // floating point and must not count as exceeded. The organic warning starts at 153, nine tenths
  // of 170; 170 itself is still yellow and only more turns red.
  const Case cases[] = {
      {"fertilising above 50 kg N without need", kOhne, {duengung(51.0)}, Ampel::rot},
      {"fertilising of 50 kg N without need", kOhne, {duengung(50.0)}, Ampel::gelb},
      {"fertilising without amounts needs no assessment", kOhne, {duengung(std::nullopt)}, Ampel::gelb},
      {"other measures change nothing", kOhne, {aussaat}, Ampel::gelb},
      {"available 0 falls back to total", {true, 150, std::nullopt}, {duengung(150.0, 0.0)}, Ampel::gruen},
      {"open below a tenth of the need", {true, 150, std::nullopt}, {duengung(140.0)}, Ampel::gelb},
      {"open above a tenth of the need", {true, 150, std::nullopt}, {duengung(100.0)}, Ampel::gruen},
      {"nitrogen exceeded", {true, 150, std::nullopt}, {duengung(150.5)}, Ampel::rot},
      {"noise below epsilon", {true, 0.3, std::nullopt}, {duengung(0.1), duengung(0.2)}, Ampel::gruen},
      {"organic warning band", {true, 300, std::nullopt}, {organisch(153.0)}, Ampel::gelb, true},
      {"organic limit reached", {true, 300, std::nullopt}, {organisch(170.0)}, Ampel::gelb, true},
      {"organic limit exceeded", {true, 300, std::nullopt}, {organisch(170.01)}, Ampel::rot, true},
      {"organic-mineral is organic",
       {true, 300, std::nullopt},
       {organisch(170.01, "ORGANISCH_MINERALISCH")},
       Ampel::rot,
       true},
      {"lower case is not organic", {true, 300, std::nullopt}, {organisch(170.01, "organisch")}, Ampel::gruen, true},
      {"outside a polluted area the farm judges", {true, 300, std::nullopt}, {organisch(200.0)}, Ampel::gruen},
      {"phosphate exceeded", {true, 150, 60.0}, {duengung(50.0, std::nullopt, 80.0)}, Ampel::rot},
      {"need 0 and nothing open", {true, 0.0, std::nullopt}, {}, Ampel::gelb},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saldo(c.bedarf, c.massnahmen, c.nitratbelastet).ampel, c.ampel) << c.name;
  }
}

TEST(ComputeDuengeSaldo, FiguresOfTheNutrients) {
  {
    // An available amount of 0 is treated like a missing one, so the total of 150 counts and
    // covers the need exactly.
    const DuengeSaldo s = saldo({true, 150, std::nullopt}, {duengung(150.0, 0.0)});
    EXPECT_EQ(s.stickstoff.ermittelt_kg_ha, 150.0);
    EXPECT_EQ(s.stickstoff.geduengt_kg_ha, 150.0);
    EXPECT_EQ(s.stickstoff.offen_kg_ha, 0.0);
    EXPECT_FALSE(s.stickstoff.ueberschritten);
  }
  {
    // The first measure counts with its available 60, not its total 80; the second has no
    // available amount and counts with its total of 90.5. Together that is 150.5 against 150, and
    // the open amount stays at 0.
    const DuengeSaldo s = saldo({true, 150, std::nullopt}, {duengung(80.0, 60.0), duengung(150.5 - 60.0)});
    EXPECT_TRUE(s.stickstoff.ueberschritten);
    EXPECT_EQ(s.stickstoff.offen_kg_ha, 0.0);
  }
  {
    // No phosphate need: nothing open, nothing exceeded, whatever is spread.
    const DuengeSaldo s = saldo({true, 100, std::nullopt}, {duengung(10.0, std::nullopt, 40.0)});
    EXPECT_EQ(s.phosphor.ermittelt_kg_ha, std::nullopt);
    EXPECT_EQ(s.phosphor.geduengt_kg_ha, 40.0);
    EXPECT_EQ(s.phosphor.offen_kg_ha, 0.0);
    EXPECT_FALSE(s.phosphor.ueberschritten);
  }
  {
    // 153 kg without an assessment is above the 50 kg that may go without one, so dbe_fehlt is
    // set. The same amount reaches the warning but not the limit.
    const DuengeSaldo s = saldo(kOhne, {organisch(153.0)}, true);
    EXPECT_TRUE(s.dbe_fehlt);
    EXPECT_TRUE(s.organischer_stickstoff.warnung);
    EXPECT_FALSE(s.organischer_stickstoff.ausgeschoepft);
    EXPECT_EQ(s.stickstoff.offen_kg_ha, 0.0);
  }
}

TEST(FindLatestNminProbe, EarlierYearsCountTheNextYearDoesNot) {
  const std::vector<BodenprobeKurz> proben = {
      {"NMIN", "2023-03-01", 30.0, "GEMESSEN"},
      {"PHOSPHAT", "2024-05-01", 12.0, "GEMESSEN"},
      {"NMIN", "2025-01-10", 50.0, "GEMESSEN"},
      {"NMIN", "2023-03-01", 31.0, "GEMESSEN"},
  };
  // The phosphate sample of 2024 is newer but of the wrong kind, and the Nmin sample of 2025 lies
  // after the year asked for, which leaves the two of 2023.
  const auto* p = find_latest_nmin_probe(proben, 2024);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->wert, 31.0);  // of equal dates the later one in the list
  // Without a sample up to that year the result is null, so callers must check before reading it.
  EXPECT_EQ(find_latest_nmin_probe(proben, 2022), nullptr);
  EXPECT_EQ(find_latest_nmin_probe(proben, 2025)->wert, 50.0);
}

TEST(IsPProbeFaellig, SixYearWindowUpToToday) {
  // A fixed today keeps the window limits below exact.
  const Date heute{2024, 6, 15};
  struct Case {
    double ha;
    std::vector<BodenprobeKurz> proben;
    bool faellig;
  };
  // Sampling is due from 1 ha upwards. With today at 2024-06-15 the window opens on 2018-06-15,
  // and that day still counts while the day before does not. A sample dated tomorrow is ignored,
  // and so is one that is not for phosphate.
  const Case cases[] = {
      {0.99, {}, false},
      {1.0, {}, true},
      {1.0, {{"PHOSPHAT", "2018-06-15", 1, "x"}}, false},
      {1.0, {{"PHOSPHAT", "2018-06-14", 1, "x"}}, true},
      {1.0, {{"PHOSPHAT", "2024-06-16", 1, "x"}}, true},
      {1.0, {{"NMIN", "2024-06-01", 1, "x"}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_p_probe_faellig(c.ha, c.proben, heute), c.faellig);
  const std::vector<BodenprobeKurz> schaltjahr = {{"PHOSPHAT", "2022-02-28", 1, "x"}};
  // Six years before 29 February 2028 would be 29 February 2022, a day that does not exist. The
  // window must then still take in 28 February.
  EXPECT_FALSE(is_p_probe_faellig(2.0, schaltjahr, Date{2028, 2, 29}));
}

TEST(HasAckerlandNutzung, EmptyCountsAsArable) {
  EXPECT_TRUE(has_ackerland_nutzung(std::vector<std::string>{}));
  // One use with arable land is enough, and the mixed ACKER_GRUENLAND counts as such.
  EXPECT_TRUE(has_ackerland_nutzung(std::vector<std::string>{"GRUENLAND", "ACKER_GRUENLAND"}));
  EXPECT_FALSE(has_ackerland_nutzung(std::vector<std::string>{"GRUENLAND", "DAUERKULTUR"}));
}

}  // namespace
}  // namespace tessavon::recordbook
