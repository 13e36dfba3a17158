// Small fixtures for the shell's tests: a temporary folder, a fake platform
// that records what commands asked of it, and a dispatcher over a fresh
// database in the temporary folder that answers calls synchronously.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "db/mod.h"
#include "error_log/error_log.h"

namespace tessavon::testing {

// Owns a folder for its lifetime. The process id and a random number keep parallel test runs
// apart; copying is disabled because the first copy destroyed would delete the folder under the
// other.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("tessavon-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // With an error code `remove_all` reports failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FakePlatform : public AppHandle {
 public:
  explicit FakePlatform(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() const override { return dir_; }
  std::string version() const override { return "0.15.1"; }
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions&) override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions&) override { return std::nullopt; }
  Status open_url(std::string_view url) override {
    std::lock_guard lock(mutex);
    // Recorded before the error check, so a refused open is listed too.
    opened.emplace_back(url);
    if (open_error) return fail(*open_error);
    return {};
  }
  // Shares the list and the preset error with `open_url`. It must not lock `mutex` itself, since
  // that is not recursive.
  Status open_path(const std::filesystem::path& path) override { return open_url(path.string()); }
  void emit_event(std::string_view name, const Json&) override {
    std::lock_guard lock(mutex);
    events.emplace_back(name);
  }

  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::string> events;
  std::optional<std::string> open_error;

 private:
  std::filesystem::path dir_;
};

// A dispatcher over a migrated database in a temporary folder, with the
// error log in that folder.
class CommandHarness {
 public:
  CommandHarness() : app(dir.path()) {
    if (auto s = init_error_log(dir.path()); !s) ADD_FAILURE() << s.error();
    auto conn = db::open_database(dir.path() / "velko.db");
    // On failure `db` and `dispatcher` stay null, so `call` must not be used afterwards.
    if (!conn) {
      ADD_FAILURE() << conn.error().message;
      return;
    }
    db = std::make_unique<db::DbState>(dir.path() / "velko.db", std::move(*conn));
    dispatcher = std::make_unique<commands::Dispatcher>(commands::Context{app, *db, lan}, pool);
  }
  // Runs before the members are destroyed, so the log is reset while its folder still exists.
  ~CommandHarness() { reset_error_log_for_tests(); }

  // Blocks until the command has answered, which keeps the promise captured by reference alive.
  // Each call must be answered exactly once: without an answer this waits forever, and a second
  // `set_value` would throw.
  commands::Answer call(const std::string& name, SortedJson args = SortedJson::object()) {
    std::promise<commands::Answer> answered;
    auto future = answered.get_future();
    commands::CommandCall c;
    c.name = name;
    c.args = std::move(args);
    c.respond = [&answered](commands::Answer a) { answered.set_value(std::move(a)); };
    dispatcher->invoke(std::move(c));
    return future.get();
  }

  // The call's JSON result; fails the test on an error answer.
  SortedJson ok(const std::string& name, SortedJson args = SortedJson::object()) {
    auto a = call(name, std::move(args));
    if (!a) {
      ADD_FAILURE() << name << ": " << a.error();
      // A command may also answer null, so only the recorded failure tells the two apart.
      return nullptr;
    }
    return *parse_json(*a);
  }

  // Members are destroyed in reverse order: the dispatcher goes first, then the pool and the
  // database, and the folder last, so keep `dir` on top.
  TempDir dir;
  FakePlatform app;
  std::unique_ptr<db::DbState> db;
  sync::LanPairingState lan;
  TaskPool pool{1};
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

}  // namespace tessavon::testing
