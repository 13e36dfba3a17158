// The steps every record-book writer shares: the year row made on first
// need with its name-based id and log entry, and the guard and ownership
// checks in their order.
#include <gtest/gtest.h>

#include "core/fault.h"
#include "recordbook/schlagkartei_frame.h"
#include "support/recordbook_test_support.h"

namespace tessavon {
namespace {

// Runs the steps in front of a record-book write on a real connection and compares returned ids,
// log entries and table snapshots. ensure_schlag_jahr needs an open transaction, so that the year
// row and its log entry are kept or dropped together; without one it throws. ensure_schreibbar is
// called without a transaction and answers with an empty text or the first refusal. The tests
// plant a field first, because the year row hangs on it.
class Frame : public testing::RecordBook {};

TEST_F(Frame, YearRowIsMadeOnceWithTheSameIdOnEveryInstallation) {
  field("schlag-a", "Am Weg");
  // uuid5(8f4e2a6c-b1d9-4e35-a7c2-d80f5b6a9314, "schlag-a|2024")
  EXPECT_EQ(recordbook::schlag_jahr_id_for("schlag-a", 2024), "schlag-jahr-80a57ed9-3fc1-5085-a57f-f847c0b9b267");
  EXPECT_NE(recordbook::schlag_jahr_id_for("schlag-a", 2025), recordbook::schlag_jahr_id_for("schlag-a", 2024));

  b.with_db([](db::Connection& c) {
    auto tx = db::Transaction::begin(c);
    ASSERT_TRUE(tx);
    auto first = recordbook::ensure_schlag_jahr(c, "schlag-a", 2024);
    auto second = recordbook::ensure_schlag_jahr(c, "schlag-a", 2024);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, recordbook::schlag_jahr_id_for("schlag-a", 2024));
    EXPECT_EQ(*second, *first);
    ASSERT_TRUE(tx->commit());
  });
  // Two calls leave one entry: the second finds the row and logs nothing.
  EXPECT_EQ(oplog_after(0),
            std::vector<std::string>{"schlag_jahr|" + recordbook::schlag_jahr_id_for("schlag-a", 2024) + "|UPSERT"});

  // A row that exists under an older id form is found and kept.
  const auto alt = farm.jahr("schlag-a", 2023);
  const auto found = b.with_db([](db::Connection& c) {
    auto tx = db::Transaction::begin(c);
    // Nothing is committed here. The row for 2023 exists already, so the call has only to return
    // its id, and the log stays at the one entry of 2024.
    return *recordbook::ensure_schlag_jahr(c, "schlag-a", 2023);
  });
  EXPECT_EQ(found, alt);
  EXPECT_EQ(oplog_count(), 1);
}

TEST_F(Frame, RolledBackUnitTakesTheYearRowAndItsEntryAlong) {
  field("schlag-a", "Am Weg");
  const auto before = snapshot();
  b.with_db([](db::Connection& c) {
    auto tx = db::Transaction::begin(c);
    // No commit follows, so tx rolls back when the lambda ends.
    ASSERT_TRUE(recordbook::ensure_schlag_jahr(c, "schlag-a", 2024));
  });
  EXPECT_EQ(snapshot(), before);
  b.with_db([](db::Connection& c) {
    EXPECT_THROW((void)recordbook::ensure_schlag_jahr(c, "schlag-a", 2024), ProgrammingFault)
        << "outside a transaction the row would stand alone";
  });
}

TEST_F(Frame, GuardComesBeforeTheOwnershipCheck) {
  field("schlag-a", "Am Weg");
  farm.sql("INSERT INTO betrieb (id, name) VALUES ('b-2', 'Anderer Hof')");
  farm.sql("INSERT INTO schlag (id, betrieb_id, name) VALUES ('s-fremd', 'b-2', 'Fremd')");
  close_year(2024);
  const auto check = [&](const std::string& schlag, int jahr) {
    auto r =
        b.with_db([&](db::Connection& c) { return recordbook::ensure_schreibbar(c, "betrieb-test", schlag, jahr); });
    return r ? std::string() : r.error();
  };
  // s-fremd fails both checks in 2024, and the closed-year text wins.
  EXPECT_EQ(check("s-fremd", 2024), testing::kClosed2024);
  EXPECT_EQ(check("s-fremd", 2023), "Schlag nicht gefunden.");
  EXPECT_EQ(check("gibt-es-nicht", 2023), "Schlag nicht gefunden.");
  EXPECT_EQ(check("schlag-a", 2023), "");
  // No area was planted for s-fremd, and the sum over nothing is 0.0.
  EXPECT_EQ(b.with_db([](db::Connection& c) { return *recordbook::sum_schlag_flaeche_ha(c, "s-fremd"); }), 0.0);
}

}  // namespace
}  // namespace tessavon
