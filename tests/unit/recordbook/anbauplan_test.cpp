// The crop plan on hand-made farms, through the dispatcher; the main crops
// and the exemption of small farms through the command server.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "core/clock.h"
#include "support/field_fixtures.h"
#include "support/server_backend.h"

namespace tessavon {
namespace {

using testing::Parzelle;
using testing::TestFarm;

// A farm of its own on a back end `B`: in this process or the command server.
template <class B>
class CropPlanOn : public ::testing::Test {
 protected:
  // The back end has to be declared before the farm, because members are initialised in this order
  // and the farm is built on it.
  B b;
  TestFarm farm{b};

  // The request names no farm. The loop tests below create a new TestFarm for each case and rely
  // on the plan being that of the farm created last.
  SortedJson plan(int jahr) { return b.ok("get_anbauplan", {{"jahr", jahr}}); }
};

class CropPlan : public CropPlanOn<testing::Backend> {};
class CropPlanServer : public CropPlanOn<testing::ServerBackend> {};

TEST_F(CropPlan, YearRule) {
  const int now = current_utc_year();
  struct Case {
    SortedJson args;
    int jahr;
  };
  // Years from 2000 up to next year are taken as asked. A missing or null year, 1999 and the year
  // after next all fall back to the current year, without an error.
  const Case cases[] = {
      {SortedJson::object(), now}, {{{"jahr", nullptr}}, now},     {{{"jahr", 1999}}, now},
      {{{"jahr", now + 2}}, now},  {{{"jahr", now + 1}}, now + 1}, {{{"jahr", 2000}}, 2000},
  };
  for (const auto& c : cases) {
    const auto p = b.ok("get_anbauplan", c.args);
    EXPECT_EQ(p["jahr"], c.jahr) << c.args.dump();
    // The window is always three years, oldest first, and ends with the planning year: 2000 gives
    // 1998, 1999 and 2000, even though 1998 could not be asked for itself.
    EXPECT_EQ(p["jahre"], SortedJson::array({c.jahr - 2, c.jahr - 1, c.jahr}));
  }
}

TEST_F(CropPlan, FarmWithoutFields) {
  const auto p = plan(2024);
  EXPECT_EQ(p["schlaege"], SortedJson::array());
  EXPECT_EQ(p["anbauverhaeltnis"], SortedJson::array());
  EXPECT_EQ(p["bioBetrieb"], false);
  // With no arable land there is no share to work out; the verdict is then "ok" over 0 ha and not
  // an error.
  EXPECT_EQ(p["betriebFruchtwechsel"]["status"], "ok");
  EXPECT_EQ(p["betriebFruchtwechsel"]["ackerFlaecheHa"], 0.0);
}

TEST_F(CropPlan, FieldsYearsAndVerdicts) {
  // The fields are created out of name order, and one name starts in lower case, so the order
  // checked below can only come from sorting by name without regard to case.
  farm.schlag("s-birke", "Birke");
  farm.schlag("s-acker", "acker 1");
  farm.schlag("s-wiese", "Wiese");
  farm.schlag("s-leer", "Leer");
  farm.flaeche({"f-birke", 5.0, "ACKERLAND", "EIGEN", "s-birke"});
  farm.flaeche({"f-acker", 3.0, "ACKERLAND", "EIGEN", "s-acker"});
  farm.flaeche({"f-acker-gras", 1.0, "GRUENLAND", "EIGEN", "s-acker"});
  farm.flaeche({"f-wiese", 4.0, "GRUENLAND", "EIGEN", "s-wiese"});
  farm.flaeche({"f-leer", 2.0, "ACKERLAND", "EIGEN", "s-leer"});
  farm.jahr("s-birke", 2022, "Raps");
  farm.jahr("s-birke", 2023, "Gerste", "Senf");
  farm.jahr("s-birke", 2024, "Weizen");
  // These three entries differ only in case and outer spaces and are written newest first. They
  // must still count as one crop grown three years in a row, which makes acker 1 the field that
  // breaks the rule.
  farm.jahr("s-acker", 2024, " weizen ");
  farm.jahr("s-acker", 2023, "Weizen");
  farm.jahr("s-acker", 2022, "WEIZEN");
  farm.jahr("s-leer", 2024, std::nullopt, "Phacelia");
  // This year lies before the window 2022 to 2024, so Wiese must show three empty years although
  // it has an entry.
  farm.jahr("s-wiese", 2021, "Gras");

  const auto p = plan(2024);
  const auto& s = p["schlaege"];
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]["schlagName"], "acker 1");
  EXPECT_EQ(s[1]["schlagName"], "Birke");
  EXPECT_EQ(s[2]["schlagName"], "Leer");
  EXPECT_EQ(s[3]["schlagName"], "Wiese");

  // The size adds up all parcels of the field, 3 ha arable and 1 ha grassland, while ackerHa takes
  // the arable parcel alone.
  EXPECT_EQ(s[0]["groesseHa"], 4.0);
  EXPECT_EQ(s[0]["ackerHa"], 3.0);
  // The crop is given back exactly as entered, spaces included; only the main crop derived from it
  // is trimmed.
  EXPECT_EQ(s[0]["jahre"][2]["kultur"], " weizen ");
  EXPECT_EQ(s[0]["jahre"][2]["hauptkultur"], "weizen");
  EXPECT_EQ(s[0]["fruchtwechsel"]["status"], "verstoss");
  EXPECT_EQ(s[1]["fruchtwechsel"]["status"], "ok");
  EXPECT_EQ(s[1]["fruchtwechsel"]["anzahlHauptkulturen"], 3);
  EXPECT_EQ(s[1]["fruchtwechsel"]["hatZwischenfrucht"], false);  // only the planning year's catch crop counts
  EXPECT_EQ(s[1]["jahre"][1]["zwischenfrucht"], "Senf");

  // A year with a catch crop but no main crop stays without a crop. The catch crop is still
  // reported, but it does not make the rotation assessable.
  EXPECT_EQ(s[2]["jahre"][2]["kultur"], nullptr);
  EXPECT_EQ(s[2]["jahre"][2]["hauptkultur"], nullptr);
  EXPECT_EQ(s[2]["fruchtwechsel"]["hatZwischenfrucht"], true);
  EXPECT_EQ(s[2]["fruchtwechsel"]["begruendung"], "Keine Kultur dokumentiert — Fruchtwechsel nicht bewertbar.");

  EXPECT_EQ(s[3]["istAckerland"], false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s[3]["jahre"][i]["jahr"], 2022 + i);
    EXPECT_EQ(s[3]["jahre"][i]["kultur"], nullptr);
    // Only the last year of the window, the planning year, is marked as planned, whether or not
    // the field has an entry for it.
    EXPECT_EQ(s[3]["jahre"][i]["geplant"], i == 2);
  }

  // Weizen of Birke and weizen of acker 1 are one share under the spelling
  // met first in name order; the field without a crop is "Ohne Kultur".
  const auto& shares = p["anbauverhaeltnis"];
  // Shares are taken over arable land in the planning year: 3 ha of acker 1 and 5 ha of Birke give
  // 8 of 10 ha, or 0.8, and the 2 ha of Leer give 0.2. The grassland parcels of Wiese and acker 1
  // appear in neither the areas nor the total.
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0]["hauptkultur"], "weizen");
  EXPECT_EQ(shares[0]["flaecheHa"], 8.0);
  EXPECT_EQ(shares[0]["anteil"], 0.8);
  EXPECT_EQ(shares[1]["hauptkultur"], "Ohne Kultur");
  EXPECT_EQ(shares[1]["anteil"], 0.2);

  // Farm: 10 ha arable (exempt as a small farm); change on Birke (Gerste ->
  // Weizen) and Leer (catch crop), not on acker 1.
  const auto& f = p["betriebFruchtwechsel"];
  // 5 ha of Birke, 3 ha of acker 1 and 2 ha of Leer make 10 ha, exactly the limit, so the
  // exemption still applies. The 7 ha are Birke and Leer. The changed area is worked out even
  // though the farm is exempt.
  EXPECT_EQ(f["ackerFlaecheHa"], 10.0);
  EXPECT_EQ(f["wechselFlaecheHa"], 7.0);
  EXPECT_EQ(f["befreiung"], "Betriebe mit höchstens 10 ha Ackerland sind vom Fruchtwechsel nach GLÖZ 7 ausgenommen.");
}

TEST_F(CropPlanServer, MainCropsAndVerdictsOfCropSequences) {
  // Main crops go by genus for maize: grain, silage and any other maize are
  // one, named by the letters "mais", by its other names or by its EPPO code;
  // a mixture with maize joins them only from 2026 on. Rye, tobacco and seed
  // maize grown after themselves are left out of the rule.
  const std::string ausgenommen =
      "Selbstfolge von Roggen, Tabak oder Saatmais ist von der Fruchtwechselregel ausgenommen.";
  const std::string selbstfolge =
      "Selbstfolge derselben Hauptkultur über 3 Jahre — GLÖZ 7 verlangt ≥ 2 verschiedene Hauptkulturen.";
  // Builds the text for a fulfilled rule, which carries the number of different main crops; the
  // other two reasons are fixed texts.
  const auto verschiedene = [](int n) {
    return std::to_string(n) + " verschiedene Hauptkulturen in 3 dokumentierten Jahren (≥ 2 in 3 Jahren erfüllt).";
  };
  using Drei = std::array<const char*, 3>;
  // The arrays run from the oldest year to the planning year. kulturen is what gets entered,
  // hauptkulturen is what the plan must derive from it, and anzahl counts the different derived
  // names, not the entered ones.
  struct Case {
    int jahr;
    Drei kulturen;
    Drei eppo;  // nullptr: none
    Drei hauptkulturen;
    const char* status;
    int anzahl;
    std::string begruendung;
  };
  const Drei ohne = {nullptr, nullptr, nullptr};
  // The limit of 2026 goes by the year the crop was grown, not by the planning year. Planned for
  // 2026, the Maismischung of 2024 keeps its own name beside Mais, which makes two main crops.
  // Planned for 2027, the Maismischung stands in 2026 and becomes Mais, so all three years are one
  // crop. The exemption needs all three years to qualify: Silomais followed by two years of
  // Saatmais is still a breach. Three different kinds of rye count as 3 main crops and still get
  // the text of the exemption.
  const Case cases[] = {
      {2025, {"Körnermais", "Silomais", "Körnermais"}, ohne, {"Mais", "Mais", "Mais"}, "verstoss", 1, selbstfolge},
      {2024, {"CCM", "Silomais", "LKS"}, ohne, {"Mais", "Mais", "Mais"}, "verstoss", 1, selbstfolge},
      {2024, {"Corn-Cob-Mix", "Zea mays", "Maize"}, ohne, {"Mais", "Mais", "Mais"}, "verstoss", 1, selbstfolge},
      {2024, {"Corn", " MAIS ", "Zuckermais"}, ohne, {"Mais", "Mais", "Mais"}, "verstoss", 1, selbstfolge},
      {2024,
       {"Energiepflanze", "Silomais", "Futter"},
       {"ZEAMX", nullptr, "zeams"},
       {"Mais", "Mais", "Mais"},
       "verstoss",
       1,
       selbstfolge},
      {2024,
       {"Silomais", "Winterweizen", "Körnermais"},
       ohne,
       {"Mais", "Winterweizen", "Mais"},
       "ok",
       2,
       verschiedene(2)},
      // Before 2026 a mixture with maize is a main crop of its own.
      {2025,
       {"Mais", "Mais-Bohnen-Gemenge", "Mais"},
       ohne,
       {"Mais", "Mais-Bohnen-Gemenge", "Mais"},
       "ok",
       2,
       verschiedene(2)},
      {2027, {"Mais", "Maismischung", "Mais"}, ohne, {"Mais", "Mais", "Mais"}, "verstoss", 1, selbstfolge},
      {2026,
       {"Maismischung", "Silomais", "Mais mit Untersaat"},
       ohne,
       {"Maismischung", "Mais", "Mais"},
       "ok",
       2,
       verschiedene(2)},
      {2024, {"Roggen", "Roggen", "Roggen"}, ohne, {"Roggen", "Roggen", "Roggen"}, "ok", 1, ausgenommen},
      {2024, {"Tabak", "Tabak", "Tabak"}, ohne, {"Tabak", "Tabak", "Tabak"}, "ok", 1, ausgenommen},
      {2026, {"Saatmais", "Vermehrungsmais", "Saatmais"}, ohne, {"Mais", "Mais", "Mais"}, "ok", 1, ausgenommen},
      {2024,
       {"Winterroggen", "Sommerroggen", "Grünschnittroggen"},
       ohne,
       {"Winterroggen", "Sommerroggen", "Grünschnittroggen"},
       "ok",
       3,
       ausgenommen},
      {2024, {"Silomais", "Saatmais", "Saatmais"}, ohne, {"Mais", "Mais", "Mais"}, "verstoss", 1, selbstfolge},
      {2024,
       {"Roggen-Gemenge", "Roggen-Gemenge", "Roggen-Gemenge"},
       ohne,
       {"Roggen-Gemenge", "Roggen-Gemenge", "Roggen-Gemenge"},
       "verstoss",
       1,
       selbstfolge},
  };
  int n = 0;
  for (const auto& c : cases) {
    // All cases share one back end, so the farm, field and parcel ids carry the case number to
    // keep their rows apart.
    TestFarm f(b, "betrieb-folge-" + std::to_string(n), "Folge " + std::to_string(n));
    // The number is raised here, after its last use for this case, so farm and field of one case
    // carry the same number.
    const std::string id = "s-folge-" + std::to_string(n++);
    f.schlag(id, "Folge");
    f.flaeche({"f-" + id, 40.0, "ACKERLAND", "EIGEN", id});
    for (int i = 0; i < 3; ++i) {
      // The first crop goes into the oldest year: for 2024 the entries land in 2022, 2023 and
      // 2024. jahr() gives back the id of the new row, which the next line needs to add an EPPO
      // code.
      const auto row = f.jahr(id, c.jahr - 2 + i, std::string(c.kulturen[i]));
      if (c.eppo[i]) f.sql("UPDATE schlag_jahr SET eppo_code = ?1 WHERE id = ?2", {std::string(c.eppo[i]), row});
    }
    const auto p = plan(c.jahr);
    // A planning year beyond next year is replaced by the current one, and the entries would then
    // lie outside the window. Stopping here names that cause instead of leaving a row of odd
    // mismatches.
    ASSERT_EQ(p["jahr"], c.jahr) << "the year rule moved the planning year";
    const auto& s = p["schlaege"][0];
    for (int i = 0; i < 3; ++i) {
      // Deriving the main crop must not change the entry itself: Silomais stays Silomais here and
      // becomes Mais only in the next check.
      EXPECT_EQ(s["jahre"][i]["kultur"], c.kulturen[i]);
      EXPECT_EQ(s["jahre"][i]["hauptkultur"], c.hauptkulturen[i]) << c.jahr << " " << c.kulturen[i];
    }
    EXPECT_EQ(s["fruchtwechsel"]["status"], c.status) << c.jahr << " " << c.kulturen[0];
    EXPECT_EQ(s["fruchtwechsel"]["anzahlHauptkulturen"], c.anzahl) << c.jahr << " " << c.kulturen[0];
    // All three years count as documented, also where the main crop repeats or the exemption
    // applies.
    EXPECT_EQ(s["fruchtwechsel"]["dokumentierteJahre"], 3) << c.jahr << " " << c.kulturen[0];
    EXPECT_EQ(s["fruchtwechsel"]["begruendung"], c.begruendung) << c.jahr << " " << c.kulturen[0];
  }
}

TEST_F(CropPlanServer, RyeAndMaizeGoByTheirWordAndAMixtureByItsJoiner) {
  // Rye is any word ending in "roggen" but "Wickroggen", and not in a
  // mixture; seed maize is named inside a word; a maize text joining another
  // crop than an undersown one is a mixture; Popcorn is maize.
  const std::string ausgenommen =
      "Selbstfolge von Roggen, Tabak oder Saatmais ist von der Fruchtwechselregel ausgenommen.";
  const std::string selbstfolge =
      "Selbstfolge derselben Hauptkultur über 3 Jahre — GLÖZ 7 verlangt ≥ 2 verschiedene Hauptkulturen.";
  using Drei = std::array<const char*, 3>;
  struct Case {
    int jahr;
    Drei kulturen;
    Drei hauptkulturen;
    const char* status;
    int anzahl;
    std::string begruendung;  // empty: not looked at
  };
  // Each mixture is judged in the year it was grown. For 2025 the Silomais mit Stangenbohne of
  // 2023 keeps its full text, while the plain Silomais after it becomes Mais, which gives 2 main
  // crops. For 2027 the two mixtures fall in 2026 and 2027 and become Mais, so one crop is left
  // and the rule is broken. Winterroggen mit Untersaat Klee shows both sides of an undersown crop:
  // it stays rye for the exemption, yet its name differs from Winterroggen, so 2 main crops are
  // counted.
  const Case cases[] = {
      {2024,
       {"Hybridroggen", "Hybridroggen", "Hybridroggen"},
       {"Hybridroggen", "Hybridroggen", "Hybridroggen"},
       "ok",
       1,
       ausgenommen},
      {2024,
       {"Hybridroggen", "Winterroggen", "Roggen (Populationssorte)"},
       {"Hybridroggen", "Winterroggen", "Roggen (Populationssorte)"},
       "ok",
       3,
       ausgenommen},
      {2024,
       {"Wickroggen", "Wickroggen", "Wickroggen"},
       {"Wickroggen", "Wickroggen", "Wickroggen"},
       "verstoss",
       1,
       selbstfolge},
      {2024,
       {"Roggen + Wicke", "Roggen + Wicke", "Roggen + Wicke"},
       {"Roggen + Wicke", "Roggen + Wicke", "Roggen + Wicke"},
       "verstoss",
       1,
       selbstfolge},
      {2024,
       {"Roggen/Erbse", "Roggen/Erbse", "Roggen/Erbse"},
       {"Roggen/Erbse", "Roggen/Erbse", "Roggen/Erbse"},
       "verstoss",
       1,
       selbstfolge},
      {2024,
       {"Roggenmischung", "Roggenmischung", "Roggenmischung"},
       {"Roggenmischung", "Roggenmischung", "Roggenmischung"},
       "verstoss",
       1,
       selbstfolge},
      {2024,
       {"Winterroggen mit Untersaat Klee", "Winterroggen", "Winterroggen"},
       {"Winterroggen mit Untersaat Klee", "Winterroggen", "Winterroggen"},
       "ok",
       2,
       ausgenommen},
      // Before 2026 a maize text joining another crop is a main crop of its own.
      {2025, {"Mais + Stangenbohne", "Mais", "Mais"}, {"Mais + Stangenbohne", "Mais", "Mais"}, "ok", 2, ""},
      {2025,
       {"Mais / Sonnenblume", "Mais & Bohne", "Mais und Bohne"},
       {"Mais / Sonnenblume", "Mais & Bohne", "Mais und Bohne"},
       "ok",
       3,
       ""},
      {2025,
       {"Silomais mit Stangenbohne", "Silomais", "Silomais"},
       {"Silomais mit Stangenbohne", "Mais", "Mais"},
       "ok",
       2,
       ""},
      // An undersown crop makes no mixture.
      {2025,
       {"Silomais mit Untersaat Weidelgras", "Silomais + Untersaat", "Körnermais"},
       {"Mais", "Mais", "Mais"},
       "verstoss",
       1,
       selbstfolge},
      // From 2026 a mixture with maize is maize.
      {2027,
       {"Mais", "Mais + Stangenbohne", "Mais + Stangenbohne"},
       {"Mais", "Mais", "Mais"},
       "verstoss",
       1,
       selbstfolge},
      {2024, {"Popcorn", "Zuckermais", "Silomais"}, {"Mais", "Mais", "Mais"}, "verstoss", 1, selbstfolge},
      {2024, {"Hybridsaatmais", "Saatmais", "Vermehrungsmais"}, {"Mais", "Mais", "Mais"}, "ok", 1, ausgenommen},
      // Seed maize in a mixture is a mixture.
      {2024,
       {"Saatmais + Bohne", "Saatmais + Bohne", "Saatmais + Bohne"},
       {"Saatmais + Bohne", "Saatmais + Bohne", "Saatmais + Bohne"},
       "verstoss",
       1,
       selbstfolge},
  };
  int n = 0;
  for (const auto& c : cases) {
    TestFarm f(b, "betrieb-wort-" + std::to_string(n), "Wort " + std::to_string(n));
    // As in the test above, the case number keeps the ids apart on the shared back end and is
    // raised only after the farm has used it.
    const std::string id = "s-wort-" + std::to_string(n++);
    f.schlag(id, "Wort");
    f.flaeche({"f-" + id, 40.0, "ACKERLAND", "EIGEN", id});
    // No EPPO code is set here, so the wording of the entry alone decides.
    for (int i = 0; i < 3; ++i) f.jahr(id, c.jahr - 2 + i, std::string(c.kulturen[i]));
    const auto p = plan(c.jahr);
    const auto& s = p["schlaege"][0];
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s["jahre"][i]["hauptkultur"], c.hauptkulturen[i]) << c.jahr << " " << c.kulturen[i];
    }
    EXPECT_EQ(s["fruchtwechsel"]["status"], c.status) << c.jahr << " " << c.kulturen[0];
    EXPECT_EQ(s["fruchtwechsel"]["anzahlHauptkulturen"], c.anzahl) << c.jahr << " " << c.kulturen[0];
    // The three cases with an empty text are those in which a mixture counts as its own main crop;
    // there the status and the number of crops carry the check.
    if (!c.begruendung.empty()) {
      EXPECT_EQ(s["fruchtwechsel"]["begruendung"], c.begruendung) << c.jahr << " " << c.kulturen[0];
    }
  }
}

TEST_F(CropPlanServer, SelfSuccessionOfRyeTobaccoOrSeedMaizeIsLeftOutOfTheFarmsShare) {
  // 40 ha of arable land: 20 ha of rye after rye, 13 ha of wheat after
  // wheat, 7 ha changing to rapeseed. Counted over the 20 ha left, the share
  // is 35 %; over all 40 ha it would be 17.5 %.
  farm.schlag("s-roggen", "Roggen");
  farm.schlag("s-weizen", "Weizen");
  farm.schlag("s-raps", "Raps");
  farm.flaeche({"f-roggen", 20.0, "ACKERLAND", "EIGEN", "s-roggen"});
  farm.flaeche({"f-weizen", 13.0, "ACKERLAND", "EIGEN", "s-weizen"});
  farm.flaeche({"f-raps", 7.0, "ACKERLAND", "EIGEN", "s-raps"});
  // Only the raps field differs from one year to the next, and only in the last step, from
  // Winterweizen in 2023 to Winterraps in 2024. The wheat field stays the same throughout, and no
  // field has a catch crop.
  for (int jahr = 2022; jahr <= 2024; ++jahr) {
    farm.jahr("s-roggen", jahr, "Winterroggen");
    farm.jahr("s-weizen", jahr, "Winterweizen");
    farm.jahr("s-raps", jahr, jahr == 2024 ? "Winterraps" : "Winterweizen");
  }
  const auto r = plan(2024)["betriebFruchtwechsel"];
  EXPECT_EQ(r["status"], "ok");
  // The reported arable area is already without the rye land: 40 - 20 = 20 ha, and 7 / 20 = 0.35.
  // These 20 ha are still above the 10 ha of the small-farm exemption, so befreiung stays null.
  EXPECT_EQ(r["ackerFlaecheHa"], 20.0);
  EXPECT_EQ(r["wechselFlaecheHa"], 7.0);
  EXPECT_EQ(r["wechselAnteil"], 0.35);
  EXPECT_EQ(r["befreiung"], nullptr);
  EXPECT_EQ(r["begruendung"],
            "35 % der Ackerfläche mit jährlichem Wechsel oder Zwischenfrucht (≥ 33 % erfüllt). Selbstfolge von Roggen, "
            "Tabak oder Saatmais ist von der Fruchtwechselregel ausgenommen.");

  // A third year of something else brings the rye land back into the share.
  farm.sql("UPDATE schlag_jahr SET kultur = 'Winterweizen' WHERE schlag_id = 's-roggen' AND jahr = 2022");
  // With wheat in 2022 the rye field no longer has rye in all three years, so its 20 ha count
  // again. Rye still follows rye from 2023 to 2024, so the field adds no changed area: 7 / 40 =
  // 17.5 %, shown rounded as 18 % and below the required 33 %.
  const auto wieder = plan(2024)["betriebFruchtwechsel"];
  EXPECT_EQ(wieder["ackerFlaecheHa"], 40.0);
  EXPECT_EQ(wieder["status"], "verstoss");
  EXPECT_EQ(wieder["begruendung"],
            "Nur 18 % der Ackerfläche mit Wechsel oder Zwischenfrucht — GLÖZ 7 verlangt ≥ 33 %.");
}

TEST_F(CropPlanServer, OnlyFarmsOfAtMost10HaAreExemptFromTheRotationRule) {
  struct Case {
    double acker_ha;
    const char* vorjahr;
    const char* jahr;
    const char* status;
    std::optional<std::string> befreiung;
    double anteil;
  };
  const std::string klein = "Betriebe mit höchstens 10 ha Ackerland sind vom Fruchtwechsel nach GLÖZ 7 ausgenommen.";
  // 10.0 ha is still exempt and 10.5 ha no longer is, so the limit itself belongs to the
  // exemption. The pair 30.0 and 30.5 has the same outcome, so nothing changes at 30 ha. One field
  // makes up the whole farm, so the share can only be 0 or 1.
  const Case cases[] = {
      {10.0, "Weizen", "Weizen", "ok", klein, 0.0},
      {10.5, "Weizen", "Weizen", "verstoss", std::nullopt, 0.0},
      {30.0, "Weizen", "Weizen", "verstoss", std::nullopt, 0.0},
      {30.0, "Weizen", "Raps", "ok", std::nullopt, 1.0},
      {30.5, "Weizen", "Weizen", "verstoss", std::nullopt, 0.0},
      // Silage maize after grain maize is no change of main crop.
      {40.0, "Körnermais", "Silomais", "verstoss", std::nullopt, 0.0},
  };
  int n = 0;
  for (const auto& c : cases) {
    TestFarm f(b, "betrieb-acker-" + std::to_string(n), "Acker " + std::to_string(n));
    const std::string id = "s-acker-" + std::to_string(n++);
    f.schlag(id, "Acker");
    f.flaeche({"f-" + id, c.acker_ha, "ACKERLAND", "EIGEN", id});
    // Two years are enough for the farm's verdict, which compares the planning year with the year
    // before. The verdict of a single field looks at three years.
    f.jahr(id, 2023, std::string(c.vorjahr));
    f.jahr(id, 2024, std::string(c.jahr));
    const auto p = plan(2024);
    const auto& r = p["betriebFruchtwechsel"];
    EXPECT_EQ(r["ackerFlaecheHa"], c.acker_ha);
    EXPECT_EQ(r["status"], c.status) << c.acker_ha << " " << c.jahr;
    // A farm that is not exempt must have the key with the value null, so the empty optional is
    // turned into a JSON null before comparing.
    EXPECT_EQ(r["befreiung"], c.befreiung ? SortedJson(*c.befreiung) : SortedJson(nullptr)) << c.acker_ha;
    EXPECT_EQ(r["wechselAnteil"], c.anteil) << c.acker_ha;
    if (!c.befreiung) {
      // The text for an exempt farm must not turn up once the area is above the limit, whatever
      // the verdict is.
      EXPECT_NE(r["begruendung"], "Betrieb von GLÖZ 7 befreit (siehe Hinweis).") << c.acker_ha;
    }
  }
}

TEST_F(CropPlan, OrganicFarmFlag) {
  struct Case {
    std::vector<Parzelle> parzellen;
    bool bio;
  };
  // The last value of a parcel is a date, and the flag depends on which arable parcels have one. A
  // GEPACHTET parcel without a date turns the flag off. Parcels that are VERPACHTET, are
  // grassland, or have true as their sixth value do not, as the third case shows. A farm with no
  // arable parcel is not organic, even if its grassland has a date.
  const Case cases[] = {
      {{{"f1", 1, "ACKERLAND", "EIGEN", std::nullopt, false, "2020-01-01"},
        {"f2", 1, "ACKERLAND", "GETAUSCHT", std::nullopt, false, "2020-01-01"}},
       true},
      {{{"f1", 1, "ACKERLAND", "EIGEN", std::nullopt, false, "2020-01-01"}, {"f2", 1, "ACKERLAND", "GEPACHTET"}},
       false},
      {{{"f1", 1, "ACKERLAND", "EIGEN", std::nullopt, false, "2020-01-01"},
        {"f2", 1, "ACKERLAND", "VERPACHTET"},
        {"f3", 1, "GRUENLAND", "EIGEN"},
        {"f4", 1, "ACKERLAND", "EIGEN", std::nullopt, true}},
       true},
      {{{"f1", 1, "GRUENLAND", "EIGEN", std::nullopt, false, "2020-01-01"}}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    TestFarm f(b, "betrieb-bio-" + std::to_string(n), "Bio " + std::to_string(n));
    // Taken by value because the table is const and the id is changed: f1 and f2 occur in several
    // cases and need the case number to stay unique.
    for (auto p : c.parzellen) {
      p.id += "-" + std::to_string(n);
      f.flaeche(p);
    }
    EXPECT_EQ(plan(2024)["bioBetrieb"], c.bio) << n;
    ++n;
  }
}

TEST_F(CropPlan, SharesOfTwoCropsAndRecordKeyOrder) {
  farm.schlag("s-1", "Eins");
  farm.schlag("s-2", "Zwei");
  farm.flaeche({"f-1", 10.0, "ACKERLAND", "EIGEN", "s-1"});
  farm.flaeche({"f-2", 5.0, "ACKERLAND", "EIGEN", "s-2"});
  farm.jahr("s-1", 2024, "Raps");
  farm.jahr("s-2", 2024, "Hafer");
  const auto answer = b.call("get_anbauplan", {{"jahr", 2024}});
  ASSERT_TRUE(answer) << answer.error();
  // The raw answer is parsed into Json, which keeps the keys in the order of the text, so that
  // order can be compared. The expected order is not alphabetical.
  const auto ordered = Json::parse(*answer);
  std::vector<std::string> keys;
  for (const auto& [k, v] : ordered.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"jahr", "jahre", "bioBetrieb", "betriebFruchtwechsel", "schlaege",
                                            "anbauverhaeltnis"}));
  // Compares the whole record as text, so key order, explicit nulls and the number format count as
  // well: 5 ha is written as 5.0. With one documented year of three the verdict is a warning,
  // neither fulfilled nor broken.
  EXPECT_EQ(write_json(ordered["schlaege"][1]),
            R"({"schlagId":"s-2","schlagName":"Zwei","groesseHa":5.0,"ackerHa":5.0,"istAckerland":true,"jahre":[)"
            R"({"jahr":2022,"kultur":null,"hauptkultur":null,"zwischenfrucht":null,"geplant":false},)"
            R"({"jahr":2023,"kultur":null,"hauptkultur":null,"zwischenfrucht":null,"geplant":false},)"
            R"({"jahr":2024,"kultur":"Hafer","hauptkultur":"Hafer","zwischenfrucht":null,"geplant":true}],)"
            R"("fruchtwechsel":{"status":"warnung","anzahlHauptkulturen":1,"dokumentierteJahre":1,)"
            R"("hatZwischenfrucht":false,"begruendung":"Erst 1 von 3 Jahren dokumentiert — Fruchtwechsel noch nicht )"
            R"(eindeutig bewertbar."}})");
  // The shares are written unrounded: 10 / 15 and 5 / 15 appear with all their digits, so any
  // rounding for display is not done here.
  EXPECT_EQ(write_json(ordered["anbauverhaeltnis"]),
            R"([{"hauptkultur":"Raps","flaecheHa":10.0,"anteil":0.6666666666666666},)"
            R"({"hauptkultur":"Hafer","flaecheHa":5.0,"anteil":0.3333333333333333}])");
}

}  // namespace
}  // namespace tessavon
