// The headless command server as a process: its first line, the command
// route, the loopback-only rule and SIGTERM.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include "server/server_platform.h"
#include "server_process.h"
#include "test_support.h"

namespace tessavon {
namespace {

using testing::ServerProcess;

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

  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(testing::read_file(dir / "data/logs/app.log").find("frontend/unhandled: aus dem Test"), std::string::npos);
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
