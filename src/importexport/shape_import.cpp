#include "importexport/shape_import.h"

#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/text.h"
#include "database/master_changes.h"
#include "database/oplog.h"
#include "importexport/flaechen_csv_import.h"
#include "importexport/shape_import_queries.h"
#include "importexport/teilflaechen_import.h"
#include "recordbook/erntejahr.h"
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

namespace {

// Rows are stored in runs of up to this many under one savepoint rather
// than one savepoint per row: SQLite copies each page a savepoint touches
// into the savepoint's journal, and every field touches a dozen index
// pages, so one savepoint per row doubled the cost of storing it. A row
// that fails after it has written sends its run back to the run's
// savepoint, and the run is stored again with one savepoint per row: the
// rows, the answer and the log come out as if every row had had its own.
constexpr std::size_t kRunRows = 128;

// What the rows' writes share over the import.
struct RowWrites {
  db::Connection& conn;
  const std::string& betrieb_id;
  int jahr;
  std::unordered_set<std::string>& known;
  db::OplogRecorder& oplog;
  ShapeImportResult& result;
  // The closed-year guard, once for the import: the year's state cannot
  // change while its transaction is open, and each field is the farm's
  // own, just created.
  std::optional<Status> jahr_offen;
  // Without a savepoint of its own, a row's new name key is also listed
  // here, to be taken back with its run.
  std::vector<std::string>* run_keys = nullptr;
};

// Why a row the reader took is not stored, before anything is written: a
// name the farm or an earlier row has, or no outline.
std::optional<std::string> refused_before_write(const RowWrites& w, const ShapeImportRow& row, const std::string& key) {
  if (w.known.contains(key)) return "Schlag \"" + row.name + "\" existiert bereits — übersprungen.";
  if (!row.geometrie) return "Geometrie fehlt.";
  return std::nullopt;
}

// The outline is read once: the reader hands over the polygon its text was
// written from; a row without one has its text read here (none when it does
// not parse).
std::optional<registry::Polygon> parse_outline(const ShapeImportRow& row) {
  if (row.outline) return std::nullopt;
  auto polygon = registry::parse_single_polygon(*row.geometrie);
  if (!polygon) return std::nullopt;
  return std::move(*polygon);
}

// The field's input: its name, the FLIK as note, the outline's centroid as
// its position. A geometry that does not parse gets no position here; the
// save refuses it with the parser's message. The reader hands over the
// centroid with its polygon.
registry::SaveSchlagInput field_input(const ShapeImportRow& row, const std::optional<registry::Polygon>& parsed) {
  registry::SaveSchlagInput input{};
  input.name = row.name;
  if (row.flik) input.notizen = "FLIK: " + *row.flik;
  const registry::Polygon* polygon = row.outline ? &*row.outline : parsed ? &*parsed : nullptr;
  const std::optional<registry::Point> centroid = row.centroid ? row.centroid
                                                  : polygon    ? registry::polygon_centroid(*polygon)
                                                               : std::nullopt;
  if (centroid) {
    input.longitude = centroid->x;
    input.latitude = centroid->y;
  }
  return input;
}

// The crop year of a new field with the crop of its row.
Result<recordbook::NewSchlagJahr> prepare_crop_year(const ShapeImportRow& row, std::string schlag_id, int jahr) {
  recordbook::UpsertSchlagJahrInput year;
  year.schlag_id = std::move(schlag_id);
  year.jahr = jahr;
  year.kultur = row.kultur;
  return recordbook::prepare_new_schlag_jahr(year);
}

}  // namespace

// A row with its outline read by the reader, made ready to store: what
// needs no database, worked out ahead on the reader's threads so that the
// one thread that writes (on many cores the step all others wait for) only
// writes. A check that fails is kept and answered where the row is stored,
// as if it had been checked there.
struct ShapeRowWrite {
  std::string name_key;
  Result<registry::NewSchlag> schlag;
  // With a crop: its year row, once the field's id is known.
  std::optional<Result<recordbook::NewSchlagJahr>> jahr;
};

namespace {

std::shared_ptr<const ShapeRowWrite> prepare_write(const ShapeImportRow& row, int jahr) {
  auto write = std::make_shared<ShapeRowWrite>(
      ShapeRowWrite{schlag_name_key(row.name), registry::prepare_new_schlag(field_input(row, std::nullopt)), {}});
  if (write->schlag && row.kultur) write->jahr = prepare_crop_year(row, write->schlag->id, jahr);
  return write;
}

// Whether the import prepares the row ahead: one it will try to store, with
// the polygon its text was written from.
bool prepared_ahead(const ShapeImportRow& row) { return !row.fehler && row.geometrie && row.outline; }

// Creates the field, the new id: prepared ahead, with the reader's text,
// which is the stored form of its polygon already; with the stored form of
// the outline read here; or, for an outline that does not parse, through the
// save, which refuses it with its message.
Result<std::string> create_field(RowWrites& w, const ShapeImportRow& row, const ShapeRowWrite* prepared,
                                 const std::optional<registry::Polygon>& parsed) {
  if (prepared) {
    if (!prepared->schlag) return fail(prepared->schlag.error());
    if (auto r = registry::db_insert_new_schlag(w.conn, w.betrieb_id, *prepared->schlag, *row.geometrie); !r) {
      return fail(std::move(r.error()));
    }
    return prepared->schlag->id;
  }
  registry::SaveSchlagInput input = field_input(row, parsed);
  if (parsed) return registry::db_create_schlag(w.conn, w.betrieb_id, input, registry::polygon_to_geojson(*parsed));
  input.geometrie = row.geometrie;
  auto schlag = registry::db_save_schlag(w.conn, w.betrieb_id, input);
  if (!schlag) return fail(std::move(schlag.error()));
  return std::move(schlag->id);
}

// The crop year of a new field, in the closed-year guard taken once.
Result<std::string> write_crop_year(RowWrites& w, const Result<recordbook::NewSchlagJahr>& year) {
  if (!w.jahr_offen) w.jahr_offen = recordbook::ensure_erntejahr_offen(w.conn, w.betrieb_id, w.jahr);
  if (!*w.jahr_offen) return fail(w.jahr_offen->error());
  if (!year) return fail(year.error());
  return recordbook::db_write_new_schlag_jahr_in_transaction(w.conn, *year, w.oplog);
}

// A row that failed after it had written: the answer of `store_row`.
Result<bool> failed_after_write(RowWrites& w, const ShapeImportRow& row, bool own_savepoint, std::string error) {
  // Some engine failures (a full disk, say) end the whole transaction;
  // the rows after it must not be written one by one outside it.
  if (!w.conn.in_transaction()) return fail(std::move(error));
  if (!own_savepoint) return false;
  // The savepoint's destructor rolls back what this shape wrote.
  w.result.errors.push_back(ShapeImportSkip{row.zeile, row.name, std::move(error)});
  return true;
}

// Stores one row, with a savepoint of its own or (`own_savepoint` false)
// inside its run's. False: the row failed after it had written, without a
// savepoint of its own to undo that; nothing of it is counted then. The
// error: a failure that ends the import.
Result<bool> store_row(RowWrites& w, const ShapeImportRow& row, bool own_savepoint) {
  if (row.fehler) {
    ++w.result.skipped;
    return true;
  }
  // Rows the reader built come prepared; others are prepared here.
  std::shared_ptr<const ShapeRowWrite> prepared = row.write;
  if (!prepared && prepared_ahead(row)) prepared = prepare_write(row, w.jahr);
  std::string key = prepared ? prepared->name_key : schlag_name_key(row.name);
  if (auto refused = refused_before_write(w, row, key)) {
    w.result.errors.push_back(ShapeImportSkip{row.zeile, row.name, std::move(*refused)});
    return true;
  }
  const std::optional<registry::Polygon> parsed = parse_outline(row);
  std::optional<db::Savepoint> savepoint;
  if (own_savepoint) {
    auto begun = db::Savepoint::begin(w.conn, "shape_import_schlag");
    if (!begun) return fail(std::move(begun.error()));
    savepoint.emplace(std::move(*begun));
  }
  // What this shape logs goes with its savepoint when that is rolled back.
  const db::OplogRecorder::Mark logged = w.oplog.mark();
  auto saved = create_field(w, row, prepared.get(), parsed);
  if (!saved) return failed_after_write(w, row, own_savepoint, std::move(saved.error()));
  if (row.kultur) {
    // The crop year belongs to the shape's savepoint: when it is refused
    // (a closed year, say), the field goes too.
    // A prepared field with a crop has its year prepared too.
    auto written = prepared ? write_crop_year(w, *prepared->jahr)
                            : write_crop_year(w, prepare_crop_year(row, std::move(*saved), w.jahr));
    if (!written) {
      if (w.conn.in_transaction()) w.oplog.restore(logged);
      return failed_after_write(w, row, own_savepoint, std::move(written.error()));
    }
  }
  if (savepoint) {
    if (auto released = savepoint->commit(); !released) return fail(std::move(released.error()));
  }
  if (w.run_keys) w.run_keys->push_back(key);
  w.known.insert(std::move(key));
  ++w.result.created;
  return true;
}

// The write step over rows handed out one at a time by `next` (the next
// row, none after the last, or the reader's failure, which ends the import).
// A row handed out stays valid until `release` is called, which the write
// step does once the rows before are stored for good.
// `bytes`: about what the rows write, to size the page cache.
template <class Next, class Release>
Result<ShapeImportResult> import_rows(db::Connection& conn, const std::string& betrieb_id, Next&& next,
                                      Release&& release, int jahr, std::uint64_t bytes) {
  auto known = load_schlag_name_keys(conn, betrieb_id);
  if (!known) return fail(std::move(known.error()));
  // The transaction writes every outline (kilobytes each) and its log
  // entries before it commits.
  auto settings = db::BulkWriteSettings::apply(conn, bytes);
  if (!settings) return fail(std::move(settings.error()));
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx.error()));
  // The device id and the clock are read once and the clock stored once,
  // before the commit.
  auto oplog = db::OplogRecorder::begin(conn);
  if (!oplog) return fail(std::move(oplog.error()));
  // Every row adds a field, a year row and their log entries, all of which
  // the master data's change counter covers: it moves once for the import.
  auto imported = db::counting_once(conn, [&]() -> Result<ShapeImportResult> {
    ShapeImportResult result;
    RowWrites w{conn, betrieb_id, jahr, *known, *oplog, result, std::nullopt, nullptr};
    std::vector<const ShapeImportRow*> run;
    std::vector<std::string> run_keys;
    for (bool more = true; more;) {
      release();
      run.clear();
      run_keys.clear();
      auto savepoint = db::Savepoint::begin(conn, "shape_import_rows");
      if (!savepoint) return fail(std::move(savepoint.error()));
      const std::uint64_t created_before = result.created, skipped_before = result.skipped;
      const std::size_t errors_before = result.errors.size();
      const db::OplogRecorder::Mark logged = oplog->mark();
      w.run_keys = &run_keys;
      bool again = false;
      while (run.size() < kRunRows) {
        auto next_row = next();
        if (!next_row) return fail(std::move(next_row.error()));
        if (!*next_row) {
          more = false;
          break;
        }
        run.push_back(*next_row);
        auto stored = store_row(w, **next_row, false);
        if (!stored) return fail(std::move(stored.error()));
        if (!*stored) {
          again = true;
          break;
        }
      }
      w.run_keys = nullptr;
      if (again) {
        // Back to the run's start, then the run once more row by row, each
        // row with its own savepoint.
        if (auto back = savepoint->rollback(); !back) return fail(std::move(back.error()));
        result.created = created_before;
        result.skipped = skipped_before;
        result.errors.resize(errors_before);
        for (const std::string& key : run_keys) known->erase(key);
        oplog->restore(logged);
        for (const ShapeImportRow* row : run) {
          auto stored = store_row(w, *row, true);
          if (!stored) return fail(std::move(stored.error()));
        }
      }
      if (auto released = savepoint->commit(); !released) return fail(std::move(released.error()));
    }
    return result;
  });
  if (!imported) return fail(std::move(imported.error()));
  if (auto f = oplog->finish(); !f) return fail(std::move(f.error()));
  if (auto c = tx->commit(); !c) return fail(std::move(c.error()));
  return std::move(*imported);
}

}  // namespace

Result<ShapeImportResult> import_shape_rows(db::Connection& conn, const std::string& betrieb_id,
                                            const std::vector<importexport::ShapeImportRow>& rows, int jahr) {
  std::uint64_t bytes = 0;
  for (const auto& row : rows) bytes += kRowBytes + (row.geometrie ? row.geometrie->size() : 0);
  std::size_t at = 0;
  const auto next = [&]() -> Result<const ShapeImportRow*> { return at < rows.size() ? &rows[at++] : nullptr; };
  return import_rows(
      conn, betrieb_id, next, [] {}, jahr, bytes);
}

Result<ShapeImportResult> import_schlag_shapes(db::DbState& state, const std::filesystem::path& data_dir,
                                               const std::string& path, int jahr) {
  auto archiv = importexport::unpack_teilflaechen_import(path, data_dir);
  if (!archiv) return fail(std::move(archiv.error()));
  ShapeReadOptions options;
  options.prepare = [jahr](ShapeImportRow& row) {
    if (prepared_ahead(row)) row.write = prepare_write(row, jahr);
  };
  auto stream = ShapeRowStream::open(archiv->shp, archiv->uebersicht, options);
  if (!stream) return fail(std::move(stream.error()));
  if ((*stream)->records() == 0) return fail(std::string(kKeineDatensaetze));
  // The rows are stored as the reader builds them. The reader's failure,
  // wherever it comes, is the answer, as if the whole set had been read
  // before anything was stored: the transaction is rolled back then.
  bool reader_failed = false;
  // The rows handed out since the last release: the write step may store
  // them once more.
  std::deque<ShapeImportRow> held;
  const auto next = [&]() -> Result<const ShapeImportRow*> {
    auto row = (*stream)->next();
    if (!row) {
      reader_failed = true;
      return fail(std::move(row.error()));
    }
    if (!*row) return nullptr;
    held.push_back(std::move(**row));
    return &held.back();
  };
  const auto release = [&] { held.clear(); };
  // The outline texts are about two and a half times the bytes of their
  // points in the .shp; the estimate sizes the page cache only.
  const std::uint64_t bytes = (*stream)->records() * kRowBytes + 3 * (*stream)->shape_bytes();
  auto result = db::with_connection_unlogged(state, [&](db::Connection& conn, const std::string& farm) {
    return import_rows(conn, farm, next, release, jahr, bytes);
  });
  if (!result && !reader_failed) {
    // A failure of the database came first: a record that cannot be read
    // further on still decides the answer.
    for (;;) {
      auto row = (*stream)->next();
      if (!row) return fail(std::move(row.error()));
      if (!*row) break;
    }
  }
  return result;
}

}  // namespace tessavon::importexport
