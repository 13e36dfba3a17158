// Our ZIP reader on arbitrary bytes: the directory is read or refused, and
// every entry opened and streamed to its end (a bounded part of it), never
// a crash, a hang or undefined behaviour.
//
// Seeds: tests/fixtures/shape
#include "importexport/formats/zip_archive.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavon::importexport;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto archive = ZipArchive::open(std::make_unique<MemoryZipSource>(bytes));
  if (!archive) return 0;
  int opened = 0;
  for (const auto& entry : archive->entries()) {
    if (++opened > 16) break;
    auto stream = archive->open_entry(entry);
    if (!stream) continue;
    // Entries may claim any size; a few MiB show every decoder at work.
    (void)stream->read_all(4u << 20, "zu groß");
  }
  return 0;
}
