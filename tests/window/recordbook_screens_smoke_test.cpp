// The field record card in the real window: the record-book list opens the
// demo field's card for the year, WebKit draws its sections and forms, and a
// crop saved through the card's form comes back in the fresh card.
#include <gtest/gtest.h>

#include "desktop_harness.h"

namespace tessavon::window_test {
namespace {

TEST(RecordbookScreens, TheRecordCardOpensAndSavesInTheWindow) {
  Desktop desktop;
  ASSERT_TRUE(desktop.start());
  ASSERT_TRUE(desktop.open_record_card("schlag-nordweizen")) << "the card did not load";
  EXPECT_EQ(desktop.execute("return document.querySelector('[data-testid=kartei-name]').textContent"), "Nordweizen");
  for (const char* section :
       {"kartei-saldo", "schlagjahr-form", "duengebedarf-form", "bodenprobe-form", "massnahme-form"}) {
    EXPECT_TRUE(desktop.shows(std::string("[data-testid=") + section + "]")) << section;
  }

  ASSERT_TRUE(desktop.set_input("kultur-sorte", "Fenomen"));
  desktop.click("[data-testid=schlagjahr-save]");
  const auto sorte = [&] {
    const auto card = desktop.invoke("get_schlag_kartei", {{"schlagId", "schlag-nordweizen"}});
    return card.contains("ok") && card["ok"].is_string() &&
           card["ok"].get<std::string>().find("\"sorte\":\"Fenomen\"") != std::string::npos;
  };
  EXPECT_TRUE(eventually(sorte, 20s)) << "the crop form's save did not reach the back end";
  EXPECT_TRUE(desktop.screenshot("window-schlagkartei.png"));
}

}  // namespace
}  // namespace tessavon::window_test
