// Drives the real desktop program in tests: a private X server (Xvfb),
// WebKitWebDriver starting the program with its test-only --automation
// switch, and xdotool for the native parts (menu keys, message dialogs).
// Every wait polls with a time-out; nothing sleeps for a fixed time.
#pragma once

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace tessavon::window_test {

using namespace std::chrono_literals;

// A child process, ended (TERM, then KILL) when destroyed.
class Child {
 public:
  Child() = default;
  Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env_overrides, int keep_fd = -1,
        const std::filesystem::path& output = {});
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept;
  ~Child() { stop(); }

  int pid() const { return pid_; }
  // Waits for the exit; none when it has not ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void stop();

 private:
  int pid_ = -1;
};

// Polls `ready` every 50 ms until it holds or `timeout` has passed.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

// The standard output of a short command (xdotool), with DISPLAY set.
std::string run_command(const std::string& command);

struct Desktop {
  std::filesystem::path home;  // XDG_DATA_HOME and friends of the program
  std::string display;         // ":N"
  Child xvfb;
  Child driver;
  std::unique_ptr<httplib::Client> http;
  std::string session;

  // A fresh X server, driver and program session; fails the test on error.
  bool start();
  ~Desktop();

  // WebDriver calls: the "value" of the answer.
  SortedJson command(const std::string& method, const std::string& path, const SortedJson& body = SortedJson::object());
  SortedJson execute(const std::string& script, const SortedJson& args = SortedJson::array());
  SortedJson execute_async(const std::string& script, const SortedJson& args = SortedJson::array());
  // A script's value, or none when the driver refuses it (as it does while
  // the page unloads for a reload); never fails the test.
  std::optional<SortedJson> try_execute(const std::string& script);

  // Visible top-level windows titled "Tessavon".
  std::vector<std::string> tessavon_windows();
  // Asks `window` to close as its title bar's × does: the window manager's
  // WM_DELETE_WINDOW message (the private display has no window manager).
  bool press_close_button(const std::string& window);
  // Every visible window on the private display, whatever its title.
  std::vector<std::string> visible_windows();

  // Page helpers over `execute`: is an element there, click it, call a
  // command through the window's bridge ({"ok": answer} or {"err": text}).
  bool shows(const std::string& selector);
  void click(const std::string& selector);
  // Sets the input `id` to `value` as typing does: React keeps its inputs'
  // values itself, so through the element's own setter, announced. Returns
  // once the page has drawn the field with that value (false when it never
  // did): keys typed into the field before then could land in the value
  // the page draws back.
  bool set_input(const std::string& id, const std::string& value);
  // The record-book list from the sidebar, then the card of `schlag_id`;
  // false when the card's forms did not come.
  bool open_record_card(const std::string& schlag_id);
  SortedJson invoke(const std::string& cmd, const SortedJson& args);
  // A PNG of the window into the build's screenshot folder, after the page
  // has painted what it has just laid out; false when none could be taken.
  bool screenshot(const std::string& name);
};

}  // namespace tessavon::window_test
