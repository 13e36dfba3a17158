// The command server taking sync files in through its import command, as a
// user importing a file does, with the reads that must still answer after
// every merge.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/read_answer_cases.h"
#include "support/server_backend.h"
#include "support/sync_test_support.h"

namespace tessavon::testing {

// The command server taking bundles in through the import command, as a
// user importing a sync file does.
class Importer : public BasicSyncBackend<ServerBackend> {
 public:
  Answer import(const sync::SyncBundle& bundle) {
    const auto path = files / ("sync-" + std::to_string(++files_written) + ".json");
    write_file(path, sync::write_sync_bundle(bundle, sync::JsonLayout::pretty));
    b.answer_next_dialog(path);
    return b.call("import_sync_oplog");
  }
  SortedJson imported(const sync::SyncBundle& bundle) {
    auto a = import(bundle);
    EXPECT_TRUE(a) << a.error();
    return a ? SortedJson::parse(*a) : SortedJson();
  }
  std::string last_hlc() {
    return value<std::string>("SELECT ifnull((SELECT value FROM sync_meta WHERE key = 'last_hlc'), '')");
  }
  int demo_year() {
    return static_cast<int>(value<std::int64_t>("SELECT jahr FROM schlag_jahr WHERE id = ?1", {kDemoSchlagJahr}));
  }
  // A measure saved here through its command; the answer is the card.
  Answer save_measure(std::string_view bezeichnung, std::optional<std::int64_t> wartezeit = std::nullopt) {
    SortedJson input = {{"schlagId", kDemoSchlag},
                        {"jahr", demo_year()},
                        {"art", "BODENBEARBEITUNG"},
                        {"datum", std::to_string(demo_year()) + "-03-01"},
                        {"bezeichnung", bezeichnung}};
    if (wartezeit) {
      input["art"] = "PFLANZENSCHUTZ";
      input["wirkstoff"] = "Fluroxypyr";
      input["zulassungsnummer"] = "006234-00";
      input["anwender"] = "Hof";
      input["indikation"] = "Unkraut";
      input["mengeProHa"] = 0.75;
      input["mengeEinheit"] = "l/ha";
      input["wartezeitTage"] = *wartezeit;
      input["bbchStadium"] = "12";
    }
    return b.call("save_massnahme", {{"input", input}});
  }
  // The row of `table` (a constant of the test) with that id, every column;
  // null when there is none.
  SortedJson row(const std::string& table, std::string_view id) {
    auto r = b.with_db([&](db::Connection& conn) {
      return conn.query_row_optional("SELECT * FROM " + table + " WHERE id = ?1", {id},
                                     [](const db::Row& found) -> Result<SortedJson> { return db::row_to_json(found); });
    });
    EXPECT_TRUE(r) << r.error();
    return r && *r ? **r : SortedJson();
  }
  // The first read of the record book that fails, as "command: text".
  std::optional<std::string> failing_read() {
    for (const auto& read : record_book_reads(kDemoSchlag, demo_year())) {
      auto a = b.call(read.command, read.args);
      if (!a && a.error() != "Export abgebrochen.") return read.command + ": " + a.error();
    }
    return std::nullopt;
  }

  TempDir files;
  int files_written = 0;
};

}  // namespace tessavon::testing
