// The date field in WebKitGTK, typed into with real key presses: the parts
// with Tab or → between them, the digits alone and the two-digit year all
// mean the same day, as in the headless browser of the end-to-end tests.
#include <gtest/gtest.h>

#include "desktop_harness.h"

namespace tessavon::window_test {
namespace {

TEST(DateFieldWindow, KeysTypedIntoTheMeasureDateReadAsAGermanUserMeansThem) {
  Desktop desktop;
  ASSERT_TRUE(desktop.start());
  ASSERT_TRUE(desktop.open_record_card("schlag-nordweizen"));
  const auto windows = desktop.tessavon_windows();
  ASSERT_EQ(windows.size(), 1u);

  // xdotool's key names; the last Tab leaves the field.
  for (const char* keys : {"1 5 Tab 0 3 Tab 2 0 2 7 Tab", "1 5 Right 3 Right 2 7 Tab", "1 5 0 3 2 0 2 7 Tab",
                           "1 5 period 3 period 2 7 Tab"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(desktop.set_input("massnahme-datum", ""));
    desktop.execute("document.getElementById('massnahme-datum').focus()");
    run_command("xdotool windowfocus --sync " + windows[0] + " key --delay 60 " + keys);
    EXPECT_TRUE(eventually(
        [&] {
          return desktop.execute("return document.getElementById('massnahme-datum').value") == "15.03.2027" &&
                 desktop.execute("return document.activeElement.id") != "massnahme-datum";
        },
        10s))
        << desktop.execute("return document.getElementById('massnahme-datum').value");
  }
}

}  // namespace
}  // namespace tessavon::window_test
