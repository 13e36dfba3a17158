#include "db/vertragsdokument.h"

#include <system_error>

namespace tessavon::db {

DbResult<std::vector<std::string>> list_vertragsdokument_paths(Connection& conn, const std::string& betrieb_id) {
  std::vector<std::string> out;
  auto r = conn.query_each("SELECT dokument_pfad FROM vertragsdokument WHERE betrieb_id = ?1", {betrieb_id},
                           [&](const Row& row) -> DbResult<void> {
                             auto path = row.get<std::string>(0);
                             if (!path) return std::unexpected(path.error());
                             out.push_back(std::move(*path));
                             return {};
                           });
  if (!r) return std::unexpected(r.error());
  return out;
}

namespace {

// The stored path as a path below the store, or none when it could reach
// anything else: absolute, with a root, with empty, "." or ".." components,
// or not naming something inside the store's two folders.
std::optional<std::filesystem::path> path_inside_store(std::string_view dokument_pfad) {
  if (dokument_pfad.empty() || dokument_pfad.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path relative{std::string(dokument_pfad)};
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  const std::filesystem::path store{std::string(kDokumentStoreDir)};
  auto part = relative.begin();
  for (const auto& store_part : store) {
    if (part == relative.end() || *part != store_part) return std::nullopt;
    ++part;
  }
  if (part == relative.end()) return std::nullopt;
  for (auto it = relative.begin(); it != relative.end(); ++it) {
    if (it->empty() || *it == "." || *it == "..") return std::nullopt;
  }
  return relative;
}

}  // namespace

void remove_dokument_file(const std::filesystem::path& data_dir, std::string_view dokument_pfad) {
  const auto relative = path_inside_store(dokument_pfad);
  if (!relative) return;
  const std::filesystem::path store_root = (data_dir / std::string(kDokumentStoreDir)).lexically_normal();
  const std::filesystem::path file = data_dir / *relative;
  std::error_code ec;
  std::filesystem::remove(file, ec);

  // The document's folder, then the partner's folder, each only when empty
  // and never the store itself or anything above it.
  auto removable = [&](const std::filesystem::path& folder) {
    const auto normal = folder.lexically_normal();
    const auto rel = normal.lexically_relative(store_root);
    return !rel.empty() && *rel.begin() != "." && *rel.begin() != "..";
  };
  const std::filesystem::path folder = file.parent_path();
  if (folder.empty() || !removable(folder)) return;
  if (!std::filesystem::remove(folder, ec) || ec) return;
  const std::filesystem::path above = folder.parent_path();
  if (above.empty() || !removable(above)) return;
  std::filesystem::remove(above, ec);
}

}  // namespace tessavon::db
