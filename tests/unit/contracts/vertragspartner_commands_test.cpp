/*
 * Runs the commands that save, list and delete contract partners against a backend fixture and
 * compares answers, refusal texts and table rows. Calls go by command name with JSON arguments: ok
 * hands back the answer, err the refusal text, and value reads the database directly where the
 * commands hide a row. A test that compares a whole list first makes a farm and activates it,
 * because the partner commands see only the active farm's partners.
 */
#include <gtest/gtest.h>

#include "support/land_test_support.h"

namespace tessavon::testing {
namespace {

using Partners = LandBackend;

TEST_F(Partners, SaveCreatesTrimsAndNeedsAFirmOrBothNames) {
  struct Case {
    SortedJson input;
    std::string error;  // empty: created
  };
  // Blank text counts as absent: a firm of three spaces does not meet the rule, and an id of three
  // spaces still creates. Keys are matched with their case, so "Firma" is ignored as unknown. In
  // array form position 0 is the id and position 1 the firm; an empty array passes decoding and
  // fails only on the name rule.
  const Case cases[] = {
      {{{"vorname", "Eva"}}, "Bitte Firma oder Vorname und Nachname angeben."},
      {{{"nachname", "Berg"}, {"firma", "   "}}, "Bitte Firma oder Vorname und Nachname angeben."},
      {{{"Firma", "Hof Linde"}}, "Bitte Firma oder Vorname und Nachname angeben."},
      {SortedJson::array(), "Bitte Firma oder Vorname und Nachname angeben."},
      {{{"vorname", "Eva"}, {"nachname", "Berg"}}, ""},
      {{{"firma", "Hof"}, {"vorname", "Eva"}}, ""},
      {SortedJson::array({nullptr, "Hof Linde"}), ""},
      {{{"id", "   "}, {"firma", "Hof Linde"}}, ""},
  };
  for (const auto& c : cases) {
    auto a = invoke("save_vertragspartner", {{"input", c.input}});
    if (c.error.empty()) {
      EXPECT_TRUE(a) << c.input.dump() << ": " << (a ? "" : a.error());
    } else {
      ASSERT_FALSE(a) << c.input.dump();
      EXPECT_EQ(a.error(), c.error) << c.input.dump();
    }
  }

  const auto p =
      ok("save_vertragspartner", {{"input", {{"firma", "  Hof Linde "}, {"email", ""}, {"ort", " Pelkow"}}}});
  const std::string id = p["id"];
  EXPECT_EQ(id.rfind("vertragspartner-", 0), 0u);
  // The prefix takes 16 characters, which leaves 36 for the generated part.
  EXPECT_EQ(id.size(), 52u);
  EXPECT_EQ(p["firma"], "Hof Linde");
  EXPECT_EQ(p["email"], nullptr);
  EXPECT_EQ(p["ort"], "Pelkow");
  // Vectors are compared, so the order of the keys counts as well as their names.
  EXPECT_EQ(
      keys_of("save_vertragspartner", {{"input", {{"firma", "X"}}}}),
      (std::vector<std::string>{"id", "firma", "vorname", "nachname", "email", "telefon", "strasse", "plz", "ort"}));
  // Stands last so that it covers the refusals above too: rejected input is answered without a log
  // entry.
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(Partners, UpdateReplacesAllTextsAndNeverRevives) {
  const std::string id = ok("save_vertragspartner", {{"input", {{"firma", "Alt"}, {"telefon", "123"}}}})["id"];
  // An id with blanks around it names the trimmed id.
  auto p = ok("save_vertragspartner", {{"input", {{"id", "  " + id + " "}, {"firma", "Neu"}}}});
  EXPECT_EQ(p["id"], id);
  EXPECT_EQ(p["firma"], "Neu");
  // The second save sent no phone number, so the stored 123 is cleared rather than kept.
  EXPECT_EQ(p["telefon"], nullptr);

  // The untrimmed id finds nothing to delete.
  EXPECT_EQ(err("delete_vertragspartner", {{"vertragspartnerId", " " + id}}), "Vertragspartner nicht gefunden.");
  EXPECT_EQ(ok("delete_vertragspartner", {{"vertragspartnerId", id}}), nullptr);
  EXPECT_EQ(err("delete_vertragspartner", {{"vertragspartnerId", id}}), "Vertragspartner nicht gefunden.");
  EXPECT_EQ(err("save_vertragspartner", {{"input", {{"id", id}, {"firma", "Zurück"}}}}),
            "Vertragspartner nicht gefunden.");
  EXPECT_EQ(err("save_vertragspartner", {{"input", {{"id", "vertragspartner-fehlt"}, {"firma", "X"}}}}),
            "Vertragspartner nicht gefunden.");
  // Read from the table, because the commands no longer find the row: the refused save must not
  // have written "Zurück", and deleting only sets deleted_at.
  EXPECT_EQ(value<std::string>("SELECT firma FROM vertragspartner WHERE id = ?1", {id}), "Neu");
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM vertragspartner WHERE id = ?1 AND deleted_at IS NOT NULL", {id}),
            1);

  // Another farm's partner does not exist for this one.
  const std::string farm = make_farm("Anderer Hof");
  ok("set_active_betrieb", {{"betriebId", farm}});
  EXPECT_EQ(err("save_vertragspartner", {{"input", {{"id", "pacht-partei-weber"}, {"firma", "X"}}}}),
            "Vertragspartner nicht gefunden.");
  EXPECT_EQ(ok("list_vertragspartner"), SortedJson::array());
}

TEST_F(Partners, ListOrderAndDeletedPartnersInTenure) {
  const std::string farm = make_farm("Sortierhof");
  ok("set_active_betrieb", {{"betriebId", farm}});
  ok("save_vertragspartner", {{"input", {{"vorname", "Anna"}, {"nachname", "Zimmer"}}}});
  ok("save_vertragspartner", {{"input", {{"firma", "bauer GmbH"}}}});
  const std::string max = ok("save_vertragspartner", {{"input", {{"vorname", "Max"}, {"nachname", "Bauer"}}}})["id"];
  std::vector<std::string> names;
  for (const auto& p : ok("list_vertragspartner")) {
    // A person has a null firm, and get<std::string>() throws on null, hence the test before it.
    names.push_back(p["firma"].is_null() ? p["vorname"].get<std::string>() : p["firma"].get<std::string>());
  }
  // Firm or else surname decides, without regard to case: "bauer", "bauer gmbh", "zimmer".
  // Comparing bytes would put "Zimmer" before "bauer GmbH", and the order of creation was the
  // reverse of this one.
  EXPECT_EQ(names, (std::vector<std::string>{"Max", "bauer GmbH", "Anna"}));

  // A partner named by a tenure relation can be deleted; the relation keeps
  // its id and the parcel list its name, but a new save naming it is refused.
  const std::string parcel = add_parcel(1.0);
  SortedJson lease = {
      {"flaecheId", parcel}, {"art", "GEPACHTET"}, {"vertragspartnerId", max}, {"gueltigVon", "2024-01-01"}};
  ok("save_nutzungsverhaeltnis", {{"input", lease}});
  ok("delete_vertragspartner", {{"vertragspartnerId", max}});
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", parcel}})["vertragspartnerId"], max);
  EXPECT_EQ(ok("list_flaechen")[0]["vertragspartnerName"], "Max Bauer");
  EXPECT_EQ(ok("get_flaeche", {{"flaecheId", parcel}})["vertragspartner"], "Max Bauer");
  // The same input was accepted above while the partner still existed, so only the deletion can
  // cause this refusal.
  EXPECT_EQ(err("save_nutzungsverhaeltnis", {{"input", lease}}), "Vertragspartner nicht gefunden.");
  EXPECT_EQ(ok("list_vertragspartner").size(), 2u);
}

TEST_F(Partners, InputRecordDecoding) {
  const std::string pre = "invalid args `input` for command `save_vertragspartner`: ";
  // The record has nine fields, so ten elements are one too many.
  EXPECT_EQ(err("save_vertragspartner", {{"input", SortedJson::array({nullptr, "a", nullptr, nullptr, nullptr, nullptr,
                                                                      nullptr, nullptr, nullptr, nullptr})}}),
            pre + "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(err("save_vertragspartner", {{"input", {{"firma", 5}}}}),
            pre + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(err("save_vertragspartner", {{"input", nullptr}}),
            pre + "invalid type: null, expected struct SaveVertragspartnerInput");
  EXPECT_EQ(err("delete_vertragspartner"),
            "invalid args `vertragspartnerId` for command `delete_vertragspartner`: command delete_vertragspartner "
            "missing required key vertragspartnerId");
}

}  // namespace
}  // namespace tessavon::testing
