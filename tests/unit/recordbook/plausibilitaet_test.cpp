// Plausibility findings after a field changed its size: the finding rule,
// the farm's list, ignoring a finding and recomputing the amount per hectare.
#include <gtest/gtest.h>

#include "recordbook/plausibilitaet_regeln.h"
#include "support/recordbook_test_support.h"
#include "support/server_backend.h"

namespace tessavon {
namespace {

using recordbook::PlausibilitaetsKandidat;

// Tries the rule on bare candidates first, then runs the commands on farms whose parcels change
// after a booking. Everything turns on the area stored with a measure: saving records it, a later
// parcel change leaves it behind, and a deviation of more than 10 % makes a finding whose
// recommended amount keeps the field's total the same. Recalculating rewrites both the amount and
// the stored area, which ends the finding, while ignoring takes the measure off the list for good.
// A finding therefore needs the booking first and the resize second. In `kandidat`, `e` is the
// recorded area and `g` the amount per hectare.
PlausibilitaetsKandidat kandidat(std::optional<double> e, std::optional<double> g,
                                 std::optional<std::string> einheit = std::string("kg/ha")) {
  return {"m", "2024-04-01", "KAS", e, g, std::move(einheit)};
}

TEST(PlausibilitaetsRegel, DeviationAboveTenPercentOfTheRecordedArea) {
  struct Case {
    PlausibilitaetsKandidat k;
    double f;
    // Empty means that no finding may appear; `f` is the field's present area.
    std::optional<double> empfohlen;
  };
  // The deviation is taken relative to the recorded area, not in hectares: 2 to 2.3 ha is 15 % and
  // a finding, while 20 to 21.5 ha is only 7.5 % and none. The amount is recorded area times
  // amount over present area, so 10 ha at 150 now on 8 ha gives 1500 / 8 = 187.5. Without a
  // recorded area above 0 or without an amount there is nothing to compare.
  const Case cases[] = {
      {kandidat(10, 200), 11.0, std::nullopt},  // exactly 10 %
      {kandidat(10, 200), 11.01, 10.0 * 200 / 11.01},
      {kandidat(10, 200), 11.5, 173.91304347826087},
      {kandidat(10, 150), 8.0, 187.5},
      {kandidat(2, 100), 2.3, 2.0 * 100 / 2.3},
      {kandidat(20, 100), 21.5, std::nullopt},
      {kandidat(std::nullopt, 100), 5.0, std::nullopt},
      {kandidat(10, std::nullopt), 5.0, std::nullopt},
      {kandidat(0, 100), 5.0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto p = recordbook::build_plausibilitaets_problem("s", "Acker", c.f, c.k);
    ASSERT_EQ(p.has_value(), c.empfohlen.has_value()) << c.f;
    if (p) {
      // Compared exactly, so the expected values are written as area times amount, then divided;
      // another order of operations could differ in the last bit.
      EXPECT_EQ(p->empfohlene_menge_pro_ha, *c.empfohlen);
    }
  }
  // A candidate without a unit still makes a finding, and its unit is written as an empty text
  // instead of null.
  const auto p = recordbook::build_plausibilitaets_problem("s", "Acker", 8.0, kandidat(10, 150, std::nullopt));
  EXPECT_EQ(record_text(*p),
            R"({"massnahmeId":"m","schlagId":"s","schlagName":"Acker","datum":"2024-04-01","bezeichnung":"KAS",)"
            R"("flaecheHaBeiErfassung":10.0,"aktuelleFlaecheHa":8.0,"mengeProHa":150.0,"mengeEinheit":"",)"
            R"("empfohleneMengeProHa":187.5})");
  const std::vector<PlausibilitaetsKandidat> all = {kandidat(10, 150)};
  // A field that now has 0 ha gives no findings, although it deviates by 100 %: the recommended
  // amount would divide by zero.
  EXPECT_TRUE(recordbook::collect_schlag_plausibilitaets_probleme("s", "Acker", 0.0, all).empty());
}

class Plausibility : public testing::RecordBook {
 protected:
  // A measure booked through the save, so it records the field's area then.
  std::string book(const std::string& schlag, int jahr, const std::string& datum, double menge = 200.0) {
    // The save answers with the field's card, in which the new measure is found by its date. A
    // test must therefore not book two measures of one field and year on the same date, or it may
    // get the other one's id.
    auto m = testing::duengung(schlag, datum);
    m["jahr"] = jahr;
    m["mengeProHa"] = menge;
    const auto k = ok("save_massnahme", {{"input", m}});
    for (const auto& x : k["massnahmen"]) {
      if (x["datum"] == datum) return x["id"];
    }
    return "";
  }
  SortedJson list() { return ok("list_plausibilitaets_probleme", SortedJson::object()); }
};

TEST_F(Plausibility, FindingsAppearWhenTheFieldChangesSizeInNameOrder) {
  field("s-z", "zwiebelacker", 10.0);
  field("s-a", "Acker", 10.0);
  // The 2024 measure is booked before the 2023 one, so the order expected below cannot come from
  // the order of booking.
  const auto m2024 = book("s-z", 2024, "2024-04-01");
  const auto m2023 = book("s-z", 2023, "2023-04-01");
  book("s-a", 2024, "2024-04-01");
  EXPECT_EQ(list(), SortedJson::array()) << "the areas still match";

  // The register changes the fields: one grows by 15 %, the other loses its parcels.
  ok("save_flaeche", {{"input",
                       {{"name", "Zukauf"},
                        {"groesseHa", 1.5},
                        {"nutzungsart", "ACKERLAND"},
                        {"bewirtschaftungsart", "EIGEN"},
                        {"bioStatus", "KONVENTIONELL"},
                        {"schlagId", "s-z"}}}});
  // Without its parcel the field has 0 ha, so its measure drops out of the list instead of
  // becoming a finding.
  ok("assign_flaeche_to_schlag", {{"flaecheId", "flaeche-s-a"}, {"schlagId", nullptr}});
  EXPECT_EQ(value<double>("SELECT COALESCE(SUM(groesse_ha), 0) FROM flaeche WHERE schlag_id = 's-z'"), 11.5);

  // Booked on the present area: no finding, between the field's two findings.
  book("s-z", 2024, "2024-03-01");
  field("s-b", "birke", 4.0);
  book("s-b", 2024, "2024-05-01");
  // Grows birke from 4 to 5 ha after its booking, a deviation of 25 %: 200 * 4 / 5 = 160.
  farm.flaeche({.id = "f-b2", .ha = 1.0, .schlag_id = "s-b"});

  const auto findings = list();
  ASSERT_EQ(findings.size(), 3u) << findings.dump();
  EXPECT_EQ(findings[0]["schlagName"], "birke");
  EXPECT_EQ(findings[0]["empfohleneMengeProHa"], 160.0);
  EXPECT_EQ(findings[1]["massnahmeId"], m2023) << "older years of the field first";
  EXPECT_EQ(findings[2]["massnahmeId"], m2024);
  EXPECT_EQ(findings[2]["aktuelleFlaecheHa"], 11.5);
  EXPECT_EQ(findings[2]["empfohleneMengeProHa"], 173.91304347826087);
  EXPECT_EQ(findings[2]["mengeEinheit"], "kg/ha");
  EXPECT_EQ(b.log_entries(), 0u);
}

TEST_F(Plausibility, RecalculateRewritesTheAmountForThePresentArea) {
  field("s-z", "Acker", 10.0);
  const auto id = book("s-z", 2024, "2024-04-01", 150.0);
  farm.sql("UPDATE flaeche SET groesse_ha = 8 WHERE schlag_id = 's-z'");

  // The unknown id shows the order of the checks: the missing confirmation is reported before the
  // measure is looked up.
  EXPECT_EQ(err("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", "gibt-es-nicht"}, {"confirm", false}}),
            "Neuberechnung erfordert eine Bestätigung.");
  const auto logged = oplog_count();
  EXPECT_TRUE(ok("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", id}, {"confirm", true}}).is_null());
  // 150 * 10 / 8 = 187.5, and the stored area moves from 10 to 8 with it. If only the amount were
  // rewritten, the measure would stay a finding and a second run would scale it again.
  EXPECT_EQ(rows("SELECT menge_pro_ha, flaeche_ha_bei_erfassung FROM massnahme WHERE id = ?1", {id}),
            std::vector<std::string>{"187.5|8"});
  EXPECT_EQ(oplog_after(logged), std::vector<std::string>{"massnahme|" + id + "|UPSERT"});
  const auto payload = SortedJson::parse(value<std::string>("SELECT payload FROM oplog ORDER BY hlc DESC LIMIT 1"));
  EXPECT_EQ(payload["menge_pro_ha"], 187.5);
  EXPECT_EQ(payload["flaeche_ha_bei_erfassung"], 8.0);
  EXPECT_EQ(list(), SortedJson::array());

  const auto before = snapshot();
  // The second run is refused because the stored area now matches the field; the snapshot around
  // both refusals shows that they write nothing.
  EXPECT_EQ(err("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", id}, {"confirm", true}}),
            "Kein Plausibilitätsproblem für diese Maßnahme gefunden — bereits behoben?");
  EXPECT_EQ(err("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", "gibt-es-nicht"}, {"confirm", true}}),
            "Maßnahme nicht gefunden.");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(err("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", id}}),
            "invalid args `confirm` for command `recalculate_massnahme_menge_pro_ha`: command "
            "recalculate_massnahme_menge_pro_ha missing required key confirm");
}

TEST_F(Plausibility, IgnoredMeasureNeverComesBack) {
  field("s-z", "Acker", 10.0);
  field("s-x", "Fremdacker", 10.0);
  const auto finding = book("s-z", 2024, "2024-04-01");
  const auto no_finding = book("s-z", 2024, "2024-04-02");
  const auto deleted = book("s-x", 2024, "2024-04-03");
  const auto foreign = book("s-x", 2024, "2024-04-04");
  ok("delete_massnahme", {{"massnahmeId", deleted}, {"schlagId", "s-x"}, {"jahr", 2024}});
  // The year is closed before any measure is ignored, so the calls below also show that ignoring
  // works in a closed year.
  close_year(2024);

  // Ignored while the areas still match. After the growth to 20 ha this measure would be a finding
  // like its neighbour, yet only the neighbour is listed.
  EXPECT_TRUE(ok("ignore_plausibilitaets_problem", {{"massnahmeId", no_finding}}).is_null())
      << "a measure need not be a finding to be ignored";
  farm.sql("UPDATE flaeche SET groesse_ha = 20 WHERE schlag_id = 's-z'");
  const auto findings = list();
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0]["massnahmeId"], finding);

  const auto logged = oplog_count();
  EXPECT_TRUE(ok("ignore_plausibilitaets_problem", {{"massnahmeId", finding}}).is_null());
  EXPECT_EQ(oplog_after(logged), std::vector<std::string>{"massnahme|" + finding + "|UPSERT"});
  EXPECT_EQ(list(), SortedJson::array());
  // The year is still closed, but the answer names the missing finding: an ignored measure is
  // turned away before the closed year matters.
  EXPECT_EQ(err("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", finding}, {"confirm", true}}),
            "Kein Plausibilitätsproblem für diese Maßnahme gefunden — bereits behoben?");

  // Deleted, or of another farm: not found.
  farm.sql("INSERT INTO betrieb (id, name) VALUES ('b-2', 'Anderer Hof')");
  farm.sql("UPDATE schlag SET betrieb_id = 'b-2' WHERE id = 's-x'");
  EXPECT_EQ(err("ignore_plausibilitaets_problem", {{"massnahmeId", foreign}}), "Maßnahme nicht gefunden.");
  EXPECT_EQ(err("ignore_plausibilitaets_problem", {{"massnahmeId", deleted}}), "Maßnahme nicht gefunden.");
  // One entry for each of the three refused calls above; the successful ones add none.
  EXPECT_EQ(b.log_entries(), 3u);
}

// Through the command server: a closed year's measure keeps its amount (the
// recalculation is refused with the closed-year text and changes nothing),
// while its finding can still be ignored; reopened, it recalculates.
class PlausibilityOnServer : public testing::RecordBookOn<testing::ServerBackend> {};

TEST_F(PlausibilityOnServer, AClosedYearIsNotRecalculatedButItsFindingCanBeIgnored) {
  field("s-z", "Acker", 10.0);
  auto m = testing::duengung("s-z", "2024-04-01");
  m["jahr"] = 2024;
  m["mengeProHa"] = 150.0;
  const auto kartei = ok("save_massnahme", {{"input", m}});
  const std::string id = kartei["massnahmen"][0]["id"];
  // The card now holds two measures, so this one is picked by its date, whereas the first could be
  // taken by its index.
  const auto m2 = [&] {
    auto second = testing::duengung("s-z", "2024-05-01");
    second["jahr"] = 2024;
    second["mengeProHa"] = 100.0;
    const auto k = ok("save_massnahme", {{"input", second}});
    for (const auto& x : k["massnahmen"]) {
      if (x["datum"] == "2024-05-01") return x["id"].get<std::string>();
    }
    return std::string();
  }();
  farm.sql("UPDATE flaeche SET groesse_ha = 8 WHERE schlag_id = 's-z'");
  close_year(2024);
  // Closing the year does not hide findings: both measures were recorded at 10 ha and the field
  // now has 8.
  ASSERT_EQ(ok("list_plausibilitaets_probleme", SortedJson::object()).size(), 2u);

  const auto before = snapshot();
  EXPECT_EQ(err("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", id}, {"confirm", true}}),
            "Erntejahr 2024 ist abgeschlossen — Änderungen sind nicht möglich.");
  EXPECT_EQ(snapshot(), before) << "nothing changed";

  EXPECT_TRUE(ok("ignore_plausibilitaets_problem", {{"massnahmeId", m2}}).is_null());
  const auto left = ok("list_plausibilitaets_probleme", SortedJson::object());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["massnahmeId"], id);
  EXPECT_EQ(rows("SELECT menge_pro_ha FROM massnahme WHERE id = ?1", {id}), std::vector<std::string>{"150"});

  // Only the reopening lies between the refused call and this one, so the closed year alone was
  // the reason for the refusal.
  reopen_year(2024);
  EXPECT_TRUE(ok("recalculate_massnahme_menge_pro_ha", {{"massnahmeId", id}, {"confirm", true}}).is_null());
  EXPECT_EQ(rows("SELECT menge_pro_ha FROM massnahme WHERE id = ?1", {id}), std::vector<std::string>{"187.5"});
}

}  // namespace
}  // namespace tessavon
