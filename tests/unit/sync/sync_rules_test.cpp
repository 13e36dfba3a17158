// The rules that keep two installations' record books equal for years:
// a device speaks only for itself, an installation takes back its own
// records after a restore, both sides order the same entries the same way
// whatever their clocks did, and a row image is read one way only.
#include <gtest/gtest.h>

#include "core/text.h"
#include "database/oplog.h"
#include "support/sync_import_server.h"
#include "sync/sync_checks.h"

namespace tessavon {
namespace {

using testing::kDay;
using testing::kDemoSchlag;
using testing::kDemoSchlagJahr;
using testing::kHour;
using testing::measure_payload;
using testing::Peer;
using testing::year_payload;

// One installation behind the command server, exchanging sync files with
// another as a user carries them between the two.
class Installation : public testing::Importer {
 public:
  std::filesystem::path export_file() {
    const auto path = files / ("export-" + std::to_string(++files_written) + ".json");
    b.answer_next_dialog(path);
    auto a = b.call("export_sync_oplog");
    EXPECT_TRUE(a) << a.error();
    return path;
  }
  SortedJson import_file(const std::filesystem::path& path) {
    b.answer_next_dialog(path);
    auto a = b.call("import_sync_oplog");
    EXPECT_TRUE(a) << a.error();
    return a ? SortedJson::parse(*a) : SortedJson();
  }
  void set_kultur(std::string_view kultur) {
    auto a = b.call("upsert_schlag_jahr",
                    {{"input", {{"schlagId", kDemoSchlag}, {"jahr", demo_year()}, {"kultur", kultur}}}});
    ASSERT_TRUE(a) << a.error();
  }
  std::string kultur() { return value<std::string>("SELECT kultur FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}); }
  // The record book and the log, as one text to compare two installations by.
  std::string record_book() {
    std::string out;
    for (const char* sql :
         {"SELECT ifnull(group_concat(r, ';'), '') FROM (SELECT id || '=' || ifnull(kultur, '-') AS r FROM schlag_jahr "
          "ORDER BY id)",
          "SELECT ifnull(group_concat(r, ';'), '') FROM (SELECT id || '=' || bezeichnung || '/' || "
          "ifnull(deleted_at, 'live') AS r FROM massnahme ORDER BY id)",
          "SELECT ifnull(group_concat(r, ';'), '') FROM (SELECT op_id || '@' || hlc AS r FROM oplog ORDER BY op_id)"}) {
      out += value<std::string>(sql) + "\n";
    }
    return out;
  }
};

// Each sends the other its file, `from` first.
void exchange(Installation& from, Installation& to) {
  to.import_file(from.export_file());
  from.import_file(to.export_file());
}

SortedJson warnings_of(const SortedJson& report) { return report.is_object() ? report["warnings"] : SortedJson(); }

bool has_warning(const SortedJson& report, std::string_view text) {
  for (const auto& w : warnings_of(report)) {
    if (w == text) return true;
  }
  return false;
}

// ---- a device speaks only for itself ----

// A bundle from one device that carries another's entries: only the
// sender's are taken, a third device's are counted once and not stored,
// and one this installation already holds counts as known.
TEST(SyncRules, AThirdDevicesEntriesAreTakenOnlyFromThatDevice) {
  Installation desktop;
  Peer phone("device-phone");
  Peer third("device-dritt");
  const auto held =
      third.upsert("massnahme", "m-held", measure_payload("m-held", kDemoSchlagJahr, "Alt", "device-dritt"));
  // The third device's entry reached this installation from the device
  // itself earlier.
  desktop.imported(third.bundle({held}));
  ASSERT_EQ(desktop.count("SELECT COUNT(*) FROM oplog WHERE op_id = ?1", {held.op_id}), 1);

  auto forged =
      third.upsert("massnahme", "m-fremd", measure_payload("m-fremd", kDemoSchlagJahr, "Fremd", "device-dritt"));
  auto forged_year = third.upsert("schlag_jahr", kDemoSchlagJahr,
                                  year_payload(kDemoSchlagJahr, kDemoSchlag, desktop.demo_year(), "vom Fremdgerät"));
  auto own =
      phone.upsert("massnahme", "m-phone", measure_payload("m-phone", kDemoSchlagJahr, "Hacken", "device-phone"));
  const SortedJson report = desktop.imported(phone.bundle({held, forged, forged_year, own}));
  EXPECT_EQ(report["importedOps"], 1);
  EXPECT_EQ(report["knownOps"], 1);
  EXPECT_TRUE(has_warning(report, "2 Einträge anderer Geräte übersprungen.")) << report.dump();
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM oplog WHERE device_id = 'device-dritt'"), 1);
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-fremd'"), 0);
  EXPECT_NE(desktop.kultur(), "vom Fremdgerät");
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-phone'"), 1);

  // The same entries from the third device itself are taken.
  const SortedJson direct = desktop.imported(third.bundle({forged}));
  EXPECT_EQ(direct["importedOps"], 1);
  EXPECT_FALSE(has_warning(direct, "1 Einträge anderer Geräte übersprungen."));
}

// Two installations that exchange files: the phone's file carries the
// desktop's entries (known there) and a third device's it took from the
// desktop; the desktop's file read on the phone is judged the same way.
TEST(SyncRules, AFileIsReadByTheSameRuleOnEitherSide) {
  Installation desktop, phone;
  Peer third("device-dritt");
  desktop.imported(third.bundle(
      {third.upsert("massnahme", "m-dritt", measure_payload("m-dritt", kDemoSchlagJahr, "Dritt", "device-dritt"))}));
  desktop.set_kultur("Roggen");
  // The desktop's file holds the third device's entry: the phone does not
  // take it from the desktop's file.
  const SortedJson on_phone = phone.import_file(desktop.export_file());
  EXPECT_TRUE(has_warning(on_phone, "1 Einträge anderer Geräte übersprungen.")) << on_phone.dump();
  EXPECT_EQ(phone.count("SELECT COUNT(*) FROM oplog WHERE device_id = 'device-dritt'"), 0);
  EXPECT_EQ(phone.kultur(), "Roggen");
  // The phone's file holds the desktop's entries, which the desktop knows.
  const SortedJson on_desktop = desktop.import_file(phone.export_file());
  EXPECT_EQ(on_desktop["importedOps"], 0);
  EXPECT_FALSE(has_warning(on_desktop, "1 Einträge anderer Geräte übersprungen."));
}

// ---- after a restore ----

TEST(SyncRules, AfterARestoreTheDesktopTakesBackItsRecordsFromThePhone) {
  Installation desktop, phone;
  desktop.set_kultur("Weizen");
  exchange(desktop, phone);
  const auto backup = desktop.files / "sicherung.db";
  desktop.b.answer_next_dialog(backup);
  ASSERT_TRUE(desktop.b.call("create_backup"));
  // Recorded after the backup, then carried to the phone.
  ASSERT_TRUE(desktop.save_measure("Nach der Sicherung"));
  desktop.set_kultur("Hafer");
  exchange(desktop, phone);
  ASSERT_EQ(phone.kultur(), "Hafer");

  desktop.b.answer_next_dialog(backup);
  auto restored = desktop.b.call("restore_backup");
  ASSERT_TRUE(restored) << restored.error();
  desktop.b.reopen_connection();
  ASSERT_EQ(desktop.kultur(), "Weizen");

  const SortedJson report = desktop.import_file(phone.export_file());
  EXPECT_TRUE(has_warning(report, "2 Einträge dieses Desktops aus der Zeit nach der Sicherung zurückgeholt."))
      << report.dump();
  EXPECT_EQ(desktop.kultur(), "Hafer");
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM massnahme WHERE bezeichnung = 'Nach der Sicherung'"), 1);
  phone.import_file(desktop.export_file());
  EXPECT_EQ(desktop.record_book(), phone.record_book());

  // An entry under the desktop's id from before the restored log's end, or
  // after the restore, is refused as before.
  const std::string own = desktop.device();
  const std::int64_t now = now_unix_millis();
  Peer forger(own, now - 400 * kDay);
  Peer later(own, now + kHour);
  Peer sender("device-phone");
  const SortedJson forged = desktop.imported(
      sender.bundle({forger.upsert("massnahme", "m-alt", measure_payload("m-alt", kDemoSchlagJahr, "Alt", own)),
                     later.upsert("massnahme", "m-spaet", measure_payload("m-spaet", kDemoSchlagJahr, "Spät", own))}));
  EXPECT_TRUE(has_warning(forged, "2 Einträge unter der Geräte-ID dieser Installation verworfen.")) << forged.dump();
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM massnahme WHERE id IN ('m-alt', 'm-spaet')"), 0);
}

// ---- one order on every side ----

// Each case ends with both record books equal, and equal again after two
// more exchanges; the edit made last (in real time) is the one both keep.
TEST(SyncRules, BothSidesOrderTheSameEntriesTheSameWayWhateverTheirClocksDid) {
  enum class Side { desktop, phone };
  struct Step {
    std::int64_t desktop_offset;
    std::int64_t phone_offset;
    std::optional<Side> edit;
    std::string kultur;
    bool exchange = false;
  };
  struct Case {
    std::string name;
    bool shared_far_ahead_entry;
    std::vector<Step> steps;
    std::string expected;
  };
  const Case cases[] = {
      {"the same far-ahead entry in both, an edit on the desktop, a sync",
       true,
       {{0, 0, Side::desktop, "Desktop-Korrektur", true}},
       "Desktop-Korrektur"},
      {"the same far-ahead entry in both, an edit on the phone, a sync",
       true,
       {{0, 0, Side::phone, "Phone-Korrektur", true}},
       "Phone-Korrektur"},
      {"both clocks three days ahead, an edit, a sync; both put right, an edit on the phone, a sync",
       false,
       {{3 * kDay, 3 * kDay, Side::desktop, "Voraus", true}, {0, 0, Side::phone, "Gerste", true}},
       "Gerste"},
      {"both clocks three days ahead, an edit on the desktop; both put right, an edit on the desktop, a sync",
       false,
       {{3 * kDay, 3 * kDay, Side::desktop, "Voraus"}, {0, 0, Side::desktop, "Hafer", true}},
       "Hafer"},
      {"both clocks three days ahead, an edit on each; both put right, a sync, an edit on the desktop, a sync",
       false,
       {{3 * kDay, 3 * kDay, Side::desktop, "Voraus-D"},
        {3 * kDay, 3 * kDay, Side::phone, "Voraus-P", true},
        {0, 0, Side::desktop, "Roggen", true}},
       "Roggen"},
      {"both clocks three days ahead, an edit on the phone, a sync; put right, the desktop edits, a sync",
       false,
       {{3 * kDay, 3 * kDay, Side::phone, "Voraus", true}, {0, 0, Side::desktop, "Dinkel", true}},
       "Dinkel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation desktop, phone;
    exchange(desktop, phone);
    if (c.shared_far_ahead_entry) {
      // One entry three days ahead that both hold, as a clock set wrong
      // left it.
      const auto stamp = db::format_hlc({now_unix_millis() + 3 * kDay, 0});
      for (Installation* side : {&desktop, &phone}) {
        side->exec(
            "INSERT INTO oplog (op_id, entity_type, entity_id, op, payload, device_id, hlc) "
            "VALUES ('op-voraus', 'schlag_jahr', ?1, 'UPSERT', ?2, ?3, ?4)",
            {kDemoSchlagJahr, write_json(year_payload(kDemoSchlagJahr, kDemoSchlag, desktop.demo_year(), "Voraus")),
             desktop.device(), stamp});
        side->exec("UPDATE schlag_jahr SET kultur = 'Voraus' WHERE id = ?1", {kDemoSchlagJahr});
      }
    }
    for (const Step& step : c.steps) {
      desktop.b.set_clock_offset(step.desktop_offset);
      phone.b.set_clock_offset(step.phone_offset);
      if (step.edit) (*step.edit == Side::desktop ? desktop : phone).set_kultur(step.kultur);
      if (step.exchange) exchange(desktop, phone);
    }
    EXPECT_EQ(desktop.kultur(), c.expected);
    EXPECT_EQ(desktop.record_book(), phone.record_book());
    exchange(phone, desktop);
    exchange(desktop, phone);
    EXPECT_EQ(desktop.kultur(), c.expected);
    EXPECT_EQ(desktop.record_book(), phone.record_book());
  }
}

// ---- one reading of a row image ----

TEST(SyncRules, ARowImageThatNamesAKeyTwiceIsNeitherStoredNorApplied) {
  Installation desktop;
  Peer phone("device-phone");
  const int year = desktop.demo_year();
  const std::string before = desktop.kultur();
  struct Case {
    std::string type, id, payload;
  };
  const Case cases[] = {
      {"schlag_jahr", std::string(kDemoSchlagJahr),
       R"({"id":")" + std::string(kDemoSchlagJahr) + R"(","jahr":)" + std::to_string(year) +
           R"(,"kultur":"Doppelt","schlag_id":"A-Feld","schlag_id":")" + std::string(kDemoSchlag) + R"("})"},
      {"massnahme", "m-doppelt",
       R"({"art":"BODENBEARBEITUNG","bezeichnung":"Doppelt","created_device_id":"device-phone","datum":")" +
           std::to_string(year) + R"(-03-01","id":"m-doppelt","schlag_jahr_id":")" + std::string(kDemoSchlagJahr) +
           R"(","schlag_jahr_id":"sj-anderswo"})"},
      // Given twice in a nested value, and with an escape spelling the same name.
      {"massnahme", "m-verschachtelt",
       R"({"art":"BODENBEARBEITUNG","bezeichnung":"Doppelt","datum":")" + std::to_string(year) +
           R"(-03-01","id":"m-verschachtelt","notizen":{"a":1,"a":2},"schlag_jahr_id":")" +
           std::string(kDemoSchlagJahr) + R"("})"},
      {"massnahme", "m-escape",
       R"({"art":"BODENBEARBEITUNG","bezeichnung":"Doppelt","b\u0065zeichnung":"Anders","datum":")" +
           std::to_string(year) + R"(-03-01","id":"m-escape","schlag_jahr_id":")" + std::string(kDemoSchlagJahr) +
           R"("})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto e = phone.entry(c.type, c.id, "UPSERT", c.payload);
    const SortedJson report = desktop.imported(phone.bundle({e}));
    EXPECT_EQ(report["importedOps"], 0);
    EXPECT_TRUE(has_warning(report, "Ungültige Payload für " + c.type + "/" + c.id + " übersprungen."))
        << report.dump();
    EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM oplog WHERE op_id = ?1", {e.op_id}), 0);
  }
  EXPECT_EQ(desktop.kultur(), before);
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM massnahme WHERE bezeichnung IN ('Doppelt', 'Anders')"), 0);
}

// A number beyond what a double holds makes the text no JSON the strict
// reader takes, wherever it stands: the check of the entry's place, which
// looks at few members, judges the image as the row write reads it.
TEST(SyncRules, ARowImageWithANumberOutOfRangeIsNeitherStoredNorApplied) {
  Installation desktop;
  Peer phone("device-phone");
  const int year = desktop.demo_year();
  const std::string image = R"({"art":"DUENGUNG","bezeichnung":"Zu viel","datum":")" + std::to_string(year) +
                            R"(-03-01","id":"m-zu-viel","menge_pro_ha":1e400,"schlag_jahr_id":")" +
                            std::string(kDemoSchlagJahr) + R"("})";
  auto e = phone.entry("massnahme", "m-zu-viel", "UPSERT", image);
  const SortedJson report = desktop.imported(phone.bundle({e}));
  EXPECT_EQ(report["importedOps"], 0);
  EXPECT_TRUE(has_warning(report, "Ungültige Payload für massnahme/m-zu-viel übersprungen.")) << report.dump();
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM oplog WHERE op_id = ?1", {e.op_id}), 0);
  EXPECT_EQ(desktop.count("SELECT COUNT(*) FROM massnahme WHERE id = 'm-zu-viel'"), 0);
}

// ---- warnings once per entity type and reason ----

TEST(SyncRules, RowsRefusedForOneReasonMakeOneWarningWithTheirCountAndAtMostFiveIds) {
  testing::SyncBackend desktop;
  Peer phone("device-phone");
  std::vector<sync::OplogEntry> entries;
  const auto refused = [&](const std::string& id, const char* datum) {
    auto p = measure_payload(id, kDemoSchlagJahr, "Hacken", "device-phone");
    p["datum"] = datum;
    entries.push_back(phone.upsert("massnahme", id, p));
  };
  for (int i = 0; i < 7; ++i) refused("m-" + std::to_string(i), "kein Datum");
  refused("m-einzeln", "");
  auto bad_need = testing::need_payload("dbe-1", kDemoSchlagJahr);
  bad_need["kultur"] = " ";
  entries.push_back(phone.upsert("duengebedarf", "dbe-1", bad_need));
  const auto report = desktop.merged(phone.bundle(entries));
  // The need lands on the one the year row holds here, by its natural key.
  const auto need =
      desktop.value<std::string>("SELECT id FROM duengebedarf WHERE schlag_jahr_id = ?1", {kDemoSchlagJahr});
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{
                "Ungültige Daten für duengebedarf/" + need + " übersprungen: Kultur fehlt",
                "Ungültige Daten für massnahme übersprungen (8): Datum ungültig — m-0, m-1, m-2, m-3, m-4, …"}));
  struct Case {
    std::uint64_t n;
    std::string text;
  };
  for (const auto& c :
       {Case{0, "0"}, Case{999, "999"}, Case{1000, "1.000"}, Case{18000, "18.000"}, Case{1234567, "1.234.567"}}) {
    EXPECT_EQ(german_decimal(std::to_string(c.n)), c.text);
  }
}

}  // namespace
}  // namespace tessavon
