// The single-field writers of the record book through the dispatcher: crop
// data, measures, soil samples and the need assessment, the write frame they
// share (guard, ownership, one transaction with the log, the fresh card), and
// that a refused or failed write leaves nothing behind.
#include <gtest/gtest.h>

#include "db/oplog.h"
#include "db/schlagkartei_write.h"
#include "recordbook_test_support.h"

namespace tessavon {
namespace {

using testing::bedarf;
using testing::duengung;
using testing::kClosed2024;
using testing::nmin_probe;
using testing::pflanzenschutz;

class Writers : public testing::RecordBook {
 protected:
  // The ids matter to the tests below: LIKE 'schlag-_' matches `schlag-` and exactly one more
  // character, so their queries see these two plots and leave out rows of plots named otherwise.
  void SetUp() override {
    field("schlag-a", "Am Weg");
    field("schlag-b", "Hinterm Hof", 4.0);
  }
  SortedJson save(const std::string& command, const SortedJson& input) { return ok(command, {{"input", input}}); }
  std::string refuse(const std::string& command, const SortedJson& input) {
    return err(command, {{"input", input}});
  }
  std::string the_only(const std::string& sql) {
    auto r = rows(sql);
    EXPECT_EQ(r.size(), 1u) << sql;
    return r.empty() ? "" : r[0];
  }
};

TEST_F(Writers, CropDataReplaceTheYearTrimmedAndChecked) {
  // The padding is deliberate: text is trimmed before it is checked, so ` TRZAW ` passes the EPPO
  // pattern and a lone space becomes null. A negative yield is stored as sent.
  auto k = save("upsert_schlag_jahr", {{"schlagId", "schlag-a"},
                                       {"jahr", 2024},
                                       {"kultur", "  Winterweizen "},
                                       {"eppoCode", " TRZAW "},
                                       {"sorte", " "},
                                       {"aussaatDatum", " 2023-10-05 "},
                                       {"ernteDatum", "2023-08-01"},
                                       {"ertragDtHa", -5},
                                       {"zwischenfrucht", "Senf"},
                                       {"notizen", "\tHang "},
                                       {"nitratbelastet", true}});
  EXPECT_EQ(k["kultur"], "Winterweizen");
  EXPECT_EQ(k["eppoCode"], "TRZAW");
  EXPECT_TRUE(k["sorte"].is_null());
  EXPECT_EQ(k["aussaatDatum"], "2023-10-05");
  EXPECT_EQ(k["ernteDatum"], "2023-08-01") << "a harvest before sowing is accepted";
  EXPECT_EQ(k["ertragDtHa"], -5.0);
  EXPECT_EQ(k["zwischenfrucht"], "Senf");
  EXPECT_EQ(k["schlagJahrNotizen"], "Hang");
  EXPECT_TRUE(k["nitratbelastet"]);
  EXPECT_FALSE(k["eutrophiert"]);
  EXPECT_EQ(k["duengeSaldo"]["organischerStickstoff"]["grenzeKgHa"], 100.0);
  // The first save: the bare row, then the saved one.
  const std::string id = db::schlag_jahr_id_for("schlag-a", 2024);
  // Both entries carry the same id, since schlag_jahr_id_for works it out from plot and year; a
  // later save therefore meets the same row again.
  EXPECT_EQ(oplog_after(0),
            (std::vector<std::string>{"schlag_jahr|" + id + "|UPSERT", "schlag_jahr|" + id + "|UPSERT"}));
  // The entry with the highest hlc is the newest one, so this shows that the filled row is logged
  // after the bare one.
  EXPECT_EQ(SortedJson::parse(value<std::string>("SELECT payload FROM oplog ORDER BY hlc DESC LIMIT 1"))["kultur"],
            "Winterweizen");

  // A full replacement: what is not sent is cleared.
  k = save("upsert_schlag_jahr", SortedJson::parse(R"(["schlag-a",2024,null,null,null,null,null,null,null,null,null,null])"));
  // The input went in as an array this time, read by position: plot, year, then nulls that clear
  // the fields.
  for (const char* key : {"kultur", "eppoCode", "aussaatDatum", "ertragDtHa", "zwischenfrucht", "schlagJahrNotizen"}) {
    EXPECT_TRUE(k[key].is_null()) << key;
  }
  EXPECT_FALSE(k["nitratbelastet"]);
  EXPECT_EQ(oplog_count(), 3) << "later saves record one entry";
  EXPECT_EQ(count("SELECT COUNT(*) FROM schlag_jahr WHERE schlag_id LIKE 'schlag-_'"), 1);

  struct Case {
    SortedJson extra;
    std::string error;
  };
  // The first date has the right shape but is no calendar day. Lower case is refused, not raised,
  // and a blank cover crop counts as none, which leaves its date standing alone.
  const Case cases[] = {
      {{{"eppoCode", "trzaw"}}, "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)"},
      {{{"eppoCode", "T"}}, "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)"},
      {{{"aussaatDatum", "2024-02-30"}}, "Ungültiges Datum"},
      {{{"ernteDatum", "1.8.2024"}}, "Ungültiges Datum"},
      {{{"zwischenfruchtBis", "2024-13-01"}, {"zwischenfrucht", "Senf"}}, "Ungültiges Datum"},
      {{{"zwischenfruchtBis", "2024-11-01"}, {"zwischenfrucht", "  "}}, "Zwischenfrucht-Datum ohne Zwischenfrucht angegeben."},
      {{{"schlagId", "gibt-es-nicht"}}, "Schlag nicht gefunden."},
  };
  const auto before = snapshot();
  for (const auto& c : cases) {
    // schlag-b has no row for this year yet, so even a bare row left behind by a refused write
    // would show in the snapshot. The fields of the case go over these defaults, which is how the
    // last case swaps the plot.
    SortedJson input = {{"schlagId", "schlag-b"}, {"jahr", 2024}};
    input.update(c.extra);
    EXPECT_EQ(refuse("upsert_schlag_jahr", input), c.error) << c.extra.dump();
  }
  EXPECT_EQ(snapshot(), before);
  // A blank date counts as not given, so it needs no cover crop beside it.
  EXPECT_TRUE(save("upsert_schlag_jahr", {{"schlagId", "schlag-b"}, {"jahr", 2024}, {"zwischenfruchtBis", " "}})
                  ["zwischenfruchtBis"]
                      .is_null());
  // A wrong type is stopped while the arguments are read, so the text names argument and command,
  // unlike the plain messages above.
  EXPECT_EQ(refuse("upsert_schlag_jahr", {{"schlagId", "schlag-b"}, {"jahr", "2024"}}),
            "invalid args `input` for command `upsert_schlag_jahr`: invalid type: string \"2024\", expected i32");
}

TEST_F(Writers, YearDataInsideTheCallersSavepointGoWithIt) {
  const auto in = [](const std::string& schlag) {
    db::UpsertSchlagJahrInput i;
    i.schlag_id = schlag;
    i.jahr = 2024;
    i.kultur = "Silomais";
    return i;
  };
  const auto before = snapshot();
  // The writer is called directly, without the dispatcher, because the caller's own transaction
  // and savepoint are under test. A failing ASSERT in here leaves the lambda, not the test.
  b.with_db([&](db::Connection& c) {
    auto tx = db::Transaction::begin(c);
    ASSERT_TRUE(tx);
    {
      auto sp = db::Savepoint::begin(c, "shape");
      ASSERT_TRUE(sp);
      auto k = db::db_upsert_schlag_jahr_in_transaction(c, "betrieb-test", in("schlag-a"));
      ASSERT_TRUE(k) << k.error();
      EXPECT_EQ(k->kultur, "Silomais") << "read inside the caller's transaction";
      // The writer must not end the outer transaction; had it committed, the savepoint could no
      // longer undo its row.
      EXPECT_TRUE(c.in_transaction());
    }  // rolled back with the savepoint
    {
      auto sp = db::Savepoint::begin(c, "shape");
      ASSERT_TRUE(sp);
      ASSERT_TRUE(db::db_upsert_schlag_jahr_in_transaction(c, "betrieb-test", in("schlag-b")));
      ASSERT_TRUE(sp->commit());
    }
    ASSERT_TRUE(tx->commit());
  });
  auto after = snapshot();
  EXPECT_EQ(rows("SELECT schlag_id, kultur FROM schlag_jahr WHERE schlag_id LIKE 'schlag-_'"), std::vector<std::string>{"schlag-b|Silomais"});
  // These are the bare and the saved row of schlag-b; the pair for schlag-a went with its
  // savepoint.
  EXPECT_EQ(oplog_count(), 2);
  // Saving a year may change these three tables, so they are taken out of both snapshots and the
  // rest has to be equal.
  after.erase("schlag_jahr");
  after.erase("oplog");
  after.erase("sync_meta");
  auto was = before;
  was.erase("schlag_jahr");
  was.erase("oplog");
  was.erase("sync_meta");
  EXPECT_EQ(after, was);

  close_year(2024);
  b.with_db([&](db::Connection& c) {
    // There is no outer transaction this time: in SQLite a savepoint opened outside of one starts
    // it. The guard for closed years has to hold on this path too.
    auto sp = db::Savepoint::begin(c, "shape");
    ASSERT_TRUE(sp);
    EXPECT_EQ(db::db_upsert_schlag_jahr_in_transaction(c, "betrieb-test", in("schlag-a")).error(), kClosed2024);
  });
}

}  // namespace
}  // namespace tessavon
