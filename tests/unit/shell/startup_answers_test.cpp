// The start view's reads worked out ahead: each answer the page takes is the
// one the dispatcher gives, once; anything that may write ends them, and
// never before the reads still being worked out have seen the database as
// it was.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "shell/startup_answers.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

using shell::StartupAnswers;

CommandCall read_call(std::string name, SortedJson args = SortedJson::object()) {
  CommandCall call;
  call.name = std::move(name);
  call.args = std::move(args);
  return call;
}

std::vector<CommandCall> start_reads() {
  std::vector<CommandCall> calls;
  calls.push_back(read_call("get_betrieb"));
  calls.push_back(read_call("list_schlaege", {{"jahr", 2025}}));
  calls.push_back(read_call("list_flaechen"));
  calls.push_back(read_call("get_farm_operations_cockpit", {{"jahr", 2025}}));
  return calls;
}

// The page's side: takes a call and records what it was answered.
struct PageCall {
  CommandCall call;
  std::shared_ptr<std::vector<Answer>> answers = std::make_shared<std::vector<Answer>>();

  PageCall(std::string name, SortedJson args = SortedJson::object())
      : call(read_call(std::move(name), std::move(args))) {
    call.respond = [answers = answers](Answer a) { answers->push_back(std::move(a)); };
  }
  bool taken_by(StartupAnswers& startup) { return startup.take(call); }
};

TEST(StartupAnswers, EachKeptAnswerIsTheDispatchersAnswerAndIsHandedOutOnce) {
  testing::Backend backend;
  StartupAnswers startup(start_reads(), {"log_frontend_error"});
  startup.fill(*backend.dispatcher);

  for (auto& [name, args] :
       std::vector<std::pair<std::string, SortedJson>>{{"list_flaechen", SortedJson::object()},
                                                       {"get_betrieb", SortedJson::object()},
                                                       {"list_schlaege", {{"jahr", 2025}}},
                                                       {"get_farm_operations_cockpit", {{"jahr", 2025}}}}) {
    PageCall page(name, args);
    ASSERT_TRUE(page.taken_by(startup)) << name;
    ASSERT_EQ(page.answers->size(), 1u) << name;
    EXPECT_EQ(page.answers->front(), backend.call(name, args)) << name << ": byte for byte";
  }
  // A repeat, other arguments and a read the start did not ask for go to
  // the dispatcher (take leaves the call and its responder untouched).
  for (PageCall page : {PageCall("list_flaechen"), PageCall("list_schlaege", {{"jahr", 2024}}),
                        PageCall("list_geschlossene_erntejahre"), PageCall("log_frontend_error")}) {
    EXPECT_FALSE(page.taken_by(startup)) << page.call.name;
    EXPECT_TRUE(page.call.respond) << page.call.name;
    EXPECT_TRUE(page.answers->empty());
  }
}

TEST(StartupAnswers, ACallThatMayWriteEndsTheKeptAnswers) {
  testing::Backend backend;
  StartupAnswers startup(start_reads(), {"log_frontend_error"});
  startup.fill(*backend.dispatcher);
  PageCall first("get_betrieb");
  ASSERT_TRUE(first.taken_by(startup));

  // Reads leave them standing; a write (here one that fails) ends them.
  EXPECT_FALSE(PageCall("list_schlaege", {{"jahr", 2024}}).taken_by(startup));
  EXPECT_FALSE(PageCall("delete_flaeche", {{"flaecheId", "gibt-es-nicht"}}).taken_by(startup));
  for (PageCall page : {PageCall("list_flaechen"), PageCall("list_schlaege", {{"jahr", 2025}})}) {
    EXPECT_FALSE(page.taken_by(startup)) << page.call.name;
  }
}

TEST(StartupAnswers, ACallTakenBeforeItsAnswerIsWorkedOutIsAnsweredByTheFill) {
  testing::Backend backend;
  StartupAnswers startup(start_reads(), {});
  PageCall early("list_flaechen");
  ASSERT_TRUE(early.taken_by(startup));
  EXPECT_TRUE(early.answers->empty());
  startup.fill(*backend.dispatcher);
  ASSERT_EQ(early.answers->size(), 1u);
  EXPECT_EQ(early.answers->front(), backend.call("list_flaechen"));
}

TEST(StartupAnswers, AWriteWaitsUntilTheReadsBeingWorkedOutHaveRead) {
  // A read that reports how many writes ran before it, and blocks until let go.
  std::atomic<int> writes{0};
  std::promise<void> let_go;
  auto gate = let_go.get_future().share();
  CommandTable table;
  table.add("slow_read_cmd", Kind::sync, {}, [&, gate](Context&) -> Result<Json> {
    gate.wait();
    return Json(writes.load());
  });
  table.add("write_once_cmd", Kind::sync, {}, [&](Context&) -> Result<Json> {
    ++writes;
    return Json(nullptr);
  });
  testing::Backend backend;
  shell::Dispatcher dispatcher(Context{backend.app, *backend.backend.db, *backend.backend.lan}, backend.pool, table);
  std::vector<CommandCall> calls;
  calls.push_back(read_call("slow_read_cmd"));
  StartupAnswers startup(std::move(calls), {});
  PageCall read("slow_read_cmd");
  ASSERT_TRUE(read.taken_by(startup));
  std::thread filler([&] { startup.fill(dispatcher); });

  // The write, sent after the read, is dispatched only once take has let it go.
  std::atomic<bool> write_done{false};
  std::thread writer([&] {
    PageCall write("write_once_cmd");
    if (!write.taken_by(startup)) dispatcher.invoke(std::move(write.call));
    write_done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(write_done.load()) << "the write must wait for the read being worked out";
  let_go.set_value();
  filler.join();
  writer.join();
  ASSERT_EQ(read.answers->size(), 1u);
  EXPECT_EQ(read.answers->front(), "0") << "the read sent first does not see the later write";
  EXPECT_EQ(writes.load(), 1);
}

}  // namespace
}  // namespace tessavon
