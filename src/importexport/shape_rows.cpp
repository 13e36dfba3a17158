#include "importexport/shape_rows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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
//
// Record i is built into slot i % kWindowRecords, which the window keeps
// free for it. The caller takes a ready row without `lock`: on many cores
// it stores each row while a dozen workers claim records under that lock,
// and taking the lock for every row made it wait for them time and again
// (a tenth of its time on 16 cores). The workers claim records under
// `lock`; the caller takes it only when its row is not ready yet, to build
// one itself or to wait, and when it wakes the workers.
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
  std::function<void(ShapeImportRow&)> prepare;
  std::size_t count = 0;

  // A row, the failure that ends the reading, or a fault of the program.
  struct Slot {
    // 1 once the row is built (a release by its builder), 0 again once the
    // caller has taken it; the caller waits on it.
    std::atomic<std::uint32_t> ready{0};
    std::optional<ShapeImportRow> row;
    std::optional<std::string> failure;
    std::exception_ptr fault;
    std::size_t points = 0;
  };

  std::mutex read_lock_;
  std::mutex lock;
  std::condition_variable room;               // the caller took rows, or the stream stops
  std::array<Slot, kWindowRecords> slots;     // record i in slot i % kWindowRecords
  std::atomic<std::size_t> next_record = 0;   // the next record to read (changed under `lock`)
  std::atomic<std::size_t> taken = 0;         // rows handed to the caller (changed by the caller)
  std::atomic<std::size_t> end = 0;           // no record at or after this is read (lowered under `lock`)
  std::atomic<std::size_t> points_ahead = 0;  // points of the records read and not taken
  std::atomic<unsigned> idle = 0;             // workers waiting for room
  bool stop = false;                          // under `lock`
  std::vector<std::jthread> workers;

  // Under `lock`: may one more record be read now?
  bool may_read() const {
    const std::size_t n = next_record.load();
    return n < end.load() && n - taken.load() < kWindowRecords && points_ahead.load() < kWindowPoints;
  }

  // Reads record `i` and builds its row into its slot; `guard` holds `lock`
  // on entry and on return.
  void work(std::size_t i, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    // Free: the caller has taken record i - kWindowRecords out of it before
    // it let record i be claimed.
    Slot& done = slots[i % kWindowRecords];
    done.row.reset();
    done.failure.reset();
    done.fault = nullptr;
    done.points = 0;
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
        points_ahead += done.points;
        done.row = build_row(input->zeile, input->record, *input->shape, *uebersicht);
        if (prepare) prepare(*done.row);
      }
    } catch (...) {
      done.fault = std::current_exception();
    }
    guard.lock();
    // Lowered before the row is ready: the caller that takes this failure
    // finds no record after it.
    if ((done.failure || done.fault) && i + 1 < end) end = i + 1;
    done.ready.store(1, std::memory_order_release);
    // Only the caller waits on a slot, and only on the first row it has not
    // taken; without a waiter this makes no system call.
    done.ready.notify_one();
    // Workers waiting for room stop once nothing more is to be read.
    if (end <= next_record) room.notify_all();
  }

  void run_worker() {
    std::unique_lock guard(lock);
    for (;;) {
      while (!stop && !may_read() && next_record < end) {
        ++idle;
        room.wait(guard);
        --idle;
      }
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
  const std::size_t t = s.taken.load(std::memory_order_relaxed);
  // A record that ends the reading lowers `end` before its row is ready, and
  // that row was taken before this call.
  if (t >= s.end.load()) return std::optional<ShapeImportRow>{};
  State::Slot& slot = s.slots[t % State::kWindowRecords];
  while (slot.ready.load(std::memory_order_acquire) == 0) {
    std::unique_lock guard(s.lock);
    if (slot.ready.load(std::memory_order_acquire) != 0) break;
    // Rather than wait, the caller builds a row of its own while it may,
    // but only once the read-ahead has run dry: no more rows are under way
    // than there are workers, each on one of the next. With more under way
    // its row is merely late (its worker was held up), and a row built here
    // would hold up the caller, whose storing every other thread waits for.
    if (s.may_read() && s.next_record.load() - t <= s.workers.size()) {
      s.work(s.next_record++, guard);
      continue;
    }
    // Record t is claimed: more records than workers are under way past
    // it, or nothing more may be read (t is before `end`, and the window is
    // not full while nothing is ahead of it). Its builder sets it ready.
    guard.unlock();
    slot.ready.wait(0, std::memory_order_acquire);
  }
  std::optional<ShapeImportRow> row = std::move(slot.row);
  std::optional<std::string> failure = std::move(slot.failure);
  const std::exception_ptr fault = std::exchange(slot.fault, nullptr);
  s.points_ahead -= slot.points;
  slot.ready.store(0, std::memory_order_relaxed);
  // The slot is free for record t + kWindowRecords once this is seen.
  s.taken.store(t + 1, std::memory_order_release);
  // Waiting workers are woken once a stretch of the window is free, not for
  // every row taken: while the caller is the slower side, a wake per row
  // cost it a system call and a worker a switch for one record. A caller
  // whose row is not claimed yet builds it itself, so none waits on the rest.
  const std::size_t ahead = s.next_record.load() - (t + 1);
  if (s.idle.load() > 0 && ahead + State::kWakeRecords <= State::kWindowRecords &&
      s.next_record.load() < s.end.load()) {
    // A worker that found no room decided so under the lock: taking it
    // once orders this row's place before the wake. A wake missed while a
    // worker is about to wait costs time only: the next row taken wakes
    // it, and a caller whose row nobody has claimed builds it itself.
    { std::lock_guard g(s.lock); }
    s.room.notify_one();
  }
  if (fault) std::rethrow_exception(fault);
  if (failure) return fail(std::move(*failure));
  return row;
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
  state->prepare = options.prepare;
  // Below this many records a thread costs more than it saves.
  constexpr std::size_t kPerThread = 8;
  const std::size_t useful = std::max<std::size_t>(1, state->count / kPerThread);
  // By default one worker per core the caller may use but its own: the
  // caller stores each row it takes (on many cores the step every other
  // thread waits for) and builds rows itself only once the read-ahead has
  // run dry, so a worker on its core would take turns with it for nothing.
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
