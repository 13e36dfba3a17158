// The real desktop window under a private X server: the embedded front end
// loads through the app: scheme, commands and shell services round-trip
// through the bridge, the Help menu raises its events, and confirm shows a
// native dialog that the page waits for; the page's font stack starts at a
// family this machine has.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <fstream>
#include <sstream>

#include "desktop_harness.h"

namespace tessavon::window_test {
namespace {

class DesktopWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.start()); }

  // Calls the bridge from the page: {ok: answer text} or {err: message}.
  SortedJson bridge(const SortedJson& message) {
    return desktop.execute_async(
        "const done = arguments[1];"
        "window.webkit.messageHandlers.tessavon.postMessage(arguments[0])"
        "  .then(r => done({ok: r}), e => done({err: e && e.message !== undefined ? e.message : String(e)}));",
        {write_json(message)});
  }
  SortedJson invoke(const std::string& cmd, const SortedJson& args) {
    return bridge({{"kind", "invoke"}, {"cmd", cmd}, {"args", args}});
  }

  Desktop desktop;
};

TEST_F(DesktopWindow, OpensWithTheEmbeddedFrontEndUnderItsPolicy) {
  EXPECT_EQ(desktop.command("GET", "/url"), "app://localhost/index.html");
  EXPECT_EQ(desktop.command("GET", "/title"), "Tessavon");
  EXPECT_EQ(desktop.execute("return document.getElementById('root') !== null"), true);
  // Scripts are modules served as text/javascript; the stylesheet applies.
  EXPECT_EQ(desktop.execute("return document.querySelectorAll('script[type=module]').length > 0"), true);
  EXPECT_EQ(desktop.execute("return document.styleSheets.length > 0 && document.styleSheets[0].cssRules.length > 0"),
            true);
  // The content-security policy of the scheme's answers is in force.
  EXPECT_EQ(desktop.execute("try { eval('1'); return 'allowed'; } catch (e) { return e.name; }"), "EvalError");
  EXPECT_EQ(desktop.execute_async("const done = arguments[0];"
                                  "fetch('/does-not-exist.js').then(() => done('found'), () => done('missing'));"),
            "missing");
  EXPECT_EQ(desktop.tessavon_windows().size(), 1u);
  // Setup ran: database and error log in the data directory.
  EXPECT_TRUE(std::filesystem::exists(desktop.home / "data" / "com.velko.tools" / "velko.db"));
  EXPECT_TRUE(std::filesystem::is_directory(desktop.home / "data" / "com.velko.tools" / "logs"));
}

// Some font on this machine carries the family's name.
bool font_installed(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* only_family = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, only_family);
  const bool found = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(only_family);
  FcPatternDestroy(pattern);
  return found;
}

TEST_F(DesktopWindow, ThePagesFontStackStartsAtAFamilyThisMachineHas) {
  // The stack the page draws with, as the window hands it over, and the
  // body's font that is drawn from it.
  const auto stack =
      desktop.execute("return getComputedStyle(document.documentElement).getPropertyValue('--font-sans')")
          .get<std::string>();
  ASSERT_FALSE(stack.empty());
  EXPECT_TRUE(stack.ends_with("sans-serif")) << stack;
  std::string first = stack.substr(0, stack.find(','));
  first.erase(0, first.find_first_not_of(" \"'"));
  first.erase(first.find_last_not_of(" \"'") + 1);
  EXPECT_TRUE(first == "sans-serif" || font_installed(first)) << stack;
  // The families the page's own sheet names first are missing on the test
  // machines; a stack that still began with them would not have been handed over.
  if (!font_installed("Segoe UI")) {
    EXPECT_EQ(stack.find("Segoe UI"), std::string::npos) << stack;
    EXPECT_EQ(desktop.execute("return getComputedStyle(document.body).fontFamily").get<std::string>().find("Segoe UI"),
              std::string::npos);
  }
}

TEST_F(DesktopWindow, CommandsAndShellServicesRoundTripThroughTheBridge) {
  struct Case {
    SortedJson message;
    SortedJson expected;
  };
  const Case cases[] = {
      // sync commands, answered on the GTK thread at once
      {{{"kind", "invoke"},
        {"cmd", "set_pending_update_changelog"},
        {"args", {{"changelog", {{"version", "0.15.1"}, {"body", "Neu: Fenster"}}}}}},
       {{"ok", "null"}}},
      {{{"kind", "invoke"}, {"cmd", "get_post_update_changelog"}, {"args", {{"currentVersion", "0.15.1"}}}},
       {{"ok", R"({"version":"0.15.1","body":"Neu: Fenster"})"}}},
      {{{"kind", "invoke"}, {"cmd", "get_post_update_changelog"}, {"args", SortedJson::object()}},
       {{"err",
         "invalid args `currentVersion` for command `get_post_update_changelog`: command "
         "get_post_update_changelog missing required key currentVersion"}}},
      {{{"kind", "invoke"}, {"cmd", "nope_command"}, {"args", SortedJson::object()}},
       {{"err", "Command nope_command not found"}}},
      // the shell's own services
      {{{"kind", "shell"}, {"service", "app_version"}, {"args", SortedJson::object()}}, {{"ok", "\"0.15.1\""}}},
      {{{"kind", "shell"}, {"service", "updater_download_and_install"}, {"args", SortedJson::object()}},
       {{"err", "Es liegt kein Update zur Installation vor."}}},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge(c.message), c.expected) << write_json(c.message);

  // A task command answers from the worker pool, back on the GTK thread.
  const auto news = invoke("fetch_velko_news_feed", {{"url", "http://127.0.0.1:1/feed.xml"}});
  ASSERT_TRUE(news.contains("err")) << write_json(news);
  EXPECT_FALSE(news["err"].get<std::string>().empty());

  // Text that is not a call is refused, not left hanging.
  const auto junk = desktop.execute_async(
      "const done = arguments[0];"
      "window.webkit.messageHandlers.tessavon.postMessage(42).then(r => done({ok: r}), e => done({err: e.message}));");
  EXPECT_TRUE(junk.contains("err")) << write_json(junk);
}

// The page's message text is read inside a GTK signal handler, where an
// escaping exception would end the program: every text that is not JSON is
// a rejected call with the reader's reason, and the window stays.
TEST_F(DesktopWindow, CallTextThatIsNotJsonIsRejectedWithItsReason) {
  const std::string prefix = "Ungültiger Aufruf: kein gültiger JSON-Text (";
  struct Case {
    std::string script_text;  // a JavaScript expression for the message
    std::string error;
  };
  const Case cases[] = {
      {R"('{"kind":"invoke","cmd":"list_schlaege","args":{"jahr":1e400}}')",
       prefix + "number out of range at line 1, column 55)."},
      {R"('{"kind":"shell","service":"app_version","args":-1e400}')",
       prefix + "number out of range at line 1, column 48)."},
      {"'['.repeat(100000)", prefix + "nested deeper than 127 levels)."},
      {R"('{"kind":"invoke","cmd":"list_flaechen","args":{},}')",
       prefix +
           "syntax error while parsing object key - unexpected '}'; expected string literal at line 1, column 50)."},
  };
  for (const auto& c : cases) {
    const auto answer = desktop.execute_async(
        "const done = arguments[0];"
        "window.webkit.messageHandlers.tessavon.postMessage(" +
        c.script_text +
        ")"
        "  .then(r => done({ok: r}), e => done({err: e.message}));");
    EXPECT_EQ(answer, SortedJson({{"err", c.error}})) << c.script_text;
  }
  EXPECT_EQ(invoke("list_schlaege", {{"jahr", 2024}}).contains("ok"), true);
  EXPECT_EQ(desktop.tessavon_windows().size(), 1u);
}

TEST_F(DesktopWindow, HelpMenuItemsRaiseTheirEvents) {
  desktop.execute(
      "window.__events = [];"
      "window.addEventListener('tessavon-event', e => window.__events.push(e.detail));");
  const auto windows = desktop.tessavon_windows();
  ASSERT_EQ(windows.size(), 1u);
  // F10 opens the menu bar at File; Left wraps round to Help; Up wraps to
  // its last item.
  run_command("xdotool windowfocus --sync " + windows[0] + " key --delay 150 F10 Left Up Return");
  ASSERT_TRUE(eventually([&] { return desktop.execute("return window.__events.length") == 1; }, 10s));
  EXPECT_EQ(desktop.execute("return window.__events"),
            SortedJson::parse(R"([{"event":"open-bug-report","payload":null}])"));

  // One step up: "Tauschvereinbarungen".
  run_command("xdotool windowfocus --sync " + windows[0] + " key --delay 150 F10 Left Up Up Return");
  ASSERT_TRUE(eventually([&] { return desktop.execute("return window.__events.length") == 2; }, 10s));
  EXPECT_EQ(desktop.execute("return window.__events[1].event"), "open-tauschvereinbarung-help");
}

TEST_F(DesktopWindow, ConfirmShowsANativeDialogThatThePageWaitsFor) {
  struct Case {
    const char* key;
    bool answer;
  };
  for (const Case c : {Case{"Return", true}, Case{"Escape", false}}) {
    const auto main_window = desktop.tessavon_windows();
    ASSERT_EQ(main_window.size(), 1u);
    // Asked from a timer, so that the driver's own call is not the one
    // that waits.
    desktop.execute(
        "window.__answer = 'pending';"
        "setTimeout(() => { window.__answer = confirm('Wirklich löschen?'); }, 0);");
    std::vector<std::string> windows;
    ASSERT_TRUE(eventually(
        [&] {
          windows = desktop.tessavon_windows();
          return windows.size() == 2;
        },
        10s));
    // While the question is open the page's script stands still in it
    // (the driver refuses to run scripts then), holding this text.
    EXPECT_EQ(desktop.command("GET", "/alert/text"), "Wirklich löschen?");
    const std::string dialog = windows[0] == main_window[0] ? windows[1] : windows[0];
    run_command("xdotool windowfocus --sync " + dialog + " key " + c.key);
    ASSERT_TRUE(eventually([&] { return desktop.execute("return window.__answer") != "pending"; }, 10s));
    EXPECT_EQ(desktop.execute("return window.__answer"), c.answer) << c.key;
    EXPECT_TRUE(eventually([&] { return desktop.tessavon_windows().size() == 1; }, 10s));
  }
}

// Start-up failures end the program with their text before any window
// serves a page.
class StartupFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() / ("tessavon-start-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfb = Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                 fds[1], home / "xvfb.log");
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') display.push_back(c);
    ::close(fds[0]);
    ASSERT_FALSE(display.empty());
  }
  void TearDown() override {
    xvfb.stop();
    std::filesystem::remove_all(home);
  }

  // Exit status and output of the program with XDG_DATA_HOME=`data_home`.
  std::pair<std::optional<int>, std::string> start_program(const std::filesystem::path& data_home) {
    Child program({TESSAVON_WINDOW_BINARY},
                  {{"DISPLAY", ":" + display},
                   {"GSETTINGS_BACKEND", "memory"},
                   {"NO_AT_BRIDGE", "1"},
                   {"XDG_DATA_HOME", data_home.string()}},
                  -1, home / "program.log");
    auto status = program.wait(30s);
    std::ifstream in(home / "program.log");
    std::stringstream text;
    text << in.rdbuf();
    return {status, text.str()};
  }

  std::filesystem::path home;
  std::string display;
  Child xvfb;
};

TEST_F(StartupFailure, UnusableDataDirectoryStopsBeforeTheLogExists) {
  std::ofstream(home / "not-a-folder") << "x";
  auto [status, output] = start_program(home / "not-a-folder");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(output.find("failed to initialise error log"), std::string::npos) << output;
}

TEST_F(StartupFailure, UnopenableDatabaseStopsAndIsLoggedAsPanic) {
  const auto app_dir = home / "data" / "com.velko.tools";
  std::filesystem::create_directories(app_dir / "velko.db");  // a folder where the file belongs
  auto [status, output] = start_program(home / "data");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(output.find("failed to open local database"), std::string::npos) << output;
  std::ifstream log(app_dir / "logs" / "app.log");
  std::stringstream entries;
  entries << log.rdbuf();
  EXPECT_NE(entries.str().find("/panic: panicked at "), std::string::npos) << entries.str();
  EXPECT_NE(entries.str().find("failed to open local database"), std::string::npos);
}

}  // namespace
}  // namespace tessavon::window_test
