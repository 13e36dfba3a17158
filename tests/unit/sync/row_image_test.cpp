// The flat row image the merge reads payloads into: the same verdict and
// the same members as the payload tree for every text, and names that stay
// valid while the image is moved and changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/json_reader.h"
#include "sync/payload.h"
#include "sync/row_image.h"

namespace tessavon::sync {
namespace {

struct Case {
  const char* name;
  std::string text;
};

// Texts a payload may be: well-formed ones of every kind of member, and
// ones every reader must refuse.
std::vector<Case> payload_texts() {
  return {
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
}

TEST(RowImage, ReadsEveryTextAsThePayloadTreeDoes) {
  for (const Case& c : payload_texts()) {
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

// A reader of `text`, whole (`piece` 0) or as a stream that brings `piece`
// bytes at a time, so that a step runs into the window's end and is read
// again.
std::unique_ptr<JsonReader> reader_of(const std::string& text, std::size_t piece) {
  if (piece == 0) return std::make_unique<JsonReader>(text);
  auto at = std::make_shared<std::size_t>(0);
  return std::make_unique<JsonReader>(
      [&text, piece, at](char* into, std::size_t room) -> Result<std::size_t> {
        const std::size_t n = std::min({piece, room, text.size() - *at});
        std::memcpy(into, text.data() + *at, n);
        *at += n;
        return n;
      },
      JsonReadOptions{});
}

TEST(RowImage, ReadStraightFromTheReaderGivesWhatItsTreeGives) {
  std::vector<Case> cases = payload_texts();
  cases.push_back({"a name given again out of order", R"({"b":1,"a":2,"c":3,"b":4})"});
  cases.push_back({"a name given again escaped", R"({"a":1,"\u0061":2})"});
  cases.push_back({"a name that sorts before the last", R"({"ab":1,"a":2,"b":{"x":1,"x":2}})"});
  cases.push_back({"a row as the snapshot holds it",
                   R"({"art":"AUSSAAT","datum":"2025-10-15","id":"massnahme-1","menge":12.5,)"
                   R"("notizen":null,"schlag_jahr_id":"schlag-jahr-1"})"});
  cases.push_back({"a long text", R"({"notizen":")" + std::string(70000, 'x') + R"(","z":1})"});
  PackedNames names;
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(piece) + " bytes at a time");
      auto tree_in = reader_of(c.text, piece);
      auto image_in = reader_of(c.text, piece);
      const auto tree = tree_in->read_value();
      auto image = RowImage::read(*image_in, names);
      if (tree && !tree->is_object()) {
        ASSERT_FALSE(image);
        EXPECT_TRUE(image.error().starts_with("expected an object at line 1")) << image.error();
        continue;
      }
      ASSERT_EQ(image.has_value(), tree.has_value()) << (tree ? image.error() : tree.error());
      if (!tree) {
        EXPECT_EQ(image.error(), tree.error());
        continue;
      }
      EXPECT_EQ(image->json().dump(), tree->dump());
      const RowImage of_tree = RowImage::of(*tree);
      std::vector<std::string> image_names;
      for (const auto& m : *image) image_names.emplace_back(m.key);
      std::vector<std::string> tree_names;
      for (const auto& m : of_tree) tree_names.emplace_back(m.key);
      EXPECT_EQ(image_names, tree_names);
      // The reading goes on where the tree's does.
      EXPECT_EQ(image_in->offset(), tree_in->offset());
      const auto image_end = image_in->finish();
      const auto tree_end = tree_in->finish();
      ASSERT_EQ(image_end.has_value(), tree_end.has_value());
      if (!tree_end) {
        EXPECT_EQ(image_end.error(), tree_end.error());
      }
    }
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

// The packed form a merge holds between the place check and the row write
// must give the row write exactly what reading the text would have given.
TEST(PackedImage, GivesWhatReadingTheTextGives) {
  std::vector<Case> cases = payload_texts();
  cases.push_back({"a name given twice out of order", R"({"b":1,"c":2,"a":3,"b":4})"});
  cases.push_back({"a name given twice, once escaped", R"({"ab":1,"a\u0062":2})"});
  cases.push_back({"a name repeated inside a nested value", R"({"a":{"x":1,"x":2}})"});
  cases.push_back({"long names and texts", "{\"" + std::string(300, 'k') + "\":\"" + std::string(70000, 't') + "\"}"});
  // One table of names for all, as in a merge: each image reads its own
  // members among names other images brought.
  PackedNames names;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = RowImage::parse(c.text);
    const auto packed = PackedImage::parse(c.text, names);
    ASSERT_EQ(packed.has_value(), image.has_value());
    if (!image) continue;
    const RowImage unpacked = packed->unpack();
    EXPECT_EQ(unpacked.json().dump(), image->json().dump());
    std::vector<std::string> image_names, unpacked_names;
    for (const auto& m : *image) image_names.emplace_back(m.key);
    for (const auto& m : unpacked) unpacked_names.emplace_back(m.key);
    EXPECT_EQ(unpacked_names, image_names);
    for (const auto& m : *image) {
      EXPECT_EQ(packed->text(m.key), payload_text(*image, m.key)) << m.key;
      EXPECT_EQ(packed->integer(m.key), payload_integer(*image, m.key)) << m.key;
    }
    EXPECT_EQ(packed->text("fehlt"), std::nullopt);
    EXPECT_EQ(packed->integer("fehlt"), std::nullopt);
  }
}

TEST(PackedImage, UnpackedNamesOutliveMovesOfThePackedImage) {
  PackedNames names;
  auto parsed = PackedImage::parse(R"({"b":"zwei","d\u00fc":"vier","f":6})", names);
  ASSERT_TRUE(parsed);
  std::vector<PackedImage> packed;
  packed.push_back(std::move(*parsed));
  RowImage image = packed.front().unpack();
  for (int i = 0; i < 64; ++i) packed.emplace_back();  // moves the packed image about
  image.set("a", 1);
  ASSERT_NE(image.text("dü"), nullptr);
  EXPECT_EQ(*image.text("dü"), "vier");
  EXPECT_EQ(image.json().dump(), R"({"a":1,"b":"zwei","dü":"vier","f":6})");
  EXPECT_EQ(packed.front().unpack().json().dump(), R"({"b":"zwei","dü":"vier","f":6})");
}

}  // namespace
}  // namespace tessavon::sync
