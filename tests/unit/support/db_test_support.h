// Helpers for the database tests: database files built from SQL fixtures or
// by the ladder up to a version, rows as text, and a readable description of
// a file's schema.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/migrations.h"
#include "database/open.h"
#include "database/sqlite.h"
#include "support/test_support.h"

namespace tessavon::db::testing {

namespace fs = std::filesystem;

using tessavon::testing::read_file;
using tessavon::testing::TempDir;
using tessavon::testing::write_file;

// Opens a file without migrating it, foreign keys on as the program has them.
// Test files need no durability, so writes on this connection skip the sync.
inline Connection open_raw(const fs::path& path) {
  auto conn = Connection::open(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
  if (!conn) throw std::runtime_error(conn.error());
  if (auto r = conn->execute_batch("PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF;"); !r) {
    throw std::runtime_error(r.error());
  }
  return std::move(*conn);
}

inline void exec_or_throw(Connection& conn, const std::string& sql) {
  if (auto r = conn.execute_batch(sql); !r) throw std::runtime_error(r.error() + " in: " + sql);
}

// Builds `path` from the migration fixtures of tests/fixtures/migrations/:
// the layout of the cases' version (`layouts/v{N}.sql`, N from the first
// case's name "v{N}_…", which also sets `user_version`; version 0 has no
// layout, its case makes its own tables), then each case's rows
// (`{case}.sql`) in order, so that a case may build on another.
inline void load_fixture(std::initializer_list<std::string> cases, const fs::path& path) {
  const fs::path dir = fs::path(TESSAVON_FIXTURES_DIR) / "migrations";
  const auto read_fixture = [](const fs::path& file) {
    if (!fs::exists(file)) throw std::runtime_error("no fixture " + file.string());
    return read_file(file);
  };
  if (cases.size() == 0) throw std::runtime_error("no fixture case");
  const std::string& first = *cases.begin();
  const auto digits = first.find_first_not_of("0123456789", 1);
  if (first.size() < 2 || first[0] != 'v' || digits == 1) throw std::runtime_error("no version in " + first);
  const std::string version = first.substr(1, digits == std::string::npos ? std::string::npos : digits - 1);
  auto conn = open_raw(path);
  if (version != "0") exec_or_throw(conn, read_fixture(dir / "layouts" / ("v" + version + ".sql")));
  for (const auto& name : cases) exec_or_throw(conn, read_fixture(dir / (name + ".sql")));
}

inline void load_fixture(const std::string& name, const fs::path& path) { load_fixture({name}, path); }

// Builds `path` by running the ladder's steps 1 … version on a new file.
inline void build_at_version(const fs::path& path, int version) {
  auto conn = open_raw(path);
  for (int step = 1; step <= version; ++step) {
    if (auto r = run_migration_step(conn, step, path.parent_path()); !r) {
      throw std::runtime_error("step " + std::to_string(step) + ": " + r.error());
    }
  }
  exec_or_throw(conn, "PRAGMA user_version = " + std::to_string(version));
}

inline int user_version_of(const fs::path& path) {
  auto conn = open_raw(path);
  return *read_user_version(conn);
}

inline std::string value_text(const Row& row, int i) {
  const auto v = row.value(i);
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) {
    std::ostringstream s;
    s << *d;
    return s.str();
  }
  if (const auto* t = std::get_if<std::string>(&v)) return *t;
  return "BLOB";
}

// Every row of `sql` as its columns joined by "|", NULL as "NULL".
inline std::vector<std::string> rows_of(Connection& conn, const std::string& sql, Params params = {}) {
  std::vector<std::string> out;
  auto r = conn.query_each(sql, params, [&](const Row& row) -> Result<void> {
    std::string line;
    for (int i = 0; i < row.column_count(); ++i) {
      if (i) line += "|";
      line += value_text(row, i);
    }
    out.push_back(std::move(line));
    return {};
  });
  if (!r) throw std::runtime_error(r.error() + " in: " + sql);
  return out;
}

inline std::string one_of(Connection& conn, const std::string& sql, Params params = {}) {
  auto rows = rows_of(conn, sql, params);
  if (rows.size() != 1) throw std::runtime_error(std::to_string(rows.size()) + " rows for: " + sql);
  return rows[0];
}

// The columns of one line of `rows_of`.
inline std::vector<std::string> split_row(const std::string& row) {
  std::vector<std::string> cols;
  size_t begin = 0;
  while (true) {
    const size_t end = row.find('|', begin);
    cols.push_back(row.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return cols;
}

inline std::int64_t count_rows(Connection& conn, const std::string& table) {
  return *conn.query_value<std::int64_t>("SELECT COUNT(*) FROM \"" + table + "\"");
}

// Row counts of every table.
inline std::map<std::string, std::int64_t> table_counts(Connection& conn) {
  std::map<std::string, std::int64_t> counts;
  for (const auto& t : rows_of(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    counts[t] = count_rows(conn, t);
  }
  return counts;
}

// One readable line per column (in table order), foreign key and index
// (sorted), per table; views and triggers under "(views and triggers)".
using SchemaDescription = std::map<std::string, std::vector<std::string>>;

inline SchemaDescription describe_schema(Connection& conn) {
  SchemaDescription d;
  for (const auto& table : rows_of(conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    std::vector<std::string> lines;
    auto columns =
        conn.query_each("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid",
                        {table}, [&](const Row& row) -> Result<void> {
                          std::string line = value_text(row, 0) + " " + value_text(row, 1);
                          if (value_text(row, 2) == "1") line += " NOT NULL";
                          if (!row.is_null(3)) line += " DEFAULT " + value_text(row, 3);
                          if (value_text(row, 4) != "0") line += " PK" + value_text(row, 4);
                          lines.push_back(std::move(line));
                          return {};
                        });
    if (!columns) throw std::runtime_error(columns.error());
    std::vector<std::string> extra;
    for (const auto& fk : rows_of(conn,
                                  "SELECT 'FK ' || \"from\" || ' -> ' || \"table\" || '(' || COALESCE(\"to\", '') || "
                                  "') ON DELETE ' || on_delete FROM pragma_foreign_key_list(?1)",
                                  {table})) {
      extra.push_back(fk);
    }
    for (const auto& idx : rows_of(conn, "SELECT name, \"unique\", origin FROM pragma_index_list(?1)", {table})) {
      const auto first = idx.find('|');
      const auto second = idx.find('|', first + 1);
      const std::string name = idx.substr(0, first);
      const bool unique = idx.substr(first + 1, second - first - 1) == "1";
      const std::string origin = idx.substr(second + 1);
      if (origin == "pk") continue;
      std::string cols;
      for (const auto& c : rows_of(conn, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno", {name})) {
        cols += (cols.empty() ? "" : ", ") + c;
      }
      if (origin == "u") {
        extra.push_back("UNIQUE (" + cols + ")");
      } else {
        extra.push_back(std::string(unique ? "UNIQUE " : "") + "INDEX " + name + " (" + cols + ")");
      }
    }
    std::sort(extra.begin(), extra.end());
    lines.insert(lines.end(), extra.begin(), extra.end());
    d[table] = std::move(lines);
  }
  auto others = rows_of(conn, "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('view', 'trigger')");
  if (!others.empty()) d["(views and triggers)"] = others;
  return d;
}

}  // namespace tessavon::db::testing
