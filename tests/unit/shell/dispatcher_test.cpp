// The dispatcher: exact lookup, answering every call once, sync and task
// commands, and programming faults inside command bodies.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/command_tables.h"
#include "shell/dispatcher.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

using commands::Context;
using commands::Kind;

commands::CommandTable make_table(std::atomic<int>& task_runs) {
  commands::CommandTable t;
  t.add("sync_thread_id", Kind::sync, {}, [](Context&) -> Result<Json> {
    return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  });
  t.add("task_thread_id", Kind::task, {}, [&task_runs](Context&) -> Result<Json> {
    ++task_runs;
    return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  });
  t.add("failing_body", Kind::task, {}, [](Context&) -> Result<Json> { return fail("Schlag nicht gefunden."); });
  t.add("faulty_under_lock", Kind::sync, {}, [](Context& ctx) -> Result<Json> {
    return db::with_connection(ctx.db, [](db::Connection&) -> Result<Json> { raise_fault("index out of range"); });
  });
  t.add("faulty_plain", Kind::task, {}, [](Context&) -> Result<Json> {
    throw std::runtime_error("called `Option::unwrap()` on a `None` value");
  });
  t.add("uses_database", Kind::sync, {}, [](Context& ctx) -> Result<Json> {
    auto v = db::with_connection(ctx.db, [](db::Connection& c) { return c.query_value<std::int64_t>("SELECT 41 + 1"); });
    if (!v) return fail(v.error());
    return Json(*v);
  });
  return t;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest()
      : table(make_table(task_runs)),
        dispatcher(Context{backend.app, *backend.backend.db, *backend.backend.lan}, backend.pool, table) {}

  commands::Answer call(const std::string& name) {
    std::promise<commands::Answer> p;
    std::atomic<int> answers{0};
    commands::CommandCall c;
    c.name = name;
    c.respond = [&](commands::Answer a) {
      ++answers;
      p.set_value(std::move(a));
    };
    dispatcher.invoke(std::move(c));
    auto a = p.get_future().get();
    EXPECT_EQ(answers.load(), 1);
    return a;
  }

  testing::Backend backend;
  std::atomic<int> task_runs{0};
  commands::CommandTable table;
  commands::Dispatcher dispatcher;
};

TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndRejectedWithTheShellsText) {
  for (const std::string& name :
       std::vector<std::string>{"Sync_thread_id", "sync_thread_id ", "sync", std::string(37, 'a'), ""}) {
    commands::CommandCall c;
    c.name = name;
    bool answered = false;
    c.respond = [&](commands::Answer) { answered = true; };
    EXPECT_FALSE(dispatcher.dispatch_command(std::move(c))) << name;
    EXPECT_FALSE(answered);
    auto a = call(name);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "Command " + name + " not found");
  }
  EXPECT_EQ(backend.log_entries(), 0u);
}

TEST_F(DispatcherTest, SyncRunsOnTheCallingThreadAndTasksOnTheWorkers) {
  const auto here = std::hash<std::thread::id>{}(std::this_thread::get_id());
  EXPECT_EQ(*call("sync_thread_id"), std::to_string(here));
  EXPECT_NE(*call("task_thread_id"), std::to_string(here));
  EXPECT_EQ(*call("uses_database"), "42");
}

TEST_F(DispatcherTest, ConcurrentTasksGetIndependentAnswers) {
  std::vector<std::future<commands::Answer>> answers;
  std::vector<std::promise<commands::Answer>> promises(8);
  for (auto& p : promises) {
    commands::CommandCall c;
    c.name = "task_thread_id";
    c.respond = [&p](commands::Answer a) { p.set_value(std::move(a)); };
    answers.push_back(p.get_future());
    dispatcher.invoke(std::move(c));
  }
  for (auto& f : answers) EXPECT_TRUE(f.get());
  EXPECT_EQ(task_runs.load(), 8);
}

TEST_F(DispatcherTest, BodyErrorsComeBackUnchanged) {
  auto a = call("failing_body");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "Schlag nicht gefunden.");
}

TEST_F(DispatcherTest, FaultUnderTheLockIsLoggedAnsweredAndPoisonsTheDatabase) {
  auto a = call("faulty_under_lock");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), commands::kPanicAnswer);
  const auto log = backend.log_text();
  EXPECT_NE(log.find("[ERROR] backend/panic: panicked at "), std::string::npos) << log;
  EXPECT_NE(log.find("dispatcher_test.cpp:"), std::string::npos) << "location of the raise";
  EXPECT_NE(log.find(":\nindex out of range\n"), std::string::npos) << log;

  EXPECT_FALSE(db::has_connection(*backend.backend.db));
  auto after = call("uses_database");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "database lock poisoned");
}

TEST_F(DispatcherTest, FaultOutsideTheLockLeavesTheDatabaseUsable) {
  auto a = call("faulty_plain");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), commands::kPanicAnswer);
  EXPECT_NE(backend.log_text().find("called `Option::unwrap()` on a `None` value"), std::string::npos);
  EXPECT_TRUE(db::has_connection(*backend.backend.db));
  EXPECT_EQ(*call("uses_database"), "42");
}

TEST(CommandTable, KeysMustMatchTheBodysArguments) {
  commands::CommandTable t;
  EXPECT_THROW(t.add("mismatched_cmd", Kind::sync, {"a", "b"}, [](Context&, std::string) -> Result<Json> { return Json(); }),
               ProgrammingFault);
  t.add("some_command", Kind::sync, {}, [](Context&) -> Result<Json> { return Json(); });
  EXPECT_THROW(t.add("some_command", Kind::sync, {}, [](Context&) -> Result<Json> { return Json(); }), ProgrammingFault);
}

TEST(CommandTable, HoldsEveryBuiltCommand) {
  const auto& t = commands::command_table();
  EXPECT_EQ(t.size(), 89u);
  for (const char* name :
       {"get_schlag_kartei", "upsert_schlag_jahr", "save_massnahme", "delete_massnahme", "save_bulk_massnahmen",
        "upsert_duengebedarf", "delete_duengebedarf", "save_bulk_duengebedarf", "save_bodenprobe",
        "delete_bodenprobe", "preview_duengung_booking_cmd", "list_plausibilitaets_probleme",
        "ignore_plausibilitaets_problem", "recalculate_massnahme_menge_pro_ha", "preview_schlag_shape_import",
        "import_schlag_shape", "export_psm_csv", "export_psm_json", "export_flaechen_pdf", "export_schlag_pdf",
        "export_all_schlaege_pdf", "export_tauschvereinbarung_pdf",
        "get_sync_info", "list_sync_devices", "export_sync_oplog", "import_sync_oplog",
        "start_lan_pairing", "stop_lan_pairing", "get_lan_pairing_status", "get_lan_peer_info",
        "connect_lan_sync", "get_mobile_home"}) {
    EXPECT_NE(t.find(name), nullptr) << name;
  }
}

TEST(CommandTable, RealTableNamesAreSnakeCaseWithinTheLengthLimits) {
  for (const auto& name : commands::command_table().names()) {
    EXPECT_GE(name.size(), 9u) << name;
    EXPECT_LE(name.size(), 36u) << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tessavon
