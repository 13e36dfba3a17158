// The JSON reader on arbitrary bytes: every text is a tree or an error
// text, never an exception, a crash or undefined behaviour; a tree it
// accepts writes out and reads back to the same tree; and the text read as
// a stream, in pieces whose sizes its first byte sets, gives the same tree
// or the same error as the text read whole; an object read member by
// member gives the members or the error the tree reading gives, whole and
// as a stream.
//
// Seeds: tests/fixtures/args
#include "core/json_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

// The document's tree as text, or its first error.
std::string read_through(tessavon::JsonReader& in) {
  auto v = in.read_value();
  if (!v) return "error: " + v.error();
  if (auto end = in.finish(); !end) return "error: " + end.error();
  return v->dump();
}

void stream_reads_as_whole(std::string_view text) {
  using namespace tessavon;
  JsonReader whole(text);
  const std::string expected = read_through(whole);
  const std::size_t piece = text.empty() ? 1 : 1 + static_cast<unsigned char>(text[0]) % 7;
  std::size_t given = 0;
  JsonReader streamed(
      [&](char* into, std::size_t room) -> Result<std::size_t> {
        const std::size_t n = std::min({piece, room, text.size() - given});
        std::copy_n(text.data() + given, n, into);
        given += n;
        return n;
      },
      JsonReadOptions{});
  if (read_through(streamed) != expected) __builtin_trap();
}

// A reader of `text`, whole (`piece` 0) or in pieces of that size.
std::unique_ptr<tessavon::JsonReader> reader_of(std::string_view text, std::size_t piece, std::size_t& given) {
  using namespace tessavon;
  if (piece == 0) return std::make_unique<JsonReader>(text);
  return std::make_unique<JsonReader>(
      [text, piece, &given](char* into, std::size_t room) -> Result<std::size_t> {
        const std::size_t n = std::min({piece, room, text.size() - given});
        std::copy_n(text.data() + given, n, into);
        given += n;
        return n;
      },
      JsonReadOptions{});
}

void members_read_as_tree(std::string_view text) {
  using namespace tessavon;
  const std::size_t piece = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 5;
  std::size_t tree_given = 0;
  std::size_t members_given = 0;
  auto tree_in = reader_of(text, piece, tree_given);
  auto members_in = reader_of(text, piece, members_given);
  auto kind = members_in->peek();
  if (!kind || *kind != JsonReader::Kind::object) return;
  const auto tree = tree_in->read_value();
  SortedJson object = SortedJson::object();
  const auto read = members_in->read_object_members([&] { object = SortedJson::object(); },
                                                    [&](std::string_view key, SortedJson&& value) {
                                                      if (object.contains(key)) __builtin_trap();
                                                      object[std::string(key)] = std::move(value);
                                                    });
  if (tree.has_value() != read.has_value()) __builtin_trap();
  if (!tree) {
    if (tree.error() != read.error()) __builtin_trap();
    return;
  }
  if (*tree != object || tree_in->offset() != members_in->offset()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  stream_reads_as_whole(text);
  members_read_as_tree(text);
  auto value = tessavon::parse_json(text);
  if (!value) {
    if (value.error().empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  const std::string written = tessavon::write_json(*value);
  auto again = tessavon::parse_json(written);
  if (!again || *again != *value || tessavon::write_json(*again) != written) __builtin_trap();
  (void)tessavon::write_json_pretty(*value, 2);
  return 0;
}
