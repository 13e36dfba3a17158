// Figures of the fertilising record as a farmer hands them on: the farm's
// organic-nitrogen average over its agricultural land only, the need
// assessment demanded only above the amounts that call for one, grassland's
// need without Nmin taken off, and an assessment made for another crop than
// the one grown. Through the command server, one farm per case.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/duengung_preview_input.h"
#include "support/field_fixtures.h"
#include "support/server_backend.h"

namespace tessavon {
namespace {

using testing::Duengung;
using testing::Parzelle;
using testing::TestFarm;

constexpr int kJahr = 2024;

TEST(OrganischerStickstoffBetrieb, AveragesOverTheFarmsAgriculturalLandOnly) {
  // A field of 10 ha of arable land at 300 kg organic N/ha (3000 kg) beside
  // 10 ha of land of another use or tenure.
  struct Case {
    const char* name;
    Parzelle daneben;
    double betrieb_ha, lf_ha;
    double pro_ha;
    const char* status;
  };
  const Case cases[] = {
      {"other land is no agricultural land", {"f-x", 10.0, "SONSTIGES", "EIGEN"}, 20.0, 10.0, 300.0, "ueberschritten"},
      {"grassland", {"f-x", 10.0, "GRUENLAND", "EIGEN"}, 20.0, 20.0, 150.0, "ok"},
      {"arable or grassland", {"f-x", 10.0, "ACKER_GRUENLAND", "GEPACHTET"}, 20.0, 20.0, 150.0, "ok"},
      {"permanent crops", {"f-x", 10.0, "DAUERKULTUR", "GETAUSCHT"}, 20.0, 20.0, 150.0, "ok"},
      {"vegetables", {"f-x", 10.0, "GEMUESE", "EIGEN"}, 20.0, 20.0, 150.0, "ok"},
      {"let-out arable land", {"f-x", 10.0, "ACKERLAND", "VERPACHTET"}, 10.0, 10.0, 300.0, "ueberschritten"},
      {"swapped-away grassland", {"f-x", 10.0, "GRUENLAND", "VERTAUSCHT"}, 10.0, 10.0, 300.0, "ueberschritten"},
      {"trashed arable land",
       {"f-x", 10.0, "ACKERLAND", "EIGEN", std::nullopt, true},
       10.0,
       10.0,
       300.0,
       "ueberschritten"},
      {"a little more land of other use", {"f-x", 12.0, "SONSTIGES", "GEPACHTET"}, 22.0, 10.0, 300.0, "ueberschritten"},
  };
  testing::ServerBackend b;
  int i = 0;
  for (const auto& c : cases) {
    const std::string n = std::to_string(i++);
    TestFarm farm = testing::case_farm(b, n, 10.0);
    Parzelle daneben = c.daneben;
    daneben.id += n;
    farm.flaeche(daneben);
    const auto jahr = farm.jahr("s-" + n, kJahr);
    farm.massnahme(jahr, {"m-" + n, "2024-03-01", "ORGANISCH", 300.0, std::nullopt, 20.0});

    const auto bilanz = b.ok("get_naehrstoffbilanz", {{"jahr", kJahr}});
    EXPECT_EQ(bilanz["betriebFlaecheHa"], c.betrieb_ha) << c.name;
    EXPECT_EQ(bilanz["landwirtschaftlicheFlaecheHa"], c.lf_ha) << c.name;
    EXPECT_EQ(bilanz["organischerNKgGesamt"], 3000.0) << c.name;
    EXPECT_EQ(bilanz["organischerNKgProHa"], c.pro_ha) << c.name;
    EXPECT_EQ(bilanz["phosphorKgProHa"], 200.0 / c.lf_ha) << c.name;
    EXPECT_EQ(bilanz["status"], c.status) << c.name;
  }

  // Only land of other use: no divisor, nothing per hectare.
  TestFarm hof(b, "betrieb-hof", "Nur Hoffläche");
  hof.schlag("s-hof", "Hof");
  hof.flaeche({"f-hof", 2.0, "SONSTIGES", "EIGEN", "s-hof"});
  hof.massnahme(hof.jahr("s-hof", kJahr), {"m-hof", "2024-03-01", "ORGANISCH", 300.0});
  const auto bilanz = b.ok("get_naehrstoffbilanz", {{"jahr", kJahr}});
  EXPECT_EQ(bilanz["betriebFlaecheHa"], 2.0);
  EXPECT_EQ(bilanz["landwirtschaftlicheFlaecheHa"], 0.0);
  EXPECT_EQ(bilanz["organischerNKgProHa"], 0.0);
  EXPECT_EQ(bilanz["status"], "ok");
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST(DbeSchwellen, TheMissingAssessmentCountsOnlyAboveTheAmountsThatCallForOne) {
  struct Case {
    double ha;
    std::vector<Duengung> massnahmen;
    bool fehlt;
  };
  const auto n = [](const char* id, double kg) { return Duengung{id, "2024-03-01", "MINERALISCH", kg}; };
  const auto p = [](const char* id, double kg) {
    return Duengung{id, "2024-03-01", "MINERALISCH", std::nullopt, std::nullopt, kg};
  };
  const Case cases[] = {
      // More than 50 kg total nitrogen per hectare, whatever the field's size.
      {0.9, {n("a", 49)}, false},
      {0.9, {n("a", 50)}, false},
      {0.9, {n("a", 51)}, true},
      {1.0, {n("a", 49)}, false},
      {1.0, {n("a", 50)}, false},
      {1.0, {n("a", 51)}, true},
      // More than 30 kg phosphate per hectare, on fields of 1 ha or more.
      {0.9, {p("a", 29)}, false},
      {0.9, {p("a", 30)}, false},
      {0.9, {p("a", 31)}, false},
      {1.0, {p("a", 29)}, false},
      {1.0, {p("a", 30)}, false},
      {1.0, {p("a", 31)}, true},
      // The year's measures add up; rounding noise of 20.1 + 29.9 is 50.
      {2.0, {n("a", 25), n("b", 26)}, true},
      {2.0, {n("a", 20.1), n("b", 29.9)}, false},
      // Total nitrogen counts, not the available part of it.
      {2.0, {{"a", "2024-03-01", "ORGANISCH", 60.0, 30.0}}, true},
      // Only the available part recorded: that much at least.
      {2.0, {{"a", "2024-03-01", "ORGANISCH", std::nullopt, 55.0}}, true},
      // Measures that are no fertilising count nothing.
      {2.0, {{"a", "2024-03-01", std::nullopt, 80.0, std::nullopt, 40.0, "SONSTIGES"}}, false},
  };
  testing::ServerBackend b;
  int i = 0;
  for (const auto& c : cases) {
    const std::string k = std::to_string(i++);
    const std::string label = "case " + k;
    TestFarm farm = testing::case_farm(b, k, c.ha);
    const auto jahr = farm.jahr("s-" + k, kJahr, "Winterweizen");
    for (Duengung m : c.massnahmen) {
      m.id += k;
      farm.massnahme(jahr, m);
    }

    const auto card = b.ok("get_schlag_kartei", {{"schlagId", "s-" + k}, {"jahr", kJahr}});
    EXPECT_EQ(card["duengeSaldo"]["dbeFehlt"], c.fehlt) << label;
    if (c.fehlt) {
      EXPECT_EQ(card["duengeSaldo"]["ampel"], "rot") << label;
      EXPECT_EQ(card["duengebedarfWarnung"]["typ"], "fehlt") << label;
    } else {
      EXPECT_NE(card["duengeSaldo"]["ampel"], "rot") << label;
      EXPECT_EQ(card["duengebedarfWarnung"], nullptr) << label;
    }

    const auto list = b.ok("list_schlaege", {{"jahr", kJahr}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["duengeSaldo"], card["duengeSaldo"]) << label;
    EXPECT_EQ(list[0]["complianceAmpel"] == "rot", c.fehlt) << label;
    const auto betrieb = b.ok("get_duenge_saldo_betrieb", {{"jahr", kJahr}});
    EXPECT_EQ(betrieb["schlaegeOhneDbeMitDuengung"], c.fehlt ? 1 : 0) << label;

    // The measure form's check, given the field's size, judges as the card:
    // the planned measure is the last of the year's.
    SortedJson bestehende = SortedJson::array();
    for (std::size_t j = 0; j + 1 < card["massnahmen"].size(); ++j) {
      bestehende.push_back(testing::preview_massnahme(card["massnahmen"][j]));
    }
    const SortedJson input = {{"stickstoffBedarfKgHa", nullptr},
                              {"phosphorBedarfKgHa", nullptr},
                              {"bestehendeMassnahmen", bestehende},
                              {"entwurf", testing::preview_massnahme(card["massnahmen"].back())},
                              {"nminFehltWarnung", false},
                              {"dbeVorhanden", false},
                              {"groesseHa", c.ha}};
    const auto preview = b.ok("preview_duengung_booking_cmd", {{"input", input}});
    EXPECT_EQ(preview["saldoNachher"]["dbeFehlt"], c.fehlt) << label;
    bool hinweis = false;
    for (const auto& w : preview["warnings"]) hinweis = hinweis || w["code"] == "dbe_fehlt";
    EXPECT_EQ(hinweis, c.fehlt) << label;
  }
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST(GruenlandBedarf, NoNminIsTakenOffOnAFieldThatIsAllGrassland) {
  // A need of 200 with an Nmin of 40, and 170 kg N applied.
  struct Case {
    const char* name;
    std::vector<std::string> nutzungen;  // the field's live parcels, 1 ha each
    bool nur_gruenland;
    double ermittelt, offen;
    bool ueberschritten;
  };
  const Case cases[] = {
      {"grassland", {"GRUENLAND"}, true, 200, 30, false},
      {"two grassland parcels", {"GRUENLAND", "GRUENLAND"}, true, 200, 30, false},
      {"arable land", {"ACKERLAND"}, false, 160, 0, true},
      {"grassland with an arable parcel", {"GRUENLAND", "ACKERLAND"}, false, 160, 0, true},
      {"arable or grassland", {"ACKER_GRUENLAND"}, false, 160, 0, true},
      {"grassland with an arable-or-grassland parcel", {"GRUENLAND", "ACKER_GRUENLAND"}, false, 160, 0, true},
      {"no parcels", {}, false, 160, 0, true},
  };
  testing::ServerBackend b;
  int i = 0;
  for (const auto& c : cases) {
    const std::string k = std::to_string(i++);
    TestFarm farm(b, "betrieb-" + k, "Hof " + k);
    farm.schlag("s-" + k, "Feld " + k);
    int j = 0;
    for (const auto& nutzung : c.nutzungen)
      farm.flaeche({"f-" + k + "-" + std::to_string(j++), 1.0, nutzung, "EIGEN", "s-" + k});
    // A trashed arable parcel does not make grassland arable.
    farm.flaeche({"f-" + k + "-weg", 1.0, "ACKERLAND", "EIGEN", "s-" + k, true});
    const auto jahr = farm.jahr("s-" + k, kJahr, "Wiese");
    farm.bedarf(jahr, 200, std::nullopt, "2024-02-01", false, 40.0);
    farm.massnahme(jahr, {"m-" + k, "2024-03-01", "MINERALISCH", 170.0});

    const auto card = b.ok("get_schlag_kartei", {{"schlagId", "s-" + k}, {"jahr", kJahr}});
    EXPECT_EQ(card["nurGruenland"], c.nur_gruenland) << c.name;
    EXPECT_EQ(card["duengebedarf"]["nminKgHa"], 40.0) << c.name;  // kept as entered
    const auto& n = card["duengeSaldo"]["stickstoff"];
    EXPECT_EQ(n["ermitteltKgHa"], c.ermittelt) << c.name;
    EXPECT_EQ(n["offenKgHa"], c.offen) << c.name;
    EXPECT_EQ(n["ueberschritten"], c.ueberschritten) << c.name;

    const auto list = b.ok("list_schlaege", {{"jahr", kJahr}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["duengeSaldo"], card["duengeSaldo"]) << c.name;
    const auto betrieb = b.ok("get_duenge_saldo_betrieb", {{"jahr", kJahr}});
    EXPECT_EQ(betrieb["schlaegeUeberschritten"], c.ueberschritten ? 1 : 0) << c.name;
  }
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST(DbeKultur, AnAssessmentForAnotherMainCropIsNamedOnTheCardAndTheList) {
  struct Case {
    int jahr;
    const char* dbe_kultur;
    std::optional<std::string> kultur;
    bool abweichend;
  };
  const Case cases[] = {
      {2024, "Winterraps", "Winterweizen", true},      {2024, "Winterweizen", " winterweizen ", false},
      {2024, "WINTERWEIZEN", "Winterweizen", false},   {2024, "Silomais", "Körnermais", false},  // one main crop, maize
      {2025, "Mais + Stangenbohne", "Silomais", true}, {2026, "Mais + Stangenbohne", "Silomais", false},
      {2024, "Winterraps", std::nullopt, false},  // nothing grown to compare with
  };
  testing::ServerBackend b;
  int i = 0;
  for (const auto& c : cases) {
    const std::string k = std::to_string(i++);
    const std::string label = std::string(c.dbe_kultur) + " / " + c.kultur.value_or("-") + " " + std::to_string(c.jahr);
    TestFarm farm = testing::case_farm(b, k, 2.0);
    const auto jahr = farm.jahr("s-" + k, c.jahr, c.kultur);
    farm.bedarf(jahr, 180, std::nullopt, std::to_string(c.jahr) + "-02-01");
    farm.sql("UPDATE duengebedarf SET kultur = ?1 WHERE schlag_jahr_id = ?2", {std::string(c.dbe_kultur), jahr});

    const auto card = b.ok("get_schlag_kartei", {{"schlagId", "s-" + k}, {"jahr", c.jahr}});
    EXPECT_EQ(card["duengebedarf"]["kultur"], c.dbe_kultur) << label;
    EXPECT_EQ(card["dbeKulturAbweichend"], c.abweichend) << label;
    const auto list = b.ok("list_schlaege", {{"jahr", c.jahr}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["dbeKultur"], c.dbe_kultur) << label;
    EXPECT_EQ(list[0]["dbeKulturAbweichend"], c.abweichend) << label;
  }

  // Without an assessment there is nothing to compare.
  TestFarm ohne(b, "betrieb-ohne", "Ohne");
  ohne.schlag("s-ohne", "Ohne");
  ohne.jahr("s-ohne", kJahr, "Winterweizen");
  EXPECT_EQ(b.ok("get_schlag_kartei", {{"schlagId", "s-ohne"}, {"jahr", kJahr}})["dbeKulturAbweichend"], false);
  const auto list = b.ok("list_schlaege", {{"jahr", kJahr}});
  EXPECT_EQ(list[0]["dbeKultur"], nullptr);
  EXPECT_EQ(list[0]["dbeKulturAbweichend"], false);
  EXPECT_EQ(b.log_entries(), 0u);
}

}  // namespace
}  // namespace tessavon
