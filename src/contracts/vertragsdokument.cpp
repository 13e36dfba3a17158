/*
 * Keeps the rows of contract documents and the files they point to in step. The row functions
 * share one column list and one row mapper, and those that promise a document turn an absent row
 * into the not-found error. File removal works from stored paths, each passed through
 * `dokument_path_inside_store` before it is joined to the data directory. Deletes run database
 * first: the path is read while the row still exists, and the file goes only after the row or farm
 * is deleted.
 */
#include "contracts/vertragsdokument.h"

#include <system_error>

#include "core/files.h"
#include "register/betriebe.h"

namespace tessavon::contracts {

namespace {

// `map_vertragsdokument_row` reads these columns by position, so a change of order or number must
// be made there too. The trailing space separates the table name from the WHERE that is appended.
constexpr std::string_view kSelectColumns =
    "SELECT id, vertragspartner_id, dokument_pfad, dokument_name, importiert_am, laufzeit_von, laufzeit_bis "
    "FROM vertragsdokument ";

const std::string& get_sql() {
  static const std::string sql = std::string(kSelectColumns) + "WHERE id = ?1 AND betrieb_id = ?2";
  return sql;
}

// Each row sorts by the first of the three values that is not NULL, so rows with and without a
// term mix in one order: a start of 2024-10-01 comes before a document without start imported on
// 2023-05-02.
const std::string& list_sql() {
  static const std::string sql = std::string(kSelectColumns) +
                                 "WHERE betrieb_id = ?1 AND vertragspartner_id = ?2 "
                                 "ORDER BY COALESCE(laufzeit_von, importiert_am, created_at) DESC";
  return sql;
}

// Columns 0 to 2 go to the plain strings and 3 to 6 to the optional ones. The first column that
// can't be read ends the mapping with its error.
Result<Vertragsdokument> map_vertragsdokument_row(const db::Row& row) {
  Vertragsdokument d;
  std::string* required[] = {&d.id, &d.vertragspartner_id, &d.dokument_pfad};
  for (int i = 0; i < 3; ++i) {
    auto v = row.get<std::string>(i);
    if (!v) return fail(std::move(v.error()));
    *required[i] = std::move(*v);
  }
  std::optional<std::string>* optional[] = {&d.dokument_name, &d.importiert_am, &d.laufzeit_von, &d.laufzeit_bis};
  for (int i = 0; i < 4; ++i) {
    // Offset by the three required columns: i = 0 reads column 3, `dokument_name`, and i = 3 reads
    // column 6, `laufzeit_bis`.
    auto v = row.get<std::optional<std::string>>(3 + i);
    if (!v) return fail(std::move(v.error()));
    *optional[i] = std::move(*v);
  }
  return d;
}

// Folds three outcomes into two: an engine error passes through, an empty optional becomes the
// not-found sentence, and a row is moved out. The error test must come first, since `*d` is valid
// only on success.
Result<Vertragsdokument> found_or_not(Result<std::optional<Vertragsdokument>>&& d) {
  if (!d) return fail(std::move(d.error()));
  if (!*d) return fail(std::string(kVertragsdokumentNichtGefunden));
  return std::move(**d);
}

}  // namespace

void write_record(JsonStream& w, const Vertragsdokument& d) {
  w.begin_object()
      .field("id", d.id)
      .field("vertragspartnerId", d.vertragspartner_id)
      .field("dokumentPfad", d.dokument_pfad)
      .field("dokumentName", d.dokument_name)
      .field("importiertAm", d.importiert_am)
      .field("laufzeitVon", d.laufzeit_von)
      .field("laufzeitBis", d.laufzeit_bis)
      .end_object();
}

Result<Vertragsdokument> db_insert_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                                    const NewVertragsdokument& row) {
  auto inserted = conn.execute(
      "INSERT INTO vertragsdokument (id, betrieb_id, vertragspartner_id, dokument_pfad, dokument_name, "
      "importiert_am, laufzeit_von, laufzeit_bis) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      {row.id, betrieb_id, row.vertragspartner_id, row.dokument_pfad, row.dokument_name, row.importiert_am,
       row.laufzeit_von, row.laufzeit_bis});
  if (!inserted) return fail(std::move(inserted.error()));
  return found_or_not(db_get_vertragsdokument(conn, betrieb_id, row.id));
}

// The term is stored as given; the update command runs `validate_laufzeit` before it calls this.
Result<Vertragsdokument> db_set_vertragsdokument_laufzeit(db::Connection& conn, const std::string& betrieb_id,
                                                          const std::string& id, const std::string& laufzeit_von,
                                                          const std::string& laufzeit_bis) {
  auto updated = conn.execute(
      "UPDATE vertragsdokument SET laufzeit_von = ?1, laufzeit_bis = ?2, updated_at = datetime('now') "
      "WHERE id = ?3 AND betrieb_id = ?4",
      {laufzeit_von, laufzeit_bis, id, betrieb_id});
  if (!updated) return fail(std::move(updated.error()));
  // An UPDATE that matches nothing is no engine error, so the row count has to tell. An unknown id
  // and a document of another farm give the same answer.
  if (*updated == 0) return fail(std::string(kVertragsdokumentNichtGefunden));
  return found_or_not(db_get_vertragsdokument(conn, betrieb_id, id));
}

Result<std::optional<Vertragsdokument>> db_get_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                                                const std::string& id) {
  return conn.query_row_optional(get_sql(), {id, betrieb_id}, map_vertragsdokument_row);
}

Result<std::vector<Vertragsdokument>> db_list_vertragsdokumente(db::Connection& conn, const std::string& betrieb_id,
                                                                const std::string& vertragspartner_id) {
  std::vector<Vertragsdokument> out;
  auto r = conn.query_each(list_sql(), {betrieb_id, vertragspartner_id}, [&](const db::Row& row) -> Result<void> {
    auto d = map_vertragsdokument_row(row);
    if (!d) return fail(std::move(d.error()));
    out.push_back(std::move(*d));
    return {};
  });
  if (!r) return fail(std::move(r.error()));
  return out;
}

Result<std::string> db_delete_vertragsdokument(db::Connection& conn, const std::string& betrieb_id,
                                               const std::string& id) {
  // Read before the delete, because the caller needs the path to remove the file and it is gone
  // with the row.
  auto d = found_or_not(db_get_vertragsdokument(conn, betrieb_id, id));
  if (!d) return fail(std::move(d.error()));
  auto deleted = conn.execute("DELETE FROM vertragsdokument WHERE id = ?1 AND betrieb_id = ?2", {id, betrieb_id});
  if (!deleted) return fail(std::move(deleted.error()));
  return std::move(d->dokument_pfad);
}

Result<std::vector<std::string>> list_vertragsdokument_paths(db::Connection& conn, const std::string& betrieb_id) {
  std::vector<std::string> out;
  auto r = conn.query_each("SELECT dokument_pfad FROM vertragsdokument WHERE betrieb_id = ?1", {betrieb_id},
                           [&](const db::Row& row) -> Result<void> {
                             auto path = row.get<std::string>(0);
                             if (!path) return fail(std::move(path.error()));
                             out.push_back(std::move(*path));
                             return {};
                           });
  if (!r) return fail(std::move(r.error()));
  return out;
}

// Works on the text of the path alone and does not ask whether the file exists.
std::optional<std::filesystem::path> dokument_path_inside_store(std::string_view dokument_pfad) {
  // System calls end a path at a NUL byte, so the file reached would differ from the path checked
  // here.
  if (dokument_pfad.empty() || dokument_pfad.find('\0') != std::string_view::npos) return std::nullopt;
  const std::filesystem::path relative{std::string(dokument_pfad)};
  // Joining an absolute path with `/` would discard the data directory in front of it.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  for (const auto& part : relative) {
    // A trailing slash yields an empty last component, so "dokumente/pachtvertraege/p1/" is
    // refused, as is "dokumente/pachtvertraege/../x" at its "..".
    if (part.empty() || part == "." || part == "..") return std::nullopt;
  }
  // With nothing left to fold, the path as written is where the file is.
  if (!lies_inside(std::filesystem::path(std::string(kDokumentStoreDir)), relative, PathLinks::as_written)) {
    return std::nullopt;
  }
  return relative;
}

void remove_dokument_file(const std::filesystem::path& data_dir, std::string_view dokument_pfad) {
  const auto relative = dokument_path_inside_store(dokument_pfad);
  if (!relative) return;
  const std::filesystem::path store_root = data_dir / std::string(kDokumentStoreDir);
  // The stored path already begins with the store's folder, so it is joined to `data_dir` and not
  // to `store_root`.
  const std::filesystem::path file = data_dir / *relative;
  std::error_code ec;
  // The outcome is not looked at: if the file is already missing, its emptied folders are still
  // tidied up.
  std::filesystem::remove(file, ec);

  // The document's folder, then the partner's folder, each only when empty
  // and never the store itself or anything above it. Read as written: a
  // folder that is a link is removed as the link, never followed.
  auto removable = [&](const std::filesystem::path& folder) {
    return lies_inside(store_root, folder, PathLinks::as_written);
  };
  const std::filesystem::path folder = file.parent_path();
  if (folder.empty() || !removable(folder)) return;
  // `remove` deletes a directory only when it is empty, so a folder with other files stays and
  // ends the climb. For ".../p1/d1/a.pdf" the folder d1 goes first, then p1 if d1 was its last
  // entry.
  if (!std::filesystem::remove(folder, ec) || ec) return;
  const std::filesystem::path above = folder.parent_path();
  if (above.empty() || !removable(above)) return;
  std::filesystem::remove(above, ec);
}

// The paths are collected first, since they can't be looked up by farm once its rows are gone.
// Files are touched only after the farm's delete succeeded, so a failed delete leaves every
// document in place.
Result<void> delete_betrieb_with_documents(db::Connection& conn, const std::filesystem::path& data_dir,
                                           const std::string& id) {
  auto paths = list_vertragsdokument_paths(conn, id);
  if (!paths) return fail(std::move(paths.error()));
  if (auto deleted = registry::db_delete_betrieb(conn, id); !deleted) return deleted;
  for (const auto& path : *paths) remove_dokument_file(data_dir, path);
  return {};
}

}  // namespace tessavon::contracts
