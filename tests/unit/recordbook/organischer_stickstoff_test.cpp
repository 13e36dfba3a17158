// The organic-nitrogen limit counts the total nitrogen of organic and
// organic-mineral fertilising (available nitrogen only when no total is
// given), in every figure that shows it: the farm balance, the field list's
// and the card's balance, and the booking preview. The need balance keeps
// counting the available nitrogen. The limit is 170 kg N/ha on every field,
// in a nitrate-polluted area too; the farm's average may reach 170. Through
// the dispatcher, the limit's boundaries through the command server.
#include <gtest/gtest.h>

#include <string>

#include "support/field_fixtures.h"
#include "support/server_backend.h"

namespace tessavon {
namespace {

using testing::TestFarm;

constexpr int kJahr = 2024;

// A farm of its own on a back end `B`: in this process or the command server.
template <class B>
class OrganicNitrogenOn : public ::testing::Test {
 protected:
  B b;
  TestFarm farm{b};

  // A field of `ha` farmed hectares with its year row; returns the row's id.
  std::string field(const std::string& id, double ha) {
    farm.schlag(id, id);
    farm.flaeche({"f-" + id, ha, "ACKERLAND", "EIGEN", id});
    const auto jahr = farm.jahr(id, kJahr);
    farm.bedarf(jahr, 300, std::nullopt, "2024-02-01");
    return jahr;
  }

  SortedJson saldo_of(const std::string& schlag_id) {
    for (const auto& item : b.ok("list_schlaege", {{"jahr", kJahr}})) {
      if (item["id"] == schlag_id) return item["duengeSaldo"];
    }
    ADD_FAILURE() << "no field " << schlag_id;
    return {};
  }
};

class OrganicNitrogen : public OrganicNitrogenOn<testing::Backend> {};
class OrganicNitrogenServer : public OrganicNitrogenOn<testing::ServerBackend> {};

TEST_F(OrganicNitrogen, TotalNitrogenCountsAvailableOnlyWithoutATotal) {
  // Slurry of 200 kg total / 120 kg available, and a compost given only as 90 available.
  const auto guelle = field("guelle", 1.0);
  farm.massnahme(guelle, {"m-g", "2024-03-01", "ORGANISCH", 200.0, 120.0});
  const auto kompost = field("kompost", 1.0);
  farm.massnahme(kompost, {"m-k1", "2024-03-01", "ORGANISCH_MINERALISCH", std::nullopt, 90.0});
  farm.massnahme(kompost, {"m-k2", "2024-04-01", "MINERALISCH", 50.0, 40.0});

  const auto bilanz = b.ok("get_naehrstoffbilanz", {{"jahr", kJahr}});
  ASSERT_EQ(bilanz["schlaege"].size(), 2u);
  EXPECT_EQ(bilanz["schlaege"][0]["schlagName"], "guelle");
  EXPECT_EQ(bilanz["schlaege"][0]["organischerNKgHa"], 200.0);
  EXPECT_EQ(bilanz["schlaege"][0]["organischerNKg"], 200.0);
  EXPECT_EQ(bilanz["schlaege"][1]["organischerNKgHa"], 90.0);
  EXPECT_EQ(bilanz["organischerNKgGesamt"], 290.0);
  EXPECT_EQ(bilanz["organischerNKgProHa"], 145.0);
  EXPECT_EQ(bilanz["status"], "ok");

  // The field's own balance: 200 against the limit of 170, while the need
  // balance still counts the 120 available.
  for (const auto& s :
       {saldo_of("guelle"), b.ok("get_schlag_kartei", {{"schlagId", "guelle"}, {"jahr", kJahr}})["duengeSaldo"]}) {
    EXPECT_EQ(s["organischerStickstoff"]["ausgebrachtKgHa"], 200.0);
    EXPECT_EQ(s["organischerStickstoff"]["ausgeschoepft"], true);
    EXPECT_EQ(s["ampel"], "rot");
    EXPECT_EQ(s["stickstoff"]["geduengtKgHa"], 120.0);
    EXPECT_EQ(s["stickstoff"]["offenKgHa"], 180.0);
  }
  const auto k = saldo_of("kompost");
  EXPECT_EQ(k["organischerStickstoff"]["ausgebrachtKgHa"], 90.0);
  EXPECT_EQ(k["organischerStickstoff"]["warnung"], false);
  EXPECT_EQ(k["stickstoff"]["geduengtKgHa"], 130.0);  // 90 + the mineral 40 available
  EXPECT_EQ(k["ampel"], "gruen");
}

TEST_F(OrganicNitrogenServer, FarmAverageOfExactly170IsAllowedTheFieldLimitIsReachedByTheTotal) {
  // One farmed hectare, so the farm average is the field's figure; the
  // available nitrogen (100) stays far below either threshold. The farm may
  // spread at most 170 on average: 170 itself is only the warning. The
  // field's own limit is reached at 170.
  struct Case {
    double gesamt;
    const char* status;
    bool warnung, ausgeschoepft;
    const char* ampel;
  };
  const Case cases[] = {
      {152.99, "ok", false, false, "gruen"},          {153.0, "warnung", true, false, "gelb"},
      {169.9, "warnung", true, false, "gelb"},        {170.0, "warnung", false, true, "rot"},
      {170.01, "ueberschritten", false, true, "rot"},
  };
  const auto jahr = field("acker", 1.0);
  for (const auto& c : cases) {
    farm.sql("DELETE FROM massnahme");
    farm.massnahme(jahr, {"m", "2024-03-01", "ORGANISCH", c.gesamt, 100.0});
    const auto bilanz = b.ok("get_naehrstoffbilanz", {{"jahr", kJahr}});
    EXPECT_EQ(bilanz["organischerNKgProHa"], c.gesamt);
    EXPECT_EQ(bilanz["status"], c.status) << c.gesamt;
    EXPECT_EQ(bilanz["grenzwertKgHa"], 170.0);
    const auto s = saldo_of("acker");
    EXPECT_EQ(s["organischerStickstoff"]["ausgebrachtKgHa"], c.gesamt);
    EXPECT_EQ(s["organischerStickstoff"]["warnung"], c.warnung) << c.gesamt;
    EXPECT_EQ(s["organischerStickstoff"]["ausgeschoepft"], c.ausgeschoepft) << c.gesamt;
    EXPECT_EQ(s["ampel"], c.ampel) << c.gesamt;
  }
}

TEST_F(OrganicNitrogenServer, NitratePollutedFieldKeepsTheLimitOf170) {
  // The card, the field list and the booking preview of a field in a
  // nitrate-polluted area, each against 170 per field.
  struct Case {
    double gesamt;
    bool warnung, ausgeschoepft;
  };
  const Case cases[] = {
      {152.9, false, false}, {153.0, true, false}, {169.9, true, false}, {170.0, false, true}, {170.1, false, true},
  };
  farm.schlag("rot", "rot");
  farm.flaeche({"f-rot", 1.0, "ACKERLAND", "EIGEN", "rot"});
  const auto jahr = farm.jahr("rot", kJahr, "Weizen", std::nullopt, true);
  farm.bedarf(jahr, 300, std::nullopt, "2024-02-01");
  for (const auto& c : cases) {
    farm.sql("DELETE FROM massnahme");
    farm.massnahme(jahr, {"m", "2024-03-01", "ORGANISCH", c.gesamt, 100.0});
    const auto card = b.ok("get_schlag_kartei", {{"schlagId", "rot"}, {"jahr", kJahr}});
    ASSERT_EQ(card["nitratbelastet"], true);
    for (const auto& s : {card["duengeSaldo"], saldo_of("rot")}) {
      EXPECT_EQ(s["organischerStickstoff"]["grenzeKgHa"], 170.0) << c.gesamt;
      EXPECT_EQ(s["organischerStickstoff"]["warnung"], c.warnung) << c.gesamt;
      EXPECT_EQ(s["organischerStickstoff"]["ausgeschoepft"], c.ausgeschoepft) << c.gesamt;
    }

    // The same amount as a planned booking on the polluted field.
    const SortedJson entwurf = {{"art", "DUENGUNG"},
                                {"datum", "2024-04-01"},
                                {"duengerArt", "ORGANISCH"},
                                {"stickstoffGesamtKgHa", c.gesamt},
                                {"verfuegbarerStickstoffKgHa", 100.0}};
    const SortedJson input = {{"stickstoffBedarfKgHa", 300.0},
                              {"bestehendeMassnahmen", SortedJson::array()},
                              {"entwurf", entwurf},
                              {"nminFehltWarnung", false},
                              {"dbeVorhanden", true},
                              {"nitratBelastet", true}};
    const auto p = b.ok("preview_duengung_booking_cmd", {{"input", input}});
    const auto& org = p["saldoNachher"]["organischerStickstoff"];
    EXPECT_EQ(org["grenzeKgHa"], 170.0) << c.gesamt;
    EXPECT_EQ(org["warnung"], c.warnung) << c.gesamt;
    EXPECT_EQ(org["ausgeschoepft"], c.ausgeschoepft) << c.gesamt;
    EXPECT_EQ(write_json(p["warnings"]),
              c.ausgeschoepft ? R"([{"code":"org_n_grenze","message":"Organischer Stickstoff würde die Grenze von 170 )"
                                R"(kg N/ha erreichen oder überschreiten."}])"
                              : "[]")
        << c.gesamt;
  }
}

TEST(OrganicNitrogenPreview, BookingCountsTheTotalAgainstTheLimit) {
  testing::Backend b;
  const auto measure = [](double gesamt, double verfuegbar) {
    SortedJson m = {{"art", "DUENGUNG"},
                    {"datum", "2024-04-01"},
                    {"duengerArt", "ORGANISCH"},
                    {"verfuegbarerStickstoffKgHa", verfuegbar}};
    if (gesamt > 0) m["stickstoffGesamtKgHa"] = gesamt;
    return m;
  };
  struct Case {
    double gesamt, verfuegbar;  // of the planned measure
    double organisch;
    bool warnung, ausgeschoepft;
    const char* ampel;
    std::string warnings;
  };
  const std::string grenze =
      R"([{"code":"org_n_grenze","message":"Organischer Stickstoff würde die Grenze von 170 kg N/ha erreichen oder überschreiten."}])";
  // Already booked: a compost given only as 90 kg available nitrogen.
  const Case cases[] = {
      {79.9, 50.0, 169.9, true, false, "gelb", "[]"},
      {80.0, 50.0, 170.0, false, true, "rot", grenze},
      {0.0, 79.9, 169.9, true, false, "gelb", "[]"},  // no total: the available nitrogen counts
  };
  for (const auto& c : cases) {
    const SortedJson input = {{"stickstoffBedarfKgHa", 300.0},
                              {"bestehendeMassnahmen", {measure(0.0, 90.0)}},
                              {"entwurf", measure(c.gesamt, c.verfuegbar)},
                              {"nminFehltWarnung", false},
                              {"dbeVorhanden", true}};
    const auto p = b.ok("preview_duengung_booking_cmd", {{"input", input}});
    const auto& org = p["saldoNachher"]["organischerStickstoff"];
    EXPECT_DOUBLE_EQ(org["ausgebrachtKgHa"].get<double>(), c.organisch) << c.gesamt;
    EXPECT_EQ(org["warnung"], c.warnung) << c.gesamt;
    EXPECT_EQ(org["ausgeschoepft"], c.ausgeschoepft) << c.gesamt;
    EXPECT_EQ(p["saldoNachher"]["ampel"], c.ampel) << c.gesamt;
    EXPECT_EQ(write_json(p["warnings"]), c.warnings) << c.gesamt;
    EXPECT_EQ(p["saldoNachher"]["stickstoff"]["geduengtKgHa"], 90.0 + c.verfuegbar);
  }

  // 200 total / 120 available booked before: the limit is already exceeded.
  const SortedJson input = {{"stickstoffBedarfKgHa", 300.0},
                            {"bestehendeMassnahmen", {measure(200.0, 120.0)}},
                            {"entwurf", measure(0.0, 10.0)},
                            {"nminFehltWarnung", false},
                            {"dbeVorhanden", true}};
  const auto p = b.ok("preview_duengung_booking_cmd", {{"input", input}});
  EXPECT_EQ(p["saldoVorher"]["organischerStickstoff"]["ausgebrachtKgHa"], 200.0);
  EXPECT_EQ(p["saldoVorher"]["stickstoff"]["geduengtKgHa"], 120.0);
  EXPECT_EQ(write_json(p["warnings"]),
            R"([{"code":"org_n_grenze","message":"Organischer Stickstoff überschreitet bereits 170 kg N/ha."}])");
}

}  // namespace
}  // namespace tessavon
