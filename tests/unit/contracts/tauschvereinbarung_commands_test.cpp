/*
 * Exercises the rating of a land swap and the commands that save, show, list, assign to and delete
 * swap agreements. The first test calls the rating function directly; the others run commands by
 * name through the LandBackend fixture and compare answers, error texts and, by SQL, stored rows.
 * An agreement and the relations of its parcels share partner, start and end, so several tests
 * change one and read the other. States that the commands would refuse to create are written by
 * SQL first. Demo records such as tv-flaeche-16 are expected to be there already.
 */
#include <gtest/gtest.h>

#include "contracts/tausch_bilanz.h"
#include "support/land_test_support.h"

namespace tessavon::testing {
namespace {

TEST(TauschBilanz, RatesBothSidesByAbsoluteAndRelativeDifference) {
  struct Case {
    // na and ne count the parcels of the two sides; sa and se hold their hectares in the same
    // order.
    std::int64_t na, ne;
    double sa, se;
    std::string bilanz;
    double differenz;
  };
  // A pair is balanced when the difference is at most 0.25 ha or at most 10 % of the larger side.
  // For 2.0 and 2.3 the 0.3 ha are 13 % of 2.3 and fail both limits; for 3.0 and 3.3 the same 0.3
  // ha are about 9 % and pass. Emptiness goes by the counts, not the sizes: one parcel on each
  // side with 0.0 ha is OK, while no parcels with the same sums is SEITE_LEER. A NaN size makes
  // the difference NaN and still rates OK.
  const Case cases[] = {
      {1, 1, 10.0, 10.25, "OK", 0.25},          // exactly 0.25 ha is still balanced
      {1, 1, 1.0, 1.3, "UNAUSGEGLICHEN", 0.3},  // 23 % of the larger side
      {1, 1, 10.0, 10.9, "OK", 0.9},            // under 10 % of 10.9
      {1, 1, 4.5, 5.0, "OK", 0.5},              // exactly 10 % of 5.0
      {2, 1, 2.0, 2.3, "UNAUSGEGLICHEN", 0.3},
      {1, 3, 3.0, 3.3, "OK", 0.3},
      {1, 1, 0.0, 0.0, "OK", 0.0},
      {0, 2, 0.0, 3.5, "SEITE_LEER", 3.5},
      {0, 0, 0.0, 0.0, "SEITE_LEER", 0.0},
      {1, 1, std::nan(""), 1.0, "OK", std::nan("")},
  };
  for (const auto& c : cases) {
    const auto r = contracts::rate_tausch_bilanz(c.na, c.ne, c.sa, c.se);
    EXPECT_EQ(r.bilanz, c.bilanz) << c.sa << " / " << c.se;
    // NaN compares unequal to everything, itself included, so EXPECT_NEAR could not match it and
    // it needs a branch of its own.
    if (std::isnan(c.differenz)) {
      EXPECT_TRUE(std::isnan(r.differenz_ha));
    } else {
      // Differences such as 1.3 - 1.0 are not exact in binary, hence the small tolerance.
      EXPECT_NEAR(r.differenz_ha, c.differenz, 1e-12) << c.sa << " / " << c.se;
    }
  }
}

// Fixture for the agreement commands. VERTAUSCHT parcels land on the side abgegeben and GETAUSCHT
// parcels on the side erhalten, so the art passed to add_swapped picks the side.
class Swaps : public LandBackend {
 protected:
  // A swapped parcel with its own partner text and start; returns its id.
  std::string add_swapped(const std::string& name, double ha, const std::string& art,
                          const std::optional<std::string>& agreement = std::nullopt) {
    SortedJson input = parcel_input(name);
    input["groesseHa"] = ha;
    input["bewirtschaftungsart"] = art;
    // Differs on purpose from the "Hof Lange" of new_agreement, so a test can tell whether a
    // relation holds its own partner or the one taken over from the agreement.
    input["vertragspartner"] = "Nachbar Lange";
    input["gueltigVon"] = "2024-01-01";
    // Without an agreement the key is left out altogether rather than sent as null.
    if (agreement) input["tauschvereinbarungId"] = *agreement;
    return ok("save_flaeche", {{"input", input}})["id"].get<std::string>();
  }

  SortedJson save(const SortedJson& input) { return ok("save_tauschvereinbarung", {{"input", input}}); }

  // A final agreement with a free-text partner; returns its id.
  std::string new_agreement(const std::string& partner = "Hof Lange", const std::string& von = "2024-01-01") {
    // istEntwurf is not sent, which makes the agreement final, and a final one is refused without
    // a start.
    return save({{"vertragspartner", partner}, {"gueltigVon", von}})["id"].get<std::string>();
  }

  // The answer is null for an id that is unknown or belongs to another farm, so such a lookup does
  // not count as an error.
  SortedJson detail(const std::string& id) { return ok("get_tauschvereinbarung", {{"tauschvereinbarungId", id}}); }

  // The agreement is passed as JSON so that a test can also send null, which takes the parcel out
  // of its agreement.
  SortedJson assign(const std::string& flaeche, const SortedJson& agreement) {
    return ok("assign_flaeche_to_tauschvereinbarung", {{"flaecheId", flaeche}, {"tauschvereinbarungId", agreement}});
  }

  // Keeps the order of the answer, so comparing the result checks the sorting as well as the
  // membership.
  static std::vector<std::string> names(const SortedJson& side) {
    std::vector<std::string> out;
    for (const auto& f : side) out.push_back(f["name"].get<std::string>());
    return out;
  }

  // Counts the agreements of all farms, not just the active one.
  std::int64_t count_agreements() { return value<std::int64_t>("SELECT COUNT(*) FROM tauschvereinbarung"); }
};

// Runs one refused save per rule and then shows that neither a new row nor a change to an existing
// one came out of them.
TEST_F(Swaps, SaveChecksComeBeforeAnyWrite) {
  const std::string weber = "pacht-partei-weber";
  // Once deleted, this partner must be refused for a new agreement just like an id that never
  // existed.
  ok("delete_vertragspartner", {{"vertragspartnerId", "pacht-partei-mueller"}});
  // A real agreement, used below with a space in front of its id: the id is not trimmed, so the
  // save must not find and overwrite it.
  const std::string known = new_agreement();
  struct Case {
    SortedJson input;
    std::string error;
  };
  // The rows with istEntwurf show which rules hold for drafts too: exactly one form of partner,
  // and a real calendar date if a start is given, which 30 February is not. A final agreement also
  // needs a start, even when it has an end. Dates are accepted in the form JJJJ-MM-TT only, so
  // 31.12.2024 is refused.
  const Case cases[] = {
      {{{"vertragspartner", "Hof"}, {"vertragspartnerId", weber}, {"gueltigVon", "2024-01-01"}},
       "Entweder Vertragspartner oder Freitext angeben, nicht beides."},
      {{{"vertragspartner", "Hof"}, {"vertragspartnerId", weber}, {"istEntwurf", true}},
       "Entweder Vertragspartner oder Freitext angeben, nicht beides."},
      {{{"gueltigVon", "2024-01-01"}}, "Vertragspartner ist für eine Tauschvereinbarung erforderlich."},
      {{{"vertragspartner", "  "}, {"istEntwurf", true}},
       "Vertragspartner ist für eine Tauschvereinbarung erforderlich."},
      {{{"vertragspartnerId", "vertragspartner-fehlt"}, {"gueltigVon", "2024-01-01"}},
       "Vertragspartner nicht gefunden."},
      {{{"vertragspartnerId", "pacht-partei-mueller"}, {"gueltigVon", "2024-01-01"}},
       "Vertragspartner nicht gefunden."},
      {{{"vertragspartner", "Hof"}, {"gueltigVon", "2024-02-30"}, {"istEntwurf", true}},
       "Gültig-von muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {{{"vertragspartner", "Hof"}, {"gueltigVon", "2024-01-01"}, {"gueltigBis", "31.12.2024"}},
       "Gültig-bis muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {{{"vertragspartner", "Hof"}, {"gueltigVon", "2024-05-01"}, {"gueltigBis", "2024-04-30"}},
       "Gültig-von darf nicht nach Gültig-bis liegen."},
      {{{"vertragspartner", "Hof"}, {"gueltigBis", "2024-04-30"}},
       "Gültig von ist für eine Tauschvereinbarung erforderlich."},
      {{{"id", "tauschvereinbarung-fehlt"}, {"vertragspartner", "Hof"}, {"gueltigVon", "2024-01-01"}},
       "Tauschvereinbarung nicht gefunden."},
      {{{"id", " " + known}, {"vertragspartner", "Hof"}, {"gueltigVon", "2024-01-01"}},
       "Tauschvereinbarung nicht gefunden."},
  };
  // Demo agreements may exist already, so the count is compared with this value rather than with a
  // fixed number.
  const auto before = count_agreements();
  for (const auto& c : cases) EXPECT_EQ(err("save_tauschvereinbarung", {{"input", c.input}}), c.error) << c.input;
  EXPECT_EQ(count_agreements(), before);
  // The count alone would miss an overwritten row, so the existing agreement is read back as well.
  EXPECT_EQ(detail(known)["vertragspartner"], "Hof Lange");
  // Refused input is an ordinary answer to the user and leaves no entry in the log.
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(Swaps, SaveStoresTrimmedTermsAndDrafts) {
  // A blank free text next to a partner id counts as absent.
  auto d = save({{"vertragspartner", "  "},
                 {"vertragspartnerId", " pacht-partei-weber "},
                 {"gueltigVon", " 2024-10-01 "},
                 {"gueltigBis", "2024-10-01"},
                 {"notizen", "  Paket  "}});
  const std::string id = d["id"].get<std::string>();
  EXPECT_EQ(id.rfind("tauschvereinbarung-", 0), 0u);
  // The generated part after the prefix is 36 characters long.
  EXPECT_EQ(id.size(), std::string("tauschvereinbarung-").size() + 36);
  // The partner is stored by id alone; the name in the answer is looked up through that id.
  EXPECT_EQ(d["vertragspartner"], nullptr);
  EXPECT_EQ(d["vertragspartnerId"], "pacht-partei-weber");
  EXPECT_EQ(d["vertragspartnerName"], "Weber Agrar GbR");
  // Start and end are the same day here, which is a valid term; only a start after the end is
  // refused.
  EXPECT_EQ(d["gueltigVon"], "2024-10-01");
  EXPECT_EQ(d["notizen"], "Paket");
  EXPECT_EQ(d["istEntwurf"], false);
  EXPECT_EQ(d["bilanz"], "SEITE_LEER");
  EXPECT_EQ(d["abgegeben"], SortedJson::array());
  // Sums over an empty side come back as 0, not as null.
  EXPECT_EQ(d["summeErhaltenHa"], 0);
  EXPECT_EQ(d["differenzHa"], 0);
  // The vectors are compared element by element, so this fixes the order of the keys as well as
  // their names.
  EXPECT_EQ(keys_of("get_tauschvereinbarung", {{"tauschvereinbarungId", id}}),
            (std::vector<std::string>{"id", "vertragspartner", "vertragspartnerId", "vertragspartnerName", "gueltigVon",
                                      "gueltigBis", "notizen", "istEntwurf", "abgegeben", "erhalten",
                                      "summeAbgegebenHa", "summeErhaltenHa", "bilanz", "differenzHa"}));

  // A draft needs no start, and an end alone is fine; marking it final
  // again needs the start.
  auto draft = save({{"id", id}, {"vertragspartner", "Hof Lange"}, {"gueltigBis", "2025-01-01"}, {"istEntwurf", true}});
  // A save replaces the whole record. What the input leaves out is cleared and not kept: the
  // start, the partner id and the notes "Paket" stored above are all null afterwards.
  EXPECT_EQ(draft["istEntwurf"], true);
  EXPECT_EQ(draft["gueltigVon"], nullptr);
  EXPECT_EQ(draft["vertragspartnerId"], nullptr);
  EXPECT_EQ(draft["notizen"], nullptr);
  // Leaving out istEntwurf means final, so the same record without a start is now refused.
  EXPECT_EQ(err("save_tauschvereinbarung", {{"input", {{"id", id}, {"vertragspartner", "Hof Lange"}}}}),
            "Gültig von ist für eine Tauschvereinbarung erforderlich.");

  // The record as an array: id, partner, partner id, start; the rest absent.
  auto from_array = save(SortedJson::array({nullptr, "Hof Sonne", nullptr, "2023-03-01"}));
  EXPECT_EQ(from_array["vertragspartner"], "Hof Sonne");
  EXPECT_EQ(from_array["istEntwurf"], false);
  // The record has seven fields, so an eighth element is refused instead of being ignored.
  auto eight = SortedJson::array({nullptr, "Hof", nullptr, "2023-03-01", nullptr, nullptr, false, 1});
  EXPECT_NE(
      err("save_tauschvereinbarung", {{"input", eight}}).find("invalid length 8, expected fewer elements in array"),
      std::string::npos);
}

// Follows one agreement while a parcel goes to the trash and comes back, and checks that detail
// and list count the same parcels.
TEST_F(Swaps, DetailAndListShowBothSidesOfLiveParcelsOnly) {
  // The parcels of one side are added in the reverse of the expected order, so the names below
  // prove sorting by name and not by insertion. The sides come to 1.0 + 0.25 = 1.25 ha and 1.3 ha;
  // the 0.05 ha between them are within the 0.25 ha limit, hence OK.
  const std::string tv = new_agreement();
  add_swapped("zweig", 1.0, "VERTAUSCHT", tv);
  add_swapped("Ahorn", 0.25, "VERTAUSCHT", tv);
  const std::string erhalten = add_swapped("Birke", 1.3, "GETAUSCHT", tv);

  auto d = detail(tv);
  EXPECT_EQ(names(d["abgegeben"]), (std::vector<std::string>{"Ahorn", "zweig"}));
  EXPECT_EQ(names(d["erhalten"]), (std::vector<std::string>{"Birke"}));
  EXPECT_EQ(d["erhalten"][0]["flaecheId"], erhalten);
  EXPECT_DOUBLE_EQ(d["summeAbgegebenHa"].get<double>(), 1.25);
  EXPECT_DOUBLE_EQ(d["summeErhaltenHa"].get<double>(), 1.3);
  EXPECT_EQ(d["bilanz"], "OK");

  auto list = ok("list_tauschvereinbarungen");
  // Stays null if the agreement is not in the list, and the comparisons below then fail.
  SortedJson item;
  for (const auto& row : list) {
    if (row["id"] == tv) item = row;
  }
  // The list falls back to the free text when no partner is stored by id; the detail does not.
  EXPECT_EQ(item["vertragspartnerName"], "Hof Lange");
  EXPECT_EQ(item["anzahlAbgegeben"], 2);
  EXPECT_EQ(item["anzahlErhalten"], 1);
  EXPECT_DOUBLE_EQ(item["summeErhaltenHa"].get<double>(), 1.3);
  EXPECT_EQ(item["bilanz"], "OK");
  EXPECT_EQ(
      keys_of("list_tauschvereinbarungen"),
      (std::vector<std::string>{"id", "vertragspartnerName", "gueltigVon", "gueltigBis", "istEntwurf",
                                "anzahlAbgegeben", "anzahlErhalten", "summeAbgegebenHa", "summeErhaltenHa", "bilanz"}));

  // The received side's only parcel goes to the trash: the side is empty in
  // the detail and the list alike, and comes back with the parcel.
  ok("delete_flaechen", {{"flaecheIds", {erhalten}}});
  d = detail(tv);
  EXPECT_EQ(d["erhalten"], SortedJson::array());
  EXPECT_EQ(d["bilanz"], "SEITE_LEER");
  // With the received side empty, the whole 1.25 ha of the other side are the difference.
  EXPECT_DOUBLE_EQ(d["differenzHa"].get<double>(), 1.25);
  for (const auto& row : ok("list_tauschvereinbarungen")) {
    if (row["id"] != tv) continue;
    EXPECT_EQ(row["anzahlErhalten"], 0);
    EXPECT_EQ(row["summeErhaltenHa"], 0);
    EXPECT_EQ(row["bilanz"], "SEITE_LEER");
  }
  // The link survived the time in the trash, so restoring the parcel is enough to balance the
  // agreement again.
  ok("restore_flaechen", {{"flaecheIds", {erhalten}}});
  EXPECT_EQ(detail(tv)["bilanz"], "OK");

  // Another farm does not see the agreement.
  const std::string other = make_farm("Zweithof");
  ok("set_active_betrieb", {{"betriebId", other}});
  // An agreement of another farm gets the same null as an unknown id, so the answer does not
  // reveal that it exists.
  EXPECT_EQ(detail(tv), nullptr);
  EXPECT_EQ(ok("list_tauschvereinbarungen"), SortedJson::array());
  EXPECT_EQ(detail("tauschvereinbarung-fehlt"), nullptr);
}

// Checks that a save of the agreement and the updates of its linked relations succeed or fail as
// one.
TEST_F(Swaps, SavingAnAgreementCarriesItsTermsIntoEveryLinkedRelationTogether) {
  const std::string tv = new_agreement();
  const std::string a = add_swapped("A", 1.0, "VERTAUSCHT", tv);
  const std::string b = add_swapped("B", 1.0, "GETAUSCHT", tv);
  ok("delete_flaechen", {{"flaecheIds", {a}}});

  // A linked parcel in the trash makes the save fail, and nothing changes.
  const SortedJson changed = {{"id", tv},
                              {"vertragspartnerId", "pacht-partei-weber"},
                              {"gueltigVon", "2025-01-01"},
                              {"gueltigBis", "2027-12-31"}};
  // Parcel a is in the trash, but b is live and could have been updated before the failure.
  // Reading the agreement and the relation of b shows that nothing was written halfway.
  EXPECT_EQ(err("save_tauschvereinbarung", {{"input", changed}}), "Fläche nicht gefunden.");
  EXPECT_EQ(detail(tv)["vertragspartner"], "Hof Lange");
  EXPECT_EQ(value<std::string>("SELECT gueltig_von FROM nutzungsverhaeltnis WHERE flaeche_id = ?1", {b}), "2024-01-01");

  ok("restore_flaechen", {{"flaecheIds", {a}}});
  // The same input as before; only the restored parcel makes the difference.
  auto d = save(changed);
  EXPECT_EQ(d["vertragspartnerName"], "Weber Agrar GbR");
  for (const auto& p : {a, b}) {
    const auto rel = ok("get_active_nutzungsverhaeltnis", {{"flaecheId", p}});
    // The partner id takes the place of the free text, which has to be cleared, since a relation
    // naming both would contradict itself.
    EXPECT_EQ(rel["vertragspartner"], nullptr);
    EXPECT_EQ(rel["vertragspartnerId"], "pacht-partei-weber");
    EXPECT_EQ(rel["gueltigVon"], "2025-01-01");
    EXPECT_EQ(rel["gueltigBis"], "2027-12-31");
    EXPECT_EQ(rel["tauschvereinbarungId"], tv);
    // The parcel row holds a copy of the partner's name, which has to follow the agreement too.
    EXPECT_EQ(value<std::string>("SELECT vertragspartner FROM flaeche WHERE id = ?1", {p}), "Weber Agrar GbR");
  }
}

// The relation outlives the agreement. It loses the link and the direction but stays a swap.
TEST_F(Swaps, DeletingAnAgreementUnlinksItsParcels) {
  const std::string tv = new_agreement();
  const std::string a = add_swapped("A", 1.0, "VERTAUSCHT", tv);
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", a}})["richtung"], "ABGEGEBEN");
  EXPECT_EQ(ok("delete_tauschvereinbarung", {{"tauschvereinbarungId", tv}}), nullptr);
  const auto rel = ok("get_active_nutzungsverhaeltnis", {{"flaecheId", a}});
  EXPECT_EQ(rel["art"], "VERTAUSCHT");
  EXPECT_EQ(rel["tauschvereinbarungId"], nullptr);
  EXPECT_EQ(rel["richtung"], nullptr);
  // This is the agreement's partner, not the "Nachbar Lange" the parcel was saved with: terms
  // taken over on linking remain after the agreement is gone.
  EXPECT_EQ(rel["vertragspartner"], "Hof Lange");
  EXPECT_EQ(rel["gueltigVon"], "2024-01-01");
  EXPECT_EQ(err("delete_tauschvereinbarung", {{"tauschvereinbarungId", tv}}), "Tauschvereinbarung nicht gefunden.");
}

// Assigning writes the relation anew under the normal rules, so a relation that breaks them has to
// be put in order first.
TEST_F(Swaps, AssigningChecksTheRelationStrictly) {
  const std::string tv = new_agreement();
  const std::string eigen = add_parcel(1.0, "Eigen");
  const std::string ohne = add_parcel(1.0, "Ohne");
  // Deleting its relation leaves a parcel without any, the second case below.
  const auto relation_id = ok("get_active_nutzungsverhaeltnis", {{"flaecheId", ohne}})["id"];
  ok("delete_nutzungsverhaeltnis", {{"nutzungsverhaeltnisId", relation_id}});
  // A swapped relation written without partner and start (as the CSV import may).
  const std::string lose = add_swapped("Lose", 1.0, "GETAUSCHT");
  // Written by SQL because the commands require a partner and a start for a swapped parcel.
  exec("UPDATE nutzungsverhaeltnis SET vertragspartner = NULL WHERE flaeche_id = ?1", {lose});
  const std::string ohne_start = add_swapped("Ohne Start", 1.0, "GETAUSCHT");
  exec("UPDATE nutzungsverhaeltnis SET gueltig_von = NULL WHERE flaeche_id = ?1", {ohne_start});
  const std::string swapped = add_swapped("Tausch", 1.0, "GETAUSCHT");

  struct Case {
    std::string flaeche;
    SortedJson agreement;
    std::string error;
  };
  // The agreement has both partner and start, yet lose and ohne_start are refused: missing terms
  // of the relation are not filled in from the agreement. The last row uses a sound parcel, so
  // only the unknown agreement can be the cause.
  const Case cases[] = {
      {eigen, tv, "Nur Getauscht/Getauscht (abgegeben) kann einer Tauschvereinbarung zugeordnet werden."},
      {ohne, tv, "Fläche hat keine Bewirtschaftung."},
      {lose, tv, "Vertragspartner ist bei Gepachtet, Verpachtet und Getauscht erforderlich."},
      {ohne_start, tv, "Gültig von ist bei Gepachtet, Verpachtet und Getauscht erforderlich."},
      {swapped, "tauschvereinbarung-fehlt", "Tauschvereinbarung nicht gefunden."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        err("assign_flaeche_to_tauschvereinbarung", {{"flaecheId", c.flaeche}, {"tauschvereinbarungId", c.agreement}}),
        c.error);
  }
  // The refused attempt must not have left a link to the missing agreement.
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", swapped}})["tauschvereinbarungId"], nullptr);

  // The answer to an assignment is the agreement's new detail. It has one received parcel and none
  // given away, so it rates SEITE_LEER.
  auto d = assign(swapped, tv);
  EXPECT_EQ(names(d["erhalten"]), std::vector<std::string>{"Tausch"});
  EXPECT_EQ(d["bilanz"], "SEITE_LEER");
}

TEST_F(Swaps, AParcelCanAlwaysLeaveItsAgreement) {
  // A swap carried over from old data: its agreement has a partner but no
  // start, and its relations took that over. Leaving it must not fail on the
  // missing start the agreement itself put there.
  exec("UPDATE tauschvereinbarung SET gueltig_von = NULL WHERE id = 'tv-flaeche-16'");
  // The relations get the same gap as the agreement, so both sides agree on the missing start.
  exec("UPDATE nutzungsverhaeltnis SET gueltig_von = NULL WHERE tauschvereinbarung_id = 'tv-flaeche-16'");
  auto demo = detail("tv-flaeche-16");
  // Guards the setup: if the demo data changed, the test should stop here and not fail somewhere
  // less obvious.
  ASSERT_EQ(demo["gueltigVon"], nullptr);
  ASSERT_EQ(names(demo["erhalten"]), std::vector<std::string>{"Flurstück 16"});
  // Taking a parcel out has no agreement to show, so the answer is null.
  EXPECT_EQ(assign("flaeche-16", nullptr), nullptr);
  auto rel = ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-16"}});
  EXPECT_EQ(rel["tauschvereinbarungId"], nullptr);
  // Leaving removes only the link; the relation keeps its kind and its partner.
  EXPECT_EQ(rel["art"], "GETAUSCHT");
  EXPECT_EQ(rel["vertragspartnerId"], "pacht-partei-schmidt");

  // A blank id takes the parcel out as well and answers null.
  EXPECT_EQ(assign("flaeche-tausch-aus", "  "), nullptr);
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-tausch-aus"}})["tauschvereinbarungId"],
            nullptr);
  // The agreement remains after its parcels have left, with two empty sides.
  const auto empty = detail("tv-flaeche-16");
  EXPECT_EQ(empty["abgegeben"], SortedJson::array());
  EXPECT_EQ(empty["erhalten"], SortedJson::array());

  // Joining the start-less agreement again is a strict write of the
  // relation's own terms, which still have no start.
  EXPECT_EQ(err("assign_flaeche_to_tauschvereinbarung",
                {{"flaecheId", "flaeche-16"}, {"tauschvereinbarungId", "tv-flaeche-16"}}),
            "Gültig von ist bei Gepachtet, Verpachtet und Getauscht erforderlich.");
}

// The order is latest start first, then latest change first among equal starts, and agreements
// without a start at the end.
TEST_F(Swaps, ListOrderAndPartnerNames) {
  // Removes the demo agreements so that the complete list can be compared.
  exec("DELETE FROM tauschvereinbarung");
  const std::string spaet = new_agreement("Spät", "2025-01-01");
  const std::string frueh_alt = new_agreement("Früh alt", "2024-01-01");
  const std::string frueh_neu = new_agreement("Früh neu", "2024-01-01");
  // Only a draft can be saved without a start.
  const std::string ohne = save({{"vertragspartnerId", "pacht-partei-mueller"}, {"istEntwurf", true}})["id"];
  // Saves made right after each other may carry the same time, so the two equal starts get clearly
  // different change times here.
  exec("UPDATE tauschvereinbarung SET updated_at = '2020-01-01 00:00:00' WHERE id = ?1", {frueh_alt});
  exec("UPDATE tauschvereinbarung SET updated_at = '2021-01-01 00:00:00' WHERE id = ?1", {frueh_neu});

  // A deleted partner still names the agreements that name it.
  ok("delete_vertragspartner", {{"vertragspartnerId", "pacht-partei-mueller"}});
  std::vector<std::string> order, partner;
  for (const auto& row : ok("list_tauschvereinbarungen")) {
    order.push_back(row["id"]);
    partner.push_back(row["vertragspartnerName"]);
  }
  EXPECT_EQ(order, (std::vector<std::string>{spaet, frueh_neu, frueh_alt, ohne}));
  EXPECT_EQ(partner, (std::vector<std::string>{"Spät", "Früh neu", "Früh alt", "Erbengemeinschaft Müller"}));
  EXPECT_EQ(detail(ohne)["vertragspartnerName"], "Erbengemeinschaft Müller");
  // The detail's name is the stored partner's only, never the free text.
  EXPECT_EQ(detail(spaet)["vertragspartnerName"], nullptr);
}

}  // namespace
}  // namespace tessavon::testing
