/*
 * Checks the commands that save, read, list and delete how a parcel is held, by invoking them on
 * the LandBackend fixture and reading back the relation and the parcel. A save passes through
 * decoding of the input record, then the checks on its values, then normalising by kind, and
 * finally shows in the parcel's own kind, partner, direction and field. Two tests are tables of
 * inputs with the exact error text expected; the other two follow a parcel through a series of
 * saves, reads and deletes in which later steps rely on earlier ones.
 */
#include <gtest/gtest.h>

#include "support/land_test_support.h"

namespace tessavon::testing {
namespace {

using Tenure = LandBackend;

// The smallest input that decodes: both keys are required, and leaving either out gives a "missing
// field" error. Tests add the optional fields on top.
SortedJson tenure(const std::string& flaeche, const std::string& art) { return {{"flaecheId", flaeche}, {"art", art}}; }

// Each row is one save on the same parcel. The rows also pin the order of the checks: the one with
// both a partner text and a partner id lacks gueltigVon as well, yet the partner error is the one
// reported.
TEST_F(Tenure, StrictSaveChecks) {
  const std::string p = add_parcel(1.0);
  struct Case {
    SortedJson changes;
    std::string error;  // empty: saved
  };
  // Kinds match exactly, so "eigen" fails, and a partner of blanks counts as missing. Dates need
  // the full shape and a real day: "2024-1-31" fails on shape, "2024-02-30" on the calendar. Start
  // and end may be the same day, while 2024-05-01 to 2024-04-30 is refused. A rent of 0 is
  // accepted; -1 is refused for VERPACHTET but not for GETAUSCHT. The parcel id is not trimmed, so
  // a leading blank makes it unknown.
  const Case cases[] = {
      {{{"art", "eigen"}}, "Bewirtschaftungsart ungültig"},
      {{{"art", "GEPACHTET"}}, "Vertragspartner ist bei Gepachtet, Verpachtet und Getauscht erforderlich."},
      {{{"art", "GEPACHTET"}, {"vertragspartner", "   "}},
       "Vertragspartner ist bei Gepachtet, Verpachtet und Getauscht erforderlich."},
      {{{"art", "GEPACHTET"}, {"vertragspartner", "Krüger"}, {"vertragspartnerId", "pacht-partei-weber"}},
       "Entweder Vertragspartner oder Freitext angeben, nicht beides."},
      {{{"art", "GEPACHTET"}, {"vertragspartnerId", "vertragspartner-fehlt"}}, "Vertragspartner nicht gefunden."},
      {{{"art", "GEPACHTET"}, {"vertragspartner", "Krüger"}},
       "Gültig von ist bei Gepachtet, Verpachtet und Getauscht erforderlich."},
      {{{"art", "GEPACHTET"}, {"vertragspartner", "Krüger"}, {"gueltigVon", "2024-02-30"}},
       "Gültig-von muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {{{"art", "GEPACHTET"}, {"vertragspartner", "Krüger"}, {"gueltigVon", "24-02-01"}},
       "Gültig-von muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {{{"art", "GEPACHTET"}, {"vertragspartner", "Krüger"}, {"gueltigVon", "2024-01-01"}, {"gueltigBis", "2024-1-31"}},
       "Gültig-bis muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {{{"art", "GEPACHTET"},
        {"vertragspartner", "Krüger"},
        {"gueltigVon", "2024-05-01"},
        {"gueltigBis", "2024-04-30"}},
       "Gültig-von darf nicht nach Gültig-bis liegen."},
      {{{"art", "VERPACHTET"}, {"vertragspartner", "Krüger"}, {"gueltigVon", "2024-05-01"}, {"pachtzinsProJahr", -1}},
       "Pachtzins darf nicht negativ sein."},
      {{{"art", "GETAUSCHT"},
        {"vertragspartner", "Krüger"},
        {"gueltigVon", "2024-05-01"},
        {"tauschvereinbarungId", "tv-fehlt"}},
       "Tauschvereinbarung nicht gefunden."},
      {{{"flaecheId", " " + p}, {"art", "EIGEN"}}, "Fläche nicht gefunden."},
      {{{"flaecheId", "flaeche-fehlt"}, {"art", "EIGEN"}}, "Fläche nicht gefunden."},
      {{{"art", "GEPACHTET"},
        {"vertragspartner", "Krüger"},
        {"gueltigVon", "2024-05-01"},
        {"gueltigBis", "2024-05-01"},
        {"pachtzinsProJahr", 0}},
       ""},
      {{{"art", "GETAUSCHT"}, {"vertragspartner", "Krüger"}, {"gueltigVon", "2024-05-01"}, {"pachtzinsProJahr", -1}},
       ""},
  };
  for (const auto& c : cases) {
    auto input = tenure(p, "EIGEN");
    // Lays the row over a valid EIGEN input: a key the row names replaces the base value, the
    // others stay. That is how a row can swap in another flaecheId.
    for (auto it = c.changes.begin(); it != c.changes.end(); ++it) input[it.key()] = it.value();
    auto a = invoke("save_nutzungsverhaeltnis", {{"input", input}});
    if (c.error.empty()) {
      EXPECT_TRUE(a) << input.dump() << ": " << (a ? "" : a.error());
    } else {
      // Has to stop the test on an unexpected success, because the next line reads error(), which
      // needs a failed result.
      ASSERT_FALSE(a) << input.dump();
      EXPECT_EQ(a.error(), c.error) << input.dump();
    }
  }
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(Tenure, SaveNormalisesByKindAndMirrorsIntoTheParcel) {
  const std::string p = add_parcel(1.0);
  // EIGEN drops partner, partner id, agreement and rent; keeps dates and notes.
  auto input = tenure(p, "EIGEN");
  input["vertragspartner"] = "Krüger";
  input["vertragspartnerId"] = "pacht-partei-weber";
  input["tauschvereinbarungId"] = "tv-flaeche-16";
  input["pachtzinsProJahr"] = 100;
  // Blanks around the date and the notes are dropped rather than refused, and 29 February is valid
  // here because 2024 is a leap year.
  input["gueltigVon"] = " 2024-02-29 ";
  input["notizen"] = "  Notiz ";
  auto nv = ok("save_nutzungsverhaeltnis", {{"input", input}});
  EXPECT_EQ(nv["vertragspartner"], nullptr);
  EXPECT_EQ(nv["vertragspartnerId"], nullptr);
  EXPECT_EQ(nv["tauschvereinbarungId"], nullptr);
  EXPECT_EQ(nv["pachtzinsProJahr"], nullptr);
  EXPECT_EQ(nv["gueltigVon"], "2024-02-29");
  EXPECT_EQ(nv["notizen"], "Notiz");
  const std::string id = nv["id"];
  // With start position 0, rfind tests just the beginning of the string, so this is a prefix
  // check; the rest of the id is left open.
  EXPECT_EQ(id.rfind("nutzungsverhaeltnis-", 0), 0u);
  // Compares vectors, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys_of("get_active_nutzungsverhaeltnis", {{"flaecheId", p}}),
            (std::vector<std::string>{"id", "flaecheId", "art", "vertragspartner", "vertragspartnerId",
                                      "tauschvereinbarungId", "richtung", "gueltigVon", "gueltigBis",
                                      "pachtzinsProJahr", "notizen"}));

  // Leased from a registered partner: the parcel mirrors kind and name, and
  // the relation keeps its id.
  input = tenure(p, "GEPACHTET");
  // The blanks around the partner id are trimmed before the lookup. No partner text goes with it,
  // since giving both is an error for this kind.
  input["vertragspartnerId"] = " pacht-partei-weber ";
  input["gueltigVon"] = "2024-01-01";
  input["pachtzinsProJahr"] = 250.5;
  nv = ok("save_nutzungsverhaeltnis", {{"input", input}});
  // A second save for the parcel updates its relation instead of adding one, which the row count
  // of 1 below confirms.
  EXPECT_EQ(nv["id"], id);
  EXPECT_EQ(nv["vertragspartnerId"], "pacht-partei-weber");
  EXPECT_EQ(nv["pachtzinsProJahr"], 250.5);
  const std::string weber = value<std::string>("SELECT firma FROM vertragspartner WHERE id = 'pacht-partei-weber'");
  // Joins both columns so one comparison covers them. In SQLite a NULL operand makes the whole ||
  // result NULL, so a missing partner cannot pass as an empty name.
  EXPECT_EQ(value<std::string>("SELECT bewirtschaftungsart || '|' || vertragspartner FROM flaeche WHERE id = ?1", {p}),
            "GEPACHTET|" + weber);
  EXPECT_EQ(value<std::int64_t>("SELECT COUNT(*) FROM nutzungsverhaeltnis WHERE flaeche_id = ?1", {p}), 1);
}

TEST_F(Tenure, SwappedLandTakesTheAgreementsTermsAndLetLandLeavesItsField) {
  // flaeche-699 belongs to its own demo field.
  ASSERT_EQ(ok("get_flaeche", {{"flaecheId", "flaeche-699"}})["schlagId"], "flaeche-schlag-699");
  auto input = tenure("flaeche-699", "GETAUSCHT");
  input["vertragspartner"] = "Anderer";
  input["gueltigVon"] = "2024-01-01";
  input["gueltigBis"] = "2026-01-01";
  input["tauschvereinbarungId"] = "tv-flaeche-16";
  auto nv = ok("save_nutzungsverhaeltnis", {{"input", input}});
  // The agreement wins over what was sent: the typed partner gives way to a partner id, the start
  // moves from 2024-01-01 to 2023-10-01, and the end sent as 2026-01-01 comes back null.
  EXPECT_EQ(nv["richtung"], "ERHALTEN");
  EXPECT_EQ(nv["vertragspartner"], nullptr);
  EXPECT_EQ(nv["vertragspartnerId"], "pacht-partei-schmidt");
  EXPECT_EQ(nv["gueltigVon"], "2023-10-01");
  EXPECT_EQ(nv["gueltigBis"], nullptr);
  const auto f = ok("get_flaeche", {{"flaecheId", "flaeche-699"}});
  EXPECT_EQ(f["schlagId"], "flaeche-schlag-699");
  EXPECT_EQ(f["richtung"], "ERHALTEN");
  // This partner's name is built from first and last name, where the leased parcel above took
  // firma. COALESCE keeps a NULL part from turning the whole name NULL, and TRIM removes the blank
  // left over when one part is empty.
  EXPECT_EQ(f["vertragspartner"],
            value<std::string>("SELECT TRIM(COALESCE(vorname, '') || ' ' || COALESCE(nachname, '')) "
                               "FROM vertragspartner WHERE id = 'pacht-partei-schmidt'"));

  // Given away: the parcel leaves its field, and a later lease does not bring
  // it back.
  input["art"] = "VERTAUSCHT";
  // Just the kind changed and the agreement id is still in the input, so the direction turns from
  // ERHALTEN to ABGEGEBEN.
  EXPECT_EQ(ok("save_nutzungsverhaeltnis", {{"input", input}})["richtung"], "ABGEGEBEN");
  EXPECT_EQ(ok("get_flaeche", {{"flaecheId", "flaeche-699"}})["schlagId"], nullptr);
  input = tenure("flaeche-699", "GEPACHTET");
  input["vertragspartner"] = "Krüger";
  input["gueltigVon"] = "2024-01-01";
  ok("save_nutzungsverhaeltnis", {{"input", input}});
  EXPECT_EQ(ok("get_flaeche", {{"flaecheId", "flaeche-699"}})["schlagId"], nullptr);

  // Without agreement a swapped parcel has no direction.
  input = tenure("flaeche-700", "GETAUSCHT");
  input["vertragspartner"] = "Krüger";
  input["gueltigVon"] = "2024-01-01";
  EXPECT_EQ(ok("save_nutzungsverhaeltnis", {{"input", input}})["richtung"], nullptr);
}

TEST_F(Tenure, ReadListAndDelete) {
  const auto list = ok("list_nutzungsverhaeltnisse", {{"flaecheId", "flaeche-702"}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "nv-flaeche-702");
  EXPECT_EQ(list[0]["pachtzinsProJahr"], 820.0);
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-702"}}), list[0]);

  // A trashed parcel's relation is still read.
  ok("delete_flaeche", {{"flaecheId", "flaeche-702"}});
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-702"}})["id"], "nv-flaeche-702");
  // Takes the parcel out of the trash again, so that the checks after the delete look at a live
  // parcel.
  ok("restore_flaechen", {{"flaecheIds", {"flaeche-702"}}});

  // An unknown id is an error, whereas reading a parcel without a relation, further down, answers
  // null or an empty list.
  EXPECT_EQ(err("delete_nutzungsverhaeltnis", {{"nutzungsverhaeltnisId", "nv-fehlt"}}),
            "Nutzungsverhältnis nicht gefunden.");
  EXPECT_EQ(ok("delete_nutzungsverhaeltnis", {{"nutzungsverhaeltnisId", "nv-flaeche-702"}}), nullptr);
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-702"}}), nullptr);
  EXPECT_EQ(ok("list_nutzungsverhaeltnisse", {{"flaecheId", "flaeche-702"}}), SortedJson::array());
  // The parcel becomes own land without partner and keeps its field.
  const auto f = ok("get_flaeche", {{"flaecheId", "flaeche-702"}});
  EXPECT_EQ(f["bewirtschaftungsart"], "EIGEN");
  EXPECT_EQ(f["vertragspartner"], nullptr);
  EXPECT_EQ(f["schlagId"], "flaeche-schlag-702");

  // Another farm's relation does not exist for this one.
  const std::string farm = make_farm("Anderer Hof");
  // Comes last because the commands after it run for the new farm. Deleting a relation of the
  // first farm gives the same message as an unknown id, and reading it gives null.
  ok("set_active_betrieb", {{"betriebId", farm}});
  EXPECT_EQ(err("delete_nutzungsverhaeltnis", {{"nutzungsverhaeltnisId", "nv-flaeche-675"}}),
            "Nutzungsverhältnis nicht gefunden.");
  EXPECT_EQ(ok("get_active_nutzungsverhaeltnis", {{"flaecheId", "flaeche-675"}}), nullptr);
  EXPECT_EQ(log_entries(), 0u);
}

TEST_F(Tenure, InputRecordDecoding) {
  // Decoding errors carry this prefix with the argument and command name; the errors from the
  // value checks in StrictSaveChecks come without it.
  const std::string pre = "invalid args `input` for command `save_nutzungsverhaeltnis`: ";
  const std::string p = add_parcel(1.0);
  struct Case {
    SortedJson input;
    std::string error;  // empty: saved
  };
  // The record may be an object or an array of values by position, here parcel id, kind and seven
  // nulls. The array needs exactly 9 elements: 8 and 10 fail with different messages. In an
  // object, null is fine for an optional field and the unknown key flaeche_id is ignored, but a
  // number sent as the string "5" is refused.
  const Case cases[] = {
      {{{"art", "EIGEN"}}, pre + "missing field `flaecheId`"},
      {{{"flaecheId", p}}, pre + "missing field `art`"},
      {{{"flaecheId", p}, {"art", "EIGEN"}, {"pachtzinsProJahr", "5"}},
       pre + "invalid type: string \"5\", expected f64"},
      {{{"flaecheId", p}, {"art", "EIGEN"}, {"notizen", nullptr}, {"flaeche_id", 1}}, ""},
      {SortedJson::array({p, "EIGEN", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}), ""},
      {SortedJson::array({p, "EIGEN", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),
       pre + "invalid length 8, expected struct SaveNutzungsverhaeltnisInput with 9 elements"},
      {SortedJson::array({p, "EIGEN", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),
       pre + "invalid length 10, expected fewer elements in array"},
      {true, pre + "invalid type: boolean `true`, expected struct SaveNutzungsverhaeltnisInput"},
  };
  for (const auto& c : cases) {
    // Sends the row as it stands, without the base input used in StrictSaveChecks, since a base
    // would fill in the very fields some rows leave out.
    auto a = invoke("save_nutzungsverhaeltnis", {{"input", c.input}});
    if (c.error.empty()) {
      EXPECT_TRUE(a) << c.input.dump() << ": " << (a ? "" : a.error());
    } else {
      ASSERT_FALSE(a) << c.input.dump();
      EXPECT_EQ(a.error(), c.error) << c.input.dump();
    }
  }
}

}  // namespace
}  // namespace tessavon::testing
