/*
 * Checks which addresses is_openable_url lets through: http, https, mailto and tel examples pass,
 * upper-case "HTTP" included, while other schemes, a bare path, the empty string and
 * "https:relative", which lacks the two slashes, are refused.
 */
#include <gtest/gtest.h>

#include "shell/open_policy.h"

namespace tessavon {
namespace {

TEST(OpenPolicy, OnlyWebMailAndTelephoneAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://www.example.org/karte", true},
      {"HTTP://example.org", true},
      {"mailto:support@tessavon.example?subject=x", true},
      {"tel:+49301234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"app://localhost/index.html", false},
      {"smb://server/share", false},
      {"https:relative", false},
      {"/home/user/datei.pdf", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_openable_url(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace tessavon
