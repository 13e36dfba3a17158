/*
 * Wraps SQLite handles in owning types and turns result codes into `Result` errors. A call with
 * parameters takes a statement, from the cache or freshly prepared, binds the values in order,
 * steps it and reads columns through `Row` and `RowGet`, which refuse a storage class that does
 * not fit. A `CachedStatement` hands its statement back to the connection's cache when destroyed,
 * so the connection must outlive it and stay in place. `Transaction` and `Savepoint` undo
 * uncommitted work in their destructors, and `BulkWriteSettings` restores the settings it changed;
 * all three run their SQL on the caller's connection.
 */
#include "database/sqlite.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"

namespace tessavon::db {

std::string no_rows_error() { return std::string(kNoRowsMessage); }

namespace {

// The German text of a failure the user can meet and act on, in place of
// the engine's English one: a value beyond the engine's length limit (it
// arises from what the user handed in, a sync file with a huge text, for
// one), and a file that another program holds locked past the busy timeout
// (the sqlite3 tool or a backup tool reading it). None for any other code.
const char* german_engine_error(int rc) {
  // The low byte is the primary code. Extended codes are switched on in `open`, so a busy snapshot
  // arrives as 517, and 517 & 0xff = 5, which is SQLITE_BUSY.
  switch (rc & 0xff) {
    case SQLITE_TOOBIG: return kWertZuGross.data();
    case SQLITE_BUSY: return kDatenbankBelegt.data();
    default: return nullptr;
  }
}

// The message for a failure with result code `rc`: German where the user
// can act on it, else the engine's own (`detail` when the caller has it).
std::string engine_error(sqlite3* db, int rc, const char* detail = nullptr) {
  if (const char* german = german_engine_error(rc)) return german;
  if (detail) return detail;
  // The connection keeps the text of its latest failure, so this must run before another call on
  // the same connection replaces it.
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  return msg ? msg : sqlite3_errstr(rc);
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

// ---- Row ----

int Row::column_count() const { return sqlite3_column_count(stmt_); }

std::string Row::column_name(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? n : "";
}

std::string_view Row::column_name_view(int i) const {
  const char* n = sqlite3_column_name(stmt_, i);
  return n ? std::string_view(n) : std::string_view();
}

int Row::column_type(int i) const { return sqlite3_column_type(stmt_, i); }

// The text is fetched before its length: the fetch may convert the value to UTF-8, and the byte
// count must be that of the converted form. Taking the length from the engine keeps NUL bytes
// inside the text. A NULL column gives an empty view.
std::string_view Row::text_view(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
}

std::int64_t Row::integer_value(int i) const { return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)); }

double Row::real_value(int i) const { return sqlite3_column_double(stmt_, i); }

Value Row::value(int i) const {
  // The storage class is asked first because a read that converts the value leaves the reported
  // type undefined.
  switch (column_type(i)) {
    case SQLITE_INTEGER: return integer_value(i);
    case SQLITE_FLOAT: return real_value(i);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
      return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, i)));
    }
    case SQLITE_BLOB: {
      // A zero-length blob comes back as a null pointer with length 0, which makes an empty
      // vector.
      const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
      const auto n = static_cast<size_t>(sqlite3_column_bytes(stmt_, i));
      return std::vector<std::uint8_t>(p, p + n);
    }
    default: return std::monostate{};
  }
}

std::string Row::get_type_error(int i) const {
  return "Invalid column type " + std::string(type_name(column_type(i))) + " at index: " + std::to_string(i) +
         ", name: " + column_name(i);
}

// The typed reads take the column straight from the statement: they run
// for every column of every row a list reads.
Result<std::string> RowGet<std::string>::get(const Row& r, int i) {
  // Without this check the engine would convert silently, and an INTEGER 5 would be read as the
  // text "5".
  if (r.column_type(i) != SQLITE_TEXT) return fail(r.get_type_error(i));
  return std::string(r.text_view(i));
}

Result<std::string_view> RowGet<std::string_view>::get(const Row& r, int i) {
  if (r.column_type(i) != SQLITE_TEXT) return fail(r.get_type_error(i));
  return r.text_view(i);
}

Result<double> RowGet<double>::get(const Row& r, int i) {
  switch (r.column_type(i)) {
    case SQLITE_FLOAT: return r.real_value(i);
    // A double holds whole numbers exactly up to 2^53; a larger INTEGER may be rounded here.
    case SQLITE_INTEGER: return static_cast<double>(r.integer_value(i));
    default: return fail(r.get_type_error(i));
  }
}

Result<std::int64_t> RowGet<std::int64_t>::get(const Row& r, int i) {
  if (r.column_type(i) != SQLITE_INTEGER) return fail(r.get_type_error(i));
  return r.integer_value(i);
}

namespace {
// Reads the full 64 bits and then checks the range, so a value that does not fit is an error
// instead of being cut. For example, 3000000000 passes as uint32 (maximum 4294967295) but fails as
// int32 (maximum 2147483647).
template <class T>
Result<T> narrow(const Row& r, int i) {
  auto n = RowGet<std::int64_t>::get(r, i);
  if (!n) return fail(std::move(n.error()));
  if (*n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      *n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return fail("Integer " + std::to_string(*n) + " out of range at index " + std::to_string(i));
  }
  return static_cast<T>(*n);
}
}  // namespace

Result<std::int32_t> RowGet<std::int32_t>::get(const Row& r, int i) { return narrow<std::int32_t>(r, i); }

Result<std::uint32_t> RowGet<std::uint32_t>::get(const Row& r, int i) { return narrow<std::uint32_t>(r, i); }

Result<bool> RowGet<bool>::get(const Row& r, int i) {
  auto n = RowGet<std::int64_t>::get(r, i);
  if (!n) return fail(std::move(n.error()));
  return *n != 0;
}

// ---- Statement ----

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement held so far is finalized before its pointer is overwritten, else it would
    // leak; the self-move check above keeps it from being finalized and then kept.
    if (stmt_) sqlite3_finalize(stmt_);
    db_ = o.db_;
    stmt_ = o.stmt_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Binds the values to ?1, ?2 and so on in list order and stops at the first failure. More values
// than the SQL has parameters is an engine error; parameters left without a value read as NULL.
// `texts` tells the engine whether to copy each text or to keep the pointer.
Result<void> Statement::bind_values(std::span<const Param> params, sqlite3_destructor_type texts) {
  int index = 1;
  for (const auto& p : params) {
    int rc = SQLITE_OK;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::monostate>) {
            rc = sqlite3_bind_null(stmt_, index);
          } else if constexpr (std::is_same_v<V, std::int64_t>) {
            rc = sqlite3_bind_int64(stmt_, index, v);
          } else if constexpr (std::is_same_v<V, double>) {
            rc = sqlite3_bind_double(stmt_, index, v);
          } else if (v.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            // The engine takes the length as an int; a negative one would
            // make it read up to a NUL beyond the text.
            rc = SQLITE_TOOBIG;
          } else {
            rc = sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), texts);
          }
        },
        p.storage());
    if (rc != SQLITE_OK) return fail(engine_error(db_, rc));
    ++index;
  }
  return {};
}

// SQLITE_TRANSIENT makes the engine copy each text during the call, so the values may be gone
// before the first step.
Result<void> Statement::bind(std::span<const Param> params) { return bind_values(params, SQLITE_TRANSIENT); }

Result<void> Statement::bind_borrowed(Params params) {
  return bind_borrowed(std::span<const Param>(params.begin(), params.size()));
}

Result<void> Statement::bind_borrowed(std::span<const Param> params) { return bind_values(params, SQLITE_STATIC); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(engine_error(db_, rc));
}

// The reset ends the running query, so an idle statement holds no read open. Its result is dropped
// because it repeats a step failure that `step` has already returned. Clearing the bindings
// removes pointers to borrowed texts, which may die right after this.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// ---- Connection ----

struct Connection::Impl {
  // The idle statements by their text, found by the text without a copy of
  // it: every cached statement a command runs passes here.
  sqlite3* db = nullptr;
  // Each text has a list because the same SQL can be in use more than once at a time, say from
  // within a row callback. A `CachedStatement` keeps a pointer to its list, so the lists must stay
  // at their address while statements are out. Entries stay until the connection closes, one per
  // distinct text.
  TextMap<std::vector<Statement>> cache;
  ~Impl() {
    // Members are destroyed after this body, so the statements are finalized here by hand;
    // otherwise sqlite3_close_v2 would find them open and put off the real close.
    cache.clear();
    if (db) sqlite3_close_v2(db);
  }
};

Result<Connection> Connection::open(const std::string& path, int flags, int busy_timeout_ms) {
  Connection c;
  c.impl_ = std::make_unique<Impl>();
  const int rc = sqlite3_open_v2(path.c_str(), &c.impl_->db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails. It carries the message, and `Impl`
    // closes it when `c` goes out of scope.
    return fail(engine_error(c.impl_->db, rc));
  }
  sqlite3_extended_result_codes(c.impl_->db, 1);
  sqlite3_busy_timeout(c.impl_->db, busy_timeout_ms);
  return c;
}

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

sqlite3* Connection::handle() const { return impl_ ? impl_->db : nullptr; }

Result<void> Connection::distrust_schema() {
  struct Option {
    int op;
    int value;
  };
  for (const Option o : {Option{SQLITE_DBCONFIG_DEFENSIVE, 1}, Option{SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0}}) {
    // Starts as neither 0 nor 1, so the comparison below passes only if the engine has written
    // back the state asked for.
    int now = -1;
    const int rc = sqlite3_db_config(handle(), o.op, o.value, &now);
    if (rc != SQLITE_OK) return fail(engine_error(handle(), rc));
    if (now != o.value) return fail(std::string("database option not set"));
  }
  return {};
}

std::string Connection::last_error() const { return engine_error(handle(), sqlite3_extended_errcode(handle())); }

// Compiles the first statement in `sql`; text after it is ignored, since the tail pointer is not
// requested. The length is passed along, so the view needs no closing NUL.
Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    if (stmt) sqlite3_finalize(stmt);
    return fail(engine_error(handle(), rc));
  }
  if (!stmt) {
    // Only white space or comments: nothing to run.
    return fail(std::string("not an error"));
  }
  return Statement(handle(), stmt);
}

// Takes an idle statement out of the list for as long as it is borrowed, or prepares a new one if
// none is idle. Two nested uses of one text thus get two statements, and both are idle in the list
// afterwards. The key is copied just once, when the text is first seen.
Result<CachedStatement> Connection::prepare_cached(std::string_view sql) {
  auto it = impl_->cache.find(sql);
  if (it == impl_->cache.end()) it = impl_->cache.emplace(std::string(sql), std::vector<Statement>{}).first;
  std::vector<Statement>& idle = it->second;
  if (!idle.empty()) {
    Statement s = std::move(idle.back());
    idle.pop_back();
    return CachedStatement(this, &idle, std::move(s));
  }
  auto s = prepare(sql);
  if (!s) return fail(std::move(s.error()));
  return CachedStatement(this, &idle, std::move(*s));
}

void Connection::give_back(std::vector<Statement>* idle, Statement stmt) {
  // A moved-from `CachedStatement` still has its owner but an empty statement, so there is nothing
  // to return. If the connection itself was moved from, `idle` is not touched and `stmt` is
  // finalized on return.
  if (!impl_ || !stmt.handle()) return;
  stmt.reset();
  idle->push_back(std::move(stmt));
}

CachedStatement::~CachedStatement() {
  if (owner_) owner_->give_back(idle_, std::move(stmt_));
}

Result<void> Connection::execute_batch(std::string_view sql) {
  // sqlite3_exec reads up to a NUL, which a string_view does not promise, hence the copy.
  std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(handle(), text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message is copied into a string before `err` is freed; if the engine gave none, the
    // general text for `rc` is used.
    std::string message = engine_error(nullptr, rc, err);
    sqlite3_free(err);
    return fail(std::move(message));
  }
  return {};
}

namespace {
// The statements these run are stepped to their end (or to the row the
// caller reads) and reset before the call returns, so they borrow the
// values they are given.
Result<std::int64_t> run_to_end(sqlite3* db, Statement& stmt, Params params) {
  if (auto b = stmt.bind_borrowed(params); !b) return fail(std::move(b.error()));
  while (true) {
    auto r = stmt.step();
    if (!r) return fail(std::move(r.error()));
    if (!*r) break;
  }
  // For a statement other than INSERT, UPDATE or DELETE, such as SAVEPOINT, this is still the
  // count of an earlier write, so it has meaning just for those three.
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}
}  // namespace

Result<std::int64_t> Connection::execute(std::string_view sql, Params params) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  return run_to_end(handle(), *stmt, params);
}

Result<std::int64_t> Connection::execute_cached(std::string_view sql, Params params) {
  auto stmt = prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  return run_to_end(handle(), **stmt, params);
}

// Leaves the statement standing on its first row with the values still borrowed. The caller must
// read the row before its `CachedStatement` goes out of scope, because that resets the statement.
Result<bool> Connection::first_row(Statement& stmt, Params params) {
  if (auto b = stmt.bind_borrowed(params); !b) return fail(std::move(b.error()));
  return stmt.step();
}

Result<void> Connection::query_each(std::string_view sql, Params params,
                                    const std::function<Result<void>(const Row&)>& on_row) {
  auto stmt = prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto b = (*stmt)->bind_borrowed(params); !b) return fail(std::move(b.error()));
  while (true) {
    auto r = (*stmt)->step();
    if (!r) return fail(std::move(r.error()));
    if (!*r) break;
    // The row and views into it are good for this one call. An early return still resets the
    // statement and hands it back through the destructor of `stmt`.
    if (auto cb = on_row((*stmt)->row()); !cb) return fail(std::move(cb.error()));
  }
  return {};
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle()); }

// Autocommit is off after BEGIN and also while a savepoint stands alone, so both count as a
// transaction here.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle()) == 0; }

// ---- Transaction / Savepoint ----

Result<Transaction> Transaction::begin(Connection& conn, Mode mode) {
  // BEGIN IMMEDIATE takes the write lock now, so a busy database fails here; a plain BEGIN takes
  // no lock until the first access, and the failure can come from a later statement.
  auto r = conn.execute_batch(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
  if (!r) return fail(std::move(r.error()));
  return Transaction(conn);
}

Transaction::~Transaction() {
  // SQLite may have rolled back by itself after a serious error, such as a full disk, and a second
  // ROLLBACK would then fail; hence the look at the connection's state.
  if (open_ && conn_->in_transaction()) (void)conn_->execute_batch("ROLLBACK");
}

Result<void> Transaction::commit() {
  auto r = conn_->execute_batch("COMMIT");
  // After a failed COMMIT the guard stays open, so the caller can try again, or the destructor
  // rolls back.
  if (r) open_ = false;
  return r;
}

// Opening and releasing go through cached statements: an import opens one
// savepoint per row, and each text is the same for every row.
Result<Savepoint> Savepoint::begin(Connection& conn, std::string name) {
  auto r = conn.execute_cached("SAVEPOINT \"" + name + "\"");
  if (!r) return fail(std::move(r.error()));
  return Savepoint(conn, std::move(name));
}

Savepoint::~Savepoint() {
  // ROLLBACK TO undoes the writes but leaves the savepoint on the stack, so RELEASE must follow to
  // remove it.
  if (open_) {
    (void)conn_->execute_batch("ROLLBACK TO \"" + name_ + "\"");
    (void)conn_->execute_batch("RELEASE \"" + name_ + "\"");
  }
}

Result<void> Savepoint::rollback() {
  auto r = conn_->execute_cached("ROLLBACK TO \"" + name_ + "\"");
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<void> Savepoint::commit() {
  auto r = conn_->execute_cached("RELEASE \"" + name_ + "\"");
  if (!r) return fail(std::move(r.error()));
  // Set after RELEASE has succeeded. A savepoint that stands alone commits at that point and can
  // fail as a COMMIT can; the destructor then still undoes it.
  open_ = false;
  return {};
}

Result<BulkWriteSettings> BulkWriteSettings::apply(Connection& conn, std::uint64_t bytes) {
  auto cache_size = conn.query_value<std::int64_t>("PRAGMA cache_size");
  if (!cache_size) return fail(std::move(cache_size.error()));
  auto temp_store = conn.query_value<std::int64_t>("PRAGMA temp_store");
  if (!temp_store) return fail(std::move(temp_store.error()));
  auto page_size = conn.query_value<std::int64_t>("PRAGMA page_size");
  if (!page_size) return fail(std::move(page_size.error()));
  // Built before the first change, so that a failure further down restores the old values through
  // its destructor.
  BulkWriteSettings settings(conn, *cache_size, *temp_store);
  // The pages the connection keeps now, and the new rows in pages that are
  // about four fifths full.
  const std::uint64_t now_kib =
      *cache_size < 0 ? static_cast<std::uint64_t>(-*cache_size)
                      : static_cast<std::uint64_t>(*cache_size) * static_cast<std::uint64_t>(*page_size) / 1024;
  // With a cache_size of -2000 and 8 MiB of rows: 2000 + 8192 * 5 / 4 = 12240 KiB, set as -12240,
  // since a negative number means KiB. The sum is capped at 262144 KiB. A cache already that large
  // is left alone, as the test below lets it grow but not shrink.
  const std::uint64_t kib = std::min(now_kib + bytes / 1024 * 5 / 4, kMaxCacheBytes / 1024);
  if (kib > now_kib) {
    if (auto r = conn.execute_batch("PRAGMA cache_size = -" + std::to_string(kib)); !r) {
      return fail(std::move(r.error()));
    }
  }
  // Changing the temporary store drops the connection's existing temporary tables, so none may be
  // needed at this point.
  if (auto r = conn.execute_batch("PRAGMA temp_store = MEMORY"); !r) return fail(std::move(r.error()));
  return settings;
}

BulkWriteSettings::~BulkWriteSettings() {
  // Null after a move, so the settings are restored once, by the object that holds them last.
  if (!conn_) return;
  (void)conn_->execute_batch("PRAGMA cache_size = " + std::to_string(cache_size_));
  (void)conn_->execute_batch("PRAGMA temp_store = " + std::to_string(temp_store_));
}

}  // namespace tessavon::db
