// A thin RAII layer over the SQLite C API.
//
// Contract:
// - A `Connection` is used by one thread at a time (the connection lock of
//   `DbState` guarantees that for the live database); it has no mutex.
// - Every statement binds its values as parameters; SQL text is constant.
// - Failures are `Result` values whose error is the text users see: the
//   engine's own message for engine failures (in German a value beyond its
//   length limit, `kWertZuGross`, and a file locked by another program past
//   the busy timeout, `kDatenbankBelegt`), "Query returned no rows" when a
//   one-row query found none, and a conversion text when a column does not
//   convert to the requested type. A caller that must tell "no row" apart
//   asks `query_row_optional` or `query_optional`.
// - `Transaction` and `Savepoint` roll back in their destructor unless
//   committed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

namespace tessavon::db {

// The text of a one-row query that found no row. Callers that must tell
// "no row" apart ask `query_row_optional` or `query_optional` instead of
// reading this text.
inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

std::string no_rows_error();

// The text of a value beyond the engine's length limit (a text or row of
// more than about a gigabyte), in place of the engine's English one.
inline constexpr std::string_view kWertZuGross = "Ein Wert ist zu groß für die Datenbank.";

// The text of a statement that found the file locked by another program
// (the sqlite3 tool or a backup tool reading it) for longer than the busy
// timeout, in place of the engine's "database is locked". The transaction
// it belonged to is rolled back, so nothing of it stays.
inline constexpr std::string_view kDatenbankBelegt =
    "Die Datenbank wird gerade von einem anderen Programm benutzt — bitte erneut versuchen.";

// One bound parameter. Text and blobs are referenced, not copied: a `Param`
// must not outlive the value it was made from (the usual case is a braced
// parameter list that lives for the statement call).
class Param {
 public:
  Param(std::nullopt_t) : v_(std::monostate{}) {}
  Param(std::nullptr_t) : v_(std::monostate{}) {}
  Param(bool b) : v_(static_cast<std::int64_t>(b ? 1 : 0)) {}
  Param(int i) : v_(static_cast<std::int64_t>(i)) {}
  Param(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Param(long i) : v_(static_cast<std::int64_t>(i)) {}
  Param(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Param(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Param(double d) : v_(d) {}
  Param(const char* s) : v_(std::string_view(s)) {}
  Param(std::string_view s) : v_(s) {}
  Param(const std::string& s) : v_(std::string_view(s)) {}
  template <class T>
  Param(const std::optional<T>& o) : v_(std::monostate{}) {
    if (o) v_ = Param(*o).v_;
  }

  using Storage = std::variant<std::monostate, std::int64_t, double, std::string_view>;
  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

using Params = std::initializer_list<Param>;

// A dynamically typed column value (the storage class SQLite reports).
using Value = std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// A view of the current row of a statement; valid until the next step.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  std::string column_name(int i) const;
  // The same without a copy; valid while the statement lives.
  std::string_view column_name_view(int i) const;
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int i) const;
  bool is_null(int i) const { return column_type(i) == SQLITE_NULL; }
  Value value(int i) const;
  // The bytes of a TEXT value without a copy; valid until the next step.
  std::string_view text_view(int i) const;
  // An INTEGER or a REAL value as the engine holds it (the column's type
  // checked by the caller).
  std::int64_t integer_value(int i) const;
  double real_value(int i) const;

  // Typed reads. std::string takes TEXT only, and so does std::string_view
  // (the bytes without a copy, valid until the next step); double takes
  // REAL or INTEGER; integers take INTEGER only (and must fit); bool takes
  // INTEGER (non-zero is true). std::optional<T> also takes NULL. Anything
  // else is a conversion error.
  template <class T>
  Result<T> get(int i) const;

 private:
 public:
  std::string get_type_error(int i) const;

 private:
  sqlite3_stmt* stmt_;
};

// A prepared statement owned by its creator.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(std::span<const Param> params);
  Result<void> bind(Params params) { return bind(std::span<const Param>(params.begin(), params.size())); }
  // The same without a copy of the texts: the values must outlive every
  // step until the statement is reset (which `reset` does with the values
  // dropped). For a statement bound, stepped and reset within one call.
  Result<void> bind_borrowed(Params params);
  Result<void> bind_borrowed(std::span<const Param> params);
  // Steps once: true when a row is available, false when done.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  void reset();
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Result<void> bind_values(std::span<const Param> params, sqlite3_destructor_type texts);

 protected:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection;

// A statement borrowed from the connection's cache; reset and handed back
// when it goes out of scope. `idle` holds the cache's idle statements of
// the same text.
class CachedStatement {
 public:
  CachedStatement(Connection* owner, std::vector<Statement>* idle, Statement stmt)
      : owner_(owner), idle_(idle), stmt_(std::move(stmt)) {}
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();
  Statement& operator*() { return stmt_; }
  Statement* operator->() { return &stmt_; }

 private:
  Connection* owner_;
  std::vector<Statement>* idle_;
  Statement stmt_;
};

class Connection {
 public:
  // Opens the file with the given SQLite flags, a busy timeout and extended
  // result codes.
  static Result<Connection> open(const std::string& path, int flags, int busy_timeout_ms);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  sqlite3* handle() const;

  // For a file from outside (a backup to restore): the schema may not be
  // written directly (defensive mode), and functions with side effects may
  // not run from its views, triggers, defaults or index expressions
  // (untrusted schema).
  Result<void> distrust_schema();

  Result<Statement> prepare(std::string_view sql);
  Result<CachedStatement> prepare_cached(std::string_view sql);

  // Runs one or more statements without parameters, stopping at the first
  // failure.
  Result<void> execute_batch(std::string_view sql);
  // Runs one statement; returns the number of changed rows.
  Result<std::int64_t> execute(std::string_view sql, Params params = {});
  Result<std::int64_t> execute_cached(std::string_view sql, Params params = {});

  // Runs `sql` and calls `on_row` for each row; an error of `on_row` stops.
  Result<void> query_each(std::string_view sql, Params params, const std::function<Result<void>(const Row&)>& on_row);
  // The first row mapped by `map` (a callable taking `const Row&` and
  // returning a Result); no row is the no-rows error.
  template <class F>
  auto query_row(std::string_view sql, Params params, F&& map) -> std::invoke_result_t<F, const Row&>;
  // The first row mapped by `map`, or none when there is no row.
  template <class F>
  auto query_row_optional(std::string_view sql, Params params, F&& map)
      -> Result<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>>;
  // Column 0 of the first row; no row is the no-rows error.
  template <class T>
  Result<T> query_value(std::string_view sql, Params params = {});
  // Column 0 of the first row, or none when there is no row.
  template <class T>
  Result<std::optional<T>> query_optional(std::string_view sql, Params params = {});

  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;

  std::string last_error() const;

 private:
  friend class CachedStatement;
  Connection() = default;
  void give_back(std::vector<Statement>* idle, Statement stmt);
  Result<bool> first_row(Statement& stmt, Params params);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// BEGIN … COMMIT; rolled back when destroyed uncommitted.
class Transaction {
 public:
  enum class Mode { deferred, immediate };
  static Result<Transaction> begin(Connection& conn, Mode mode = Mode::deferred);
  Transaction(Transaction&& o) noexcept : conn_(o.conn_), open_(o.open_) { o.open_ = false; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Result<void> commit();
  Connection& connection() { return *conn_; }

 private:
  explicit Transaction(Connection& conn) : conn_(&conn), open_(true) {}
  Connection* conn_;
  bool open_;
};

// SAVEPOINT name … RELEASE; rolled back to and released when destroyed
// uncommitted. Nests inside a transaction or stands alone.
class Savepoint {
 public:
  static Result<Savepoint> begin(Connection& conn, std::string name);
  Savepoint(Savepoint&& o) noexcept : conn_(o.conn_), name_(std::move(o.name_)), open_(o.open_) { o.open_ = false; }
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint();
  Result<void> commit();
  // Undoes what was written since the savepoint began; the savepoint stays
  // open, for writing again and then its commit.
  Result<void> rollback();

 private:
  Savepoint(Connection& conn, std::string name) : conn_(&conn), name_(std::move(name)), open_(true) {}
  Connection* conn_;
  std::string name_;
  bool open_;
};

// Settings for one transaction that writes many pages, for as long as this
// lives: a page cache large enough for about `bytes` of new rows, and
// savepoint journals kept in memory. Without them SQLite writes pages out
// and reads them in again once they outgrow the cache while the
// transaction is open, and a savepoint that touches more than 64 KiB of
// pages moves the journal of every later savepoint into a temporary file.
// Apply before the transaction begins (the temporary store cannot change
// inside one) and let it go after the transaction has ended; the
// connection's settings before come back then.
class BulkWriteSettings {
 public:
  // The cache grows to at most this much, so that a huge import spills
  // rather than takes the machine's memory.
  static constexpr std::uint64_t kMaxCacheBytes = 256ull << 20;

  static Result<BulkWriteSettings> apply(Connection& conn, std::uint64_t bytes);
  BulkWriteSettings(BulkWriteSettings&& o) noexcept
      : conn_(o.conn_), cache_size_(o.cache_size_), temp_store_(o.temp_store_) {
    o.conn_ = nullptr;
  }
  BulkWriteSettings& operator=(BulkWriteSettings&&) = delete;
  ~BulkWriteSettings();

 private:
  BulkWriteSettings(Connection& conn, std::int64_t cache_size, std::int64_t temp_store)
      : conn_(&conn), cache_size_(cache_size), temp_store_(temp_store) {}
  Connection* conn_;
  std::int64_t cache_size_;  // as PRAGMA cache_size gives it: pages, or KiB when negative
  std::int64_t temp_store_;
};

// ---- template implementations ----

template <class T>
struct RowGet;

template <>
struct RowGet<std::string> {
  static Result<std::string> get(const Row& r, int i);
};
template <>
struct RowGet<std::string_view> {
  static Result<std::string_view> get(const Row& r, int i);
};
template <>
struct RowGet<double> {
  static Result<double> get(const Row& r, int i);
};
template <>
struct RowGet<std::int64_t> {
  static Result<std::int64_t> get(const Row& r, int i);
};
template <>
struct RowGet<std::int32_t> {
  static Result<std::int32_t> get(const Row& r, int i);
};
template <>
struct RowGet<std::uint32_t> {
  static Result<std::uint32_t> get(const Row& r, int i);
};
template <>
struct RowGet<bool> {
  static Result<bool> get(const Row& r, int i);
};
template <class T>
struct RowGet<std::optional<T>> {
  static Result<std::optional<T>> get(const Row& r, int i) {
    if (r.is_null(i)) return std::optional<T>{};
    auto v = RowGet<T>::get(r, i);
    if (!v) return fail(std::move(v.error()));
    return std::optional<T>(std::move(*v));
  }
};

template <class T>
Result<T> Row::get(int i) const {
  return RowGet<T>::get(*this, i);
}

template <class F>
auto Connection::query_row(std::string_view sql, Params params, F&& map) -> std::invoke_result_t<F, const Row&> {
  auto stmt = prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  auto has = first_row(**stmt, params);
  if (!has) return fail(std::move(has.error()));
  if (!*has) return fail(no_rows_error());
  return map((*stmt)->row());
}

template <class F>
auto Connection::query_row_optional(std::string_view sql, Params params, F&& map)
    -> Result<std::optional<typename std::invoke_result_t<F, const Row&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Row&>::value_type;
  auto stmt = prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  auto has = first_row(**stmt, params);
  if (!has) return fail(std::move(has.error()));
  if (!*has) return std::optional<T>{};
  auto v = map((*stmt)->row());
  if (!v) return fail(std::move(v.error()));
  return std::optional<T>(std::move(*v));
}

template <class T>
Result<T> Connection::query_value(std::string_view sql, Params params) {
  auto stmt = prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  auto has = first_row(**stmt, params);
  if (!has) return fail(std::move(has.error()));
  if (!*has) return fail(no_rows_error());
  return (*stmt)->row().template get<T>(0);
}

template <class T>
Result<std::optional<T>> Connection::query_optional(std::string_view sql, Params params) {
  auto stmt = prepare_cached(sql);
  if (!stmt) return fail(std::move(stmt.error()));
  auto has = first_row(**stmt, params);
  if (!has) return fail(std::move(has.error()));
  if (!*has) return std::optional<T>{};
  auto v = (*stmt)->row().template get<T>(0);
  if (!v) return fail(std::move(v.error()));
  return std::optional<T>(std::move(*v));
}

}  // namespace tessavon::db
