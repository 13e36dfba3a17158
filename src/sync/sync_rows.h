// Tables as JSON row objects, and writing an incoming row image into a
// record-book table.
//
// Contract:
// - Table names enter statement texts only from the program's own constants
//   (the fixed entity set, and the master-data tables a phone takes over)
//   and only after the name check (ASCII letters, digits and '_'); every
//   value is bound.
// - An incoming row is written with exactly the columns the local table has
//   now, named as the local table names them; members of the payload that
//   name no such column are passed over. Incoming text never becomes SQL.
// - All functions run on a connection the caller holds under the lock, the
//   writers inside the caller's transaction.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "database/oplog.h"
#include "database/sqlite.h"
#include "sync/row_image.h"

namespace tessavon::sync {

// Every character an ASCII letter, an ASCII digit or '_' (and not empty).
bool is_valid_table_name(std::string_view name);
// "Ungültiger Tabellenname '{name}'."
std::string invalid_table_name(std::string_view name);
// "Payload für {table}/{id} unvollständig: {what}": a row image that lacks
// what its row needs, named so that the user can find the entry.
std::string incomplete_payload(std::string_view table, std::string_view id, std::string_view what);

// All rows of `table` ordered by id, each one object keyed by column name
// (the row form of the operation log's payloads).
Result<std::vector<SortedJson>> query_table_as_json(db::Connection& conn, std::string_view table);
// The same rows handed to `on_row` one at a time, none of them kept.
Status for_each_table_row(db::Connection& conn, std::string_view table,
                          const std::function<void(SortedJson&&)>& on_row);

// Whether `table` holds a row with that id (soft-deleted rows count).
Result<bool> row_exists_locally(db::Connection& conn, std::string_view table, std::string_view id);

// The columns of a table as the local schema has them, read once per table
// and kept for the life of the object, and the row writes formed from them,
// prepared once per table and set of taken columns (a merge writes
// thousands of rows with the same members). One merge keeps one: no
// migration can run while it holds the connection, and the statements are
// finalised with it, before the connection can be closed.
class LiveColumns {
 public:
  // What a column holds by its declared type, after SQLite's affinity
  // rules; `other` (no type, BLOB, NUMERIC) takes any value.
  enum class Kind { integer, real, text, other };
  struct Column {
    std::string name;
    bool not_null = false;
    bool has_default = false;
    bool key = false;
    Kind kind = Kind::other;
    std::size_t ordinal = 0;   // position in byte order of the names
    std::size_t position = 0;  // position in the table, as "SELECT *" lists the columns
  };
  // By name (byte order), for matching payload members.
  using Table = std::map<std::string, Column, std::less<>>;

  Result<const Table*> of(db::Connection& conn, db::OplogEntity table) { return of(conn, db::entity_table(table)); }
  // A table of the program's own schema, named by one of its constants.
  Result<const Table*> of(db::Connection& conn, std::string_view table);

  // The statement kept under `key`, prepared from `make_sql()` on first use.
  Result<db::Statement*> statement(db::Connection& conn, std::string_view key,
                                   const std::function<std::string()>& make_sql);

  // The lists one row write fills: kept between the rows of a merge, which
  // then forms them without allocating.
  struct WriteLists {
    std::vector<const Column*> taken;
    std::vector<const SortedJson*> values;
    std::vector<db::Param> params;
    std::string key;  // the statement's key
  };
  WriteLists& write_lists() { return write_lists_; }

 private:
  std::map<std::string, Table, std::less<>> tables_;
  WriteLists write_lists_;
  std::map<std::string, db::Statement, std::less<>> statements_;
};

// Inserts or updates (by `id`) the row `payload` of `table`, taking the
// payload's members that name a live column. Errors: "Payload für {table}
// ohne id." when no `id` is taken; "Payload für {table}/{id} unvollständig:
// Spalte '{column}' fehlt." when a NOT NULL column is null, or one without
// a default is missing (an insert needs it), "… unvollständig: keine Spalte außer id." when nothing but the id
// is taken (so no statement with an empty update list is ever formed); the
// database's message.
// An existing row whose taken columns already hold the payload's values is
// not rewritten (the row is the same either way).
Status upsert_by_live_columns(db::Connection& conn, db::OplogEntity table, const RowImage& payload,
                              LiveColumns& columns);
Status upsert_by_live_columns(db::Connection& conn, db::OplogEntity table, const SortedJson& payload,
                              LiveColumns& columns);

// A row as this installation holds it: its values in the table's column
// order, as "SELECT *" lists them. Read for every row a merge names, to be
// compared with what it would write: the texts lie side by side in one
// buffer rather than each in a string of its own.
class StoredRow {
 public:
  void push_back(const db::Value& value);
  // The row's columns from `first` on.
  void append(const db::Row& row, int first);
  std::size_t size() const { return cells_.size(); }
  // Whether the parameter is the very value stored at `at`: the same
  // storage class and the same value or bytes.
  bool holds(std::size_t at, const db::Param& param) const;

 private:
  struct Cell {
    int type = 0;  // SQLITE_INTEGER, …, SQLITE_NULL
    std::int64_t integer = 0;
    double real = 0.0;
    std::size_t offset = 0;  // texts and blobs: their bytes in `bytes_`
    std::size_t size = 0;
  };
  void add_bytes(Cell& cell, std::string_view bytes);

  std::string bytes_;
  std::vector<Cell> cells_;
};

// The same write, for a payload about to be written onto the row `stored`
// (read in the same transaction, nothing written to it since): the taken
// values are compared with it first, and where each is the very value
// stored (same kind, same bytes) nothing is written, without the engine
// reading the row again. Where one differs, or `stored` is another row's,
// the write is the one above; its errors are the same.
Status upsert_onto_stored_row(db::Connection& conn, db::OplogEntity table, const RowImage& payload,
                              LiveColumns& columns, const StoredRow& stored);
Status upsert_onto_stored_row(db::Connection& conn, db::OplogEntity table, const SortedJson& payload,
                              LiveColumns& columns, const StoredRow& stored);

// The same write into `table` (a master-data table, named by one of the
// program's own constants), made only where it changes something: an
// existing row whose taken columns already hold the payload's values is
// left untouched. True when a row was inserted or changed.
Result<bool> upsert_changed_by_live_columns(db::Connection& conn, std::string_view table, const SortedJson& payload,
                                            LiveColumns& columns);

// Whether every member of `payload` that names a live column of `table` (a
// table of the program's own schema, named by one of its constants)
// holds a value of that column's kind: null anywhere; in an INTEGER column
// a whole number of 64 bits or a boolean; in a REAL column a number or a
// boolean; in a TEXT column a text, array or object (stored as its JSON
// text). Anything else (text in a number column, a number in a text
// column, a fraction or 2^64 in an INTEGER column) would be stored as a
// value of the wrong type, which every later read of the row trips over.
Result<bool> payload_fits_live_columns(db::Connection& conn, std::string_view table, const SortedJson& payload,
                                       LiveColumns& columns);

// The first NOT NULL column of `table` (a table of the program's own
// schema) that `payload` leaves null, or leaves out where the column has no
// default, as "Spalte '{name}' fehlt."; none when every one is given. The
// key column is not looked at (its absence has a message of its own).
Result<std::optional<std::string>> missing_live_column(db::Connection& conn, std::string_view table,
                                                       const SortedJson& payload, LiveColumns& columns);
// The same for a row image.
Result<std::optional<std::string>> missing_live_column(db::Connection& conn, std::string_view table,
                                                       const RowImage& payload, LiveColumns& columns);

// "Payload für {table} ohne id."
std::string payload_without_id(std::string_view table);

}  // namespace tessavon::sync
