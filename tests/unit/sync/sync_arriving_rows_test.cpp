// What another installation's row images may change here, taken in through
// the sync-file import of the command server: a row is written as a local
// save of it would write it, or not at all. Per entity one table of its
// columns, each case the local row's own image with one member changed;
// then the rows that belong to a closed harvest year or to another farm,
// and a phone that holds the desktop's closed years.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/clock.h"
#include "support/server_process.h"
#include "support/sync_import_server.h"

namespace tessavon {
namespace {

using testing::Importer;
using testing::kDemoSchlag;
using testing::kDemoSchlagJahr;
using testing::kOtherSchlag;
using testing::measure_input;
using testing::measure_payload;
using testing::need_payload;
using testing::ok;
using testing::Peer;
using testing::sample_payload;
using testing::year_payload;

constexpr std::int64_t kMinute = 60 * 1000;

// What becomes of a row image with one member changed.
enum class Outcome {
  unusable,  // "Ungültige Payload …", nothing written
  check,     // the local save's check refuses it with `message`
  tie,       // it names another field or year than the local row
  deletion,  // it marks the row deleted: the refused deletion
  kept,      // taken, but the member is the program's own: the local value stays
  written,   // taken: the column holds `stored`
};

struct ColumnCase {
  std::string column;
  SortedJson value;  // the member's new value; `erased` leaves the member out
  Outcome outcome;
  std::string message;  // `check`: the local save's message; `written`: none
  SortedJson stored = nullptr;
};

const SortedJson erased = "<<erased>>";

// The entity under test on the command server: how its local row comes to
// be, and which device sends the changed images (always newer than the
// local row's own entries).
struct Subject {
  std::string table;
  std::function<std::string(Importer&, Peer&)> make_local_row;  // the row's id
};

// Runs every case on a fresh database and checks that every column of the
// table has at least one.
void run_column_table(const Subject& subject, const std::vector<ColumnCase>& cases) {
  Importer target;
  std::set<std::string> covered;
  for (const auto& c : cases) {
    SCOPED_TRACE(subject.table + "." + c.column + " = " + c.value.dump());
    covered.insert(c.column);
    target.b.reset_database();
    Peer peer("device-peer", now_unix_millis() + kMinute);
    const std::string id = subject.make_local_row(target, peer);
    const SortedJson before = target.row(subject.table, id);
    ASSERT_TRUE(before.is_object());
    SortedJson image = before;
    if (c.value == erased) {
      image.erase(c.column);
    } else {
      image[c.column] = c.value;
    }
    const SortedJson report = target.imported(peer.bundle({peer.upsert(subject.table, id, image)}));
    const std::string label = subject.table + "/" + id;
    SortedJson warnings = SortedJson::array();
    switch (c.outcome) {
      case Outcome::unusable: warnings.push_back("Ungültige Payload für " + label + " übersprungen."); break;
      case Outcome::check: warnings.push_back("Ungültige Daten für " + label + " übersprungen: " + c.message); break;
      case Outcome::tie:
        warnings.push_back("Änderung an " + label + " übersprungen: gehört lokal zu einem anderen Schlag oder Jahr.");
        break;
      case Outcome::deletion:
        warnings.push_back("Löschen von " + label +
                           " durch Gerät 'device-peer' verworfen — Löschen ist der Desktop-Anwendung vorbehalten.");
        break;
      case Outcome::kept:
      case Outcome::written: break;
    }
    EXPECT_EQ(report["warnings"], warnings);
    SortedJson expected = before;
    if (c.outcome == Outcome::written) expected[c.column] = c.stored;
    EXPECT_EQ(target.row(subject.table, id), expected);
    EXPECT_EQ(target.failing_read(), std::nullopt);
  }
  // Every column of the table has its rule, a column added later included.
  const SortedJson row = [&] {
    target.b.reset_database();
    Peer peer("device-peer", now_unix_millis() + kMinute);
    return target.row(subject.table, subject.make_local_row(target, peer));
  }();
  for (const auto& [column, value] : row.items()) {
    if (column != "id") {
      EXPECT_TRUE(covered.contains(column)) << subject.table << "." << column << " has no case";
    }
  }
}

// A year row of the demo field for the year before the demo year, made
// here; its id.
std::string earlier_year_row(Importer& target) {
  target.b.ok("upsert_schlag_jahr", {{"input", {{"schlagId", kDemoSchlag}, {"jahr", target.demo_year() - 1}}}});
  return target.value<std::string>("SELECT id FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2",
                                   {kDemoSchlag, target.demo_year() - 1});
}

const SortedJson kTooBig = 2147483648LL;         // 2^31
const SortedJson kHuge = 4611686018427387904LL;  // 2^62
const SortedJson kHugeNegative = -4611686018427387904LL;

TEST(ArrivingRows, AYearRowIsHeldToTheLocalSaveColumnByColumn) {
  const Subject subject{"schlag_jahr", [](Importer&, Peer&) { return std::string(kDemoSchlagJahr); }};
  run_column_table(subject, {
                                {"kultur", 12, Outcome::unusable, ""},
                                {"kultur", SortedJson::array({"Dinkel"}), Outcome::unusable, ""},
                                {"kultur", SortedJson::object(), Outcome::unusable, ""},
                                {"kultur", "  Dinkel  ", Outcome::written, "", "Dinkel"},
                                {"eppo_code", "weizen", Outcome::check, "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)"},
                                {"eppo_code", 5, Outcome::unusable, ""},
                                {"sorte", true, Outcome::unusable, ""},
                                {"vorfrucht", 1.5, Outcome::unusable, ""},
                                {"aussaat_datum", "2024-02-30", Outcome::check, "Ungültiges Datum"},
                                {"aussaat_datum", "gestern", Outcome::check, "Ungültiges Datum"},
                                {"aussaat_datum", 20240301, Outcome::unusable, ""},
                                {"aussaat_datum", " 2024-09-20 ", Outcome::written, "", "2024-09-20"},
                                {"ernte_datum", "2024-13-01", Outcome::check, "Ungültiges Datum"},
                                {"ertrag_dt_ha", "viel", Outcome::unusable, ""},
                                {"ertrag_dt_ha", true, Outcome::unusable, ""},
                                {"ertrag_dt_ha", 72.5, Outcome::written, "", 72.5},
                                {"notizen", SortedJson::object({{"a", 1}}), Outcome::unusable, ""},
                                {"zwischenfrucht", 3, Outcome::unusable, ""},
                                {"zwischenfrucht_bis", "2025-09-01", Outcome::check,
                                 "Zwischenfrucht-Datum ohne Zwischenfrucht angegeben."},
                                {"zwischenfrucht_bis", "2025-02-30", Outcome::check, "Ungültiges Datum"},
                                {"nitratbelastet", kTooBig, Outcome::unusable, ""},
                                {"nitratbelastet", kHuge, Outcome::unusable, ""},
                                {"nitratbelastet", kHugeNegative, Outcome::unusable, ""},
                                {"nitratbelastet", -1, Outcome::unusable, ""},
                                {"nitratbelastet", 2, Outcome::unusable, ""},
                                {"nitratbelastet", true, Outcome::unusable, ""},
                                {"nitratbelastet", 0.5, Outcome::unusable, ""},
                                {"nitratbelastet", "1", Outcome::unusable, ""},
                                {"nitratbelastet", 1, Outcome::written, "", 1},
                                {"eutrophiert", kTooBig, Outcome::unusable, ""},
                                {"eutrophiert", -1, Outcome::unusable, ""},
                                {"eutrophiert", true, Outcome::unusable, ""},
                                {"jahr", 2031, Outcome::tie, ""},
                                {"jahr", 3000000000LL, Outcome::unusable, ""},
                                {"jahr", "2026", Outcome::unusable, ""},
                                {"jahr", 2026.5, Outcome::unusable, ""},
                                {"jahr", erased, Outcome::unusable, ""},
                                {"schlag_id", kOtherSchlag, Outcome::tie, ""},
                                {"schlag_id", "schlag-fremd", Outcome::tie, ""},
                                {"schlag_id", 7, Outcome::unusable, ""},
                                {"schlag_id", erased, Outcome::unusable, ""},
                                {"created_at", "2000-01-01 00:00:00", Outcome::kept, ""},
                                {"created_at", nullptr, Outcome::unusable, ""},
                                {"updated_at", 5, Outcome::unusable, ""},
                                {"updated_at", nullptr, Outcome::unusable, ""},
                            });
}

// The peer's own measure, which it may change.
std::string peer_measure(Importer& target, Peer& peer) {
  earlier_year_row(target);
  target.imported(peer.bundle({peer.upsert("massnahme", "m-peer", measure_payload("m-peer"))}));
  return "m-peer";
}

TEST(ArrivingRows, AMeasureIsHeldToTheLocalSaveColumnByColumn) {
  const Subject subject{"massnahme", peer_measure};
  // The tie: another year row of the same field, held here.
  Importer probe;
  const std::string other_year = earlier_year_row(probe);
  run_column_table(
      subject, {
                   {"art", 5, Outcome::unusable, ""},
                   {"art", "bodenbearbeitung", Outcome::check, "Maßnahme-Art ungültig"},
                   {"art", "DUENGUNG", Outcome::check, "Düngerart fehlt"},
                   {"datum", "2026-02-30", Outcome::check, "Datum ungültig"},
                   {"datum", "gestern", Outcome::check, "Datum ungültig"},
                   {"datum", 20260301, Outcome::unusable, ""},
                   {"bezeichnung", "  ", Outcome::check, "Bezeichnung fehlt"},
                   {"bezeichnung", SortedJson::array(), Outcome::unusable, ""},
                   {"bezeichnung", " Hacken ", Outcome::written, "", "Hacken"},
                   {"duenger_art", 5, Outcome::unusable, ""},
                   {"menge_pro_ha", "1,5", Outcome::unusable, ""},
                   {"menge_pro_ha", true, Outcome::unusable, ""},
                   {"menge_einheit", 1, Outcome::unusable, ""},
                   {"stickstoff_gesamt_kg_ha", true, Outcome::unusable, ""},
                   {"stickstoff_gesamt_kg_ha", "NaN", Outcome::unusable, ""},
                   {"phosphor_kg_ha", SortedJson::object(), Outcome::unusable, ""},
                   {"verfuegbarer_stickstoff_kg_ha", SortedJson::array({1}), Outcome::unusable, ""},
                   {"zulassungsnummer", 6234, Outcome::unusable, ""},
                   {"bbch_stadium", "12 - 14", Outcome::check, "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)"},
                   {"bbch_stadium", 12, Outcome::unusable, ""},
                   {"wirkstoff", false, Outcome::unusable, ""},
                   {"indikation", 1, Outcome::unusable, ""},
                   {"wartezeit_tage", 3000000000LL, Outcome::unusable, ""},
                   {"wartezeit_tage", -2147483649LL, Outcome::unusable, ""},
                   {"wartezeit_tage", 14.5, Outcome::unusable, ""},
                   {"wartezeit_tage", "35", Outcome::unusable, ""},
                   {"wartezeit_tage", 35, Outcome::written, "", 35},
                   {"anwender", 1, Outcome::unusable, ""},
                   {"ertrag_dt_ha", true, Outcome::unusable, ""},
                   {"notizen", SortedJson::object(), Outcome::unusable, ""},
                   {"schlag_jahr_id", other_year, Outcome::tie, ""},
                   {"schlag_jahr_id", 5, Outcome::unusable, ""},
                   {"schlag_jahr_id", erased, Outcome::unusable, ""},
                   {"created_device_id", "device-anderes", Outcome::kept, ""},
                   {"created_device_id", 5, Outcome::unusable, ""},
                   {"created_at", "2000-01-01 00:00:00", Outcome::kept, ""},
                   {"updated_at", 5, Outcome::unusable, ""},
                   {"deleted_at", "2026-03-02 10:00:00", Outcome::deletion, ""},
                   {"deleted_at", 5, Outcome::unusable, ""},
                   {"flaeche_ha_bei_erfassung", 99.0, Outcome::kept, ""},
                   {"flaeche_ha_bei_erfassung", "x", Outcome::unusable, ""},
                   {"plausibilitaet_ignoriert_am", "2026-03-02 10:00:00", Outcome::kept, ""},
                   {"plausibilitaet_ignoriert_am", 5, Outcome::unusable, ""},
               });
}

TEST(ArrivingRows, ANeedAssessmentIsHeldToTheLocalSaveColumnByColumn) {
  const Subject subject{"duengebedarf", [](Importer& target, Peer&) {
                          earlier_year_row(target);
                          return target.value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1",
                                                           {kDemoSchlagJahr});
                        }};
  Importer probe;
  const std::string other_year = earlier_year_row(probe);
  run_column_table(subject, {
                                {"kultur", "  ", Outcome::check, "Kultur fehlt"},
                                {"kultur", 5, Outcome::unusable, ""},
                                {"stickstoff_bedarf_kg_ha", "150", Outcome::unusable, ""},
                                {"stickstoff_bedarf_kg_ha", true, Outcome::unusable, ""},
                                {"stickstoff_bedarf_kg_ha", -1, Outcome::check, "N-Bedarf muss ≥ 0 sein"},
                                {"stickstoff_bedarf_kg_ha", nullptr, Outcome::check, "N-Bedarf fehlt"},
                                {"stickstoff_bedarf_kg_ha", 120, Outcome::written, "", 120.0},
                                {"ermittelt_am", "1.2.2026", Outcome::check, "Ermittlungsdatum ungültig"},
                                {"ermittelt_am", 20260201, Outcome::unusable, ""},
                                {"zielertrag_dt_ha", true, Outcome::unusable, ""},
                                {"phosphor_bedarf_kg_ha", "12", Outcome::unusable, ""},
                                {"nmin_kg_ha", SortedJson::array(), Outcome::unusable, ""},
                                {"methode_quelle", 5, Outcome::unusable, ""},
                                {"methode_quelle", "  LWK  ", Outcome::written, "", "LWK"},
                                {"schlag_jahr_id", other_year, Outcome::tie, ""},
                                {"schlag_jahr_id", erased, Outcome::unusable, ""},
                                {"bodenprobe_id", "bp-fremd", Outcome::kept, ""},
                                {"bodenprobe_id", 5, Outcome::unusable, ""},
                                {"created_at", "2000-01-01 00:00:00", Outcome::kept, ""},
                                {"updated_at", 5, Outcome::unusable, ""},
                                {"deleted_at", "2026-03-02 10:00:00", Outcome::deletion, ""},
                            });
}

TEST(ArrivingRows, ASoilSampleIsHeldToTheLocalSaveColumnByColumn) {
  const Subject subject{"bodenprobe", [](Importer& target, Peer&) {
                          target.b.ok("save_bodenprobe", {{"input",
                                                           {{"schlagId", kDemoSchlag},
                                                            {"jahr", target.demo_year()},
                                                            {"probeDatum", "2026-02-10"},
                                                            {"art", "NMIN"},
                                                            {"methode", "PROBE"},
                                                            {"wert", 42.0},
                                                            {"wertEinheit", "kg N/ha"}}}});
                          return target.value<std::string>("SELECT id FROM bodenprobe");
                        }};
  run_column_table(subject, {
                                {"probe_datum", "2026-02-30", Outcome::check, "Probenahmedatum ungültig"},
                                {"probe_datum", 20260210, Outcome::unusable, ""},
                                {"probe_datum", " 2026-02-11 ", Outcome::written, "", "2026-02-11"},
                                {"art", "nmin", Outcome::check, "Probe-Art ungültig"},
                                {"art", 5, Outcome::unusable, ""},
                                {"methode", "LABOR", Outcome::check, "Methode ungültig"},
                                {"wert", -0.5, Outcome::check, "Wert muss ≥ 0 sein"},
                                {"wert", "42", Outcome::unusable, ""},
                                {"wert", nullptr, Outcome::check, "Wert fehlt"},
                                {"wert_einheit", "  ", Outcome::check, "Einheit fehlt"},
                                {"wert_einheit", 5, Outcome::unusable, ""},
                                {"p_methode", "CAL", Outcome::check, "P-Felder nur bei Phosphat-Proben erlaubt"},
                                {"p_klasse", 3, Outcome::unusable, ""},
                                {"tiefe_beschreibung", true, Outcome::unusable, ""},
                                {"labor", 7, Outcome::unusable, ""},
                                {"berichtsnummer", SortedJson::array(), Outcome::unusable, ""},
                                {"notizen", SortedJson::object(), Outcome::unusable, ""},
                                {"schlag_id", kOtherSchlag, Outcome::tie, ""},
                                {"schlag_id", erased, Outcome::unusable, ""},
                                {"created_at", "2000-01-01 00:00:00", Outcome::kept, ""},
                                {"updated_at", 5, Outcome::unusable, ""},
                                {"deleted_at", "2026-03-02 10:00:00", Outcome::deletion, ""},
                                {"deleted_at", 5, Outcome::unusable, ""},
                            });
}

class ArrivingRowsOnServer : public ::testing::Test, public Importer {
 protected:
  std::vector<std::string> measures_of(std::string_view year_row) {
    std::vector<std::string> ids;
    b.with_db([&](db::Connection& conn) {
      return conn.query_each("SELECT id FROM massnahme WHERE schlag_jahr_id = ?1 ORDER BY id", {year_row},
                             [&](const db::Row& r) -> Result<void> {
                               ids.push_back(*r.get<std::string>(0));
                               return {};
                             });
    });
    return ids;
  }
};

// A year row that keeps its id but names another year (for which this
// installation holds a row of its own) is refused: no mapping sends the
// year's entries elsewhere, its measures stay, and the card of the year
// and later saves on it still work.
TEST_F(ArrivingRowsOnServer, AYearRowNamingAnotherYearMovesNoMeasure) {
  const int year = demo_year();
  b.ok("upsert_schlag_jahr", {{"input", {{"schlagId", kDemoSchlag}, {"jahr", year + 1}}}});
  ASSERT_TRUE(save_measure("Walzen"));
  const auto measures = measures_of(kDemoSchlagJahr);
  ASSERT_FALSE(measures.empty());
  const SortedJson before = row("schlag_jahr", kDemoSchlagJahr);

  Peer peer("device-peer", now_unix_millis() + kMinute);
  SortedJson moved = before;
  moved["jahr"] = year + 1;
  const auto report = imported(peer.bundle({peer.upsert("schlag_jahr", kDemoSchlagJahr, moved),
                                            peer.upsert("massnahme", "m-neu", measure_payload("m-neu"))}));
  EXPECT_EQ(report["remappedIds"], 0);
  EXPECT_EQ(report["warnings"], SortedJson::array({"Änderung an schlag_jahr/" + std::string(kDemoSchlagJahr) +
                                                   " übersprungen: gehört lokal zu einem anderen Schlag oder Jahr."}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sync_id_map"), 0);
  EXPECT_EQ(row("schlag_jahr", kDemoSchlagJahr), before);
  auto after = measures_of(kDemoSchlagJahr);
  EXPECT_EQ(after.size(), measures.size() + 1);  // the peer's new measure too, on the year it names
  EXPECT_TRUE(b.call("get_schlag_kartei", {{"schlagId", kDemoSchlag}, {"jahr", year}}));
  EXPECT_TRUE(b.call("get_schlag_kartei", {{"schlagId", kDemoSchlag}, {"jahr", year + 1}}));
  EXPECT_TRUE(save_measure("Eggen"));
  EXPECT_EQ(failing_read(), std::nullopt);
}

// Only the desktop deletes: a deletion it made stays, whatever a phone's
// newer row image says, until the desktop's own entry brings the row back;
// and a phone's image that marks a live row deleted is refused as the
// deletion it is.
TEST_F(ArrivingRowsOnServer, ARowTheDesktopDeletedComesBackOnlyByTheDesktopsOwnEntry) {
  const int year = demo_year();
  const std::string need =
      value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1", {kDemoSchlagJahr});
  const SortedJson live_need = row("duengebedarf", need);
  b.ok("delete_duengebedarf", {{"schlagId", kDemoSchlag}, {"jahr", year}});
  const SortedJson deleted_need = row("duengebedarf", need);
  ASSERT_FALSE(deleted_need["deleted_at"].is_null());

  Peer phone("device-phone", now_unix_millis() + kMinute);
  // The phone's measure, which the desktop then deletes.
  imported(phone.bundle(
      {phone.upsert("massnahme", "m-phone", measure_payload("m-phone", kDemoSchlagJahr, "Hacken", "device-phone"))}));
  ASSERT_TRUE(b.call("delete_massnahme", {{"massnahmeId", "m-phone"}, {"schlagId", kDemoSchlag}, {"jahr", year}}));
  const SortedJson deleted_measure = row("massnahme", "m-phone");

  SortedJson need_image = live_need;
  need_image["kultur"] = "Dinkel";
  SortedJson measure_image = measure_payload("m-phone", kDemoSchlagJahr, "Striegeln", "device-phone");
  Peer later("device-phone", now_unix_millis() + 2 * kMinute);
  const auto edits = later.bundle(
      {later.upsert("duengebedarf", need, need_image), later.upsert("massnahme", "m-phone", measure_image)});
  const auto report = imported(edits);
  EXPECT_EQ(report["warnings"], SortedJson::array());
  // The edits are taken; the rows stay deleted, with the desktop's time.
  EXPECT_EQ(row("duengebedarf", need)["kultur"], "Dinkel");
  EXPECT_EQ(row("duengebedarf", need)["deleted_at"], deleted_need["deleted_at"]);
  EXPECT_EQ(row("massnahme", "m-phone")["bezeichnung"], "Striegeln");
  EXPECT_EQ(row("massnahme", "m-phone")["deleted_at"], deleted_measure["deleted_at"]);
  const SortedJson card = b.ok("get_schlag_kartei", {{"schlagId", kDemoSchlag}, {"jahr", year}});
  EXPECT_TRUE(card["duengebedarf"].is_null());
  for (const auto& m : card["massnahmen"]) EXPECT_NE(m["id"], "m-phone");

  // The desktop saves the assessment again: it is live, and a later merge
  // naming it keeps it so.
  b.ok("upsert_duengebedarf", {{"input",
                                {{"schlagId", kDemoSchlag},
                                 {"jahr", year},
                                 {"kultur", "Winterweizen"},
                                 {"stickstoffBedarfKgHa", 180.0},
                                 {"ermitteltAm", "2026-02-01"}}}});
  EXPECT_TRUE(row("duengebedarf", need)["deleted_at"].is_null());
  imported(edits);
  EXPECT_TRUE(row("duengebedarf", need)["deleted_at"].is_null());

  // A live row marked deleted in a phone's image: refused, the row stays live.
  SortedJson marked = row("duengebedarf", need);
  marked["deleted_at"] = "2026-03-01 10:00:00";
  Peer latest("device-phone", now_unix_millis() + 3 * kMinute);
  const auto refused = imported(latest.bundle({latest.upsert("duengebedarf", need, marked)}));
  EXPECT_EQ(refused["warnings"], SortedJson::array({"Löschen von duengebedarf/" + need +
                                                    " durch Gerät 'device-phone' verworfen — Löschen ist der "
                                                    "Desktop-Anwendung vorbehalten."}));
  EXPECT_TRUE(row("duengebedarf", need)["deleted_at"].is_null());
  EXPECT_EQ(failing_read(), std::nullopt);
}

std::string closed_year_warning(int jahr, int n) {
  return "Einträge für das abgeschlossene Erntejahr " + std::to_string(jahr) + " nicht übernommen (" +
         std::to_string(n) + "). Zum Übernehmen das Jahr wieder öffnen.";
}

// Nothing of a closed year is stored or applied, a measure, a need
// assessment and the year row itself alike, counted once per year; once the
// year is open again the same file brings them in.
TEST_F(ArrivingRowsOnServer, EntriesOfAClosedYearAreNeitherStoredNorAppliedUntilTheYearIsOpenAgain) {
  const int year = demo_year();
  const std::string earlier = [&] {
    b.ok("upsert_schlag_jahr", {{"input", {{"schlagId", kDemoSchlag}, {"jahr", year - 1}, {"kultur", "Raps"}}}});
    return value<std::string>("SELECT id FROM schlag_jahr WHERE schlag_id = ?1 AND jahr = ?2", {kDemoSchlag, year - 1});
  }();
  const std::string need =
      value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1", {kDemoSchlagJahr});
  b.ok("set_erntejahr_geschlossen", {{"jahr", year}, {"geschlossen", true}});
  b.ok("set_erntejahr_geschlossen", {{"jahr", year - 1}, {"geschlossen", true}});
  const SortedJson year_before = row("schlag_jahr", kDemoSchlagJahr);
  const SortedJson need_before = row("duengebedarf", need);
  const auto measures_before = measures_of(kDemoSchlagJahr);

  Peer peer("device-peer", now_unix_millis() + kMinute);
  // A new year on a field, in the same bundle, with a measure on it.
  const std::string fresh_year = "sj-neu";
  const auto bundle = peer.bundle({
      peer.upsert("schlag_jahr", kDemoSchlagJahr, year_payload(kDemoSchlagJahr, kDemoSchlag, year, "Dinkel")),
      peer.upsert("duengebedarf", need, need_payload(need, kDemoSchlagJahr, 99.0)),
      peer.upsert("massnahme", "m-zu", measure_payload("m-zu")),
      peer.upsert("massnahme", "m-zu-2", measure_payload("m-zu-2", earlier)),
      peer.upsert("schlag_jahr", fresh_year, year_payload(fresh_year, kOtherSchlag, year)),
      peer.upsert("massnahme", "m-zu-3", measure_payload("m-zu-3", fresh_year)),
      peer.upsert("schlag_jahr", "sj-offen", year_payload("sj-offen", kOtherSchlag, year + 1)),
      peer.upsert("massnahme", "m-offen", measure_payload("m-offen", "sj-offen")),
  });
  auto report = imported(bundle);
  EXPECT_EQ(report["importedOps"], 2);
  EXPECT_EQ(report["appliedUpserts"], 2);
  EXPECT_EQ(report["warnings"], SortedJson::array({closed_year_warning(year - 1, 1), closed_year_warning(year, 5)}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM oplog WHERE device_id = 'device-peer'"), 2);
  EXPECT_EQ(row("schlag_jahr", kDemoSchlagJahr), year_before);
  EXPECT_EQ(row("duengebedarf", need), need_before);
  EXPECT_EQ(measures_of(kDemoSchlagJahr), measures_before);
  EXPECT_TRUE(row("massnahme", "m-zu-2").is_null());
  EXPECT_TRUE(row("schlag_jahr", fresh_year).is_null());
  EXPECT_FALSE(row("massnahme", "m-offen").is_null());
  EXPECT_EQ(failing_read(), std::nullopt);

  b.ok("set_erntejahr_geschlossen", {{"jahr", year}, {"geschlossen", false}});
  report = imported(bundle);
  EXPECT_EQ(report["importedOps"], 5);
  EXPECT_EQ(report["warnings"], SortedJson::array({closed_year_warning(year - 1, 1)}));
  EXPECT_EQ(row("schlag_jahr", kDemoSchlagJahr)["kultur"], "Dinkel");
  EXPECT_EQ(row("duengebedarf", need)["stickstoff_bedarf_kg_ha"], 99.0);
  EXPECT_FALSE(row("massnahme", "m-zu").is_null());
  EXPECT_FALSE(row("massnahme", "m-zu-3").is_null());
  EXPECT_TRUE(row("massnahme", "m-zu-2").is_null());
}

// A field of another farm than the active one: its year rows, soil samples,
// need assessments and measures are not taken, each named once.
TEST_F(ArrivingRowsOnServer, RowsOfAnotherFarmsFieldAreNotTakenAndNamed) {
  exec("INSERT INTO betrieb (id, name) VALUES ('betrieb-nachbar', 'Nachbarhof')");
  exec("INSERT INTO schlag (id, betrieb_id, name) VALUES ('schlag-nachbar', 'betrieb-nachbar', 'Nachbarschlag')");
  exec("INSERT INTO schlag_jahr (id, schlag_id, jahr) VALUES ('sj-nachbar', 'schlag-nachbar', 2026)");
  Peer peer("device-peer", now_unix_millis() + kMinute);
  const auto report = imported(peer.bundle({
      peer.upsert("schlag_jahr", "sj-nachbar", year_payload("sj-nachbar", "schlag-nachbar", 2026, "Raps")),
      peer.upsert("schlag_jahr", "sj-nachbar-neu", year_payload("sj-nachbar-neu", "schlag-nachbar", 2027)),
      peer.upsert("bodenprobe", "bp-nachbar", sample_payload("bp-nachbar", "schlag-nachbar")),
      peer.upsert("duengebedarf", "db-nachbar", need_payload("db-nachbar", "sj-nachbar")),
      peer.upsert("massnahme", "m-nachbar", measure_payload("m-nachbar", "sj-nachbar")),
      peer.upsert("massnahme", "m-nachbar-2", measure_payload("m-nachbar-2", "sj-nachbar-neu")),
      peer.upsert("massnahme", "m-eigen", measure_payload("m-eigen")),
  }));
  const auto named = [](const std::string& label) {
    return "Einträge für " + label + " nicht übernommen: der Schlag gehört nicht zum aktiven Betrieb.";
  };
  EXPECT_EQ(report["importedOps"], 1);
  EXPECT_EQ(report["warnings"], SortedJson::array({named("schlag_jahr/sj-nachbar"), named("schlag_jahr/sj-nachbar-neu"),
                                                   named("bodenprobe/bp-nachbar"), named("duengebedarf/db-nachbar"),
                                                   named("massnahme/m-nachbar"), named("massnahme/m-nachbar-2")}));
  EXPECT_TRUE(row("schlag_jahr", "sj-nachbar")["kultur"].is_null());
  for (const auto& [table, id] : {std::pair{"schlag_jahr", "sj-nachbar-neu"},
                                  {"bodenprobe", "bp-nachbar"},
                                  {"duengebedarf", "db-nachbar"},
                                  {"massnahme", "m-nachbar"},
                                  {"massnahme", "m-nachbar-2"}}) {
    EXPECT_TRUE(row(table, id).is_null()) << table << "/" << id;
  }
  EXPECT_FALSE(row("massnahme", "m-eigen").is_null());
}

// A desktop and a phone, each a command server of its own, synchronising
// over loopback as a phone does.
class PhoneAndDesktop : public ::testing::Test {
 protected:
  static std::string refused(testing::ServerProcess& s, const std::string& command, const SortedJson& args) {
    auto r = s.post("/invoke/" + command, write_json(args));
    EXPECT_EQ(r.status, 400) << command << ": " << r.body;
    return r.body;
  }
  // The phone syncs with the desktop; the desktop's report of its merge.
  SortedJson sync() {
    const SortedJson pairing = ok(desktop, "start_lan_pairing");
    const SortedJson args = {{"address", pairing["address"]}, {"token", pairing["token"]}};
    phone_report = ok(phone, "connect_lan_sync", args);
    for (int i = 0; i < 500 && ok(desktop, "get_lan_pairing_status")["active"] == true; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ok(desktop, "get_lan_pairing_status")["outcome"]["report"];
  }
  std::vector<std::string> measures_on(testing::ServerProcess& s) {
    const SortedJson card = ok(s, "get_schlag_kartei", {{"schlagId", kDemoSchlag}, {"jahr", current_utc_year()}});
    std::vector<std::string> names;
    for (const auto& m : card["massnahmen"]) names.push_back(m["bezeichnung"]);
    return names;
  }
  bool closed_on_phone() {
    return ok(phone, "get_mobile_home", {{"jahr", current_utc_year()}})["erntejahrGeschlossen"] == true;
  }

  SortedJson phone_report;  // of the last sync
  testing::TempDir dir;
  testing::ServerProcess desktop{dir / "desktop", {"--lan-loopback"}};
  testing::ServerProcess phone{dir / "phone", {"--lan-loopback"}};
};

// The desktop closes the year: the phone's measure of that year waits on
// the phone, the phone holds the year closed (its home says so, its saves
// are refused), and once the desktop opens the year the next sync brings
// the measure in and opens it on the phone too.
TEST_F(PhoneAndDesktop, TheDesktopsClosedYearIsClosedOnThePhoneAndItsEntriesWaitUntilItIsOpen) {
  const int year = current_utc_year();
  sync();
  ok(phone, "save_massnahme", measure_input("Striegeln am Handy"));
  ok(desktop, "set_erntejahr_geschlossen", {{"jahr", year}, {"geschlossen", true}});
  EXPECT_FALSE(closed_on_phone());

  const SortedJson report = sync();
  EXPECT_EQ(report["warnings"], SortedJson::array({closed_year_warning(year, 1)}));
  // The phone is told what the desktop left out.
  EXPECT_EQ(phone_report["warnings"], SortedJson::array({"Desktop: " + closed_year_warning(year, 1)}));
  auto names = measures_on(desktop);
  EXPECT_EQ(std::find(names.begin(), names.end(), "Striegeln am Handy"), names.end());
  EXPECT_TRUE(closed_on_phone());
  EXPECT_EQ(refused(phone, "save_massnahme", measure_input("Hacken am Handy")),
            "Erntejahr " + std::to_string(year) + " ist abgeschlossen — Änderungen sind nicht möglich.");
  names = measures_on(phone);
  EXPECT_NE(std::find(names.begin(), names.end(), "Striegeln am Handy"), names.end());

  ok(desktop, "set_erntejahr_geschlossen", {{"jahr", year}, {"geschlossen", false}});
  sync();
  names = measures_on(desktop);
  EXPECT_NE(std::find(names.begin(), names.end(), "Striegeln am Handy"), names.end());
  EXPECT_FALSE(closed_on_phone());
  ok(phone, "save_massnahme", measure_input("Hacken am Handy"));
  EXPECT_EQ(desktop.stop(), 0);
  EXPECT_EQ(phone.stop(), 0);
}

}  // namespace
}  // namespace tessavon
