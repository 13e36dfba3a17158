// The JSON reader on arbitrary bytes: every text is a tree or an error
// text, never an exception, a crash or undefined behaviour; a tree it
// accepts writes out and reads back to the same tree; and the text read as
// a stream, in pieces whose sizes its first byte sets, gives the same tree
// or the same error as the text read whole.
//
// Seeds: tests/fixtures/args
#include "core/json_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  stream_reads_as_whole(text);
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
