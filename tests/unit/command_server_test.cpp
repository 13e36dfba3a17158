// The headless command server as a process: its first line, the command
// route, the loopback-only rule and SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include "db_test_support.h"
#include "server/server_platform.h"
#include "server_process.h"
#include "test_support.h"

namespace tessavon {
namespace {

using testing::ServerProcess;

// Walks one running server through an accepted call, a call with a missing key, an unknown command
// and a foreign Host header, then ends it and reads its log. The port comes from the server
// object, so nothing here depends on a fixed port being free.
TEST(CommandServer, ServesCommandsOnLoopbackAndStopsOnSigterm) {
  testing::TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  EXPECT_EQ(server.first_line_, "LISTENING http://127.0.0.1:" + std::to_string(server.port_) + "/\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "data/velko.db"));

  httplib::Client client("127.0.0.1", server.port_);
  auto ok = client.Post("/invoke/log_frontend_error", R"({"message":"aus dem Test"})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "null");

  auto bad = client.Post("/invoke/log_frontend_error", "{}", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body,
            "invalid args `message` for command `log_frontend_error`: command log_frontend_error missing required key message");

  auto unknown = client.Post("/invoke/no_such_command", "{}", "application/json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "Command no_such_command not found");

  httplib::Headers foreign = {{"Host", "evil.example:80"}};
  auto refused = client.Post("/invoke/log_frontend_error", foreign, R"({"message":"x"})", "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);

  // The result is a wait status, not an exit code. WIFEXITED has to hold before WEXITSTATUS means
  // anything: a process killed by the signal, instead of ending by itself, fails the first check.
  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(testing::read_file(dir / "data/logs/app.log").find("frontend/unhandled: aus dem Test"), std::string::npos);
}

// Every row of every table of the server's file, read beside the running
// server.
std::map<std::string, std::vector<std::string>> file_rows(const std::filesystem::path& db_file) {
  auto conn = db::testing::open_raw(db_file);
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& t : db::testing::rows_of(
           conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
    // The fixed row order makes two snapshots comparable with ==. Sorting by rowid works for
    // ordinary tables; one declared WITHOUT ROWID would make this query fail.
    out[t] = db::testing::rows_of(conn, "SELECT * FROM \"" + t + "\" ORDER BY rowid");
  }
  return out;
}

TEST(CommandServer, RecordBookWriteAnswersTheCardAndAClosedYearLeavesTheFileAsItWas) {
  testing::TempDir dir;
  ServerProcess server(dir / "data");
  ASSERT_GT(server.port_, 0) << server.first_line_;
  httplib::Client client("127.0.0.1", server.port_);
  // Uses EXPECT because ASSERT returns without a value, which a lambda returning a pair does not
  // allow. A request without a response yields status 0 and an empty body, so the caller's
  // comparison with 200 or 400 fails too.
  const auto post = [&](const std::string& command, const SortedJson& args) {
    auto r = client.Post("/invoke/" + command, write_json(args), "application/json");
    EXPECT_TRUE(r) << command;
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  };
  auto schlag = post("save_schlag", {{"input", {{"name", "Am Weg"}}}});
  ASSERT_EQ(schlag.first, 200) << schlag.second;
  const std::string schlag_id = SortedJson::parse(schlag.second)["id"];
  const SortedJson measure = {{"schlagId", schlag_id}, {"jahr", 2024}, {"art", "DUENGUNG"}, {"datum", "2024-04-01"},
                              {"bezeichnung", "KAS"}, {"duengerArt", "MINERALISCH"}};
  auto saved = post("save_massnahme", {{"input", measure}});
  ASSERT_EQ(saved.first, 200) << saved.second;
  EXPECT_EQ(SortedJson::parse(saved.second)["massnahmen"][0]["bezeichnung"], "KAS");

  // Closing the year writes to the database itself, so it has to come before the snapshot. The
  // same measure that was saved above is then sent again, leaving the closed year as the one
  // difference.
  ASSERT_EQ(post("set_erntejahr_geschlossen", {{"jahr", 2024}, {"geschlossen", true}}).first, 200);
  const auto before = file_rows(dir / "data/velko.db");
  auto refused = post("save_massnahme", {{"input", measure}});
  EXPECT_EQ(refused.first, 400);
  EXPECT_EQ(refused.second, "Erntejahr 2024 ist abgeschlossen — Änderungen sind nicht möglich.");
  // Names the id of the measure that really was saved, so the refusal is about the closed year and
  // not about an unknown id.
  auto deleted = post("delete_massnahme", {{"massnahmeId", SortedJson::parse(saved.second)["massnahmen"][0]["id"]},
                                           {"schlagId", schlag_id},
                                           {"jahr", 2024}});
  EXPECT_EQ(deleted.second, "Erntejahr 2024 ist abgeschlossen — Änderungen sind nicht möglich.");
  // Compares every listed table, so a row that a refused save or delete left anywhere would show.
  EXPECT_EQ(file_rows(dir / "data/velko.db"), before);
  server.stop();
}

TEST(CommandServer, LoopbackHostNames) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const Case cases[] = {{"127.0.0.1:8080", true}, {"localhost:1", true}, {"localhost", true}, {"[::1]:9", true},
                        {"127.0.0.1.evil.com", false}, {"localhost.evil:80", false}, {"", false},
                        {"192.168.0.2:80", false}, {"[::2]:1", false}, {"localhost:80x", false}};
  for (const auto& c : cases) EXPECT_EQ(server::is_loopback_host(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace tessavon
