// Shared test helpers: a temporary directory, a fake platform, what a test
// needs of a back end it sends commands to, and such a back end in a fresh
// data directory reachable through the real dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/command_tables.h"
#include "app/setup.h"
#include "core/clock.h"
#include "core/error_log.h"
#include "database/open.h"
#include "database/pool.h"
#include "shell/dispatcher.h"
#include "sync/lan/lan.h"

namespace tessavon::testing {

// A fresh directory under the system's temp dir, removed on destruction.
class TempDir {
 public:
  TempDir() {
    auto base = std::filesystem::temp_directory_path();
    static std::atomic<int> counter{0};
    for (;;) {
      path_ = base / ("tessavon-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A platform whose dialogs answer from a queue (empty queue: cancelled) and
// which records what it was asked to open and emit.
class FakeApp : public AppHandle {
 public:
  explicit FakeApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  std::filesystem::path app_data_dir() const override { return data_dir_; }
  std::string version() const override { return std::string(kAppVersion); }
  std::optional<std::filesystem::path> pick_open_file(const FileDialogOptions& o) override { return next(o); }
  std::optional<std::filesystem::path> pick_save_file(const FileDialogOptions& o) override { return next(o); }
  Status open_url(std::string_view url) override {
    std::lock_guard l(mutex_);
    opened.emplace_back(url);
    if (open_error) return fail(*open_error);
    return {};
  }
  Status open_path(const std::filesystem::path& p) override { return open_url(p.string()); }
  void emit_event(std::string_view name, const Json&) override {
    std::lock_guard l(mutex_);
    events.emplace_back(name);
  }
  // Tests never listen on a real network: loopback, or none (no network).
  Result<std::string> lan_ipv4_address() override {
    std::lock_guard l(mutex_);
    if (!lan_address) return fail(std::string(sync::kKeineNetzwerkverbindung));
    return *lan_address;
  }

  void answer_next_dialog(std::optional<std::filesystem::path> p) {
    std::lock_guard l(mutex_);
    answers_.push_back(std::move(p));
  }

  std::vector<FileDialogOptions> dialogs;
  std::vector<std::string> opened;
  std::vector<std::string> events;
  std::optional<std::string> open_error;
  std::optional<std::string> lan_address = "127.0.0.1";

 private:
  std::optional<std::filesystem::path> next(const FileDialogOptions& o) {
    std::lock_guard l(mutex_);
    dialogs.push_back(o);
    if (answers_.empty()) return std::nullopt;
    auto a = answers_.front();
    answers_.pop_front();
    return a;
  }
  std::filesystem::path data_dir_;
  std::mutex mutex_;
  std::deque<std::optional<std::filesystem::path>> answers_;
};

// A directory of this user's own below the system's temp dir for what the
// test processes share: made without access for anyone else, and refused
// when it is not a directory of this user's that others cannot reach (what
// another user could have put there is never taken for a template).
inline std::filesystem::path shared_test_dir() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tessavon-test-shared-" + std::to_string(::geteuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot create " + dir.string() + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    throw std::runtime_error(dir.string() + " is not a directory of this user's alone");
  }
  return dir;
}

// A freshly created and migrated database with the demo data, made once per
// build of the test binary and day (the demo's rows carry the year and the
// time they were made) and then copied: the migration ladder, a commit per
// step, would cost each test seconds on a busy disk. The file is complete
// and never written again once in place: it is built aside by the program's
// own opening of a new file, closed (its journal gone with the connection)
// and only then moved in, so parallel test processes never see a half-made
// one and a plain copy is a consistent database. The migration tests create
// their own files and do not use it.
inline std::filesystem::path template_database() {
  namespace fs = std::filesystem;
  static const fs::path path = [] {
    const fs::path shared = shared_test_dir();
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const auto stamp = fs::last_write_time(exe).time_since_epoch().count();
    const fs::path dir = shared / ("template-" + std::to_string(stamp) + "-" + utc_date_today());
    const fs::path db = dir / std::string(kDatabaseFileName);
    if (fs::exists(db)) return db;
    const fs::path scratch = shared / ("template-scratch-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    if (!db::open_database(scratch / std::string(kDatabaseFileName))) throw std::runtime_error("template database");
    std::error_code ec;
    fs::rename(scratch, dir, ec);  // another process may have won the race
    fs::remove_all(scratch, ec);
    // Templates of earlier builds and days are left a week for processes
    // that still use them, then cleared.
    const auto week_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 7);
    for (const auto& entry : fs::directory_iterator(shared, ec)) {
      const auto written = entry.last_write_time(ec);
      if (!ec && entry.path().filename().string().starts_with("template-") && written < week_ago) {
        fs::remove_all(entry.path(), ec);
      }
    }
    return db;
  }();
  return path;
}

// Gives an empty data directory (or one not there yet) a copy of the
// template database, so that a program started on it opens a migrated file
// rather than running the ladder; a directory that holds anything is left
// as the test made it.
inline void seed_data_dir(const std::filesystem::path& data_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(data_dir, ec) && !fs::is_empty(data_dir, ec)) return;
  fs::create_directories(data_dir);
  fs::copy_file(template_database(), data_dir / std::string(kDatabaseFileName));
}

// What a test needs of a back end on a fresh data directory (`dir`),
// whichever way its commands travel: in this process through the real
// dispatcher (`Backend`) or over HTTP to the command server
// (`ServerBackend`, support/server_backend.h). The database file is there
// for the fixtures' rows and the checks; `with_db` runs between commands,
// never while one runs.
class CommandBackend {
 public:
  virtual ~CommandBackend() = default;

  // Invokes a command and waits for its answer (task commands included).
  virtual tessavon::Answer call(const std::string& name, const SortedJson& args = SortedJson::object()) = 0;

  // Queues the answer of the next file dialog (none: cancelled).
  virtual void answer_next_dialog(std::optional<std::filesystem::path> path) = 0;

  // The result as parsed JSON; fails the test on an error answer.
  SortedJson ok(const std::string& name, const SortedJson& args = SortedJson::object()) {
    auto a = call(name, args);
    EXPECT_TRUE(a.has_value()) << name << ": " << (a ? "" : a.error());
    if (!a) return nullptr;
    return SortedJson::parse(*a);
  }

  // The error text; fails the test on a success answer.
  std::string err(const std::string& name, const SortedJson& args = SortedJson::object()) {
    auto a = call(name, args);
    EXPECT_FALSE(a.has_value()) << name << " succeeded: " << (a ? *a : "");
    return a ? std::string() : a.error();
  }

  // Runs `work` on a connection to the database file; its result.
  template <class F>
  auto with_db(F&& work) {
    using R = std::invoke_result_t<F&, db::Connection&>;
    if constexpr (std::is_void_v<R>) {
      on_connection([&](db::Connection& c) { work(c); });
    } else {
      std::optional<R> result;
      on_connection([&](db::Connection& c) { result.emplace(work(c)); });
      return std::move(*result);
    }
  }

  std::string log_text() const { return read_file(dir / "logs/app.log"); }
  std::size_t log_entries() const {
    const auto text = log_text();
    std::size_t n = 0;
    for (std::size_t p = 0; (p = text.find(" [ERROR] ", p)) != std::string::npos; ++p) ++n;
    return n;
  }

  TempDir dir;

 protected:
  virtual void on_connection(const std::function<void(db::Connection&)>& work) = 0;
};

// The back end on a fresh data directory (error log, migrated database with
// the demo data), driven through the real command table in this process.
class Backend : public CommandBackend {
 public:
  Backend() : app(dir.path()), backend(make_backend(dir.path())), pool(2) {
    dispatcher = std::make_unique<shell::Dispatcher>(tessavon::Context{app, *backend.db, *backend.lan}, pool,
                                                     app::command_table());
  }

  tessavon::Answer call(const std::string& name, const SortedJson& args = SortedJson::object()) override {
    std::mutex m;
    std::condition_variable cv;
    std::optional<tessavon::Answer> answer;
    int answers = 0;
    tessavon::CommandCall c;
    c.name = name;
    c.args = args;
    c.respond = [&](tessavon::Answer a) {
      std::lock_guard l(m);
      ++answers;
      answer = std::move(a);
      cv.notify_all();
    };
    dispatcher->invoke(std::move(c));
    std::unique_lock l(m);
    cv.wait(l, [&] { return answer.has_value(); });
    EXPECT_EQ(answers, 1) << name << " answered more than once";
    return std::move(*answer);
  }

  void answer_next_dialog(std::optional<std::filesystem::path> path) override {
    app.answer_next_dialog(std::move(path));
  }

  FakeApp app;
  tessavon::app::Backend backend;
  shell::TaskPool pool;  // joined before the back end goes
  std::unique_ptr<shell::Dispatcher> dispatcher;

 protected:
  // Under the connection's lock, as a command body holds it.
  void on_connection(const std::function<void(db::Connection&)>& work) override {
    auto guard = db::lock_connection(*backend.db);
    if (!guard) throw std::runtime_error(guard.error());
    work(guard->connection());
  }

 private:
  static tessavon::app::Backend make_backend(const std::filesystem::path& dir) {
    std::filesystem::copy_file(template_database(), dir / std::string(kDatabaseFileName));
    auto b = app::setup_backend(dir);
    if (!b) throw std::runtime_error(b.error());
    return std::move(*b);
  }
};

}  // namespace tessavon::testing
