// The backup panel in the real window: a backup through the native save
// dialog, a parcel added afterwards, and the restore through the native
// question and open dialog, after which the page reloads and shows the
// restored state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "desktop_harness.h"

namespace tessavon::window_test {
namespace {

class BackupWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.start()); }

  bool page_ready() {
    return desktop.execute(
               "return document.querySelector('[data-testid=\"sidebar\"]') !== null &&"
               "  document.querySelector('[data-testid=\"loading\"]') === null") == true;
  }
  // True once a page without the marker set before a reload is ready.
  bool reloaded() {
    const auto ready = desktop.try_execute(
        "return window.__vorDemNeuladen === undefined &&"
        "  document.querySelector('[data-testid=\"sidebar\"]') !== null &&"
        "  document.querySelector('[data-testid=\"loading\"]') === null");
    return ready && *ready == true;
  }
  // Clicks from a timer, so that a question the click asks does not hold
  // up the driver's own call.
  void click_later(const std::string& selector) {
    desktop.execute("const el = document.querySelector(arguments[0]); setTimeout(() => el.click(), 0);", {selector});
  }
  void click_button(const std::string& text) {
    desktop.execute(
        "const b = [...document.querySelectorAll('[data-testid=\"backup-panel\"] button')]"
        "  .find(b => b.textContent === arguments[0]);"
        "setTimeout(() => b.click(), 0);",
        {text});
  }
  std::string status_text() {
    const auto t = desktop.execute(
        "const s = document.querySelector('[data-testid=\"backup-status\"]'); return s ? s.textContent : null");
    return t.is_string() ? t.get<std::string>() : "";
  }
  std::vector<std::string> parcel_names() {
    click_later("[data-testid=\"nav-flaechen\"]");
    EXPECT_TRUE(eventually(
        [&] {
          return desktop.execute("return document.querySelectorAll('[data-testid=\"flaeche-row\"]').length > 0") ==
                 true;
        },
        15s));
    const auto names = desktop.execute(
        "return [...document.querySelectorAll('[data-testid=\"flaeche-row\"] td:nth-child(2) > div:first-child')]"
        "  .map(d => d.textContent).sort()");
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(n.get<std::string>());
    return out;
  }
  void open_settings() {
    click_later("[data-testid=\"farm-card\"]");
    ASSERT_TRUE(eventually(
        [&] {
          return desktop.execute("return document.querySelector('[data-testid=\"backup-panel\"]') !== null") == true;
        },
        15s));
  }
  // Waits for a sizeable window that `known` lacks (the dialog the page's
  // call opened; GTK also maps a 1x1 helper beside it), types into it, and
  // waits until it has gone.
  void answer_dialog(const std::vector<std::string>& known, const std::string& keys_before, const std::string& path) {
    std::string dialog;
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& w : desktop.visible_windows()) {
            if (std::find(known.begin(), known.end(), w) == known.end() && area_of(w) > 100 * 100) dialog = w;
          }
          return !dialog.empty();
        },
        20s));
    // The location field may take the first Return for its completion, and
    // on a busy display a key can lose its modifier (ctrl+a arriving as "a"),
    // so every second attempt types the whole path again.
    bool closed = false;
    for (int attempt = 0; attempt < 4 && !closed; ++attempt) {
      if (attempt % 2 == 0) {
        run_command("xdotool windowfocus --sync " + dialog + " key --delay 100 " + keys_before);
        run_command("xdotool windowfocus --sync " + dialog + " type --delay 20 '" + path + "'");
      }
      run_command("xdotool windowfocus --sync " + dialog + " key Return");
      closed = eventually(
          [&] {
            const auto now = desktop.visible_windows();
            return std::find(now.begin(), now.end(), dialog) == now.end();
          },
          5s);
    }
    if (!closed) {
      std::filesystem::create_directories(TESSAVON_SCREENSHOT_DIR);
      run_command("import -window root '" + std::string(TESSAVON_SCREENSHOT_DIR) + "/backup-dialog-left-open.png'");
    }
    ASSERT_TRUE(closed);
  }

  static long area_of(const std::string& window) {
    const auto shell = run_command("xdotool getwindowgeometry --shell " + window);
    const auto value = [&](const std::string& key) {
      const auto at = shell.find(key + "=");
      return at == std::string::npos ? 0L : std::atol(shell.c_str() + at + key.size() + 1);
    };
    return value("WIDTH") * value("HEIGHT");
  }

  Desktop desktop;
};

TEST_F(BackupWindow, RestoreThroughTheNativeDialogsReloadsThePageFromTheRestoredFile) {
  ASSERT_TRUE(eventually([&] { return page_ready(); }, 30s));
  const auto before = parcel_names();
  ASSERT_FALSE(before.empty());
  const auto windows = desktop.tessavon_windows();
  ASSERT_EQ(windows.size(), 1u);
  const std::string main_window = windows[0];
  const auto known = desktop.visible_windows();
  const auto backup = desktop.home / "sicherung.db";

  open_settings();
  click_button("Backup erstellen …");
  // The save dialog offers the default name; a full path typed over it wins.
  answer_dialog(known, "ctrl+a", backup.string());
  ASSERT_TRUE(eventually([&] { return status_text() == "Backup gespeichert."; }, 20s)) << status_text();
  ASSERT_TRUE(std::filesystem::exists(backup));

  const auto added = desktop.execute_async(
      "const done = arguments[0];"
      "window.webkit.messageHandlers.tessavon.postMessage(JSON.stringify({kind: 'invoke', cmd: 'save_flaeche', args: "
      "{input: {name: 'Nach der Sicherung', groesseHa: 1.5, nutzungsart: 'ACKERLAND', bewirtschaftungsart: 'EIGEN',"
      " bioStatus: 'KONVENTIONELL'}}})).then(() => done('ok'), e => done(String(e && e.message)));");
  ASSERT_EQ(added, "ok");
  // Reloaded by hand, the page shows the added parcel.
  desktop.execute("window.__vorDemNeuladen = true;");
  desktop.command("POST", "/refresh");
  ASSERT_TRUE(eventually([&] { return reloaded(); }, 30s));
  auto changed = parcel_names();
  ASSERT_NE(std::find(changed.begin(), changed.end(), "Nach der Sicherung"), changed.end());

  open_settings();
  desktop.execute("window.__vorDemNeuladen = true;");
  click_button("Backup wiederherstellen …");
  // The question first (a native message box), answered with yes …
  ASSERT_TRUE(eventually([&] { return desktop.tessavon_windows().size() == 2; }, 15s));
  for (const auto& w : desktop.tessavon_windows()) {
    if (w != main_window) run_command("xdotool windowfocus --sync " + w + " key Return");
  }
  ASSERT_TRUE(eventually([&] { return desktop.tessavon_windows().size() == 1; }, 15s));
  // … then the open dialog, where the path goes into the location field.
  answer_dialog(known, "ctrl+l", backup.string());

  // The page starts over from the restored database.
  ASSERT_TRUE(eventually([&] { return reloaded(); }, 30s));
  EXPECT_EQ(parcel_names(), before);
  EXPECT_TRUE(std::filesystem::exists(desktop.home / "data" / "com.velko.tools" / "velko.db.pre-restore"));
}

}  // namespace
}  // namespace tessavon::window_test
