// Record ids: name-based UUIDs match the standard's digests byte for byte
// (the stored ids of field years are derived from them, so a changed digit
// would split a farm's rows), and random ones have the fixed form.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/ids.h"

namespace tessavon {
namespace {

TEST(Uuid, NameBasedIdsAreTheStandardDigestsInHyphenatedLowerCase) {
  struct Case {
    std::string namespace_uuid, name, want;
  };
  const std::vector<Case> cases = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {"6ba7b811-9dad-11d1-80b4-00c04fd430c8", "https://example.org/", "527dda32-a0de-5105-a042-cb475b5f7d11"},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
      // Namespace and name over one SHA-1 block.
      {"6ba7b812-9dad-11d1-80b4-00c04fd430c8", "schlag-" + std::string(60, 'x'),
       "ef00b6d9-831f-540d-a4a4-573dfc914f1c"},
      // Upper-case namespace digits, a name with UTF-8 bytes above 0x7F.
      {"FFFFFFFF-0000-1111-ABCD-0123456789EF", "Grünland 2024", "aea89a02-ce3a-5128-8499-cbfaaeb07231"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(uuid_v5(c.namespace_uuid, c.name), c.want);
  }
}

TEST(Uuid, RandomIdsHaveTheVersionFourFormAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string id = new_entity_id("schlag");
    ASSERT_EQ(id.substr(0, 7), "schlag-");
    const std::string u = id.substr(7);
    ASSERT_EQ(u.size(), 36u) << id;
    for (std::size_t k = 0; k < u.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(u[k], '-') << id;
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(u[k])) && !std::isupper(static_cast<unsigned char>(u[k])))
            << id;
      }
    }
    EXPECT_EQ(u[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << id;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace tessavon
