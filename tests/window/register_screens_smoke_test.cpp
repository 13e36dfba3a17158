// The register's screens in the real window: the dashboard and a field's
// outline drawn by OpenLayers in WebKit, and the policy that lets the map
// reach only its configured hosts. Screenshots go to the build tree.
#include <gtest/gtest.h>

#include "desktop_harness.h"

namespace tessavon::window_test {
namespace {

class RegisterScreens : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(desktop.start()); }

  bool shows(const std::string& selector) { return desktop.shows(selector); }
  void click(const std::string& selector) { desktop.click(selector); }
  SortedJson invoke(const std::string& cmd, const SortedJson& args) { return desktop.invoke(cmd, args); }
  void screenshot(const std::string& name) { ASSERT_TRUE(desktop.screenshot(name)); }

  Desktop desktop;
};

TEST_F(RegisterScreens, DashboardAndTheFieldMapDrawInTheWindow) {
  ASSERT_TRUE(eventually([&] { return shows("[data-testid=dashboard-cockpit]"); }, 20s));
  EXPECT_NE(desktop.execute("return document.querySelector('[data-testid=cockpit-meta]').textContent")
                .get<std::string>()
                .find("Biohof Sonnenwiese"),
            std::string::npos);
  screenshot("window-dashboard.png");

  // An outline for the demo field, then its editor with the map.
  const SortedJson outline = {
      {"type", "Polygon"},
      {"coordinates", {{{12.0, 51.78}, {12.02, 51.78}, {12.02, 51.79}, {12.0, 51.79}, {12.0, 51.78}}}}};
  const auto saved =
      invoke("set_schlag_geometrie", {{"schlagId", "schlag-nordweizen"}, {"geojson", write_json(outline)}});
  ASSERT_TRUE(saved.contains("ok")) << write_json(saved);

  click("[data-testid=nav-schlaege]");
  ASSERT_TRUE(eventually([&] { return shows("[data-testid=schlag-edit-schlag-nordweizen]"); }, 20s));
  click("[data-testid=schlag-edit-schlag-nordweizen]");
  ASSERT_TRUE(eventually([&] { return shows("[data-testid=map-canvas] canvas"); }, 20s));

  // OpenLayers has painted the outline: the map canvas holds opaque pixels
  // although no background layer can load here.
  const std::string painted =
      "const c = document.querySelector('[data-testid=map-canvas] canvas');"
      "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
      "let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++; return n;";
  ASSERT_TRUE(eventually([&] { return desktop.execute(painted).get<long long>() > 1000; }, 20s));
  EXPECT_TRUE(shows("[data-testid=map-area]"));
  screenshot("window-field-map.png");
}

TEST_F(RegisterScreens, ImagesLoadOnlyFromTheMapServiceHosts) {
  ASSERT_TRUE(eventually([&] { return shows("#root"); }, 20s));
  const auto blocked = desktop.execute_async(
      "const done = arguments[0]; const seen = [];"
      "document.addEventListener('securitypolicyviolation', e => seen.push(e.blockedURI));"
      "for (const src of ['https://tiles.example.invalid/0/0/0.png', 'https://tile.openstreetmap.org/0/0/0.png']) {"
      "  const img = new Image(); img.src = src; document.body.appendChild(img); }"
      "setTimeout(() => done(seen), 1500);");
  ASSERT_TRUE(blocked.is_array());
  ASSERT_EQ(blocked.size(), 1u) << write_json(blocked);
  EXPECT_EQ(blocked[0], "https://tiles.example.invalid/0/0/0.png");
}

}  // namespace
}  // namespace tessavon::window_test
