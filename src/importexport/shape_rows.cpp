#include "importexport/shape_rows.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/cores.h"
#include "core/files.h"
#include "importexport/formats/shape_set.h"

namespace tessavon::importexport {
namespace {

// One record as read, waiting for its row to be built.
struct RecordInput {
  std::uint64_t zeile;
  DbfRecord record;
  std::unique_ptr<SHPObject, ObjectDeleter> shape;
};

}  // namespace

// The open set and the rows under way. Records are read by index, one at a
// time under `read_lock_` (shapelib's handles are not shared), and their rows
// built outside it; at most `kWindowRecords` records, and about
// `kWindowPoints` points, are read ahead of the caller, so that a huge set is
// never held whole as shapes.
struct ShapeRowStream::State {
  static constexpr std::size_t kWindowRecords = 256;
  static constexpr std::size_t kWindowPoints = 4'000'000;
  static constexpr std::size_t kWakeRecords = 32;

  // What the stream reads from: the files (or bytes) of the set.
  std::optional<RegularFile> shp_file, shx_file, dbf_file;
  ShapeSet set;
  std::unique_ptr<SHPInfo, ShpCloser> shp;
  std::unique_ptr<DBFInfo, DbfCloser> dbf;
  std::vector<Column> columns;
  const FlaechenuebersichtTable* uebersicht = nullptr;
  std::size_t count = 0;

  // A row, the failure that ends the reading, or a fault of the program.
  struct Slot {
    bool ready = false;
    std::optional<ShapeImportRow> row;
    std::optional<std::string> failure;
    std::exception_ptr fault;
    std::size_t points = 0;
  };

  std::mutex read_lock_;
  std::mutex lock;
  std::condition_variable filled;  // a slot became ready
  std::condition_variable room;    // the caller took a row, or the stream stops
  std::deque<Slot> slots;          // slot k is record `taken + k`
  std::size_t next_record = 0;     // the next record to read
  std::size_t taken = 0;           // rows handed to the caller
  std::size_t end = 0;             // no record at or after this is read
  std::size_t points_ahead = 0;
  bool stop = false;
  std::vector<std::jthread> workers;

  // Under `lock`: may one more record be read now?
  bool may_read() const {
    return next_record < end && next_record - taken < kWindowRecords && points_ahead < kWindowPoints;
  }

  // Reads record `i` and builds its row into its slot; `guard` holds `lock`
  // on entry and on return.
  void work(std::size_t i, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    Slot done;
    done.ready = true;
    try {
      std::optional<RecordInput> input;
      {
        std::lock_guard reading(read_lock_);
        const auto zeile = static_cast<std::uint64_t>(i) + 1;
        const auto record_failure = [&](std::string_view why) {
          done.failure =
              "Shape-Datensatz " + std::to_string(zeile) + " konnte nicht gelesen werden: " + std::string(why);
        };
        std::unique_ptr<SHPObject, ObjectDeleter> shape(SHPReadObject(shp.get(), static_cast<int>(i)));
        if (!shape) {
          record_failure("Die Geometrie ist beschädigt.");
        } else if (const char* tuple = DBFReadTuple(dbf.get(), static_cast<int>(i)); !tuple) {
          // shapelib hands out one shared buffer per table: the row is read at once.
          record_failure("Die Attributzeile ist beschädigt.");
        } else {
          auto record = read_dbf_row(std::string_view(tuple, static_cast<std::size_t>(dbf->nRecordLength)), columns);
          if (!record) {
            record_failure(record.error());
          } else {
            done.points = static_cast<std::size_t>(std::max(shape->nVertices, 0));
            input.emplace(RecordInput{zeile, std::move(*record), std::move(shape)});
          }
        }
      }
      if (input) {
        {
          std::lock_guard g(lock);
          points_ahead += done.points;
        }
        done.row = build_row(input->zeile, input->record, *input->shape, *uebersicht);
      }
    } catch (...) {
      done.fault = std::current_exception();
    }
    guard.lock();
    if (done.failure || done.fault) end = std::min(end, i + 1);
    if (i >= taken) {
      const std::size_t k = i - taken;
      if (slots.size() <= k) slots.resize(k + 1);
      slots[k] = std::move(done);
    }
    // Only the caller waits for a row, and only for the first one it has
    // not taken; waking it for any other would cost a switch for nothing.
    if (i == taken) filled.notify_one();
    // Workers waiting for room stop once nothing more is to be read.
    if (end <= next_record) room.notify_all();
  }

  void run_worker() {
    std::unique_lock guard(lock);
    for (;;) {
      room.wait(guard, [&] { return stop || may_read() || next_record >= end; });
      if (stop || next_record >= end) return;
      const std::size_t i = next_record++;
      // Each freed place wakes one worker; one that finds more room wakes
      // the next, so no more threads wake than there is work for.
      if (may_read()) room.notify_one();
      work(i, guard);
    }
  }
};

ShapeRowStream::ShapeRowStream(std::unique_ptr<State> state) : state_(std::move(state)) {}

ShapeRowStream::~ShapeRowStream() {
  if (!state_) return;
  {
    std::lock_guard g(state_->lock);
    state_->stop = true;
  }
  state_->room.notify_all();
  state_->workers.clear();  // joins them
}

std::size_t ShapeRowStream::records() const { return state_->count; }

std::uint64_t ShapeRowStream::shape_bytes() const { return state_->set.shp.size(); }

Result<std::optional<ShapeImportRow>> ShapeRowStream::next() {
  State& s = *state_;
  std::unique_lock guard(s.lock);
  for (;;) {
    if (s.taken >= s.end) return std::optional<ShapeImportRow>{};
    if (!s.slots.empty() && s.slots.front().ready) break;
    // Rather than wait, the caller builds a row of its own while it may.
    if (s.may_read()) {
      s.work(s.next_record++, guard);
    } else {
      s.filled.wait(guard);
    }
  }
  State::Slot slot = std::move(s.slots.front());
  s.slots.pop_front();
  ++s.taken;
  s.points_ahead -= std::min(s.points_ahead, slot.points);
  // Waiting workers are woken once a stretch of the window is free, not for
  // every row taken: while the caller is the slower side, a wake per row
  // cost it a system call and a worker a switch for one record. A caller
  // that finds no row ready builds one itself, so none waits on the rest.
  const bool wake = s.may_read() && State::kWindowRecords - (s.next_record - s.taken) >= State::kWakeRecords;
  guard.unlock();
  if (wake) s.room.notify_one();
  if (slot.fault) std::rethrow_exception(slot.fault);
  if (slot.failure) return fail(std::move(*slot.failure));
  return std::move(slot.row);
}

Result<std::unique_ptr<ShapeRowStream>> ShapeRowStream::start(std::unique_ptr<State> state,
                                                              const FlaechenuebersichtTable& uebersicht,
                                                              const ShapeReadOptions& options) {
  ShapeSet& set = state->set;
  if (!set.dbf.present) return fail(std::string(kNotReadable) + "Die Attributtabelle (.dbf) fehlt.");
  if (!set.shx.present) {
    set.built_index = build_index(set.shp);
    set.shx.present = true;
    set.shx.memory = set.built_index;
    set.shx.file = nullptr;
  }
  SAHooks hooks = set_hooks();
  const std::string layer = hook_layer(set);

  state->shp.reset(SHPOpenLL(layer.c_str(), "rb", &hooks));
  if (!state->shp) return fail(std::string(kNotReadable) + "Der Kopf der .shp- oder .shx-Datei ist ungültig.");
  state->dbf.reset(DBFOpenLL((layer + ".dbf").c_str(), "rb", &hooks));
  if (!state->dbf) return fail(std::string(kNotReadable) + "Der Kopf der .dbf-Datei ist ungültig.");
  DBFInfo* dbf = state->dbf.get();

  int entities = 0, shape_type = 0;
  double min_bound[4], max_bound[4];
  SHPGetInfo(state->shp.get(), &entities, &shape_type, min_bound, max_bound);
  if (shape_type != SHPT_POLYGON && shape_type != SHPT_POLYGONZ) {
    return fail("Unerwarteter Shape-Typ " + shape_type_name(shape_type) + " — es wird ein Polygon erwartet.");
  }

  auto columns = dbf_columns(dbf);
  if (!columns) return fail(std::move(columns.error()));
  state->columns = std::move(*columns);

  state->count = static_cast<std::size_t>(std::max(0, std::min(entities, DBFGetRecordCount(dbf))));
  state->end = state->count;
  state->uebersicht = &uebersicht;
  // Below this many records a thread costs more than it saves.
  constexpr std::size_t kPerThread = 8;
  const std::size_t useful = std::max<std::size_t>(1, state->count / kPerThread);
  // By default one worker per core the caller may use but its own: the
  // caller stores each row it takes (on many cores the step every other
  // thread waits for) and builds rows itself only while it would wait, so a
  // worker on its core would take turns with it for nothing.
  // One thread: the caller builds every row itself as it asks for it.
  const unsigned wanted = options.threads == 1 ? 0u : options.threads != 0 ? options.threads : usable_cores() - 1;
  const auto helpers = static_cast<unsigned>(std::min<std::size_t>(wanted, useful));
  std::unique_ptr<ShapeRowStream> stream(new ShapeRowStream(std::move(state)));
  State& s = *stream->state_;
  for (unsigned t = 0; t < helpers; ++t) {
    // A thread the system refuses leaves its share to the others.
    try {
      s.workers.emplace_back([&s] { s.run_worker(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  return stream;
}

Result<std::unique_ptr<ShapeRowStream>> ShapeRowStream::open(const std::filesystem::path& shp_path,
                                                             const FlaechenuebersichtTable& uebersicht,
                                                             const ShapeReadOptions& options) {
  auto state = std::make_unique<State>();
  auto shp = RegularFile::open(shp_path);
  if (!shp) return fail(std::string(kNotReadable) + shp.error().detail);
  state->shp_file.emplace(std::move(*shp));
  if (const auto path = companion(shp_path, "shx")) {
    auto f = RegularFile::open(*path);
    if (!f) return fail(std::string(kNotReadable) + f.error().detail);
    state->shx_file.emplace(std::move(*f));
  }
  if (const auto path = companion(shp_path, "dbf")) {
    auto f = RegularFile::open(*path);
    if (!f) return fail(std::string(kNotReadable) + f.error().detail);
    state->dbf_file.emplace(std::move(*f));
  }
  state->set.shp = SetFile{true, {}, &*state->shp_file};
  if (state->shx_file) state->set.shx = SetFile{true, {}, &*state->shx_file};
  if (state->dbf_file) state->set.dbf = SetFile{true, {}, &*state->dbf_file};
  return start(std::move(state), uebersicht, options);
}

Result<std::unique_ptr<ShapeRowStream>> ShapeRowStream::open_bytes(std::string_view shp,
                                                                   std::optional<std::string_view> shx,
                                                                   std::string_view dbf,
                                                                   const FlaechenuebersichtTable& uebersicht,
                                                                   const ShapeReadOptions& options) {
  auto state = std::make_unique<State>();
  state->set.shp = SetFile{true, shp, nullptr};
  if (shx) state->set.shx = SetFile{true, *shx, nullptr};
  state->set.dbf = SetFile{true, dbf, nullptr};
  return start(std::move(state), uebersicht, options);
}

namespace {

// Every row of the stream, or its failure; a set without records is one.
Result<std::vector<ShapeImportRow>> collect(Result<std::unique_ptr<ShapeRowStream>> stream) {
  if (!stream) return fail(std::move(stream.error()));
  std::vector<ShapeImportRow> rows;
  rows.reserve((*stream)->records());
  for (;;) {
    auto row = (*stream)->next();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    rows.push_back(std::move(**row));
  }
  if (rows.empty()) return fail(std::string(kKeineDatensaetze));
  return rows;
}

}  // namespace

Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape(const std::filesystem::path& shp_path,
                                                             const FlaechenuebersichtTable& uebersicht,
                                                             const ShapeReadOptions& options) {
  return collect(ShapeRowStream::open(shp_path, uebersicht, options));
}

Result<std::vector<ShapeImportRow>> parse_teilflaechen_shape_bytes(std::string_view shp,
                                                                   std::optional<std::string_view> shx,
                                                                   std::string_view dbf,
                                                                   const FlaechenuebersichtTable& uebersicht,
                                                                   const ShapeReadOptions& options) {
  return collect(ShapeRowStream::open_bytes(shp, shx, dbf, uebersicht, options));
}

}  // namespace tessavon::importexport
