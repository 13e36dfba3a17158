/*
 * Runs the parcel commands by name against a test back end and checks the JSON or the error text
 * that comes back. Saves go in as an `input` record built from defaults, are read back through the
 * get and list commands, and where the answer alone would not prove enough the tables are queried
 * or changed with SQL. The tests lean on demo rows such as flaeche-675, flaeche-676, flaeche-702,
 * schlag-nordweizen and pacht-partei-mueller, so changing that data changes the expected values.
 * Together they follow a parcel from input decoding and validation through tenure, trash and
 * restore to the summed figures and the separation between farms.
 */
#include <gtest/gtest.h>

#include "register/flaechen.h"
#include "support/land_test_support.h"

namespace tessavon::testing {
namespace {

using Parcels = LandBackend;

// Texts lose their outer blanks, and a text of blanks only is stored as null, which is why " 3 "
// returns as "3" and the blank gemarkung as null. The field is given by id alone, and the answer
// adds its name.
TEST_F(Parcels, CreateTrimsAndReadsBackWithKeysInOrder) {
  auto input = parcel_input("  Acker am Weg ");
  input["gemarkung"] = "  ";
  input["flur"] = " 3 ";
  input["flurstueck"] = "17/2";
  input["groesseHa"] = 12;
  input["notizen"] = " Drainage ";
  input["schlagId"] = "schlag-nordweizen";
  const auto f = ok("save_flaeche", {{"input", input}});
  const std::string id = f["id"];
  // rfind with start position 0 can only match at the front, so this is a prefix test. The prefix
  // has 8 characters, which makes the whole id 44 long.
  EXPECT_EQ(id.rfind("flaeche-", 0), 0u);
  EXPECT_EQ(id.size(), std::string("flaeche-").size() + 36);
  EXPECT_EQ(f["name"], "Acker am Weg");
  EXPECT_EQ(f["gemarkung"], nullptr);
  EXPECT_EQ(f["flur"], "3");
  EXPECT_EQ(f["groesseHa"], 12.0);
  EXPECT_EQ(f["notizen"], "Drainage");
  EXPECT_EQ(f["schlagId"], "schlag-nordweizen");
  EXPECT_EQ(f["schlagName"], "Nordweizen");
  EXPECT_EQ(f["bewirtschaftungsart"], "EIGEN");
  EXPECT_EQ(f["vertragspartner"], nullptr);
  // Saving and reading must answer with the same record. The equality says nothing about the
  // sequence of the keys, so the list of names after it pins that separately, with absent values
  // still present as keys.
  EXPECT_EQ(ok("get_flaeche", {{"flaecheId", id}}), f);
  EXPECT_EQ(keys_of("get_flaeche", {{"flaecheId", id}}), (std::vector<std::string>{"id",
                                                                                   "name",
                                                                                   "gemarkung",
                                                                                   "flur",
                                                                                   "flurstueck",
                                                                                   "groesseHa",
                                                                                   "nutzungsart",
                                                                                   "bewirtschaftungsart",
                                                                                   "bioStatus",
                                                                                   "umstellungSeit",
                                                                                   "oekoKontrollverfahrenSeit",
                                                                                   "vertragspartner",
                                                                                   "vertragspartnerId",
                                                                                   "tauschvereinbarungId",
                                                                                   "richtung",
                                                                                   "gueltigVon",
                                                                                   "gueltigBis",
                                                                                   "pachtzinsProJahr",
                                                                                   "schlagId",
                                                                                   "schlagName",
                                                                                   "notizen"}));
  // Every parcel save writes the parcel's tenure record.
  EXPECT_EQ(value<std::string>("SELECT art FROM nutzungsverhaeltnis WHERE flaeche_id = ?1", {id}), "EIGEN");
  // Comparing with 12.0 would also succeed for an integer 12. Only the written text shows that an
  // area sent as the integer 12 leaves as a floating-point number. The save repeats the same input
  // without an id, so a second parcel of the same name is allowed.
  EXPECT_EQ(write_json(to_ordered(ok("save_flaeche", {{"input", input}})["groesseHa"])), "12.0");
}

// Takes the default input and spoils one field at a time, so a refusal can only come from that
// field.
TEST_F(Parcels, SaveChecks) {
  struct Case {
    const char* key;
    SortedJson value;
    std::string error;  // empty: accepted
  };
  // Codes are compared exactly: a lower-case letter or a leading blank is refused, although free
  // texts are trimmed. An em space counts as blank, so a name made of one is missing. The area has
  // an exclusive lower bound of 0 and takes even 0.0001. Dates need two-digit months and days and
  // must exist in the calendar, while a blank date means none. An empty id does not mean none: an
  // empty schlagId or flaecheId is refused as not found, and the latter does not create a new
  // parcel.
  const Case cases[] = {
      {"nutzungsart", "ackerland", "Nutzungsart ungültig"},
      {"nutzungsart", " ACKERLAND", "Nutzungsart ungültig"},
      {"bewirtschaftungsart", "Eigen", "Bewirtschaftungsart ungültig"},
      {"bioStatus", "bio", "Bio-Status ungültig"},
      {"schlagId", "schlag-unbekannt", "Schlag nicht gefunden."},
      {"schlagId", "", "Schlag nicht gefunden."},
      {"name", "   ", "Name fehlt"},
      {"name", "\xE2\x80\x83", "Name fehlt"},
      {"groesseHa", 0, "Größe muss > 0 sein"},
      {"groesseHa", -1.5, "Größe muss > 0 sein"},
      {"groesseHa", 0.0001, ""},
      {"umstellungSeit", "2024-02-30", "Umstellung-seit, muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {"umstellungSeit", "2024-2-1", "Umstellung-seit, muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {"umstellungSeit", "  ", ""},
      {"oekoKontrollverfahrenSeit", "01.03.2024",
       "Öko-Kontrollverfahren-seit, muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {"flaecheId", "", "Fläche nicht gefunden."},
      {"flaecheId", "flaeche-unbekannt", "Fläche nicht gefunden."},
  };
  for (const auto& c : cases) {
    auto input = parcel_input();
    input[c.key] = c.value;
    auto a = invoke("save_flaeche", {{"input", input}});
    if (c.error.empty()) {
      EXPECT_TRUE(a) << c.key << ": " << (a ? "" : a.error());
    } else {
      // The assertion ends the test here, because a result that succeeded has no error to read on
      // the next line.
      ASSERT_FALSE(a) << c.key << " " << c.value.dump();
      EXPECT_EQ(a.error(), c.error) << c.key << " " << c.value.dump();
    }
  }
  // The refused saves wrote nothing.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche WHERE name = 'Acker am Weg'"), 2);
}

// Both dates are sent with each status, and the status decides which survive: a conventional
// parcel keeps neither, one in conversion keeps both, and an organic one keeps only the control
// date.
TEST_F(Parcels, OrganicDatesAreKeptByStatus) {
  struct Case {
    const char* status;
    SortedJson umstellung;
    SortedJson kontrolle;
  };
  const Case cases[] = {
      {"KONVENTIONELL", nullptr, nullptr},
      {"IN_UMSTELLUNG", "2024-03-01", "2024-04-01"},
      {"BIO", nullptr, "2024-04-01"},
  };
  for (const auto& c : cases) {
    auto input = parcel_input();
    input["bioStatus"] = c.status;
    // The outer blanks show that the date is trimmed before it is checked and stored, since it
    // returns as 2024-03-01.
    input["umstellungSeit"] = " 2024-03-01 ";
    input["oekoKontrollverfahrenSeit"] = "2024-04-01";
    const auto f = ok("save_flaeche", {{"input", input}});
    EXPECT_EQ(f["umstellungSeit"], c.umstellung) << c.status;
    EXPECT_EQ(f["oekoKontrollverfahrenSeit"], c.kontrolle) << c.status;
  }
  // A date that would be dropped is still checked.
  auto input = parcel_input();
  input["umstellungSeit"] = "kein Datum";
  EXPECT_EQ(err("save_flaeche", {{"input", input}}), "Umstellung-seit, muss ein gültiges Datum (JJJJ-MM-TT) sein.");
}

TEST_F(Parcels, TenureIsWrittenWithTheParcelAndReadBackOverIt) {
  // Leased from a registered partner: the parcel shows the partner's display
  // name that the tenure write mirrored.
  auto input = parcel_input("Pachtacker");
  // This lease names the partner by id only, so the display name in the answer has to come from
  // the partner's row.
  input["bewirtschaftungsart"] = "GEPACHTET";
  input["vertragspartnerId"] = "pacht-partei-mueller";
  input["gueltigVon"] = "2024-10-01";
  input["gueltigBis"] = "2036-09-30";
  input["pachtzinsProJahr"] = 450;
  input["notizen"] = "Parzelle";
  auto f = ok("save_flaeche", {{"input", input}});
  const std::string id = f["id"];
  // The expected name is read from the database and not written out, so the test does not depend
  // on what the demo partner is called.
  const std::string mueller = value<std::string>("SELECT firma FROM vertragspartner WHERE id = 'pacht-partei-mueller'");
  EXPECT_EQ(f["vertragspartner"], mueller);
  EXPECT_EQ(f["vertragspartnerId"], "pacht-partei-mueller");
  EXPECT_EQ(f["gueltigVon"], "2024-10-01");
  EXPECT_EQ(f["pachtzinsProJahr"], 450.0);
  EXPECT_EQ(f["richtung"], nullptr);
  EXPECT_EQ(f["notizen"], "Parzelle");
  // One input feeds two tables, but the notes belong to the parcel. The tenure row must keep its
  // own notes column NULL, or "Parzelle" would appear in both places.
  EXPECT_EQ(
      value<std::int64_t>("SELECT COUNT(*) FROM nutzungsverhaeltnis WHERE flaeche_id = ?1 AND notizen IS NULL", {id}),
      1);

  // A let parcel leaves its field; a free-text partner is shown as written.
  input = parcel_input("Verpachtet");
  // Giving the id turns the save into an update of the parcel leased above, so values of the old
  // lease could linger if they were not replaced.
  input["flaecheId"] = id;
  input["bewirtschaftungsart"] = "VERPACHTET";
  input["vertragspartner"] = "  Nachbar Krüger ";
  input["gueltigVon"] = "2025-01-01";
  input["schlagId"] = "schlag-nordweizen";
  f = ok("save_flaeche", {{"input", input}});
  // The input asks for schlag-nordweizen, but letting the parcel out overrides that and clears the
  // field.
  EXPECT_EQ(f["schlagId"], nullptr);
  EXPECT_EQ(f["vertragspartner"], "Nachbar Krüger");
  // The update replaces the tenure values as a whole. The new input names neither a partner id nor
  // a rent, so both return as null and the earlier 450 is not carried over.
  EXPECT_EQ(f["vertragspartnerId"], nullptr);
  EXPECT_EQ(f["pachtzinsProJahr"], nullptr);

  // The strict save asks for a partner and a start date.
  input = parcel_input("Ohne Partner");
  // The input is completed one value at a time to show the order of the checks: with both missing
  // the partner is reported, then the start date, and once a date is given, whether it exists.
  // Month 13 does not.
  input["bewirtschaftungsart"] = "GEPACHTET";
  EXPECT_EQ(err("save_flaeche", {{"input", input}}),
            "Vertragspartner ist bei Gepachtet, Verpachtet und Getauscht erforderlich.");
  input["vertragspartner"] = "Jemand";
  EXPECT_EQ(err("save_flaeche", {{"input", input}}),
            "Gültig von ist bei Gepachtet, Verpachtet und Getauscht erforderlich.");
  input["gueltigVon"] = "2024-13-01";
  EXPECT_EQ(err("save_flaeche", {{"input", input}}), "Gültig-von muss ein gültiges Datum (JJJJ-MM-TT) sein.");
  // None of the three refused saves may leave a parcel behind, although the parcel's own values
  // were acceptable and only the tenure was at fault.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche WHERE name = 'Ohne Partner'"), 0);
}

// Bad input changes nothing: the parcel update ran before the tenure check
// failed, and the transaction takes it back.
TEST_F(Parcels, AFailingSaveLeavesParcelAndTenureAsTheyWere) {
  // Parcel and tenure are both recorded before the failing saves, since a half-undone save could
  // restore one and leave the other changed.
  const auto before = ok("get_flaeche", {{"flaecheId", "flaeche-702"}});
  const auto tenure_before = ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-702"}});
  // The test needs a parcel that is already leased, so that there is an existing tenure to damage.
  ASSERT_EQ(before["bewirtschaftungsart"], "GEPACHTET");

  auto input = parcel_input("Umbenannt");
  input["flaecheId"] = "flaeche-702";
  input["bewirtschaftungsart"] = "GEPACHTET";
  input["vertragspartnerId"] = "pacht-partei-mueller";
  // The start lies ten years after the end. Both dates are valid alone, so only the comparison
  // between them can refuse the save.
  input["gueltigVon"] = "2030-01-01";
  input["gueltigBis"] = "2020-01-01";
  input["schlagId"] = nullptr;
  EXPECT_EQ(err("save_flaeche", {{"input", input}}), "Gültig-von darf nicht nach Gültig-bis liegen.");
  // Removing the end date makes the period open and valid. The second save can then fail only on
  // the unknown partner.
  input["gueltigBis"] = nullptr;
  input["vertragspartnerId"] = "vertragspartner-unbekannt";
  EXPECT_EQ(err("save_flaeche", {{"input", input}}), "Vertragspartner nicht gefunden.");

  // Comparing whole records also covers the new name "Umbenannt" and the cleared field, which the
  // failing saves had sent along.
  EXPECT_EQ(ok("get_flaeche", {{"flaecheId", "flaeche-702"}}), before);
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-702"}}), tenure_before);
}

// Follows two parcels through the trash. A is deleted singly and later for good, while B is
// deleted in a batch and restored, so each batch call can mix ids in different states and show
// which ones count.
TEST_F(Parcels, TrashRestoreAndDeleteForGood) {
  const std::string a = add_parcel(1.0, "A");
  const std::string b = add_parcel(2.0, "B");
  auto assigned = parcel_input("B");
  assigned["flaecheId"] = b;
  // B gets a field so that the restore further down has an assignment to bring back.
  assigned["schlagId"] = "schlag-nordweizen";
  ok("save_flaeche", {{"input", assigned}});

  // An empty list is a valid request that deletes nothing and answers 0.
  EXPECT_EQ(ok("delete_flaechen", {{"flaecheIds", SortedJson::array()}}), 0);
  // The single delete answers null and refuses a repeat, because a trashed parcel counts as not
  // found. The batch form below skips such ids and reports how many it moved.
  EXPECT_EQ(ok("delete_flaeche", {{"flaecheId", a}}), nullptr);
  EXPECT_EQ(err("delete_flaeche", {{"flaecheId", a}}), "Fläche nicht gefunden.");
  EXPECT_EQ(err("get_flaeche", {{"flaecheId", a}}), "Fläche nicht gefunden.");
  // One live and one trashed id (and one twice): only the live one counts.
  EXPECT_EQ(ok("delete_flaechen", {{"flaecheIds", {a, b, b, "unbekannt"}}}), 1);

  // A trashed parcel cannot be saved; its row stays as it was.
  auto rename = parcel_input("Neu");
  rename["flaecheId"] = b;
  EXPECT_EQ(err("save_flaeche", {{"input", rename}}), "Fläche nicht gefunden.");
  EXPECT_EQ(value<std::string>("SELECT name FROM flaeche WHERE id = ?1", {b}), "B");

  // Backdating A fixes the order of the trash list: the parcel deleted last comes first, so B must
  // stand before A.
  exec("UPDATE flaeche SET deleted_at = '2024-01-01 10:00:00' WHERE id = ?1", {a});
  const auto trash = ok("list_deleted_flaechen");
  ASSERT_EQ(trash.size(), 2u);
  EXPECT_EQ(trash[0]["id"], b);
  EXPECT_EQ(trash[1]["id"], a);
  EXPECT_EQ(trash[1]["deletedAt"], "2024-01-01 10:00:00");
  // The live list has the deletedAt key too, but it is null there. That lets the page read both
  // lists in the same way.
  for (const auto& item : ok("list_flaechen")) {
    EXPECT_NE(item["id"], a);
    EXPECT_NE(item["id"], b);
    EXPECT_EQ(item["deletedAt"], nullptr);
  }

  // Restored parcels come back with field and tenure as they were.
  EXPECT_EQ(ok("restore_flaechen", {{"flaecheIds", {b, "unbekannt"}}}), 1);
  const auto restored = ok("get_flaeche", {{"flaecheId", b}});
  EXPECT_EQ(restored["schlagId"], "schlag-nordweizen");
  EXPECT_EQ(restored["bewirtschaftungsart"], "EIGEN");

  // Only trashed parcels can be deleted for good; their tenure goes too.
  EXPECT_EQ(ok("permanently_delete_flaechen", {{"flaecheIds", {b}}}), 0);
  EXPECT_EQ(ok("permanently_delete_flaechen", {{"flaecheIds", {a, b}}}), 1);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM flaeche WHERE id = ?1", {a}), 0);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM nutzungsverhaeltnis WHERE flaeche_id = ?1", {a}), 0);
  // A is gone and B is live, so nothing is left in the trash.
  EXPECT_EQ(ok("list_deleted_flaechen").size(), 0u);
}

TEST_F(Parcels, ListsCarryTheLatestTenureAndThePartnersDisplayName) {
  const auto list = ok("list_flaechen");
  // The demo farm holds 8 parcels. Adding one to the demo data means changing this number.
  ASSERT_EQ(list.size(), 8u);
  std::vector<std::string> names;
  for (const auto& f : list) names.push_back(f["name"]);
  // std::is_sorted compares the strings byte by byte, so an umlaut in UTF-8 would have to sort
  // behind all plain letters for this to hold.
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(keys_of("list_flaechen"),
            (std::vector<std::string>{"id", "name", "gemarkung", "flur", "flurstueck", "groesseHa", "nutzungsart",
                                      "bewirtschaftungsart", "bioStatus", "schlagId", "schlagName", "vertragspartnerId",
                                      "vertragspartnerName", "tauschvereinbarungId", "gueltigBis", "deletedAt"}));
  // Asks for the list again on each call, so the SQL changes between the calls below are seen. An
  // id that is absent is recorded as a failure and yields a null value, so the remaining checks
  // still run.
  auto find = [&](const std::string& id) {
    for (const auto& f : ok("list_flaechen")) {
      if (f["id"] == id) return f;
    }
    ADD_FAILURE() << id;
    return SortedJson();
  };
  EXPECT_EQ(find("flaeche-702")["vertragspartnerId"], "pacht-partei-mueller");
  EXPECT_EQ(find("flaeche-702")["gueltigBis"], "2030-03-31");
  EXPECT_EQ(find("flaeche-16")["tauschvereinbarungId"], "tv-flaeche-16");

  // Display name: a blank firm falls back to the names; a deleted partner
  // still shows its name.
  exec(
      "UPDATE vertragspartner SET firma = '   ', vorname = 'Eva', nachname = 'Berg' WHERE id = 'pacht-partei-mueller'");
  // The firm holds three blanks, which must count as no firm. First and last name are then joined
  // with a single space.
  EXPECT_EQ(find("flaeche-702")["vertragspartnerName"], "Eva Berg");
  exec(
      "UPDATE vertragspartner SET firma = NULL, vorname = NULL, nachname = NULL, deleted_at = datetime('now') "
      "WHERE id = 'pacht-partei-mueller'");
  // With firm and both names NULL there is nothing to show, and the list gives null and not an
  // empty text.
  EXPECT_EQ(find("flaeche-702")["vertragspartnerName"], nullptr);
  // deleted_at is still set from the statement before, so this also shows that a deleted partner
  // keeps its display name. The blanks around the firm are trimmed.
  exec("UPDATE vertragspartner SET firma = ' Hof Linde ' WHERE id = 'pacht-partei-mueller'");
  EXPECT_EQ(find("flaeche-702")["vertragspartnerName"], "Hof Linde");
}

// The dashboard's figures, summed by the back end, agree with the sums of
// the parcel and field lists, through trash, tenure, organic status and a
// field losing its last parcel; another farm's rows count for nothing.
TEST_F(Parcels, AreaFiguresAgreeWithTheLists) {
  // Works out the five figures a second way, by adding up what the lists return. The order of the
  // tuple must match the names it is unpacked into in `check`.
  const auto from_lists = [&] {
    double managed = 0, bio = 0;
    std::uint64_t without_field = 0, fields_without = 0;
    const auto parcels = ok("list_flaechen");
    for (const auto& f : parcels) {
      const std::string art = f["bewirtschaftungsart"];
      // A parcel without a numeric area adds 0, and reading the value unchecked would fail on
      // null.
      const double ha = f["groesseHa"].is_number() ? f["groesseHa"].get<double>() : 0.0;
      // Own, leased and swapped-in land counts as managed, and land let out does not. The organic
      // sum below ignores tenure, so a parcel let out can add to that sum and not to this one.
      if (art == "EIGEN" || art == "GEPACHTET" || art == "GETAUSCHT") managed += ha;
      if (f["bioStatus"] == "BIO") bio += ha;
      if (f["schlagId"].is_null()) ++without_field;
    }
    for (const auto& s : ok("list_schlaege", {{"jahr", 2025}})) {
      if (s["flaecheCount"] == 0) ++fields_without;
    }
    return std::tuple{static_cast<std::uint64_t>(parcels.size()), managed, bio, without_field, fields_without};
  };
  // Compares the figures with the lists after a change and names the step in any failure. No
  // amounts are fixed here, so the demo areas can change without touching this test.
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    const auto k = ok("get_flaechen_kennzahlen");
    EXPECT_EQ(keys_of("get_flaechen_kennzahlen"),
              (std::vector<std::string>{"flaechenCount", "bewirtschafteteFlaecheHa", "bioFlaecheHa",
                                        "flaechenOhneSchlagCount", "schlaegeOhneFlaechenCount"}));
    const auto [count, managed, bio, without_field, fields_without] = from_lists();
    EXPECT_EQ(k["flaechenCount"], count);
    // The back end may add the areas in another order than the loop, which can change the last
    // bits of a double. The counts are whole numbers and are compared exactly.
    EXPECT_NEAR(k["bewirtschafteteFlaecheHa"].get<double>(), managed, 1e-9);
    EXPECT_NEAR(k["bioFlaecheHa"].get<double>(), bio, 1e-9);
    EXPECT_EQ(k["flaechenOhneSchlagCount"], without_field);
    EXPECT_EQ(k["schlaegeOhneFlaechenCount"], fields_without);
  };
  check("demo farm");
  const std::string leased_out = add_parcel(3.25, "Verpachtet");
  // Written straight into the table because the helper only takes area and name. The statement
  // touches the parcel row alone and passes by the checks and the tenure write of a normal save.
  exec("UPDATE flaeche SET bewirtschaftungsart = 'VERPACHTET', bio_status = 'BIO' WHERE id = ?1", {leased_out});
  const std::string organic = add_parcel(1.5, "Bio-Acker");
  exec("UPDATE flaeche SET bio_status = 'BIO' WHERE id = ?1", {organic});
  check("a parcel leased out, organic, without field");
  // These two are the only parcels of schlag-nordweizen, so with both in the trash the field has
  // none left. The lower bound of 1 after the check proves that the step really produced such a
  // field; agreement on 0 would not.
  ok("delete_flaeche", {{"flaecheId", "flaeche-676"}});
  ok("delete_flaeche", {{"flaecheId", "flaeche-675"}});
  check("a field's parcels in the trash");
  EXPECT_GE(ok("get_flaechen_kennzahlen")["schlaegeOhneFlaechenCount"].get<std::uint64_t>(), 1u);
  const std::string other = make_farm("Anderer Hof");
  // Moves the parcel to the other farm while the active farm stays the same, so it must drop out
  // of the list and the figures alike.
  exec("UPDATE flaeche SET betrieb_id = ?1 WHERE id = ?2", {other, leased_out});
  check("a parcel of another farm");
}

// Calls the query function directly on a connection and not through a command, so the results are
// C++ records with optionals and no JSON.
TEST_F(Parcels, TheParcelsOfOneField) {
  const auto parcels =
      with_db([](db::Connection& conn) { return registry::db_list_flaechen_of_schlag(conn, "schlag-nordweizen"); });
  // Stops before the pointer is dereferenced if the query failed. The size check does the same for
  // the indexing that follows.
  ASSERT_TRUE(parcels);
  ASSERT_EQ(parcels->size(), 2u);
  EXPECT_EQ((*parcels)[0].id, "flaeche-675");
  EXPECT_EQ((*parcels)[1].id, "flaeche-676");
  EXPECT_EQ((*parcels)[0].schlag_name, "Nordweizen");
  EXPECT_EQ((*parcels)[0].deleted_at, std::nullopt);
  ok("delete_flaeche", {{"flaecheId", "flaeche-676"}});
  const auto live =
      with_db([](db::Connection& conn) { return registry::db_list_flaechen_of_schlag(conn, "schlag-nordweizen"); });
  ASSERT_TRUE(live);
  // The trashed parcel leaves the field's list although its row still exists, so callers see live
  // parcels only.
  EXPECT_EQ(live->size(), 1u);
}

// Pins the messages for input that cannot be read as a save record at all. This happens ahead of
// the checks on the values, and the record may arrive as an object or as an array in field order.
TEST_F(Parcels, InputRecordDecoding) {
  const std::string pre = "invalid args `input` for command `save_flaeche`: ";
  const std::string len = ", expected struct SaveFlaecheInput with 19 elements";
  // Changes named fields of the default input, so whatever is not listed stays valid.
  auto with = [](std::initializer_list<std::pair<const char*, SortedJson>> changes) {
    auto input = parcel_input();
    for (const auto& [k, v] : changes) input[k] = v;
    return input;
  };
  // Builds 20 elements, one more than the record has, and cuts the tail down to n. n must not
  // exceed 20, or the erase would start beyond the end. The name stands at index 1, the area at 5,
  // and the three codes at 6 to 8.
  auto array_of = [](std::size_t n) {
    SortedJson a = SortedJson::array({nullptr, "Array", nullptr, nullptr, nullptr, 2.5,     "GRUENLAND",
                                      "EIGEN", "BIO",   nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(n), a.end());
    return a;
  };
  SortedJson without_name = parcel_input();
  without_name.erase("name");
  SortedJson snake = parcel_input();
  snake.erase("groesseHa");
  snake["groesse_ha"] = 1.0;
  // This input has two faults, a missing name and a number as flur. The table expects the wrong
  // type to be reported and not the missing field.
  SortedJson flur_no_name = without_name;
  flur_no_name["flur"] = 3;
  struct Case {
    SortedJson input;
    std::string error;  // empty: saved
  };
  // Null is fine for the rent but not for the area or the name, and unknown keys are ignored. When
  // name and area are both of the wrong type the area is reported; its key sorts before the name.
  // Arrays need exactly 19 elements, and the length in the message is not always the length sent:
  // 18 and 8 are reported as they are, but 12 and 9 both as 17.
  const Case cases[] = {
      {SortedJson::object(), pre + "missing field `name`"},
      {{{"name", "X"}}, pre + "missing field `groesseHa`"},
      {with({{"groesseHa", "12"}}), pre + "invalid type: string \"12\", expected f64"},
      {with({{"groesseHa", nullptr}}), pre + "invalid type: null, expected f64"},
      {with({{"pachtzinsProJahr", "100"}}), pre + "invalid type: string \"100\", expected f64"},
      {with({{"pachtzinsProJahr", nullptr}}), ""},
      {with({{"name", nullptr}}), pre + "invalid type: null, expected a string"},
      {with({{"flur", 3}}), pre + "invalid type: integer `3`, expected a string"},
      {with({{"name", true}, {"groesseHa", true}}), pre + "invalid type: boolean `true`, expected f64"},
      {flur_no_name, pre + "invalid type: integer `3`, expected a string"},
      {snake, pre + "missing field `groesseHa`"},
      {with({{"unbekannt", SortedJson::array()}}), ""},
      {array_of(19), ""},
      {array_of(18), pre + "invalid length 18" + len},
      {array_of(12), pre + "invalid length 17" + len},
      {array_of(9), pre + "invalid length 17" + len},
      {array_of(8), pre + "invalid length 8" + len},
      {array_of(20), pre + "invalid length 20, expected fewer elements in array"},
      {nullptr, pre + "invalid type: null, expected struct SaveFlaecheInput"},
      {"x", pre + "invalid type: string \"x\", expected struct SaveFlaecheInput"},
  };
  for (const auto& c : cases) {
    auto a = invoke("save_flaeche", {{"input", c.input}});
    if (c.error.empty()) {
      EXPECT_TRUE(a) << c.input.dump() << ": " << (a ? "" : a.error());
    } else {
      ASSERT_FALSE(a) << c.input.dump();
      EXPECT_EQ(a.error(), c.error) << c.input.dump();
    }
  }
  // Leaving out the `input` key altogether gives another message than sending null for it, which
  // the table covers.
  EXPECT_EQ(err("save_flaeche"),
            "invalid args `input` for command `save_flaeche`: command save_flaeche missing required key input");
  // List arguments are checked element by element: "a" passes, and the number 1 after it refuses
  // the whole call.
  EXPECT_EQ(err("delete_flaechen", {{"flaecheIds", {"a", 1}}}),
            "invalid args `flaecheIds` for command `delete_flaechen`: invalid type: integer `1`, expected a string");
}

TEST_F(Parcels, FailuresReachThePageButNotTheErrorLog) {
  // The returned texts are dropped, since only the log matters here. The four calls fail in
  // different ways: an unknown id on reading, a refused value, an unknown id on deleting, and an
  // input that is no record.
  err("get_flaeche", {{"flaecheId", "unbekannt"}});
  auto input = parcel_input();
  input["nutzungsart"] = "WALD";
  err("save_flaeche", {{"input", input}});
  err("delete_flaeche", {{"flaecheId", "unbekannt"}});
  err("save_flaeche", {{"input", 5}});
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(Parcels, AnotherFarmsParcelsDoNotExist) {
  const std::string farm = make_farm("Anderer Hof");
  // Switching the active farm is enough to hide the demo parcels. Their rows stay in the database,
  // so the checks below fail if a query forgets the farm.
  ok("set_active_betrieb", {{"betriebId", farm}});
  EXPECT_EQ(ok("list_flaechen").size(), 0u);
  EXPECT_EQ(ok("get_flaechen_kennzahlen")["flaechenCount"], 0);
  EXPECT_EQ(ok("get_flaechen_kennzahlen")["bewirtschafteteFlaecheHa"], 0.0);
  EXPECT_EQ(err("get_flaeche", {{"flaecheId", "flaeche-675"}}), "Fläche nicht gefunden.");
  // The batch delete treats a foreign id like an unknown one and counts 0, without an error that
  // would reveal the parcel.
  EXPECT_EQ(ok("delete_flaechen", {{"flaecheIds", {"flaeche-675"}}}), 0);
  auto input = parcel_input();
  input["schlagId"] = "schlag-nordweizen";
  EXPECT_EQ(err("save_flaeche", {{"input", input}}), "Schlag nicht gefunden.");
  // The foreign field is taken out again, so the next save can only be refused because of the
  // parcel id.
  input.erase("schlagId");
  input["flaecheId"] = "flaeche-675";
  EXPECT_EQ(err("save_flaeche", {{"input", input}}), "Fläche nicht gefunden.");
}

}  // namespace
}  // namespace tessavon::testing
