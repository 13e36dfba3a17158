#include "importexport/teilflaechen_import.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/files.h"
#include "core/text.h"
#include "importexport/flaechenuebersicht.h"
#include "importexport/formats/zip_archive.h"

namespace tessavon::importexport {
namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool names_teilflaechen(std::string_view lower) {
  return contains(lower, "teilflaechen") || contains(lower, "teilflächen");
}

bool names_workbook(std::string_view lower) {
  return lower.ends_with(".xlsx") && (contains(lower, "flaechenuebersicht") || contains(lower, "flächenübersicht"));
}

// The last component of an entry's name, after its last "/" or "\".
std::string_view file_name_of(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// An archive packed again on a Mac holds a folder "__MACOSX/" with an
// AppleDouble companion "._{name}" for each file (its Finder attributes, not
// its content). Such a companion carries the file's name, so taken for a
// file of the set, "._x_teilflaechen.shp" would be read as the shape.
bool is_mac_companion(std::string_view name) {
  const auto in_mac_folder = [&](char slash) {
    const std::string folder = std::string("__MACOSX") + slash;
    return name.starts_with(folder) || name.find(slash + folder) != std::string_view::npos;
  };
  return in_mac_folder('/') || in_mac_folder('\\') || file_name_of(name).starts_with("._");
}

Result<ZipArchive> open_archive(const std::filesystem::path& path, std::string_view unreadable,
                                std::string_view invalid) {
  auto file = RegularFile::open(path);
  if (!file) return fail(std::string(unreadable));
  auto archive = ZipArchive::open(std::make_unique<FileZipSource>(std::move(*file)));
  if (!archive) return fail(std::string(invalid));
  return archive;
}

// Streams one entry into a new file of the folder; the bytes it wrote.
Result<std::uint64_t> extract(ZipEntryStream& stream, const std::filesystem::path& target, std::uint64_t limit) {
  auto out = NewFile::create(target);
  if (!out) return fail(std::move(out.error()));
  std::vector<char> buffer(256 * 1024);
  std::uint64_t written = 0;
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) break;
    written += *n;
    // The stream never yields more than the directory states, which was
    // checked against the limit; this guards the rule all the same.
    if (written > limit) return fail(std::string(kShapeZuGross));
    if (auto w = out->write(std::string_view(buffer.data(), *n)); !w) return fail(std::move(w.error()));
  }
  if (auto c = out->close(); !c) return fail(std::move(c.error()));
  return written;
}

// Pass 2: the optional workbook, its table of the keys the set looks up.
// Whatever goes wrong gives an empty table.
FlaechenuebersichtTable read_workbook(const std::filesystem::path& path, const ShapeArchiveLimits& limits,
                                      const FlaechenuebersichtKeys& keys) {
  auto archive = open_archive(path, "", "");
  if (!archive) return {};
  for (const ZipEntry& entry : archive->entries()) {
    auto stream = archive->open_entry(entry);
    if (!stream) return {};
    if (is_mac_companion(entry.name) || !names_workbook(lower_unicode(entry.name))) continue;
    auto bytes = stream->read_all(limits.workbook_bytes, "");
    if (!bytes) return {};
    return read_flaechenuebersicht(*bytes, limits.workbook, &keys).value_or(FlaechenuebersichtTable{});
  }
  return {};
}

}  // namespace

std::string zu_viele_shape_eintraege(std::size_t limit) {
  return "Das ZIP-Archiv enthält zu viele Einträge der Shape-Datei (höchstens " + std::to_string(limit) + ").";
}

Result<std::vector<ShapeImportRow>> read_teilflaechen_import(const std::filesystem::path& path,
                                                             const std::filesystem::path& data_dir,
                                                             const ShapeArchiveLimits& limits,
                                                             const ShapeReadOptions& options) {
  std::optional<ScopedTempDir> folder;
  std::optional<std::string> base;  // the chosen shape file's name without ".shp"
  // Our own name inside the folder of each unpacked entry, by its lower-cased file name.
  std::map<std::string, std::filesystem::path> extracted;
  {
    auto archive = open_archive(path, kZipNichtLesbar, kZipUngueltig);
    if (!archive) return fail(std::move(archive.error()));
    auto made = ScopedTempDir::create(".tmp", data_dir);
    if (!made) return fail(std::move(made.error()));
    folder.emplace(std::move(*made));

    std::size_t count = 0;
    std::uint64_t total = 0;
    for (const ZipEntry& entry : archive->entries()) {
      // Every entry is opened, also those not needed: an entry that cannot
      // be read anywhere in the archive ends the reading.
      auto stream = archive->open_entry(entry);
      if (!stream) return fail(std::string(kZipEintragNichtLesbar) + stream.error());
      // A link is no file of the shape set; following it could lead out.
      if (entry.is_directory() || entry.is_link || is_mac_companion(entry.name)) continue;
      const std::string_view file_name = file_name_of(entry.name);
      if (file_name.empty() || file_name == "..") continue;
      const std::string lower = lower_unicode(file_name);
      if (!names_teilflaechen(lower)) continue;

      if (count >= limits.entries) return fail(zu_viele_shape_eintraege(limits.entries));
      if (entry.uncompressed_size > limits.entry_bytes || entry.uncompressed_size > limits.total_bytes - total) {
        return fail(std::string(kShapeZuGross));
      }
      ++count;
      const auto target = folder->path() / ("entry-" + std::to_string(count));
      auto written = extract(*stream, target, limits.entry_bytes);
      if (!written) return fail(std::move(written.error()));
      total += *written;
      // A later entry of the same name, letters compared without regard to
      // case, replaces the earlier one.
      if (const auto it = extracted.find(lower); it != extracted.end()) {
        std::error_code ec;
        std::filesystem::remove(it->second, ec);
      }
      extracted[lower] = target;
      if (lower.ends_with(".shp")) base = std::string(file_name.substr(0, file_name.size() - 4));
    }
  }
  if (!base) return fail(std::string(kKeineShapeDatei));

  // The set under fixed names of our own, so the shape reader finds the
  // companions beside the .shp.
  const auto set_path = folder->path() / "teilflaechen";
  for (const std::string_view ext : {".shp", ".dbf", ".shx"}) {
    const auto it = extracted.find(lower_unicode(*base + std::string(ext)));
    if (it == extracted.end()) return fail(std::string(kShapeUnvollstaendig));
    std::error_code ec;
    std::filesystem::rename(it->second, std::filesystem::path(set_path).replace_extension(ext), ec);
    if (ec) return fail(ec.message());
  }

  // The workbook's table holds only what the set's records look up: the
  // rows of other parcels would cost memory and time for nothing. A set
  // whose table cannot be read fails below with the reader's own message.
  const auto shp = std::filesystem::path(set_path).replace_extension(".shp");
  const auto keys = teilflaechen_overview_keys(shp);
  const FlaechenuebersichtTable table =
      keys && !keys->empty() ? read_workbook(path, limits, *keys) : FlaechenuebersichtTable{};
  return parse_teilflaechen_shape(shp, table, options);
}

}  // namespace tessavon::importexport
