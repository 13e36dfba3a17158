#include "importexport/shape_import.h"

#include "core/text.h"
#include "database/oplog.h"
#include "importexport/flaechen_csv_import.h"
#include "importexport/shape_import_queries.h"
#include "importexport/teilflaechen_import.h"
#include "recordbook/schlagkartei_write.h"
#include "register/geometry.h"
#include "register/schlaege.h"

namespace tessavon::importexport {
namespace {

// What a row writes besides its outline: the field's other columns, its
// year row, two log entries and their index entries.
constexpr std::uint64_t kRowBytes = 2048;

}  // namespace

void write_record(JsonStream& w, const ShapeImportPreview& p) {
  w.begin_object();
  w.field("pfad", p.pfad);
  w.key("rows");
  write_record_array(w, p.rows);
  w.end_object();
}

std::string preview_text(const ShapeImportPreview& p) {
  // The keys, a few values and the escaped quotes of an outline stay well
  // below 512 characters a row.
  std::size_t bytes = 64 + p.pfad.size();
  for (const auto& row : p.rows) {
    bytes += 512 + row.name.size() + (row.geometrie ? row.geometrie->size() : 0);
    for (const auto& w : row.warnungen) bytes += w.size() + 4;
  }
  return record_text(p, bytes);
}

void write_record(JsonStream& w, const ShapeImportSkip& s) {
  w.begin_object().field("zeile", s.zeile).field("name", s.name).field("grund", s.grund).end_object();
}

void write_record(JsonStream& w, const ShapeImportResult& r) {
  w.begin_object().field("created", r.created).field("skipped", r.skipped).key("errors");
  write_record_array(w, r.errors);
  w.end_object();
}

Result<ShapeImportPreview> preview_schlag_shape_import_body(AppHandle& app) {
  FileDialogOptions options;
  options.filters.push_back(FileFilter{"ZIP", {"zip"}});
  const auto chosen = app.pick_open_file(options);
  if (!chosen) return fail(std::string(kAuswahlAbgebrochen));
  auto rows = importexport::read_teilflaechen_import(*chosen, app.app_data_dir());
  if (!rows) return fail(std::move(rows.error()));
  return ShapeImportPreview{utf8_lossy(chosen->string()), std::move(*rows)};
}

Result<ShapeImportResult> import_shape_rows(db::Connection& conn, const std::string& betrieb_id,
                                            const std::vector<importexport::ShapeImportRow>& rows, int jahr) {
  auto known = load_schlag_name_keys(conn, betrieb_id);
  if (!known) return fail(std::move(known.error()));
  // The transaction writes every outline (kilobytes each) and its log
  // entries before it commits.
  std::uint64_t bytes = 0;
  for (const auto& row : rows) bytes += kRowBytes + (row.geometrie ? row.geometrie->size() : 0);
  auto settings = db::BulkWriteSettings::apply(conn, bytes);
  if (!settings) return fail(std::move(settings.error()));
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  // The device id and the clock are read once and the clock stored once,
  // before the commit.
  auto oplog = db::OplogRecorder::begin(conn);
  if (!oplog) return fail(std::move(oplog.error()));
  ShapeImportResult result;
  for (const auto& row : rows) {
    if (row.fehler) {
      ++result.skipped;
      continue;
    }
    std::string key = schlag_name_key(row.name);
    if (known->contains(key)) {
      result.errors.push_back(
          ShapeImportSkip{row.zeile, row.name, "Schlag \"" + row.name + "\" existiert bereits — übersprungen."});
      continue;
    }
    if (!row.geometrie) {
      result.errors.push_back(ShapeImportSkip{row.zeile, row.name, "Geometrie fehlt."});
      continue;
    }
    registry::SaveSchlagInput input{};
    input.name = row.name;
    if (row.flik) input.notizen = "FLIK: " + *row.flik;
    // The outline is read once: the reader hands over the polygon its text
    // was written from; a row without one has its text read here.
    std::optional<registry::Polygon> parsed;
    const registry::Polygon* polygon = row.outline ? &*row.outline : nullptr;
    if (!polygon) {
      if (auto p = registry::parse_single_polygon(*row.geometrie)) {
        parsed = std::move(*p);
        polygon = &*parsed;
      }
    }
    // A geometry that does not parse gets no position here; the save below
    // refuses it with the parser's message.
    if (polygon) {
      if (auto centroid = registry::polygon_centroid(*polygon)) {
        input.longitude = centroid->x;
        input.latitude = centroid->y;
      }
    }
    auto savepoint = db::Savepoint::begin(conn, "shape_import_schlag");
    if (!savepoint) return fail(std::move(savepoint.error()));
    // What this shape logs goes with its savepoint when that is rolled back.
    const db::OplogRecorder::Mark logged = oplog->mark();
    Result<std::string> saved = std::string();
    if (row.outline) {
      // The reader's text is the stored form of its polygon already.
      saved = registry::db_create_schlag(conn, betrieb_id, input, row.geometrie);
    } else if (parsed) {
      saved = registry::db_create_schlag(conn, betrieb_id, input, registry::polygon_to_geojson(*parsed));
    } else {
      input.geometrie = row.geometrie;
      auto schlag = registry::db_save_schlag(conn, betrieb_id, input);
      if (schlag) {
        saved = std::move(schlag->id);
      } else {
        saved = fail(std::move(schlag.error()));
      }
    }
    if (!saved) {
      // Some engine failures (a full disk, say) end the whole transaction;
      // the rows after it must not be written one by one outside it.
      if (!conn.in_transaction()) return fail(std::move(saved.error()));
      // The savepoint's destructor rolls back what this shape wrote.
      result.errors.push_back(ShapeImportSkip{row.zeile, row.name, std::move(saved.error())});
      continue;
    }
    if (row.kultur) {
      // The crop year belongs to the shape's savepoint: when it is refused
      // (a closed year, say), the field goes too.
      recordbook::UpsertSchlagJahrInput year;
      year.schlag_id = std::move(*saved);
      year.jahr = jahr;
      year.kultur = row.kultur;
      auto written = recordbook::db_write_new_schlag_jahr_in_transaction(conn, betrieb_id, year, *oplog);
      if (!written) {
        if (!conn.in_transaction()) return fail(std::move(written.error()));
        oplog->restore(logged);
        result.errors.push_back(ShapeImportSkip{row.zeile, row.name, std::move(written.error())});
        continue;
      }
    }
    if (auto released = savepoint->commit(); !released) return fail(std::move(released.error()));
    known->insert(std::move(key));
    ++result.created;
  }
  if (auto f = oplog->finish(); !f) return fail(std::move(f.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return result;
}

Result<ShapeImportResult> import_schlag_shapes(db::DbState& state, const std::filesystem::path& data_dir,
                                               const std::string& path, int jahr) {
  auto rows = importexport::read_teilflaechen_import(path, data_dir);
  if (!rows) return fail(std::move(rows.error()));
  return db::with_connection_unlogged(
      state, [&](db::Connection& conn, const std::string& farm) { return import_shape_rows(conn, farm, *rows, jahr); });
}

}  // namespace tessavon::importexport
