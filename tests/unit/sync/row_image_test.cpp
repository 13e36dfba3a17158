// The flat row image the merge reads payloads into: the same verdict and
// the same members as the payload tree for every text, and names that stay
// valid while the image is moved and changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/payload.h"
#include "sync/row_image.h"

namespace tessavon::sync {
namespace {

TEST(RowImage, ReadsEveryTextAsThePayloadTreeDoes) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"sorted scalars", R"({"a":1,"b":-2,"c":2.5,"d":"x","e":null,"f":true,"g":false})"},
      {"names out of order", R"({"z":1,"a":2,"m":3})"},
      {"a name given twice keeps its last value", R"({"a":1,"b":2,"a":3})"},
      {"escaped name and text", R"({"gew\u00e4sser":"T\u00fcte \"1\"","x\ty":"a\\b"})"},
      {"unsigned beyond the signed range", R"({"n":18446744073709551615,"m":-9223372036854775808})"},
      {"nested values", R"({"geo":{"b":[1,{"c":null}],"a":"x"},"list":[]})"},
      {"whitespace", " \t\n{ \"a\" : 1 ,\r\n\"b\":[ ] } \n"},
      {"empty object", "{}"},
      {"UTF-8 text", R"({"notizen":"Gülle – frisch"})"},
      {"not an object", "[1,2]"},
      {"a bare text", R"("x")"},
      {"trailing comma", R"({"a":1,})"},
      {"trailing text", R"({"a":1} x)"},
      {"unterminated", R"({"a":"x)"},
      {"ill-formed UTF-8", "{\"a\":\"\xC3\x28\"}"},
      {"lone surrogate", R"({"a":"\ud800"})"},
      {"number out of range", R"({"a":1e400})"},
      {"nested too deep", "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}"},
      {"empty text", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tree = parse_payload_object(c.text);
    const auto image = RowImage::parse(c.text);
    ASSERT_EQ(image.has_value(), tree.has_value());
    if (!tree) continue;
    EXPECT_EQ(image->json().dump(), tree->dump());
    EXPECT_EQ(image->size(), tree->size());
    // Members in byte order of their names, as the tree keeps them.
    std::vector<std::string> names;
    for (const auto& m : *image) names.emplace_back(m.key);
    std::vector<std::string> tree_names;
    for (auto it = tree->begin(); it != tree->end(); ++it) tree_names.push_back(it.key());
    EXPECT_EQ(names, tree_names);
  }
}

TEST(RowImage, NamesOutliveMovesAndChanges) {
  const std::string text = R"({"b":"zwei","d\u00fc":"vier","f":6})";
  auto parsed = RowImage::parse(text);
  ASSERT_TRUE(parsed);
  std::vector<RowImage> images;
  images.push_back(std::move(*parsed));
  for (int i = 0; i < 64; ++i) images.emplace_back();  // moves the first one about
  RowImage image = std::move(images.front());

  image.set("a", 1);
  image.set("e", nullptr);
  image.set("b", "neu");
  EXPECT_TRUE(image.erase("f"));
  EXPECT_FALSE(image.erase("f"));
  ASSERT_NE(image.text("dü"), nullptr);
  EXPECT_EQ(*image.text("dü"), "vier");
  EXPECT_EQ(image.text("a"), nullptr);  // a number, not a text
  EXPECT_EQ(image.find("f"), nullptr);
  EXPECT_EQ(image.json().dump(), R"({"a":1,"b":"neu","dü":"vier","e":null})");

  image.erase_if([](std::string_view name) { return name.size() == 1; });
  EXPECT_EQ(image.json().dump(), R"({"dü":"vier"})");

  const SortedJson tree = {{"x", 1}, {"y", {{"z", "t"}}}};
  const RowImage copied = RowImage::of(tree);
  EXPECT_EQ(copied.json(), tree);
  EXPECT_EQ(RowImage::of(SortedJson::array()).size(), 0u);
}

}  // namespace
}  // namespace tessavon::sync
