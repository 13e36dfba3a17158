#include "sync/sync_rows.h"

#include <algorithm>
#include <forward_list>
#include <limits>
#include <type_traits>
#include <variant>

namespace tessavon::sync {

bool is_valid_table_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string invalid_table_name(std::string_view name) { return "Ungültiger Tabellenname '" + std::string(name) + "'."; }

std::string incomplete_payload(std::string_view table, std::string_view id, std::string_view what) {
  return "Payload für " + std::string(table) + "/" + std::string(id) + " unvollständig: " + std::string(what);
}

Status for_each_table_row(db::Connection& conn, std::string_view table,
                          const std::function<void(SortedJson&&)>& on_row) {
  if (!is_valid_table_name(table)) return fail(invalid_table_name(table));
  auto stmt = conn.prepare("SELECT * FROM " + std::string(table) + " ORDER BY id");
  if (!stmt) return fail(std::move(stmt.error()));
  std::vector<std::string> names;
  for (;;) {
    auto has = stmt->step();
    if (!has) return fail(std::move(has.error()));
    if (!*has) return {};
    const db::Row row = stmt->row();
    if (names.empty()) names = db::column_names(row);
    on_row(db::row_to_json(row, names));
  }
}

Result<std::vector<SortedJson>> query_table_as_json(db::Connection& conn, std::string_view table) {
  std::vector<SortedJson> rows;
  auto r = for_each_table_row(conn, table, [&](SortedJson&& row) { rows.push_back(std::move(row)); });
  if (!r) return fail(std::move(r.error()));
  return rows;
}

Result<bool> row_exists_locally(db::Connection& conn, std::string_view table, std::string_view id) {
  if (!is_valid_table_name(table)) return fail(invalid_table_name(table));
  auto n = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM " + std::string(table) + " WHERE id = ?1", {id});
  if (!n) return fail(std::move(n.error()));
  return *n > 0;
}

namespace {

bool contains_ascii_ci(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; same && j < part.size(); ++j) {
      char c = text[i + j];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == part[j];
    }
    if (same) return true;
  }
  return false;
}

// SQLite's rules for a column's affinity, in their order.
LiveColumns::Kind kind_of_declared_type(std::string_view declared) {
  using Kind = LiveColumns::Kind;
  if (contains_ascii_ci(declared, "INT")) return Kind::integer;
  if (contains_ascii_ci(declared, "CHAR") || contains_ascii_ci(declared, "CLOB") ||
      contains_ascii_ci(declared, "TEXT")) {
    return Kind::text;
  }
  if (declared.empty() || contains_ascii_ci(declared, "BLOB")) return Kind::other;
  if (contains_ascii_ci(declared, "REAL") || contains_ascii_ci(declared, "FLOA") ||
      contains_ascii_ci(declared, "DOUB")) {
    return Kind::real;
  }
  return Kind::other;
}

bool fits_kind(LiveColumns::Kind kind, const SortedJson& v) {
  using Kind = LiveColumns::Kind;
  if (v.is_null()) return true;
  switch (kind) {
    case Kind::integer:
      if (v.is_number_unsigned()) {
        return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      }
      return v.is_number_integer() || v.is_boolean();
    case Kind::real: return v.is_number() || v.is_boolean();
    case Kind::text: return v.is_string() || v.is_array() || v.is_object();
    case Kind::other: return true;
  }
  return true;
}

}  // namespace

Result<const LiveColumns::Table*> LiveColumns::of(db::Connection& conn, std::string_view table_name) {
  if (auto it = tables_.find(table_name); it != tables_.end()) return &it->second;
  if (!is_valid_table_name(table_name)) return fail(invalid_table_name(table_name));
  Table table;
  std::size_t position = 0;
  auto r = conn.query_each("SELECT name, \"notnull\", dflt_value IS NULL, pk, type FROM pragma_table_info(?1)",
                           {table_name}, [&](const db::Row& row) -> Result<void> {
                             auto name = row.get<std::string>(0);
                             if (!name) return fail(std::move(name.error()));
                             const bool not_null = *row.get<std::int64_t>(1) != 0;
                             const bool no_default = *row.get<std::int64_t>(2) != 0;
                             const bool key = *row.get<std::int64_t>(3) != 0;
                             const Kind kind = kind_of_declared_type(row.text_view(4));
                             table.emplace(*name, Column{*name, not_null, !no_default, key, kind, 0, position++});
                             return {};
                           });
  if (!r) return fail(std::move(r.error()));
  std::size_t ordinal = 0;
  for (auto& [name, column] : table) column.ordinal = ordinal++;
  return &tables_.emplace(std::string(table_name), std::move(table)).first->second;
}

Result<db::Statement*> LiveColumns::statement(db::Connection& conn, std::string_view key,
                                              const std::function<std::string()>& make_sql) {
  if (auto it = statements_.find(key); it != statements_.end()) return &it->second;
  auto stmt = conn.prepare(make_sql());
  if (!stmt) return fail(std::move(stmt.error()));
  return &statements_.emplace(std::string(key), std::move(*stmt)).first->second;
}

std::string payload_without_id(std::string_view table) { return "Payload für " + std::string(table) + " ohne id."; }

void StoredRow::add_bytes(Cell& cell, std::string_view bytes) {
  cell.offset = bytes_.size();
  cell.size = bytes.size();
  bytes_.append(bytes);
}

void StoredRow::push_back(const db::Value& value) {
  Cell cell;
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          cell.type = SQLITE_NULL;
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          cell.type = SQLITE_INTEGER;
          cell.integer = v;
        } else if constexpr (std::is_same_v<V, double>) {
          cell.type = SQLITE_FLOAT;
          cell.real = v;
        } else if constexpr (std::is_same_v<V, std::string>) {
          cell.type = SQLITE_TEXT;
          add_bytes(cell, v);
        } else {
          cell.type = SQLITE_BLOB;
          add_bytes(cell, std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
        }
      },
      value);
  cells_.push_back(cell);
}

void StoredRow::append(const db::Row& row, int first) {
  const int count = row.column_count();
  cells_.reserve(cells_.size() + static_cast<std::size_t>(std::max(0, count - first)));
  if (bytes_.capacity() < 512) bytes_.reserve(512);
  for (int i = first; i < count; ++i) {
    Cell cell;
    cell.type = row.column_type(i);
    switch (cell.type) {
      case SQLITE_INTEGER: cell.integer = row.integer_value(i); break;
      case SQLITE_FLOAT: cell.real = row.real_value(i); break;
      case SQLITE_TEXT: add_bytes(cell, row.text_view(i)); break;
      case SQLITE_BLOB: {
        const db::Value blob = row.value(i);
        const auto& b = std::get<std::vector<std::uint8_t>>(blob);
        add_bytes(cell, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
        break;
      }
      default: cell.type = SQLITE_NULL;
    }
    cells_.push_back(cell);
  }
}

// Anything but the very value (an integer for a REAL column, a text the
// column's affinity would turn into a number) is left to the engine's own
// comparison.
bool StoredRow::holds(std::size_t at, const db::Param& param) const {
  if (at >= cells_.size()) return false;
  const Cell& cell = cells_[at];
  return std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return cell.type == SQLITE_NULL;
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return cell.type == SQLITE_INTEGER && cell.integer == v;
        } else if constexpr (std::is_same_v<V, double>) {
          return cell.type == SQLITE_FLOAT && cell.real == v;
        } else {
          return cell.type == SQLITE_TEXT && std::string_view(bytes_).substr(cell.offset, cell.size) == v;
        }
      },
      param.storage());
}

namespace {

// What one walk over a payload and a table's live columns found: the taken
// columns and their values are in the write lists.
struct TakenMembers {
  const SortedJson* id = nullptr;
  std::size_t id_position = 0;  // 1-based, among the taken columns
  const LiveColumns::Column* first_missing = nullptr;
};

// The payload's members in byte order of their names; each one that names
// a live column is taken under the local table's own spelling. The first
// NOT NULL column left null (or missing, where an insert would need it) is
// noted here rather than left to the engine, so that the text names the
// row.
TakenMembers take_live_members(const LiveColumns::Table& live, const RowImage& payload,
                               LiveColumns::WriteLists& lists) {
  lists.taken.clear();
  lists.values.clear();
  TakenMembers found;
  const auto passed_over = [&](const LiveColumns::Column& column) {
    if (!found.first_missing && column.not_null && !column.has_default && !column.key) found.first_missing = &column;
  };
  auto col = live.begin();
  const auto cols_end = live.end();
  // Both in byte order of their names: one walk pairs them.
  for (const RowImage::Member& member : payload) {
    const std::string_view key = member.key;
    for (; col != cols_end && col->first < key; ++col) passed_over(col->second);
    if (col == cols_end || col->first != key) continue;
    const LiveColumns::Column& column = col->second;
    ++col;
    if (!found.first_missing && column.not_null && member.value.is_null()) found.first_missing = &column;
    if (column.name == "id") {
      found.id = &member.value;
      found.id_position = lists.taken.size() + 1;
    }
    lists.taken.push_back(&column);
    lists.values.push_back(&member.value);
  }
  for (; col != cols_end; ++col) passed_over(col->second);
  return found;
}

// The statements depend only on the table and the taken columns: formed
// and prepared once for each, then bound per row. The key is formed into
// `key` (kept between rows, so no row allocates it): the table, then each
// taken column's ordinal as two bytes, then the kind.
std::string_view write_statement_key(std::string& key, std::string_view table,
                                     const std::vector<const LiveColumns::Column*>& taken, std::string_view kind) {
  key.assign(table);
  key += '|';
  for (const LiveColumns::Column* c : taken) {
    key += static_cast<char>(c->ordinal & 0xff);
    key += static_cast<char>((c->ordinal >> 8) & 0xff);
  }
  key += kind;
  return key;
}

std::string insert_sql(std::string_view table, const std::vector<const LiveColumns::Column*>& taken) {
  std::string sql = "INSERT INTO " + std::string(table) + " (";
  std::string placeholders;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (i > 0) {
      sql += ", ";
      placeholders += ", ";
    }
    sql += taken[i]->name;
    placeholders += "?" + std::to_string(i + 1);
  }
  return sql + ") VALUES (" + placeholders + ") ON CONFLICT(id) DO NOTHING";
}

std::string update_sql(std::string_view table, const std::vector<const LiveColumns::Column*>& taken,
                       std::size_t id_position) {
  std::string updates;
  std::string differs;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const std::string& name = taken[i]->name;
    if (name == "id") continue;
    if (!updates.empty()) {
      updates += ", ";
      differs += " OR ";
    }
    const std::string placeholder = "?" + std::to_string(i + 1);
    updates += name + " = " + placeholder;
    differs += name + " IS NOT " + placeholder;
  }
  return "UPDATE " + std::string(table) + " SET " + updates + " WHERE id = ?" + std::to_string(id_position) + " AND (" +
         differs + ")";
}

// The values as parameters. Arrays and objects are stored as their compact
// text, kept in `texts` (each text stays where it was put), which must live
// until the statement has run, since parameters only refer to them.
void bind_values(const std::vector<const SortedJson*>& values, std::vector<db::Param>& params,
                 std::forward_list<std::string>& texts) {
  params.clear();
  for (const SortedJson* v : values) {
    switch (v->type()) {
      case SortedJson::value_t::boolean: params.emplace_back(v->get<bool>()); break;
      case SortedJson::value_t::number_integer:
        params.emplace_back(static_cast<long long>(v->get<std::int64_t>()));
        break;
      case SortedJson::value_t::number_unsigned: {
        const auto u = v->get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          params.emplace_back(static_cast<long long>(u));
        } else {
          params.emplace_back(static_cast<double>(u));
        }
        break;
      }
      case SortedJson::value_t::number_float: params.emplace_back(v->get<double>()); break;
      case SortedJson::value_t::string: params.emplace_back(std::string_view(v->get_ref<const std::string&>())); break;
      case SortedJson::value_t::array:
      case SortedJson::value_t::object:
        texts.push_front(write_json(*v));
        params.emplace_back(std::string_view(texts.front()));
        break;
      default: params.emplace_back(nullptr);
    }
  }
}

// Runs the statement kept under `key` with `params` (borrowed until it is
// reset): the number of rows it changed.
Result<std::int64_t> run_row_write(db::Connection& conn, LiveColumns& columns, std::string_view key,
                                   const std::function<std::string()>& make_sql, const std::vector<db::Param>& params) {
  auto stmt = columns.statement(conn, key, make_sql);
  if (!stmt) return fail(std::move(stmt.error()));
  db::Statement& write = **stmt;
  write.reset();
  if (auto b = write.bind_borrowed(params); !b) {
    write.reset();
    return fail(std::move(b.error()));
  }
  for (;;) {
    auto step = write.step();
    if (!step) {
      write.reset();
      return fail(std::move(step.error()));
    }
    if (!*step) {
      const auto changed = static_cast<std::int64_t>(sqlite3_changes(conn.handle()));
      write.reset();
      return changed;
    }
  }
}

// Whether `stored` already holds every taken value.
bool stored_row_is_same(const StoredRow& stored, const std::vector<const LiveColumns::Column*>& taken,
                        const std::vector<db::Param>& params) {
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (!stored.holds(taken[i]->position, params[i])) return false;
  }
  return true;
}

// Whether `stored` is the row under the payload's id.
bool stored_row_is_under_id(const StoredRow& stored, const std::vector<const LiveColumns::Column*>& taken,
                            const std::vector<db::Param>& params, std::size_t id_position) {
  return stored.holds(taken[id_position - 1]->position, params[id_position - 1]);
}

// The row write of both upserts: an insert that leaves an existing row
// alone, and for an existing row an update of the taken columns made only
// where one of them differs, so that a row already holding every value
// counts as unchanged. Two plain statements rather than one upsert: an
// upsert may write twice in one statement, so the engine keeps a statement
// journal of every page it touches (a temporary file beside the
// transaction's own), which a merge of thousands of new rows pays for on
// every row. Both use the same parameters, in the order of the taken
// columns. With the row held under the payload's id (`stored`), the values
// are compared with it first, and only the update runs where one differs.
// Returns the number of rows written (0 or 1).
Result<std::int64_t> write_by_live_columns(db::Connection& conn, std::string_view table, const RowImage& payload,
                                           LiveColumns& columns, const StoredRow* stored) {
  auto live = columns.of(conn, table);
  if (!live) return fail(std::move(live.error()));
  LiveColumns::WriteLists& lists = columns.write_lists();
  const TakenMembers found = take_live_members(**live, payload, lists);
  if (!found.id) return fail(payload_without_id(table));
  const auto incomplete = [&](std::string_view what) {
    const SortedJson& id = *found.id;
    return fail(incomplete_payload(table, id.is_string() ? id.get<std::string>() : write_json(id), what));
  };
  if (found.first_missing) return incomplete("Spalte '" + found.first_missing->name + "' fehlt.");
  if (lists.taken.size() == 1) return incomplete("keine Spalte außer id.");

  std::forward_list<std::string> texts;
  bind_values(lists.values, lists.params, texts);
  const auto& taken = lists.taken;
  const auto update = [&] {
    return run_row_write(
        conn, columns, write_statement_key(lists.key, table, taken, "update"),
        [&] { return update_sql(table, taken, found.id_position); }, lists.params);
  };
  if (stored && stored_row_is_under_id(*stored, taken, lists.params, found.id_position)) {
    // Onto the row held here (its id is the payload's): written only where
    // a value differs, and then by the update alone, since the row exists.
    if (stored_row_is_same(*stored, taken, lists.params)) return 0;
    return update();
  }
  auto inserted = run_row_write(
      conn, columns, write_statement_key(lists.key, table, taken, "insert"), [&] { return insert_sql(table, taken); },
      lists.params);
  if (!inserted || *inserted > 0) return inserted;
  return update();
}

}  // namespace

Result<bool> payload_fits_live_columns(db::Connection& conn, std::string_view table, const SortedJson& payload,
                                       LiveColumns& columns) {
  auto live = columns.of(conn, table);
  if (!live) return fail(std::move(live.error()));
  if (!payload.is_object()) return false;
  // Both in byte order of their names: one walk pairs them.
  auto col = (*live)->begin();
  const auto cols_end = (*live)->end();
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    const std::string& key = it.key();
    while (col != cols_end && col->first < key) ++col;
    if (col == cols_end) break;
    if (col->first == key && !fits_kind(col->second.kind, it.value())) return false;
  }
  return true;
}

namespace {

// The first NOT NULL column without a default that the row leaves out or
// gives as null; `find` gives a member's value, none when it is missing.
template <class Find>
Result<std::optional<std::string>> first_missing_live_column(db::Connection& conn, std::string_view table,
                                                             LiveColumns& columns, Find&& find) {
  auto live = columns.of(conn, table);
  if (!live) return fail(std::move(live.error()));
  for (const auto& [name, column] : **live) {
    if (!column.not_null || column.key) continue;
    const SortedJson* value = find(name);
    const bool missing = value ? value->is_null() : !column.has_default;
    if (missing) return std::optional<std::string>("Spalte '" + column.name + "' fehlt.");
  }
  return std::optional<std::string>{};
}

}  // namespace

Result<std::optional<std::string>> missing_live_column(db::Connection& conn, std::string_view table,
                                                       const SortedJson& payload, LiveColumns& columns) {
  if (!payload.is_object()) {
    auto live = columns.of(conn, table);
    if (!live) return fail(std::move(live.error()));
    return std::optional<std::string>{};
  }
  return first_missing_live_column(conn, table, columns, [&](const std::string& name) -> const SortedJson* {
    const auto it = payload.find(name);
    return it == payload.end() ? nullptr : &*it;
  });
}

Result<std::optional<std::string>> missing_live_column(db::Connection& conn, std::string_view table,
                                                       const RowImage& payload, LiveColumns& columns) {
  return first_missing_live_column(conn, table, columns, [&](const std::string& name) { return payload.find(name); });
}

Status upsert_by_live_columns(db::Connection& conn, db::OplogEntity entity, const RowImage& payload,
                              LiveColumns& columns) {
  // A row that already holds every value is left as it is: the same row,
  // without rewriting it and its indexes (a bundle merged again).
  auto written = write_by_live_columns(conn, db::entity_table(entity), payload, columns, nullptr);
  if (!written) return fail(std::move(written.error()));
  return {};
}

Status upsert_by_live_columns(db::Connection& conn, db::OplogEntity entity, const SortedJson& payload,
                              LiveColumns& columns) {
  return upsert_by_live_columns(conn, entity, RowImage::of(payload), columns);
}

Status upsert_onto_stored_row(db::Connection& conn, db::OplogEntity entity, const RowImage& payload,
                              LiveColumns& columns, const StoredRow& stored) {
  auto written = write_by_live_columns(conn, db::entity_table(entity), payload, columns, &stored);
  if (!written) return fail(std::move(written.error()));
  return {};
}

Status upsert_onto_stored_row(db::Connection& conn, db::OplogEntity entity, const SortedJson& payload,
                              LiveColumns& columns, const StoredRow& stored) {
  return upsert_onto_stored_row(conn, entity, RowImage::of(payload), columns, stored);
}

Result<bool> upsert_changed_by_live_columns(db::Connection& conn, std::string_view table, const SortedJson& payload,
                                            LiveColumns& columns) {
  auto written = write_by_live_columns(conn, table, RowImage::of(payload), columns, nullptr);
  if (!written) return fail(std::move(written.error()));
  return *written > 0;
}

}  // namespace tessavon::sync
