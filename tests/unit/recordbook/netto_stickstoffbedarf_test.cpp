// The nitrogen need after Nmin: wherever the need is compared with the
// applied nitrogen (the card's balance and its light, the field list's
// summaries, the farm's nitrogen summary and the cockpit's figures) the need
// is the assessment's need less its own Nmin, never below 0; without an Nmin
// value the need as entered. The booking preview, given the card's net need,
// judges as the card does. Through the command server, one farm per case.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/duengung_preview_input.h"
#include "support/field_fixtures.h"
#include "support/server_backend.h"

namespace tessavon {
namespace {

using testing::TestFarm;

constexpr int kJahr = 2024;
constexpr double kHa = 2.0;

TEST(NettoStickstoffbedarf, NeedAfterNminInEveryFigureThatComparesIt) {
  struct Case {
    const char* name;
    double bedarf;
    std::optional<double> nmin;
    double geduengt;
    double ermittelt, offen;
    bool ueberschritten;
    const char* ampel;
  };
  const Case cases[] = {
      {"Nmin comes off the need: 30 over it", 180, 40.0, 170, 140, 0, true, "rot"},
      {"without Nmin the need as entered", 180, std::nullopt, 170, 180, 10, false, "gelb"},
      {"Nmin above the need leaves 0", 30, 50.0, 0, 0, 0, false, "gelb"},
      {"anything applied on a need of 0 exceeds it", 30, 50.0, 10, 0, 0, true, "rot"},
      {"Nmin of 0", 150, 0.0, 100, 150, 50, false, "gruen"},
  };
  testing::ServerBackend b;
  int i = 0;
  for (const auto& c : cases) {
    const std::string n = std::to_string(i++);
    TestFarm farm = testing::case_farm(b, n, kHa);
    const auto jahr = farm.jahr("s-" + n, kJahr, "Winterweizen");
    farm.bedarf(jahr, c.bedarf, std::nullopt, "2024-02-01", false, c.nmin);
    if (c.geduengt > 0) farm.massnahme(jahr, {"m-" + n, "2024-03-01", "MINERALISCH", c.geduengt});

    const auto card = b.ok("get_schlag_kartei", {{"schlagId", "s-" + n}, {"jahr", kJahr}});
    // The assessment itself stays as entered.
    EXPECT_EQ(card["duengebedarf"]["stickstoffBedarfKgHa"], c.bedarf) << c.name;
    EXPECT_EQ(card["duengebedarf"]["nminKgHa"], c.nmin ? SortedJson(*c.nmin) : SortedJson(nullptr)) << c.name;
    const auto& saldo = card["duengeSaldo"];
    EXPECT_EQ(saldo["stickstoff"]["ermitteltKgHa"], c.ermittelt) << c.name;
    EXPECT_EQ(saldo["stickstoff"]["geduengtKgHa"], c.geduengt) << c.name;
    EXPECT_EQ(saldo["stickstoff"]["offenKgHa"], c.offen) << c.name;
    EXPECT_EQ(saldo["stickstoff"]["ueberschritten"], c.ueberschritten) << c.name;
    EXPECT_EQ(saldo["ampel"], c.ampel) << c.name;

    const auto list = b.ok("list_schlaege", {{"jahr", kJahr}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["duengeSaldo"], saldo) << c.name;
    EXPECT_EQ(list[0]["dbeStickstoffBedarfKgHa"], c.bedarf) << c.name;

    const auto betrieb = b.ok("get_duenge_saldo_betrieb", {{"jahr", kJahr}});
    EXPECT_EQ(betrieb["schlaegeUeberschritten"], c.ueberschritten ? 1 : 0) << c.name;
    EXPECT_EQ(betrieb["schlaegeMitOffenemN"], c.offen > 0 ? 1 : 0) << c.name;
    EXPECT_EQ(betrieb["gesamtNOffenKg"], c.offen * kHa) << c.name;

    const auto cockpit = b.ok("get_farm_operations_cockpit", {{"jahr", kJahr}});
    const auto& stickstoff = cockpit["duengeBilanz"]["stickstoff"];
    EXPECT_EQ(stickstoff["ermitteltKg"], c.ermittelt * kHa) << c.name;
    EXPECT_EQ(stickstoff["ermitteltKgHa"], c.ermittelt) << c.name;
    EXPECT_EQ(stickstoff["offenKg"], c.offen * kHa) << c.name;
    EXPECT_EQ(cockpit["compliance"]["schlaegeBedarfUeberschritten"], c.ueberschritten ? 1 : 0) << c.name;

    // The measure form sends the card's net need: the preview then judges
    // the existing measures as the card does.
    SortedJson bestehende = SortedJson::array();
    for (const auto& m : card["massnahmen"]) bestehende.push_back(testing::preview_massnahme(m));
    const SortedJson input = {{"stickstoffBedarfKgHa", saldo["stickstoff"]["ermitteltKgHa"]},
                              {"phosphorBedarfKgHa", nullptr},
                              {"bestehendeMassnahmen", bestehende},
                              {"entwurf", {{"art", "DUENGUNG"}, {"datum", "2024-04-01"}}},
                              {"nminFehltWarnung", false},
                              {"dbeVorhanden", true}};
    const auto preview = b.ok("preview_duengung_booking_cmd", {{"input", input}});
    EXPECT_EQ(preview["saldoVorher"], saldo) << c.name;
  }
  EXPECT_EQ(b.log_entries(), 0u);
}

}  // namespace
}  // namespace tessavon
