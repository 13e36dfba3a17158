/*
 * Runs the farm commands by name with JSON arguments against a test backend and compares answers,
 * error texts, stored rows, files on disk and log entries with what is expected. The tests share a
 * fixture whose helpers send a command and hand back its parsed answer or its error text, while
 * direct SQL sets up states such as fixed creation dates. Many cases turn on which farm is active:
 * commands without a farm id work on that one, so a test switches it before adding parcels or
 * partners. Tables of cases cover input checks and decoding, where an empty expected error means
 * the input is accepted.
 */
#include <gtest/gtest.h>

#include "contracts/vertragsdokument.h"
#include "register/betriebe.h"
#include "support/land_test_support.h"

namespace tessavon::testing {
namespace {

using Farms = LandBackend;

// Id of the farm that the fixture's data already contains; tests that need a second farm create it
// themselves.
constexpr const char* kDemo = "betrieb-default";

// Joins whole strings, so a character of several bytes can be repeated, which the fill constructor
// of std::string cannot do. Zero or a negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Farms, DemoFarmWithItsAreaSumsAndKeysInOrder) {
  const auto list = ok("list_betriebe");
  // Stops the test here on a wrong count, because list[0] below needs an element.
  ASSERT_EQ(list.size(), 1u);
  const auto& farm = list[0];
  EXPECT_EQ(farm["id"], kDemo);
  EXPECT_EQ(farm["isActive"], true);
  // All demo parcels but the one given away in the swap are farmed.
  const double total = 2.42 + 0.4865 + 0.7596 + 0.5 + 0.75 + 3.298 + 2.4843 + 2.1;
  // The terms add up to 12.7984 ha owned; without the 2.1 ha parcel 10.6984 ha are farmed. The
  // tolerance absorbs rounding from adding decimal fractions in a different order.
  EXPECT_NEAR(farm["flaecheHa"].get<double>(), total - 2.1, 1e-9);
  EXPECT_NEAR(farm["eigentumFlaecheHa"].get<double>(), total, 1e-9);
  // Comparing vectors pins the order of the keys as well as their names.
  EXPECT_EQ(keys_of("get_betrieb"),
            (std::vector<std::string>{"id", "name", "flaecheHa", "eigentumFlaecheHa", "defaultRegion", "strasse", "plz",
                                      "ort", "zusatz", "isActive"}));
  // Compares the whole object, so the lookup by id must agree with the list entry in its sums and
  // active flag too.
  EXPECT_EQ(ok("get_betrieb_by_id", {{"betriebId", kDemo}}), farm);
}

TEST_F(Farms, AreaSumsLeaveOutTrashedAndCountLetParcelsOnlyInTheTotal) {
  const std::string farm = make_farm("Leer");
  // The parcels below must land on the new farm, and get_betrieb reads the active one; otherwise
  // the demo parcels would enter the sums.
  ok("set_active_betrieb", {{"betriebId", farm}});
  add_parcel(2.0);
  const std::string trashed = add_parcel(5.0);
  ok("delete_flaeche", {{"flaecheId", trashed}});
  // A let parcel is owned but not farmed: farmed area stays at 2.0, owned area is 2.0 + 3.0 = 5.0.
  // Had the trashed 5.0 ha counted, the results would be 7.0 and 10.0.
  auto let = parcel_input("Verpachtet");
  let["groesseHa"] = 3.0;
  let["bewirtschaftungsart"] = "VERPACHTET";
  let["vertragspartner"] = "Nachbar";
  let["gueltigVon"] = "2024-01-01";
  ok("save_flaeche", {{"input", let}});
  const auto b = ok("get_betrieb");
  EXPECT_EQ(b["flaecheHa"], 2.0);
  EXPECT_EQ(b["eigentumFlaecheHa"], 5.0);
}

TEST_F(Farms, NameAndRegionChecks) {
  struct Case {
    SortedJson input;
    std::string error;  // empty: accepted
  };
  // The limit counts characters, not bytes: 120 times "ä" takes 240 bytes in UTF-8 and is still
  // accepted, and one more letter makes 121 and is refused.
  const std::string name120 = repeat("ä", 120);
  // The second name shows that blank means more than ASCII whitespace. Regions are trimmed before
  // the check, so the error quotes "Bayern" without its spaces and " NI " passes, but case matters
  // and "ni" is unknown. A region of spaces counts as none given.
  const Case cases[] = {
      {{{"name", "   "}}, "Betriebsname darf nicht leer sein."},
      {{{"name", "\xE2\x80\x83\t"}}, "Betriebsname darf nicht leer sein."},
      {{{"name", name120}}, ""},
      {{{"name", name120 + "a"}}, "Betriebsname darf höchstens 120 Zeichen haben."},
      {{{"name", "Hof"}, {"defaultRegion", "ni"}}, "Unbekannte Region: ni."},
      {{{"name", "Hof"}, {"defaultRegion", " Bayern "}}, "Unbekannte Region: Bayern."},
      {{{"name", "Hof"}, {"defaultRegion", " NI "}}, ""},
      {{{"name", "Hof"}, {"defaultRegion", "  "}}, ""},
  };
  for (const auto& c : cases) {
    auto a = invoke("save_betrieb", {{"input", c.input}});
    if (c.error.empty()) {
      EXPECT_TRUE(a) << c.input.dump() << ": " << (a ? "" : a.error());
    } else {
      // Reading the error text requires a failed result, so an unexpected success ends the test
      // instead of going on.
      ASSERT_FALSE(a) << c.input.dump();
      EXPECT_EQ(a.error(), c.error);
    }
  }
}

TEST_F(Farms, SaveTrimsOverwritesEveryColumnAndTargetsTheActiveFarm) {
  // Without an id the save goes to the active farm, here the demo farm.
  auto saved = ok("save_betrieb", {{"input",
                                    {{"name", "  Hof Linde  "},
                                     {"defaultRegion", " NI "},
                                     {"strasse", " Dorfstr. 1 "},
                                     {"plz", "12345"},
                                     {"ort", "Pelkow"},
                                     {"zusatz", "  "}}}});
  EXPECT_EQ(saved["id"], kDemo);
  EXPECT_EQ(saved["name"], "Hof Linde");
  EXPECT_EQ(saved["defaultRegion"], "NI");
  EXPECT_EQ(saved["strasse"], "Dorfstr. 1");
  // An optional text that is blank after trimming is stored as null, not as an empty string.
  EXPECT_EQ(saved["zusatz"], nullptr);
  // Absent keys clear what was stored.
  saved = ok("save_betrieb", {{"input", {{"id", kDemo}, {"name", "Hof Linde"}}}});
  EXPECT_EQ(saved["defaultRegion"], nullptr);
  EXPECT_EQ(saved["strasse"], nullptr);
  EXPECT_EQ(saved["plz"], nullptr);

  // Another farm by id; the active farm stays.
  const std::string other = make_farm("Zweiter Hof");
  saved = ok("save_betrieb", {{"input", {{"id", other}, {"name", "Dritter Hof"}}}});
  EXPECT_EQ(saved["name"], "Dritter Hof");
  EXPECT_EQ(saved["isActive"], false);
  EXPECT_EQ(active_farm(), kDemo);

  // An id is taken literally: an empty one does not fall back to the active farm, and a leading
  // space is not trimmed away.
  for (const char* id : {"betrieb-unbekannt", "", " betrieb-default"}) {
    EXPECT_EQ(err("save_betrieb", {{"input", {{"id", id}, {"name", "X"}}}}), "Betrieb nicht gefunden.") << id;
  }
  // The refused saves carried the name "X"; none of them may have reached the active farm.
  EXPECT_EQ(ok("get_betrieb")["name"], "Hof Linde");
}

// Names that differ just in case count as equal, and then the older farm comes first: 2019, 2020,
// 2024 for the three called "Mitte". A bytewise sort would put "anfang" after "Mitte". The first
// farm by name is the newest and the last one the oldest, so sorting by date alone fails as well.
TEST_F(Farms, ListOrdersByNameWithoutCaseThenByAge) {
  exec("UPDATE betrieb SET name = 'mitte', created_at = '2020-01-01 00:00:00' WHERE id = ?1", {kDemo});
  exec(
      "INSERT INTO betrieb (id, name, created_at) VALUES ('b-jung', 'Mitte', '2024-01-01 00:00:00'), "
      "('b-alt', 'Mitte', '2019-01-01 00:00:00'), ('b-a', 'anfang', '2025-01-01 00:00:00'), "
      "('b-z', 'Zuletzt', '2018-01-01 00:00:00')");
  std::vector<std::string> ids;
  for (const auto& b : ok("list_betriebe")) ids.push_back(b["id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"b-a", "b-alt", kDemo, "b-jung", "b-z"}));
}

TEST_F(Farms, CreateAndActivate) {
  auto created = ok("create_betrieb", {{"input", {{"name", " Neuer Hof "}, {"setActive", false}}}});
  const std::string id = created["id"].get<std::string>();
  // A reverse search starting at position 0 can match nowhere but at the beginning, so this tests
  // for the prefix.
  EXPECT_EQ(id.rfind("betrieb-", 0), 0u);
  EXPECT_EQ(id.size(), std::string("betrieb-").size() + 36);
  EXPECT_EQ(created["name"], "Neuer Hof");
  EXPECT_EQ(created["isActive"], false);
  EXPECT_EQ(created["flaecheHa"], 0.0);
  EXPECT_EQ(active_farm(), kDemo);

  created = ok("create_betrieb", {{"input", {{"name", "Aktiver Hof"}, {"setActive", true}}}});
  EXPECT_EQ(created["isActive"], true);
  // With setActive true the switch happens within the create command, without a separate call to
  // set_active_betrieb.
  EXPECT_EQ(active_farm(), created["id"]);

  const auto activated = ok("set_active_betrieb", {{"betriebId", id}});
  EXPECT_EQ(activated["id"], id);
  EXPECT_EQ(activated["isActive"], true);
  EXPECT_EQ(active_farm(), id);

  EXPECT_EQ(err("set_active_betrieb", {{"betriebId", "betrieb-unbekannt"}}), "Betrieb nicht gefunden.");
  EXPECT_EQ(err("get_betrieb_by_id", {{"betriebId", "betrieb-unbekannt"}}), "Betrieb nicht gefunden.");
  // Neither the failed switch nor the failed lookup may have changed the active farm.
  EXPECT_EQ(active_farm(), id);
}

// The refusals have an order: the last farm is checked first, then whether the id exists, then
// whether something is still assigned to the farm. The same two ids therefore get different errors
// once a second farm exists.
TEST_F(Farms, DeleteRefusals) {
  // With a single farm even an unknown id is refused as the last farm.
  EXPECT_EQ(err("delete_betrieb", {{"betriebId", kDemo}}), "Der letzte Betrieb kann nicht gelöscht werden.");
  EXPECT_EQ(err("delete_betrieb", {{"betriebId", "unbekannt"}}), "Der letzte Betrieb kann nicht gelöscht werden.");

  const std::string other = make_farm("Zweiter Hof");
  const std::string busy =
      "Betrieb kann nicht gelöscht werden, solange Schläge, Flächen (auch im Papierkorb) oder Vertragspartner "
      "zugeordnet sind.";
  EXPECT_EQ(err("delete_betrieb", {{"betriebId", kDemo}}), busy);
  EXPECT_EQ(err("delete_betrieb", {{"betriebId", "unbekannt"}}), "Betrieb nicht gefunden.");

  // A parcel in the trash holds the farm back; so does a live partner.
  ok("set_active_betrieb", {{"betriebId", other}});
  const std::string parcel = add_parcel(1.0);
  ok("delete_flaeche", {{"flaecheId", parcel}});
  EXPECT_EQ(err("delete_betrieb", {{"betriebId", other}}), busy);
  // Emptying the trash for good removes the first obstacle, so the next refusal can come from the
  // partner alone.
  ok("permanently_delete_flaechen", {{"flaecheIds", {parcel}}});
  const auto partner = ok("save_vertragspartner", {{"input", {{"firma", "Hof Linde"}}}});
  EXPECT_EQ(err("delete_betrieb", {{"betriebId", other}}), busy);
  ok("delete_vertragspartner", {{"vertragspartnerId", partner["id"]}});
  // Both farms are still there, so the refused deletions have removed neither.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM betrieb"), 2);

  // Deleting the active farm makes the oldest remaining farm active.
  EXPECT_EQ(ok("delete_betrieb", {{"betriebId", other}}), nullptr);
  // A deleted partner no longer blocks the farm, and its row must not remain once the farm is
  // gone.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM vertragspartner WHERE betrieb_id = ?1", {other}), 0);
  const auto list = ok("list_betriebe");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], kDemo);
  EXPECT_EQ(list[0]["isActive"], true);
}

TEST_F(Farms, DeletingAnInactiveFarmKeepsTheActiveOne) {
  ASSERT_EQ(active_farm(), kDemo);  // stores the demo farm as the active one
  // Makes the demo farm the newest and B below the oldest. If deleting an inactive farm wrongly
  // chose a new active one by age, B would replace the demo farm and the check would notice.
  exec("UPDATE betrieb SET created_at = '2030-01-01 00:00:00' WHERE id = ?1", {kDemo});
  const std::string a = make_farm("A");
  const std::string b = make_farm("B");
  exec("UPDATE betrieb SET created_at = '2020-01-01 00:00:00' WHERE id = ?1", {b});
  ok("delete_betrieb", {{"betriebId", a}});
  EXPECT_EQ(active_farm(), kDemo);
  // Now delete the active one: the oldest by creation (b) takes over.
  exec("DELETE FROM flaeche");
  exec("DELETE FROM schlag");
  // Marking the partners as deleted is enough, since just live ones hold a farm back; parcels and
  // fields would block even in the trash, so their rows are removed outright.
  exec("UPDATE vertragspartner SET deleted_at = datetime('now')");
  ok("delete_betrieb", {{"betriebId", kDemo}});
  EXPECT_EQ(active_farm(), b);
}

// The documents of a farm whose only partner was deleted: the farm may go,
// and its stored files go with it, but only inside the document store.
TEST_F(Farms, DeleteRemovesDocumentFilesOnlyInsideTheStore) {
  const std::string farm = make_farm("Mit Verträgen");
  ok("set_active_betrieb", {{"betriebId", farm}});
  const std::string partner = ok("save_vertragspartner", {{"input", {{"firma", "Hof Linde"}}}})["id"];
  ok("delete_vertragspartner", {{"vertragspartnerId", partner}});
  // Switches back so that the farm to be deleted is inactive; its files must go regardless.
  ok("set_active_betrieb", {{"betriebId", kDemo}});

  const std::string store = "dokumente/pachtvertraege/";
  const auto doc1 = write_file(store + "vp1/doc1/vertrag.pdf", "%PDF");
  const auto doc2 = write_file(store + "vp1/doc2/anlage.png", "png");
  // No row refers to this file, so it must survive although it lies inside the store.
  const auto other_partner_doc = write_file(store + "vp2/doc3/bleibt.pdf", "keep");
  const auto outside = write_file("geheim.txt", "keep");
  const auto outside_store = write_file("dokumente/andere/datei.txt", "keep");
  // Joining an absolute path onto a base with std::filesystem drops the base, so such an entry
  // would point straight at this file.
  const auto absolute = write_file("absolut/datei.txt", "keep");
  // Two entries start with the store's prefix yet climb out of it: from dokumente/pachtvertraege/,
  // "../../geheim.txt" ends at geheim.txt in the data folder, as does the longer form through vp1.
  // Comparing the prefix as text would let both pass. The list also holds a file that does not
  // exist, which must not make the deletion fail, and the store folder itself.
  const std::vector<std::string> stored = {
      store + "vp1/doc1/vertrag.pdf",
      store + "vp1/doc2/anlage.png",
      store + "vp1/missing/weg.pdf",
      store + "../../geheim.txt",
      store + "vp1/../../../geheim.txt",
      "dokumente/andere/datei.txt",
      absolute.string(),
      store,
  };
  int n = 0;
  for (const auto& path : stored) {
    // Direct inserts allow arbitrary paths to be stored; the ids run from doc-0 to doc-7.
    exec("INSERT INTO vertragsdokument (id, betrieb_id, vertragspartner_id, dokument_pfad) VALUES (?1, ?2, ?3, ?4)",
         {"doc-" + std::to_string(n++), farm, partner, path});
  }

  EXPECT_EQ(ok("delete_betrieb", {{"betriebId", farm}}), nullptr);
  // The rows go for all eight entries, including those whose file is left in place.
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM vertragsdokument"), 0);
  EXPECT_FALSE(std::filesystem::exists(doc1));
  EXPECT_FALSE(std::filesystem::exists(doc2));
  // The document folders and the emptied partner folder go; the store stays.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / store / "vp1"));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / store));
  EXPECT_TRUE(std::filesystem::exists(other_partner_doc));
  EXPECT_TRUE(std::filesystem::exists(outside));
  EXPECT_TRUE(std::filesystem::exists(outside_store));
  EXPECT_TRUE(std::filesystem::exists(absolute));
}

TEST_F(Farms, RemoveDokumentFileKeepsFoldersThatStillHoldFiles) {
  const std::string store = "dokumente/pachtvertraege/";
  write_file(store + "vp/a/eins.pdf", "1");
  const auto second = write_file(store + "vp/b/zwei.pdf", "2");
  contracts::remove_dokument_file(data_dir(), store + "vp/a/eins.pdf");
  // Folder a is empty after the removal and goes with its file, while vp stays because b still
  // holds one.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / store / "vp/a"));
  EXPECT_TRUE(std::filesystem::exists(second));
  // A file that is already gone changes nothing and reports nothing.
  contracts::remove_dokument_file(data_dir(), store + "vp/a/eins.pdf");
  // Takes the last file, so b is emptied first and then vp; the climb stops at the store, which
  // stays even when empty.
  contracts::remove_dokument_file(data_dir(), store + "vp/b/zwei.pdf");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / store / "vp"));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / store));
}

// Objects are decoded by key and arrays by position. In an object a wrong type is reported before
// a missing field, as with plz 1.5 and no name, and unknown keys are ignored, such as setActive
// for save_betrieb.
TEST_F(Farms, InputRecordDecoding) {
  struct Case {
    const char* command;
    SortedJson input;
    std::string error;  // empty: decodes (the command may still refuse)
  };
  const std::string pre_save = "invalid args `input` for command `save_betrieb`: ";
  const std::string pre_create = "invalid args `input` for command `create_betrieb`: ";
  // For short arrays the reported length is the index of the first element that may not be left
  // out, not the array's size: create_betrieb with just "Hof" reports 6, the position of
  // setActive, because the five between may be absent. In save_betrieb the id comes first and may
  // be null there, but an empty array still fails at 0. With two wrong types in an object,
  // defaultRegion is reported ahead of name.
  const Case cases[] = {
      {"save_betrieb", SortedJson::object(), pre_save + "missing field `name`"},
      {"save_betrieb", {{"name", nullptr}}, pre_save + "invalid type: null, expected a string"},
      {"save_betrieb",
       {{"name", "Hof"}, {"plz", 12345}},
       pre_save + "invalid type: integer `12345`, expected a string"},
      {"save_betrieb",
       {{"name", 1}, {"defaultRegion", true}},
       pre_save + "invalid type: boolean `true`, expected a string"},
      {"save_betrieb", {{"name", "Hof"}, {"id", nullptr}, {"setActive", "egal"}}, ""},
      {"save_betrieb", SortedJson::array(),
       pre_save + "invalid length 0, expected struct SaveBetriebInput with 7 elements"},
      {"save_betrieb", SortedJson::array({nullptr}),
       pre_save + "invalid length 1, expected struct SaveBetriebInput with 7 elements"},
      {"save_betrieb", SortedJson::array({nullptr, "Hof"}), ""},
      {"save_betrieb", SortedJson::array({nullptr, "Hof", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),
       pre_save + "invalid length 8, expected fewer elements in array"},
      {"save_betrieb", nullptr, pre_save + "invalid type: null, expected struct SaveBetriebInput"},
      {"save_betrieb", "Hof", pre_save + "invalid type: string \"Hof\", expected struct SaveBetriebInput"},
      {"create_betrieb",
       {{"name", "Hof"}, {"setActive", nullptr}},
       pre_create + "invalid type: null, expected a boolean"},
      {"create_betrieb", {{"name", "Hof"}, {"setActive", false}}, ""},
      // A key in another letter case is another key.
      {"create_betrieb", {{"name", "Hof"}, {"setactive", true}}, pre_create + "missing field `setActive`"},
      {"create_betrieb", SortedJson::array(),
       pre_create + "invalid length 0, expected struct CreateBetriebInput with 7 elements"},
      {"create_betrieb", SortedJson::array({"Hof"}),
       pre_create + "invalid length 6, expected struct CreateBetriebInput with 7 elements"},
      {"create_betrieb", SortedJson::array({"Hof", nullptr, nullptr, nullptr, nullptr, nullptr, false}), ""},
      {"create_betrieb", {{"plz", 1.5}}, pre_create + "invalid type: floating point `1.5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto a = invoke(c.command, {{"input", c.input}});
    if (c.error.empty()) {
      EXPECT_TRUE(a) << c.input.dump() << ": " << (a ? "" : a.error());
      // EXPECT_TRUE does not stop the test, so the result is tested again before it is read. The
      // accepted create inputs pass false for setActive in both forms, which must arrive as such.
      if (a && std::string(c.command) == "create_betrieb") {
        EXPECT_EQ(parse_json(*a).value()["isActive"], false) << c.input.dump();
      }
    } else {
      ASSERT_FALSE(a) << c.input.dump();
      EXPECT_EQ(a.error(), c.error);
    }
  }
  // Leaving out the whole argument gives its own text, different from a missing field inside it.
  EXPECT_EQ(err("save_betrieb"),
            "invalid args `input` for command `save_betrieb`: command save_betrieb missing "
            "required key input");
  EXPECT_EQ(err("get_betrieb_by_id", {{"betriebId", 5}}),
            "invalid args `betriebId` for command `get_betrieb_by_id`: invalid type: integer `5`, expected a string");
}

TEST_F(Farms, EveryFailureOfAFarmCommandIsLoggedOnceAndDecoderErrorsNever) {
  // The counts below are absolute, so the log has to start empty.
  ASSERT_EQ(log_entries(), 0u);
  err("save_betrieb", {{"input", {{"name", " "}}}});
  EXPECT_EQ(log_entries(), 1u);
  err("get_betrieb_by_id", {{"betriebId", "x"}});
  EXPECT_EQ(log_entries(), 2u);
  // Refused as the last farm; this shows that a refusal by a rule is logged like a failed lookup.
  err("delete_betrieb", {{"betriebId", kDemo}});
  EXPECT_EQ(log_entries(), 3u);
  err("set_active_betrieb", {{"betriebId", "x"}});
  EXPECT_EQ(log_entries(), 4u);
  err("create_betrieb", {{"input", {{"name", "X"}, {"defaultRegion", "xx"}, {"setActive", false}}}});
  EXPECT_EQ(log_entries(), 5u);
  EXPECT_NE(log_text().find("backend/command: Unbekannte Region: xx."), std::string::npos) << log_text();

  // A wrong type and a missing argument fail while decoding, before the command itself runs, so
  // the count stays at 5.
  err("save_betrieb", {{"input", {{"name", 5}}}});
  err("create_betrieb");
  EXPECT_EQ(log_entries(), 5u);
  ok("list_betriebe");
  EXPECT_EQ(log_entries(), 5u);
}

TEST_F(Farms, WithoutAnyFarmTheFarmQueriesAnswerTheEnginesNoRows) {
  // Other rows still refer to the farm, so foreign key checks are turned off to let it be deleted
  // alone.
  exec("PRAGMA foreign_keys = OFF");
  exec("DELETE FROM betrieb");
  // With no farm the list is an error rather than an empty array.
  EXPECT_EQ(err("list_betriebe"), "Query returned no rows");
  EXPECT_EQ(err("get_betrieb"), "Query returned no rows");
  // Creating works without a farm, and the new farm becomes the active one.
  const auto created = ok("create_betrieb", {{"input", {{"name", "Neu"}, {"setActive", false}}}});
  // The request said setActive false, but a sole farm is reported as active anyway.
  EXPECT_EQ(created["isActive"], true);
}

}  // namespace
}  // namespace tessavon::testing
