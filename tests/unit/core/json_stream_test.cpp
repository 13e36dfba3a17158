// The streaming writer against the tree writer: for the same value both
// must give the same bytes, since results move from one to the other
// without the page seeing a difference.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/json_stream.h"

namespace tessavon {
namespace {

TEST(JsonStream, WritesTheSameBytesAsTheTreeWriter) {
  // The literal is split because a hex escape takes every hex digit after it, so "\xffb" would
  // swallow the b. The byte 0xFF never occurs in valid UTF-8, which forces both writers to repair
  // it.
  const std::string invalid_utf8 = std::string("a\xff") + "b";
  const std::string control = std::string("tab\tnew\nline\x01 \"quote\" back\\slash");
  const std::optional<std::string> none;
  const std::optional<double> real = 2.5;

  // Json keeps insertion order, so these keys must be added in the same order as the stream writes
  // them below.
  Json tree = Json::object();
  tree["text"] = "Großensee „Nord“";
  tree["escapes"] = control;
  tree["repaired"] = invalid_utf8;
  // Reals must stay recognisable as reals: 12.0 is written "12.0", not "12", and 1e16 stays
  // "1e16".
  tree["whole"] = 12.0;
  tree["tiny"] = 1e-7;
  tree["big"] = 1e16;
  // JSON has no NaN; the tree writer gives null, so the stream must too.
  tree["nan"] = std::numeric_limits<double>::quiet_NaN();
  tree["negativeZero"] = -0.0;
  tree["count"] = std::int64_t{-42};
  tree["small"] = 7;
  tree["yes"] = true;
  tree["no"] = false;
  tree["absent"] = json_or_null(none);
  tree["present"] = json_or_null(real);
  tree["empty"] = Json::array();
  tree["emptyObject"] = Json::object();
  Json nested = Json::array();
  nested.push_back(Json::object({{"a", 1}}));
  nested.push_back(Json::array({1, 2.0, "drei"}));
  nested.push_back(nullptr);
  tree["nested"] = nested;
  tree["tree"] = Json::object({{"b", Json::array()}, {"c", 0.1}});

  std::string out;
  JsonStream w(out);
  w.begin_object()
      .field("text", "Großensee „Nord“")
      .field("escapes", control)
      .field("repaired", invalid_utf8)
      .field("whole", 12.0)
      .field("tiny", 1e-7)
      .field("big", 1e16)
      .field("nan", std::numeric_limits<double>::quiet_NaN())
      .field("negativeZero", -0.0)
      .field("count", std::int64_t{-42})
      .field("small", 7)
      .field("yes", true)
      .field("no", false)
      .field("absent", none)
      .field("present", real);
  // Containers have no single-call field form here: the key goes first, and the container opened
  // next becomes its value.
  w.key("empty").begin_array().end_array();
  w.key("emptyObject").begin_object().end_object();
  w.key("nested").begin_array();
  w.begin_object().field("a", 1).end_object();
  w.begin_array().value(1).value(2.0).value("drei").end_array();
  w.value(nullptr);
  w.end_array();
  // A finished tree can be embedded as one member of a streamed object.
  w.field("tree", Json::object({{"b", Json::array()}, {"c", 0.1}}));
  w.end_object();

  EXPECT_EQ(out, write_json(tree));
}

}  // namespace
}  // namespace tessavon
