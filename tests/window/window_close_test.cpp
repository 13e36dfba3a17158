// Closing the real window and quitting with a measure typed on the record
// card: Ctrl+W (Close Window), the title bar's × and Ctrl+Q (Quit) ask
// "Ungespeicherte Eingaben verwerfen?" in the page first; "Zurück" keeps the
// program with everything as typed, "Verwerfen" ends it. Without typed input
// each ends the program at once, and a page that does not answer does not keep
// the window open.
#include <gtest/gtest.h>

#include <ostream>

#include "desktop_harness.h"

namespace tessavon::window_test {
namespace {

enum class Way { close_window, close_button, quit };

const char* name_of(Way way) {
  switch (way) {
    case Way::close_window: return "Ctrl+W";
    case Way::close_button: return "the title bar's ×";
    case Way::quit: return "Ctrl+Q";
  }
  return "";
}

void PrintTo(Way way, std::ostream* out) { *out << name_of(way); }

class WindowClose : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(eventually([&] { return desktop.shows("[data-testid=sidebar]"); }, 20s));
    const auto windows = desktop.tessavon_windows();
    ASSERT_EQ(windows.size(), 1u);
    window = windows[0];
  }

  void ask_to_close(Way way) {
    if (way == Way::close_button) {
      ASSERT_TRUE(desktop.press_close_button(window));
      return;
    }
    run_command("xdotool windowfocus --sync " + window + " key " + (way == Way::quit ? "ctrl+q" : "ctrl+w"));
  }
  bool ended(std::chrono::milliseconds within) {
    return eventually([&] { return desktop.tessavon_windows().empty(); }, within);
  }
  bool asks() {
    return eventually([&] { return desktop.shows("[data-testid=discard-question]"); }, 10s);
  }

  // A measure typed into the record card's form and not saved.
  void type_measure(const std::string& bezeichnung) {
    ASSERT_TRUE(desktop.open_record_card("schlag-nordweizen"));
    ASSERT_TRUE(desktop.set_input("massnahme-bezeichnung", bezeichnung));
  }
  std::string typed() {
    return desktop.execute("return document.getElementById('massnahme-bezeichnung').value").get<std::string>();
  }

  Desktop desktop;
  std::string window;
};

TEST_F(WindowClose, ATypedMeasureIsAskedAboutBackKeepsItDiscardEndsTheProgram) {
  type_measure("Kalkammonsalpeter");
  for (const Way way : {Way::close_window, Way::close_button, Way::quit}) {
    SCOPED_TRACE(name_of(way));
    ask_to_close(way);
    ASSERT_TRUE(asks());
    desktop.click("[data-testid=discard-back]");
    EXPECT_TRUE(eventually([&] { return !desktop.shows("[data-testid=discard-question]"); }, 10s));
    EXPECT_EQ(typed(), "Kalkammonsalpeter");
    EXPECT_EQ(desktop.tessavon_windows().size(), 1u);
  }
  // The user may think it over: an open question keeps the window as long
  // as it takes, beyond the time a page has to answer.
  ask_to_close(Way::quit);
  ASSERT_TRUE(asks());
  EXPECT_FALSE(ended(8s)) << "the window closed under the open question";
  // From a timer: the program ends under the driver's call otherwise.
  desktop.execute(
      "const b = document.querySelector('[data-testid=discard-confirm]'); setTimeout(() => b.click(), 500);");
  EXPECT_TRUE(ended(15s)) << "Verwerfen did not end the program";
}

// Each way on a program of its own, since each ends it.
class WindowCloseAtOnce : public WindowClose, public ::testing::WithParamInterface<Way> {};

TEST_P(WindowCloseAtOnce, WithoutTypedInputTheProgramEndsWithoutAQuestion) {
  ask_to_close(GetParam());
  EXPECT_TRUE(ended(15s));
}

std::string test_name_of(const ::testing::TestParamInfo<Way>& way) {
  switch (way.param) {
    case Way::close_window: return "CloseWindow";
    case Way::close_button: return "CloseButton";
    case Way::quit: return "Quit";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(EachWay, WindowCloseAtOnce, ::testing::Values(Way::close_window, Way::close_button, Way::quit),
                         test_name_of);

TEST_F(WindowClose, APageThatDoesNotAnswerDoesNotKeepTheWindowOpen) {
  type_measure("Gülle");
  // The close request never reaches the page's own listener: the page
  // stays silent, as one whose script has failed would.
  desktop.execute(
      "window.addEventListener('tessavon-event', (e) => {"
      "  if (e.detail.event === 'window-close-requested') e.stopImmediatePropagation();"
      "}, true);");
  ask_to_close(Way::close_window);
  EXPECT_TRUE(ended(30s)) << "the window waited for a page that does not answer";
}

}  // namespace
}  // namespace tessavon::window_test
