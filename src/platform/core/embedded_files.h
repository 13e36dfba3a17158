// The front end's files, compiled into the program (the table is generated
// at build time from the front end's build output). Paths begin with "/" and are sorted
// by byte order; the window's app: scheme and the headless server both
// serve from this one table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

namespace tessavon::platform {

struct EmbeddedFile {
  std::string_view path;  // "/index.html", "/assets/index-3f2a.js"
  std::string_view mime;  // "text/html", "text/javascript", …
  std::span<const unsigned char> bytes;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

inline std::span<const EmbeddedFile> embedded_files() { return {kEmbeddedFiles, kEmbeddedFileCount}; }

// The file at `path` ("/" means "/index.html"); none when there is none.
inline const EmbeddedFile* find_embedded_file(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const auto files = embedded_files();
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace tessavon::platform
