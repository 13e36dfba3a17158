// The dispatcher: exact lookup, answering every call once, sync and task
// commands, and programming faults inside command bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "app/command_tables.h"
#include "shell/dispatcher.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

// Builds the probe commands the fixture dispatches, each showing one behaviour: the thread a body
// runs on, an error, a fault with or without the database lock, a working query. The task body
// keeps a reference to the counter, so task_runs must outlive the table.
CommandTable make_table(std::atomic<int>& task_runs) {
  CommandTable t;
  t.add("sync_thread_id", Kind::sync, {},
        [](Context&) -> Result<Json> { return Json(std::hash<std::thread::id>{}(std::this_thread::get_id())); });
  t.add("task_thread_id", Kind::task, {}, [&task_runs](Context&) -> Result<Json> {
    ++task_runs;
    return Json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  });
  t.add("failing_body", Kind::task, {}, [](Context&) -> Result<Json> { return fail("Schlag nicht gefunden."); });
  // The fault is raised inside with_connection, so it unwinds while the connection is held. That
  // is what separates this command from faulty_plain.
  t.add("faulty_under_lock", Kind::sync, {}, [](Context& ctx) -> Result<Json> {
    return db::with_connection(ctx.db, [](db::Connection&) -> Result<Json> { raise_fault("index out of range"); });
  });
  // Throws an ordinary standard exception instead of calling raise_fault and never touches the
  // database, so a test can tell the two effects of a fault apart.
  t.add("faulty_plain", Kind::task, {},
        [](Context&) -> Result<Json> { throw std::runtime_error("called `Option::unwrap()` on a `None` value"); });
  // Shows whether the database still works: 42 if it does, otherwise the error from
  // with_connection is passed on as the answer.
  t.add("uses_database", Kind::sync, {}, [](Context& ctx) -> Result<Json> {
    auto v =
        db::with_connection(ctx.db, [](db::Connection& c) { return c.query_value<std::int64_t>("SELECT 41 + 1"); });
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

  // Sends a command through invoke and blocks until it is answered, so sync and task commands can
  // be tested alike. The responder refers to locals of this function, which stay alive because get
  // waits for the answer.
  Answer call(const std::string& name) {
    std::promise<Answer> p;
    std::atomic<int> answers{0};
    CommandCall c;
    c.name = name;
    c.respond = [&](Answer a) {
      // Counted before the promise is fulfilled, so the count is already visible when get returns.
      // A second answer would also make set_value throw.
      ++answers;
      p.set_value(std::move(a));
    };
    dispatcher.invoke(std::move(c));
    auto a = p.get_future().get();
    EXPECT_EQ(answers.load(), 1);
    return a;
  }

  // Members are built in this order and destroyed in reverse: the dispatcher's constructor needs
  // the backend and the filled table, and the table's task body refers to task_runs.
  testing::Backend backend;
  std::atomic<int> task_runs{0};
  CommandTable table;
  shell::Dispatcher dispatcher;
};

TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndRejectedWithTheShellsText) {
  // The lookup is exact: a capital letter, a trailing space, a mere prefix, 37 letters and the
  // empty name must all miss, though the first three resemble a registered command.
  for (const std::string& name :
       std::vector<std::string>{"Sync_thread_id", "sync_thread_id ", "sync", std::string(37, 'a'), ""}) {
    CommandCall c;
    c.name = name;
    bool answered = false;
    c.respond = [&](Answer) { answered = true; };
    // dispatch_command only reports the miss and leaves the call unanswered, whereas invoke, used
    // by call below, turns the same miss into an error such as "Command sync not found".
    EXPECT_FALSE(dispatcher.dispatch_command(std::move(c))) << name;
    EXPECT_FALSE(answered);
    auto a = call(name);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "Command " + name + " not found");
  }
  EXPECT_EQ(backend.log_entries(), 0u);
}

TEST_F(DispatcherTest, SyncRunsOnTheCallingThreadAndTasksOnTheWorkers) {
  // The bodies return the hash as a JSON number, so its text can be compared directly with
  // to_string of the hash taken here.
  const auto here = std::hash<std::thread::id>{}(std::this_thread::get_id());
  EXPECT_EQ(*call("sync_thread_id"), std::to_string(here));
  EXPECT_NE(*call("task_thread_id"), std::to_string(here));
  EXPECT_EQ(*call("uses_database"), "42");
}

TEST_F(DispatcherTest, ConcurrentTasksGetIndependentAnswers) {
  std::vector<std::future<Answer>> answers;
  // Sized once before the loop, because each responder keeps a reference to its promise and a
  // growing vector would move them.
  std::vector<std::promise<Answer>> promises(8);
  for (auto& p : promises) {
    CommandCall c;
    c.name = "task_thread_id";
    c.respond = [&p](Answer a) { p.set_value(std::move(a)); };
    answers.push_back(p.get_future());
    dispatcher.invoke(std::move(c));
  }
  // Each get blocks until that command has answered, and the body increments the counter before it
  // returns, so the total of 8 is final on the next line.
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
  EXPECT_EQ(a.error(), shell::kPanicAnswer);
  const auto log = backend.log_text();
  EXPECT_NE(log.find("[ERROR] backend/panic: panicked at "), std::string::npos) << log;
  // The logged location must name the file where raise_fault was called, which is this one, since
  // the body stands in make_table.
  EXPECT_NE(log.find("dispatcher_test.cpp:"), std::string::npos) << "location of the raise";
  EXPECT_NE(log.find(":\nindex out of range\n"), std::string::npos) << log;

  // The fault costs later commands the connection too: uses_database now gets an error from
  // with_connection instead of 42.
  EXPECT_FALSE(db::has_connection(*backend.backend.db));
  auto after = call("uses_database");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "database lock poisoned");
}

// Counterpart of the previous test: the caller gets the same panic answer and the text is logged,
// but the connection survives because no lock was held.
TEST_F(DispatcherTest, FaultOutsideTheLockLeavesTheDatabaseUsable) {
  auto a = call("faulty_plain");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), shell::kPanicAnswer);
  EXPECT_NE(backend.log_text().find("called `Option::unwrap()` on a `None` value"), std::string::npos);
  EXPECT_TRUE(db::has_connection(*backend.backend.db));
  EXPECT_EQ(*call("uses_database"), "42");
}

TEST(CommandTable, KeysMustMatchTheBodysArguments) {
  CommandTable t;
  // Two keys are given for a body with only one parameter after the Context, so add throws. Adding
  // a name twice, below, throws as well.
  EXPECT_THROW(
      t.add("mismatched_cmd", Kind::sync, {"a", "b"}, [](Context&, std::string) -> Result<Json> { return Json(); }),
      ProgrammingFault);
  t.add("some_command", Kind::sync, {}, [](Context&) -> Result<Json> { return Json(); });
  EXPECT_THROW(t.add("some_command", Kind::sync, {}, [](Context&) -> Result<Json> { return Json(); }),
               ProgrammingFault);
}

TEST(CommandTable, ANameOutsideTheBoundsIsRefusedWhereItIsAdded) {
  const auto body = [](Context&) -> Result<Json> { return Json(); };
  struct Case {
    std::size_t bytes;
    bool added;
  };
  // Both bounds are inclusive: the minimum and maximum lengths are accepted, one byte less or more
  // is refused.
  for (const auto& c : std::vector<Case>{{0, false},
                                         {kCommandNameMinBytes - 1, false},
                                         {kCommandNameMinBytes, true},
                                         {kCommandNameMaxBytes, true},
                                         {kCommandNameMaxBytes + 1, false}}) {
    SCOPED_TRACE(c.bytes);
    // A new table for each case, so a size of 0 after the throw proves that the refused name left
    // no entry behind.
    CommandTable t;
    const std::string name(c.bytes, 'a');
    if (c.added) {
      t.add(name, Kind::sync, {}, body);
      EXPECT_NE(t.find(name), nullptr);
    } else {
      EXPECT_THROW(t.add(name, Kind::sync, {}, body), ProgrammingFault);
      EXPECT_EQ(t.size(), 0u);
    }
  }
}

struct StreamedItem {
  std::string name;
  std::optional<double> ha;
};
// Fields appear in the order they are written, name before ha, and an empty ha is written as null
// rather than left out.
void write_record(JsonStream& w, const StreamedItem& item) {
  w.begin_object().field("name", item.name).field("ha", item.ha).end_object();
}
struct YearItem {
  std::int32_t jahr;
};
void write_record(JsonStream& w, const YearItem& item) { w.begin_object().field("jahr", item.jahr).end_object(); }

TEST(CommandTable, EncodesEveryKindOfBodyResultAsTheEqualTreeWould) {
  using detail::encode_answer;
  const std::vector<StreamedItem> items = {{"Nord \"A\"", 1.5}, {"Süd", std::nullopt}};
  // The expected texts pin the easily lost details: keys keep insertion order (b before a), 2.0
  // and 12.0 keep their fraction, the largest unsigned 64-bit value stays exact, and an empty
  // optional becomes null.
  const std::pair<Answer, std::string> cases[] = {
      {encode_answer(Status{}), "null"},
      {encode_answer(Result<JsonText>(JsonText{"[1,2]"})), "[1,2]"},
      {encode_answer(Result<Json>(Json{{"b", 1}, {"a", 2.0}})), R"({"b":1,"a":2.0})"},
      {encode_answer(Result<std::uint64_t>(18446744073709551615u)), "18446744073709551615"},
      {encode_answer(Result<std::int32_t>(-3)), "-3"},
      {encode_answer(Result<double>(12.0)), "12.0"},
      {encode_answer(Result<bool>(false)), "false"},
      {encode_answer(Result<std::string>("C:\\a\nb")), write_json(Json("C:\\a\nb"))},
      {encode_answer(Result<std::optional<std::string>>(std::nullopt)), "null"},
      {encode_answer(Result<std::vector<std::int32_t>>(std::vector<std::int32_t>{2024, 2025})), "[2024,2025]"},
      {encode_answer(Result<std::vector<StreamedItem>>(items)),
       R"([{"name":"Nord \"A\"","ha":1.5},{"name":"Süd","ha":null}])"},
      {encode_answer(Result<std::optional<StreamedItem>>(std::nullopt)), "null"},
      {encode_answer(Result<YearItem>(YearItem{2025})), R"({"jahr":2025})"},
      {encode_answer(Result<std::vector<YearItem>>(std::vector<YearItem>{{1}, {2}})), R"([{"jahr":1},{"jahr":2}])"},
  };
  for (const auto& [answer, expected] : cases) {
    ASSERT_TRUE(answer) << expected;
    EXPECT_EQ(*answer, expected);
  }
  // An error passes unchanged, whatever the value's type.
  EXPECT_EQ(encode_answer(Result<std::vector<StreamedItem>>(fail("Fläche nicht gefunden."))).error(),
            "Fläche nicht gefunden.");
  EXPECT_EQ(encode_answer(Status(fail("kaputt"))).error(), "kaputt");
}

// The command names the front end's command module calls, read from its
// source: `invokeCommand<…>('name', …)`.
const std::string kCommandModule = std::string(TESSAVON_SOURCE_DIR) + "/frontend/src/api/commands.ts";

std::set<std::string> command_module_names() {
  // If the file can't be opened the text stays empty and so does the set, which the caller's
  // ASSERT_FALSE reports.
  std::ifstream in(kCommandModule, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  // Type arguments are optional but may not contain parentheses, and line breaks may precede the
  // name. Only single-quoted names of lower-case letters and underscores match; a name with a
  // digit would be missed.
  const std::regex call(R"(invokeCommand(?:<[^()]*?>)?\(\s*'([a-z_]+)')");
  std::set<std::string> names;
  for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) names.insert((*it)[1]);
  return names;
}

TEST(CommandTable, MatchesTheFrontEndsCommandModule) {
  // Commands the back end answers although no screen calls them, so the
  // command module has no wrapper for them.
  const std::set<std::string> without_wrapper = {
      "get_erntejahr_status",           "get_duenge_saldo_betrieb",   "create_betrieb",
      "set_schlag_geometrie",           "delete_nutzungsverhaeltnis", "save_nutzungsverhaeltnis",
      "get_active_nutzungsverhaeltnis", "fetch_velko_news_feed"};
  const auto wrapped = command_module_names();
  ASSERT_FALSE(wrapped.empty()) << "no command calls found in " << kCommandModule;

  // The table must equal the wrapped names plus the exceptions, so both differences are checked: a
  // name called but not registered, and one registered but not expected.
  std::set<std::string> expected = wrapped;
  for (const auto& name : without_wrapper) {
    EXPECT_FALSE(wrapped.contains(name)) << name << " has a wrapper now: take it out of the list above";
    expected.insert(name);
  }
  const auto names = app::command_table().names();
  const std::set<std::string> in_table(names.begin(), names.end());
  // The set drops duplicates, so equal sizes mean that names() lists no name twice.
  EXPECT_EQ(in_table.size(), names.size());
  for (const auto& name : expected) EXPECT_TRUE(in_table.contains(name)) << name << " is called but not in the table";
  for (const auto& name : in_table) EXPECT_TRUE(expected.contains(name)) << name << " is in the table but never called";
}

TEST(CommandTable, RealTableNamesAreSnakeCaseWithinTheLengthLimits) {
  for (const auto& name : app::command_table().names()) {
    EXPECT_GE(name.size(), 9u) << name;
    EXPECT_LE(name.size(), 36u) << name;
    // npos means no character lies outside the listed ones, so digits and capitals fail here.
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace tessavon
