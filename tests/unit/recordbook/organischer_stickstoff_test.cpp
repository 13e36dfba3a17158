// The organic-nitrogen limit counts the total nitrogen of organic and
// organic-mineral fertilising (available nitrogen only when no total is
// given), in every figure that shows it: the farm balance, the field list's
// and the card's balance, and the booking preview. The need balance keeps
// counting the available nitrogen. The limit is 170 kg N/ha: the farm's
// average, which may reach 170, and in a nitrate-polluted area the limit of
// each field, which may reach it too; outside such an area a field's own
// figure never warns. Through the dispatcher, the limit's boundaries through
// the command server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

  // The field's own balance shows the 200 (outside a nitrate-polluted area
  // for orientation only), while the need balance still counts the 120
  // available.
  for (const auto& s :
       {saldo_of("guelle"), b.ok("get_schlag_kartei", {{"schlagId", "guelle"}, {"jahr", kJahr}})["duengeSaldo"]}) {
    EXPECT_EQ(s["organischerStickstoff"]["ausgebrachtKgHa"], 200.0);
    EXPECT_EQ(s["organischerStickstoff"]["ausgeschoepft"], false);
    EXPECT_EQ(s["ampel"], "gruen");
    EXPECT_EQ(s["stickstoff"]["geduengtKgHa"], 120.0);
    EXPECT_EQ(s["stickstoff"]["offenKgHa"], 180.0);
  }
  const auto k = saldo_of("kompost");
  EXPECT_EQ(k["organischerStickstoff"]["ausgebrachtKgHa"], 90.0);
  EXPECT_EQ(k["organischerStickstoff"]["warnung"], false);
  EXPECT_EQ(k["stickstoff"]["geduengtKgHa"], 130.0);  // 90 + the mineral 40 available
  EXPECT_EQ(k["ampel"], "gruen");
}

TEST_F(OrganicNitrogenServer, FarmAverageOfExactly170IsAllowedAndOutsideRedAreasOnlyTheFarmJudges) {
  // One farmed hectare, so the farm average is the field's figure; the
  // available nitrogen (100) stays far below either threshold. The farm may
  // spread at most 170 on average: 170 itself is only the warning. The
  // field lies outside a nitrate-polluted area: its own figure neither warns
  // nor turns its light, the farm's status says it all.
  struct Case {
    double gesamt;
    const char* status;
  };
  const Case cases[] = {
      {152.99, "ok"}, {153.0, "warnung"}, {169.9, "warnung"}, {170.0, "warnung"}, {170.01, "ueberschritten"},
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
    EXPECT_EQ(s["organischerStickstoff"]["warnung"], false) << c.gesamt;
    EXPECT_EQ(s["organischerStickstoff"]["ausgeschoepft"], false) << c.gesamt;
    EXPECT_EQ(s["ampel"], "gruen") << c.gesamt;
  }
}

TEST_F(OrganicNitrogenServer, TheFieldLimitBindsOnlyInARedAreaWhichMayReachExactly170) {
  // The card, the field list and the booking preview of one field, in a
  // nitrate-polluted area and outside one. The need (300) and the available
  // nitrogen (100 per booking) keep the need balance green, so the light
  // shows the organic limit alone. The last rows add up three amounts whose
  // binary sum lies a hair above 170.
  const std::string grenze = "org_n_grenze: Organischer Stickstoff würde die Grenze von 170 kg N/ha überschreiten.";
  const std::string bereits = "org_n_grenze: Organischer Stickstoff überschreitet bereits 170 kg N/ha.";
  struct Case {
    bool nitratbelastet;
    std::vector<double> gesamt;  // the organic bookings' total nitrogen
    bool warnung, ausgeschoepft;
    const char* ampel;
    std::string hinweis;            // booking the last amount onto the others
    std::string hinweis_obendrauf;  // booking 1 kg more onto all of them
  };
  const Case cases[] = {
      {true, {152.9}, false, false, "gruen", "", ""},
      {true, {153.0}, true, false, "gelb", "", ""},
      {true, {169.9}, true, false, "gelb", "", grenze},
      {true, {170.0}, true, false, "gelb", "", grenze},
      {true, {170.01}, false, true, "rot", grenze, bereits},
      {true, {200.0}, false, true, "rot", grenze, bereits},
      {true, {68.31, 59.92, 41.77}, true, false, "gelb", "", grenze},
      {false, {152.9}, false, false, "gruen", "", ""},
      {false, {153.0}, false, false, "gruen", "", ""},
      {false, {170.0}, false, false, "gruen", "", ""},
      {false, {170.01}, false, false, "gruen", "", ""},
      {false, {200.0}, false, false, "gruen", "", ""},
      {false, {68.31, 59.92, 41.77}, false, false, "gruen", "", ""},
  };
  const auto booking = [](double gesamt) {
    return SortedJson{{"art", "DUENGUNG"},
                      {"datum", "2024-04-01"},
                      {"duengerArt", "ORGANISCH"},
                      {"stickstoffGesamtKgHa", gesamt},
                      {"verfuegbarerStickstoffKgHa", 100.0}};
  };
  const auto preview = [&](const std::vector<double>& bestehende, double entwurf, bool nitratbelastet) {
    SortedJson list = SortedJson::array();
    for (const double g : bestehende) list.push_back(booking(g));
    const SortedJson input = {{"stickstoffBedarfKgHa", 3000.0}, {"bestehendeMassnahmen", list},
                              {"entwurf", booking(entwurf)},    {"nminFehltWarnung", false},
                              {"dbeVorhanden", true},           {"nitratBelastet", nitratbelastet}};
    return b.ok("preview_duengung_booking_cmd", {{"input", input}});
  };
  const auto hinweise = [](const SortedJson& p) {
    std::string out;
    for (const auto& w : p["warnings"]) out += w["code"].get<std::string>() + ": " + w["message"].get<std::string>();
    return out;
  };

  farm.schlag("feld", "feld");
  farm.flaeche({"f-feld", 1.0, "ACKERLAND", "EIGEN", "feld"});
  const auto jahr = farm.jahr("feld", kJahr, "Weizen");
  farm.bedarf(jahr, 3000, std::nullopt, "2024-02-01");
  for (const auto& c : cases) {
    const std::string label = std::string(c.nitratbelastet ? "red area " : "elsewhere ") +
                              std::to_string(c.gesamt.size()) + " booking(s) of " + std::to_string(c.gesamt.back());
    farm.sql("UPDATE schlag_jahr SET nitratbelastet = ?1", {c.nitratbelastet});
    farm.sql("DELETE FROM massnahme");
    for (std::size_t i = 0; i < c.gesamt.size(); ++i) {
      farm.massnahme(jahr, {"m" + std::to_string(i), "2024-03-01", "ORGANISCH", c.gesamt[i], 100.0});
    }
    const auto card = b.ok("get_schlag_kartei", {{"schlagId", "feld"}, {"jahr", kJahr}});
    ASSERT_EQ(card["nitratbelastet"], c.nitratbelastet);
    for (const auto& s : {card["duengeSaldo"], saldo_of("feld")}) {
      EXPECT_EQ(s["organischerStickstoff"]["grenzeKgHa"], 170.0) << label;
      EXPECT_EQ(s["organischerStickstoff"]["warnung"], c.warnung) << label;
      EXPECT_EQ(s["organischerStickstoff"]["ausgeschoepft"], c.ausgeschoepft) << label;
      EXPECT_EQ(s["ampel"], c.ampel) << label;
    }

    // The same amounts as a planned booking, and 1 kg more on top of them.
    const std::vector<double> davor(c.gesamt.begin(), c.gesamt.end() - 1);
    const auto p = preview(davor, c.gesamt.back(), c.nitratbelastet);
    const auto& org = p["saldoNachher"]["organischerStickstoff"];
    EXPECT_EQ(org["warnung"], c.warnung) << label;
    EXPECT_EQ(org["ausgeschoepft"], c.ausgeschoepft) << label;
    EXPECT_EQ(p["saldoNachher"]["ampel"], c.ampel) << label;
    EXPECT_EQ(hinweise(p), c.hinweis) << label;
    EXPECT_EQ(hinweise(preview(c.gesamt, 1.0, c.nitratbelastet)), c.hinweis_obendrauf) << label;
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
      R"([{"code":"org_n_grenze","message":"Organischer Stickstoff würde die Grenze von 170 kg N/ha überschreiten."}])";
  // Already booked: a compost given only as 90 kg available nitrogen, on a
  // field in a nitrate-polluted area, where the limit binds the field.
  const Case cases[] = {
      {79.9, 50.0, 169.9, true, false, "gelb", "[]"},
      {80.0, 50.0, 170.0, true, false, "gelb", "[]"},
      {80.1, 50.0, 170.1, false, true, "rot", grenze},
      {0.0, 79.9, 169.9, true, false, "gelb", "[]"},  // no total: the available nitrogen counts
  };
  for (const auto& c : cases) {
    const SortedJson input = {{"stickstoffBedarfKgHa", 300.0},
                              {"bestehendeMassnahmen", {measure(0.0, 90.0)}},
                              {"entwurf", measure(c.gesamt, c.verfuegbar)},
                              {"nminFehltWarnung", false},
                              {"dbeVorhanden", true},
                              {"nitratBelastet", true}};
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
  const SortedJson input = {{"stickstoffBedarfKgHa", 300.0}, {"bestehendeMassnahmen", {measure(200.0, 120.0)}},
                            {"entwurf", measure(0.0, 10.0)}, {"nminFehltWarnung", false},
                            {"dbeVorhanden", true},          {"nitratBelastet", true}};
  const auto p = b.ok("preview_duengung_booking_cmd", {{"input", input}});
  EXPECT_EQ(p["saldoVorher"]["organischerStickstoff"]["ausgebrachtKgHa"], 200.0);
  EXPECT_EQ(p["saldoVorher"]["stickstoff"]["geduengtKgHa"], 120.0);
  EXPECT_EQ(write_json(p["warnings"]),
            R"([{"code":"org_n_grenze","message":"Organischer Stickstoff überschreitet bereits 170 kg N/ha."}])");
}

}  // namespace
}  // namespace tessavon
