// The dates a write takes, through the command server: a measure lies from
// 1 January of the year before its harvest year to 31 December of the year
// after, in the single save, the bulk save and a sync file's import alike;
// every other date of the record book and the contracts lies from 1900 to
// 2199 and is refused otherwise with that field's own text. Nothing refused
// is written.
#include <gtest/gtest.h>

#include <string>

#include "support/recordbook_test_support.h"
#include "support/server_backend.h"
#include "support/sync_test_support.h"

namespace tessavon {
namespace {

// kSpan spells out the same year, and the case 2027-02-29 relies on it not being a leap year;
// change them together.
constexpr int kJahr = 2027;
const std::string kSpan = "Datum liegt außerhalb des Erntejahres 2027.";

// A complete fertiliser measure in which only the date varies, so that a refusal can be put down
// to the date.
SortedJson measure(const std::string& datum) {
  return {{"schlagId", "acker-a"}, {"jahr", kJahr},          {"art", "DUENGUNG"},
          {"datum", datum},        {"bezeichnung", "Gülle"}, {"duengerArt", "ORGANISCH"}};
}

// The bulk save takes a list of fields in place of the single schlagId. The rest is shared with
// measure(), so both commands are tested with the same data.
SortedJson bulk_measure(const std::string& datum) {
  auto input = measure(datum);
  input.erase("schlagId");
  input["schlagIds"] = {"acker-a", "acker-b"};
  return input;
}

class DateRules : public testing::RecordBookOn<testing::ServerBackend> {
 protected:
  // Both fields need a year row for kJahr before any case runs: the single saves write to acker-a,
  // the bulk saves to both.
  void SetUp() override {
    for (const char* id : {"acker-a", "acker-b"}) {
      field(id, id);
      farm.jahr(id, kJahr);
    }
  }
};

// Runs a table of commands against one backend. Accepted cases leave their rows behind for the
// later ones, so the order of the table is part of the setup.
TEST_F(DateRules, EachDateOfTheRecordBookAndTheContractsWithinItsSpan) {
  struct Case {
    std::string command;
    SortedJson args;
    std::string error;  // empty: saved
  };
  // Wraps a value under "input", as the save and upsert commands expect it; the contract term
  // command takes its arguments at the top level and goes without.
  const auto input = [](SortedJson value) { return SortedJson{{"input", std::move(value)}}; };
  const auto crop = [&](const char* key, const std::string& datum) {
    SortedJson in = {{"schlagId", "acker-a"}, {"jahr", kJahr}, {key, datum}};
    // The end date of a catch crop is sent together with the crop itself, so that the date is the
    // one thing wrong with the input.
    if (std::string(key) == "zwischenfruchtBis") in["zwischenfrucht"] = "Phacelia";
    return input(in);
  };
  const auto need = [&](const std::string& am) {
    return input({{"schlagId", "acker-a"},
                  {"jahr", kJahr},
                  {"kultur", "Weizen"},
                  {"stickstoffBedarfKgHa", 180},
                  {"ermitteltAm", am}});
  };
  // One date applies to all rows of the bulk save. acker-a already has an assessment from the
  // single save earlier in the table, hence overwriteExisting.
  const auto bulk_need = [&](const std::string& am) {
    SortedJson need_rows = SortedJson::array();
    for (const char* id : {"acker-a", "acker-b"}) {
      need_rows.push_back({{"schlagId", id}, {"kultur", "Weizen"}, {"stickstoffBedarfKgHa", 180}});
    }
    return input({{"jahr", kJahr}, {"ermitteltAm", am}, {"overwriteExisting", true}, {"rows", need_rows}});
  };
  const auto sample = [&](const std::string& datum) {
    return input({{"schlagId", "acker-a"},
                  {"jahr", kJahr},
                  {"probeDatum", datum},
                  {"art", "NMIN"},
                  {"methode", "PROBE"},
                  {"wert", 40},
                  {"wertEinheit", "kg/ha"}});
  };
  // Starts from a valid gueltigVon and then sets the date under test: the key gueltigVon replaces
  // the default, gueltigBis adds a second date beside it.
  const auto swap = [&](const char* key, const std::string& datum) {
    SortedJson in = {{"vertragspartner", "Hof Lindner"}, {"gueltigVon", "2024-10-01"}};
    in[key] = datum;
    return input(in);
  };
  // The id names no document, so even valid dates end in an error. Which error comes back tells
  // how far the command got.
  const auto term = [](const std::string& von, const std::string& bis) {
    return SortedJson{{"id", "vertragsdokument-keins"}, {"laufzeitVon", von}, {"laufzeitBis", bis}};
  };
  // Expected when both dates pass: the command went on to look for the document and did not find
  // it. The date texts in the other term cases show that the dates are checked before that lookup.
  const std::string kTermChecked = "Vertragsdokument nicht gefunden.";
  // Limits are tested in pairs one day apart, such as 2025-12-31 refused and 2026-01-01 saved.
  // Year 0007 gets "Datum ungültig" and not the span text, so the general range is checked before
  // the harvest year. Blanks around a date are accepted. The soil sample of 1955 is saved for
  // harvest year 2027, which shows that the narrow span binds measures and not samples.
  const Case cases[] = {
      // A measure: the year before and the year after its harvest year.
      {"save_massnahme", input(measure("2026-01-01")), ""},
      {"save_massnahme", input(measure("2028-12-31")), ""},
      {"save_massnahme", input(measure(" 2026-09-20 ")), ""},
      {"save_massnahme", input(measure("2025-12-31")), kSpan},
      {"save_massnahme", input(measure("2029-01-01")), kSpan},
      {"save_massnahme", input(measure("0007-03-15")), "Datum ungültig"},
      {"save_massnahme", input(measure("2027-02-29")), "Datum ungültig"},
      {"save_bulk_massnahmen", input(bulk_measure("2026-08-15")), ""},
      {"save_bulk_massnahmen", input(bulk_measure("2025-12-31")), kSpan},
      {"save_bulk_massnahmen", input(bulk_measure("2029-01-01")), kSpan},
      // The year's crop data, the need assessments, the soil samples: 1900 to 2199.
      {"upsert_schlag_jahr", crop("aussaatDatum", "1900-01-01"), ""},
      {"upsert_schlag_jahr", crop("aussaatDatum", "1899-12-31"), "Ungültiges Datum"},
      {"upsert_schlag_jahr", crop("ernteDatum", "2199-12-31"), ""},
      {"upsert_schlag_jahr", crop("ernteDatum", "2200-01-01"), "Ungültiges Datum"},
      {"upsert_schlag_jahr", crop("zwischenfruchtBis", "0007-11-30"), "Ungültiges Datum"},
      {"upsert_duengebedarf", need("2026-02-01"), ""},
      {"upsert_duengebedarf", need("1899-12-31"), "Ermittlungsdatum ungültig"},
      {"save_bulk_duengebedarf", bulk_need("2200-01-01"), "Ermittlungsdatum ungültig"},
      {"save_bodenprobe", sample("1955-03-01"), ""},
      {"save_bodenprobe", sample("0007-03-15"), "Probenahmedatum ungültig"},
      // The contracts: a land swap's validity, a contract document's term.
      {"save_tauschvereinbarung", swap("gueltigVon", "1900-01-01"), ""},
      {"save_tauschvereinbarung", swap("gueltigVon", "1899-12-31"),
       "Gültig-von muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {"save_tauschvereinbarung", swap("gueltigBis", "2200-01-01"),
       "Gültig-bis muss ein gültiges Datum (JJJJ-MM-TT) sein."},
      {"update_vertragsdokument_laufzeit", term("1900-01-01", "2199-12-31"), kTermChecked},
      {"update_vertragsdokument_laufzeit", term("0007-10-01", "2030-09-30"), "Laufzeit von ungültig"},
      {"update_vertragsdokument_laufzeit", term("2024-10-01", "2200-01-01"), "Laufzeit bis ungültig"},
      {"update_vertragsdokument_laufzeit", term("2024-10-01", "2024-02-30"), "Laufzeit bis ungültig"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + write_json(c.args));
    // Taken anew for each case, because the accepted cases before it have changed the database.
    const auto before = snapshot();
    const auto answer = b.call(c.command, c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(answer) << answer.error();
    } else {
      // Must stop here on an unexpected success, since the next line reads an error that would not
      // exist. It ends the whole test, so later cases are then not run.
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), c.error);
      EXPECT_EQ(snapshot(), before) << "a refused write changed the database";
    }
  }
}

// A sync file's measures are held to the same span, through the measure's
// one check: the year row they name gives the harvest year.
TEST(DateRulesOfSync, AnArrivingMeasureOutsideItsHarvestYearIsSkippedWithTheReason) {
  testing::BasicSyncBackend<testing::ServerBackend> target;
  testing::TempDir files;
  // Read from the database instead of fixed, so the dates built below follow the harvest year of
  // the demo data.
  const int jahr = static_cast<int>(
      target.value<std::int64_t>("SELECT jahr FROM schlag_jahr WHERE id = ?1", {testing::kDemoSchlagJahr}));
  testing::Peer peer;
  auto in_span = testing::measure_payload("m-herbst");
  // Well inside the span: autumn work in the year before the harvest.
  in_span["datum"] = std::to_string(jahr - 1) + "-10-01";
  auto outside = testing::measure_payload("m-alt");
  // Misses the span by one day. With a harvest year of 2024 this is 2022-12-31, while the span
  // begins on 2023-01-01.
  outside["datum"] = std::to_string(jahr - 2) + "-12-31";
  const auto path = files / "sync.json";
  testing::write_file(path, sync::write_sync_bundle(peer.bundle({peer.upsert("massnahme", "m-herbst", in_span),
                                                                 peer.upsert("massnahme", "m-alt", outside)}),
                                                    sync::JsonLayout::pretty));
  // The import takes no path argument and gets the file from a dialog, so the answer must be
  // queued before the call.
  target.b.answer_next_dialog(path);
  const auto report = target.b.ok("import_sync_oplog");
  // The whole list is compared, so the measure inside the span must cause no warning. The import
  // as a whole succeeds: one bad entry is skipped and reported without stopping the other.
  EXPECT_EQ(report["warnings"], SortedJson::array({"Ungültige Daten für massnahme/m-alt übersprungen: Datum liegt "
                                                   "außerhalb des Erntejahres " +
                                                   std::to_string(jahr) + "."}));
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-herbst'"), 1);
  EXPECT_EQ(target.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-alt'"), 0);
}

}  // namespace
}  // namespace tessavon
