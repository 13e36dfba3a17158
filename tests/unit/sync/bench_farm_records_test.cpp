// The bench farm holds only records the program itself accepts: every row
// of every kind the generator writes passes the checks the local save and
// the sync merge hold it to, so that no bench and no sync figure times rows
// the program would refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "database/open.h"
#include "database/oplog.h"
#include "support/test_support.h"
#include "sync/sync_checks.h"

namespace tessavon {
namespace {

#ifdef TESSAVON_BENCH_FARM_GENERATOR
TEST(BenchFarm, EveryGeneratedRecordPassesTheProgramsOwnChecks) {
  testing::TempDir dir;
  const auto farm = dir / "farm.db";
  const std::string command = std::string(TESSAVON_BENCH_FARM_GENERATOR) + " '" + farm.string() +
                              "' --fields 8 --parcels-per-field 2 --years 2 --measures 12 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto conn = db::open_database(farm);
  ASSERT_TRUE(conn) << conn.error();

  struct Kind {
    std::string table;
    std::optional<db::OplogEntity> entity;  // none: a master-data table
  };
  const Kind kinds[] = {{"betrieb", std::nullopt},
                        {"schlag", std::nullopt},
                        {"flaeche", std::nullopt},
                        {"schlag_jahr", db::OplogEntity::schlag_jahr},
                        {"duengebedarf", db::OplogEntity::duengebedarf},
                        {"bodenprobe", db::OplogEntity::bodenprobe},
                        {"massnahme", db::OplogEntity::massnahme}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.table);
    // A measure is checked against the span of its own year row's year.
    const std::string sql = kind.table == "massnahme"
                                ? "SELECT m.*, (SELECT jahr FROM schlag_jahr WHERE id = m.schlag_jahr_id) AS "
                                  "jahr_of_row FROM massnahme m ORDER BY m.id"
                                : "SELECT * FROM " + kind.table + " ORDER BY id";
    std::int64_t rows = 0;
    auto r = conn->query_each(sql, {}, [&](const db::Row& row) -> Result<void> {
      ++rows;
      SortedJson image = db::row_to_json(row);
      std::optional<std::int32_t> jahr;
      if (image.contains("jahr_of_row")) {
        jahr = image["jahr_of_row"].get<std::int32_t>();
        image.erase("jahr_of_row");
      }
      const std::string label = kind.table + "/" + image["id"].get<std::string>();
      if (kind.entity) {
        auto read = sync::read_incoming_row(*kind.entity, image, jahr);
        EXPECT_TRUE(read) << label << ": " << (read ? "" : read.error().message);
      } else {
        auto checked = sync::check_master_row(kind.table, image);
        EXPECT_TRUE(checked) << label << ": " << (checked ? "" : checked.error().message);
      }
      return {};
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_GT(rows, 0);
  }
}
#endif

}  // namespace
}  // namespace tessavon
