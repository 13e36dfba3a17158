// The command server as a test back end: a `ServerProcess` on a fresh data
// directory holding the template database, answering every call over
// `POST /invoke/{command}`, and a connection of this process to the same
// file for the fixtures' rows and the checks. The server holds no lock on
// the file between requests, so the two take turns; a write here is seen
// by the server's next command.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/db_test_support.h"
#include "support/server_process.h"
#include "support/test_support.h"

namespace tessavon::testing {

class ServerBackend : public CommandBackend {
 public:
  // `options`: further options of the server, e.g. its test settings.
  explicit ServerBackend(const std::vector<std::string>& options = {}) {
    seed_data_dir(dir.path());
    restart(options);
  }

  // 200: the result's text; 400: the error text. Any other answer fails the
  // test and comes back as an error naming the status.
  tessavon::Answer call(const std::string& name, const SortedJson& args = SortedJson::object()) override {
    const auto reply = server_->post("/invoke/" + name, write_json(args));
    if (reply.status == 200) return reply.body;
    if (reply.status == 400) return std::unexpected(reply.body);
    ADD_FAILURE() << name << " answered HTTP " << reply.status << ": " << reply.body;
    return std::unexpected("HTTP " + std::to_string(reply.status) + ": " + reply.body);
  }

  void answer_next_dialog(std::optional<std::filesystem::path> path) override { server_->answer_next_dialog(path); }

  // Opens the test's own connection anew: after a restore, the database
  // file is another file under the same name.
  void reopen_connection() {
    connection_.reset();
    connection_.emplace(db::testing::open_raw(dir / std::string(kDatabaseFileName)));
  }

  // Sets the server's clock this many milliseconds ahead (0: right again).
  void set_clock_offset(std::int64_t millis) {
    EXPECT_EQ(server_->post("/test/clock", "{\"offsetMillis\":" + std::to_string(millis) + "}").status, 200);
  }

  // Stops the server (if one runs) and starts it anew on the same data
  // directory with `options`.
  void restart(const std::vector<std::string>& options = {}) {
    if (server_) server_->stop();
    server_.reset();
    server_ = std::make_unique<ServerProcess>(dir.path(), options);
    if (server_->port_ <= 0) throw std::runtime_error("the command server did not start: " + server_->first_line_);
    // Opened once the server has set up its data directory.
    if (!connection_) connection_.emplace(db::testing::open_raw(dir / std::string(kDatabaseFileName)));
  }

  // Puts the template database back in place under the running server,
  // through the engine's backup (a write like any other, which the server's
  // next command sees), so that the cases of one table each start on a
  // fresh database without a server of their own. Only between commands.
  void reset_database() {
    auto from = db::Connection::open(template_database().string(), SQLITE_OPEN_READONLY, 5000);
    if (!from) throw std::runtime_error(from.error());
    sqlite3_backup* backup = sqlite3_backup_init(connection_->handle(), "main", from->handle(), "main");
    if (!backup) throw std::runtime_error(connection_->last_error());
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) throw std::runtime_error(connection_->last_error());
  }

 protected:
  void on_connection(const std::function<void(db::Connection&)>& work) override { work(*connection_); }

 private:
  std::unique_ptr<ServerProcess> server_;
  std::optional<db::Connection> connection_;
};

}  // namespace tessavon::testing
