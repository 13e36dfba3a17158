// The fertilising booking preview: the balance without and with the planned
// measure, by the card's own rule, and its hints in their fixed order.
#include <gtest/gtest.h>

#include "recordbook/duengung_preview.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

using recordbook::MassnahmeForPreview;

// Fills the aggregate by position, in the order the command test below sends as a JSON array:
// kind, date, fertiliser kind, nitrogen, phosphorus and a last value that stays empty. Leaving p
// out passes an empty optional, not 0.
MassnahmeForPreview duengung(std::optional<double> n, std::optional<double> p = std::nullopt,
                             std::string duenger = "MINERALISCH") {
  return {"DUENGUNG", "2024-04-01", std::move(duenger), n, p, std::nullopt};
}

// Joins code and message of each warning, so that one vector comparison pins codes, wordings and
// order together; an extra or reordered hint fails the case.
std::vector<std::string> codes(const recordbook::DuengungBookingPreview& p) {
  std::vector<std::string> out;
  for (const auto& w : p.warnings) out.push_back(w.code + ": " + w.message);
  return out;
}

TEST(DuengungPreview, HintsInTheirOrderWithBothWordings) {
  struct Case {
    // An empty need leaves nothing to compare the sum with, so its exceeded hint stays away
    // however much is applied.
    std::optional<double> n_bedarf, p_bedarf;
    std::vector<MassnahmeForPreview> bestehende;
    MassnahmeForPreview entwurf;
    // A need may be sent while dbe_vorhanden is false; the dbe_fehlt hint still comes, as in the
    // last two cases.
    bool nmin_fehlt, dbe_vorhanden;
    std::vector<std::string> expected;
  };
  // Sums in kg/ha decide: 100 + 40 = 140 stays within a need of 150, 100 + 60 = 160 passes it, and
  // for phosphorus 50 + 20 = 70 passes 60. A limit is exceeded already when the existing measures
  // alone lie above it, as 160 does against 150, which selects the other wording. Organic and
  // organic-mineral nitrogen share one limit: 100 + 80 = 180 against 170. The last case raises
  // five hints at once and so fixes their whole order.
  const Case cases[] = {
      {150, 60, {duengung(100)}, duengung(40, 20), false, true, {}},
      {150,
       60,
       {duengung(100, 50)},
       duengung(60, 20),
       false,
       true,
       {"n_ueberschritten: Der Stickstoffbedarf würde durch diese Düngung überschritten.",
        "p_ueberschritten: Der Phosphorbedarf würde durch diese Düngung überschritten."}},
      // Already exceeded: the nitrogen wording changes, phosphorus says nothing.
      {150,
       60,
       {duengung(160, 70)},
       duengung(10, 10),
       false,
       true,
       {"n_ueberschritten: Der Stickstoffbedarf ist bereits überschritten."}},
      {std::nullopt,
       std::nullopt,
       {duengung(100, 1, "ORGANISCH")},
       duengung(80, 1, "ORGANISCH_MINERALISCH"),
       true,
       false,
       {"dbe_fehlt: Keine Düngebedarfsermittlung für dieses Jahr (DüV §4).",
        "nmin_fehlt: Nmin ist auf Ackerland nicht dokumentiert.",
        "org_n_grenze: Organischer Stickstoff würde die Grenze von 170 kg N/ha überschreiten."}},
      // 170 is only reached: above it the limit is exceeded already.
      {std::nullopt,
       std::nullopt,
       {duengung(170, 1, "ORGANISCH")},
       duengung(80, 1, "ORGANISCH"),
       false,
       true,
       {"org_n_grenze: Organischer Stickstoff würde die Grenze von 170 kg N/ha überschreiten."}},
      {std::nullopt,
       std::nullopt,
       {duengung(170.5, 1, "ORGANISCH")},
       duengung(80, 1, "ORGANISCH"),
       false,
       true,
       {"org_n_grenze: Organischer Stickstoff überschreitet bereits 170 kg N/ha."}},
      // Lower-case kinds count for neither the planned measure nor as organic.
      {150,
       std::nullopt,
       {duengung(160, std::nullopt, "organisch")},
       {"duengung", "d", "ORGANISCH", 500, 500, 0},
       false,
       true,
       {"n_ueberschritten: Der Stickstoffbedarf ist bereits überschritten."}},
      {100,
       10,
       {duengung(120, 20, "ORGANISCH")},
       duengung(80, 20, "ORGANISCH"),
       true,
       false,
       {"dbe_fehlt: Keine Düngebedarfsermittlung für dieses Jahr (DüV §4).",
        "nmin_fehlt: Nmin ist auf Ackerland nicht dokumentiert.",
        "n_ueberschritten: Der Stickstoffbedarf ist bereits überschritten.",
        "org_n_grenze: Organischer Stickstoff würde die Grenze von 170 kg N/ha überschreiten."}},
      {100,
       30,
       {duengung(10, 20, "ORGANISCH")},
       duengung(170, 20, "ORGANISCH"),
       true,
       false,
       {"dbe_fehlt: Keine Düngebedarfsermittlung für dieses Jahr (DüV §4).",
        "nmin_fehlt: Nmin ist auf Ackerland nicht dokumentiert.",
        "n_ueberschritten: Der Stickstoffbedarf würde durch diese Düngung überschritten.",
        "p_ueberschritten: Der Phosphorbedarf würde durch diese Düngung überschritten.",
        "org_n_grenze: Organischer Stickstoff würde die Grenze von 170 kg N/ha überschreiten."}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // On a field in a nitrate-polluted area, where the organic limit binds it.
    const auto p = recordbook::preview_duengung_booking(c.n_bedarf, c.p_bedarf, c.bestehende, c.entwurf, c.nmin_fehlt,
                                                        c.dbe_vorhanden, true);
    // The cases have no names, so the index, counted from 0, leads from a failure to its row.
    EXPECT_EQ(codes(p), c.expected) << "case " << i;
  }
}

TEST(DuengungPreview, BalancesComeFromTheCardsRule) {
  // Without a nitrogen need the balance misses the assessment, whatever the flag says.
  auto p = recordbook::preview_duengung_booking(std::nullopt, std::nullopt, {}, duengung(51), false, true, false);
  // Nothing is booked before the draft, so no assessment is missing yet. The draft's 51 kg N/ha
  // lie just above the 50 that are allowed without one, which turns the balance after it red.
  EXPECT_FALSE(p.saldo_vorher.dbe_fehlt);
  EXPECT_TRUE(p.saldo_nachher.dbe_fehlt);
  EXPECT_EQ(p.saldo_nachher.ampel, recordbook::Ampel::rot);
  // The hint goes by the flag, true here, while dbe_fehlt in the balance goes by the need that was
  // sent. The two can disagree in either direction; the next call shows the opposite one.
  EXPECT_TRUE(p.warnings.empty());

  p = recordbook::preview_duengung_booking(150, std::nullopt, {duengung(100)}, {"AUSSAAT", "d", {}, 90, {}, {}}, false,
                                           false, false);
  // Comparing the serialised text covers every written field of both balances at once.
  EXPECT_EQ(record_text(p.saldo_vorher), record_text(p.saldo_nachher)) << "only DUENGUNG is booked";
  EXPECT_FALSE(p.saldo_nachher.dbe_fehlt) << "a nitrogen need was sent";
  EXPECT_EQ(codes(p), std::vector<std::string>{"dbe_fehlt: Keine Düngebedarfsermittlung für dieses Jahr (DüV §4)."});
  // 150 - 100 = 50: the 90 kg on the sowing measure are not subtracted.
  EXPECT_EQ(p.saldo_nachher.stickstoff.offen_kg_ha, 50.0);
}

TEST(DuengungPreview, CommandAnswersWithoutDatabaseAndRefusesBadInput) {
  testing::Backend b;
  // Measures are accepted in two shapes: the existing one is an object with named keys, the draft
  // an array in field order. The field's size is left out, so it is optional.
  const auto input = SortedJson::parse(R"({"stickstoffBedarfKgHa":150,"bestehendeMassnahmen":[
      {"art":"DUENGUNG","datum":"2024-03-01","duengerArt":"MINERALISCH","stickstoffGesamtKgHa":100}],
      "entwurf":["DUENGUNG","2024-04-01","MINERALISCH",60,null,null],"nminFehltWarnung":false,"dbeVorhanden":true})");
  const auto text = b.call("preview_duengung_booking_cmd", {{"input", input}});
  // ASSERT, not EXPECT, because the next statement dereferences the result.
  ASSERT_TRUE(text) << text.error();
  // Json keeps the keys in the order of the text, which the check below relies on; sorted keys
  // would put saldoNachher before saldoVorher.
  const Json j = Json::parse(*text);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"saldoVorher", "saldoNachher", "warnings"}));
  EXPECT_EQ(
      write_json(j["warnings"]),
      R"([{"code":"n_ueberschritten","message":"Der Stickstoffbedarf würde durch diese Düngung überschritten."}])");
  // Before the draft 150 - 100 = 50 is open; with its 60 the sum is 160, hence the red light on
  // the next line.
  EXPECT_EQ(j["saldoVorher"]["stickstoff"]["offenKgHa"], 50.0);
  EXPECT_EQ(j["saldoNachher"]["ampel"], "rot");

  // The input is there but incomplete: the error names the field within it, whereas the call
  // without any input names the argument itself.
  EXPECT_EQ(b.err("preview_duengung_booking_cmd", {{"input", {{"bestehendeMassnahmen", SortedJson::array()}}}}),
            "invalid args `input` for command `preview_duengung_booking_cmd`: missing field `entwurf`");
  EXPECT_EQ(b.err("preview_duengung_booking_cmd", SortedJson::object()),
            "invalid args `input` for command `preview_duengung_booking_cmd`: command preview_duengung_booking_cmd "
            "missing required key input");
  // Refused arguments are answered to the caller and leave no entry in the error log.
  EXPECT_EQ(b.log_entries(), 0u);
}

}  // namespace
}  // namespace tessavon
