#include "database/master_changes.h"

#include <array>
#include <map>

#include "database/open.h"

namespace tessavon::db {

namespace {

constexpr std::string_view kTable = R"sql(
CREATE TABLE IF NOT EXISTS stammdaten_stand (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  zaehler INTEGER NOT NULL DEFAULT 0,
  digest_schluessel TEXT,
  digest TEXT
);
INSERT OR IGNORE INTO stammdaten_stand (id) VALUES (1);
)sql";

constexpr std::string_view kBump = " BEGIN UPDATE stammdaten_stand SET zaehler = zaehler + 1; END";

// Every row of these is in the digest.
constexpr std::array<std::string_view, 3> kMasterTables{"betrieb", "schlag", "flaeche"};
// Of these only the rows no log entry names: a write to a row the log
// covers leaves the digest as it was, so the entries a sync stores and the
// rows it then writes for them move nothing.
constexpr std::array<std::string_view, 4> kRecordBookTables{"schlag_jahr", "duengebedarf", "bodenprobe", "massnahme"};

std::string unlogged(std::string_view table, std::string_view row) {
  return "NOT EXISTS (SELECT 1 FROM oplog WHERE entity_type = '" + std::string(table) +
         "' AND entity_id = " + std::string(row) + ".id)";
}

// A log entry moves the digest when it starts or stops covering a row that
// is there; one for a row not written yet (the sync stores entries before
// their rows) moves nothing.
std::string names_a_row(std::string_view entry) {
  std::string any;
  for (const auto table : kRecordBookTables) {
    if (!any.empty()) any += " OR ";
    any += "(" + std::string(entry) + ".entity_type = '" + std::string(table) + "' AND EXISTS (SELECT 1 FROM " +
           std::string(table) + " WHERE id = " + std::string(entry) + ".entity_id))";
  }
  return any;
}

std::vector<MasterChangeTrigger> build_triggers() {
  std::vector<MasterChangeTrigger> out;
  const auto add = [&](std::string_view table, std::string_view event, const std::string& when) {
    std::string name = "stammdaten_stand_" + std::string(table) + "_" + std::string(event);
    std::string upper;
    for (const char c : event) upper += static_cast<char>(c - 'a' + 'A');
    std::string sql = "CREATE TRIGGER " + name + " AFTER " + upper + " ON " + std::string(table);
    if (!when.empty()) sql += " WHEN " + when;
    sql += kBump;
    out.push_back({std::move(name), std::move(sql)});
  };
  for (const auto table : kMasterTables) {
    for (const auto event : {"insert", "update", "delete"}) add(table, event, "");
  }
  for (const auto table : kRecordBookTables) {
    add(table, "insert", unlogged(table, "NEW"));
    add(table, "update", unlogged(table, "NEW") + " OR " + unlogged(table, "OLD"));
    add(table, "delete", unlogged(table, "OLD"));
  }
  add("oplog", "insert", names_a_row("NEW"));
  add("oplog", "update", names_a_row("NEW") + " OR " + names_a_row("OLD"));
  add("oplog", "delete", names_a_row("OLD"));
  return out;
}

Result<bool> counter_row_present(Connection& conn) {
  auto exists = table_exists(conn, "stammdaten_stand");
  if (!exists) return fail(std::move(exists.error()));
  if (!*exists) return false;
  auto row = conn.query_optional<std::int64_t>("SELECT 1 FROM stammdaten_stand WHERE id = 1");
  if (!row) return fail(std::move(row.error()));
  return row->has_value();
}

// The triggers the file holds, each with the text the engine keeps of it.
using PresentTriggers = std::map<std::string, std::string, std::less<>>;

Result<PresentTriggers> present_triggers(Connection& conn) {
  PresentTriggers present;
  auto listed = conn.query_each("SELECT name, sql FROM sqlite_master WHERE type = 'trigger'", {},
                                [&](const Row& row) -> Result<void> {
                                  auto name = row.get<std::string>(0);
                                  auto sql = row.get<std::optional<std::string>>(1);
                                  if (!name || !sql) return fail("sqlite_master unreadable");
                                  present.emplace(std::move(*name), sql->value_or(""));
                                  return {};
                                });
  if (!listed) return fail(std::move(listed.error()));
  return present;
}

bool in_place(const PresentTriggers& present, const MasterChangeTrigger& trigger) {
  const auto found = present.find(trigger.name);
  return found != present.end() && found->second == trigger.sql;
}

Result<void> drop_trigger(Connection& conn, const MasterChangeTrigger& trigger, bool if_exists) {
  auto r = conn.execute(std::string("DROP TRIGGER ") + (if_exists ? "IF EXISTS " : "") + "\"" + trigger.name + "\"");
  if (!r) return fail(std::move(r.error()));
  return {};
}

}  // namespace

const std::vector<MasterChangeTrigger>& master_change_triggers() {
  static const std::vector<MasterChangeTrigger> triggers = build_triggers();
  return triggers;
}

Result<void> install_master_change_tracking(Connection& conn) {
  auto present = present_triggers(conn);
  if (!present) return fail(std::move(present.error()));
  auto has_row = counter_row_present(conn);
  if (!has_row) return fail(std::move(has_row.error()));
  bool complete = *has_row;
  for (const auto& trigger : master_change_triggers()) complete = complete && in_place(*present, trigger);
  if (complete) return {};

  auto sp = Savepoint::begin(conn, "stammdaten_stand");
  if (!sp) return fail(std::move(sp.error()));
  if (auto r = conn.execute_batch(kTable); !r) return r;
  // A file that lacks one of the tables is no usable database of ours (the
  // restore refuses it by name); it gets the counter and no trigger, so
  // that the refusal can say which table is missing.
  std::vector<std::string_view> tables(kMasterTables.begin(), kMasterTables.end());
  tables.insert(tables.end(), kRecordBookTables.begin(), kRecordBookTables.end());
  tables.push_back("oplog");
  for (const auto table : tables) {
    auto exists = table_exists(conn, table);
    if (!exists) return fail(std::move(exists.error()));
    if (!*exists) return sp->commit();
  }
  for (const auto& trigger : master_change_triggers()) {
    if (in_place(*present, trigger)) continue;
    if (present->contains(trigger.name)) {
      if (auto r = drop_trigger(conn, trigger, false); !r) return r;
    }
    if (auto r = conn.execute(trigger.sql); !r) return fail(std::move(r.error()));
  }
  // Rows written while a trigger was missing may not have moved the
  // counter; no digest kept from then may be taken.
  if (auto r = forget_master_digest(conn); !r) return r;
  return sp->commit();
}

Result<void> remove_master_change_triggers(Connection& conn) {
  // A savepoint, so that the phone's takeover can drop them inside the
  // transaction it holds open until the answer's MAC is known.
  auto tx = Savepoint::begin(conn, "ohne_stammdaten_stand");
  if (!tx) return fail(std::move(tx.error()));
  if (auto r = forget_master_digest(conn); !r) return r;
  for (const auto& trigger : master_change_triggers()) {
    if (auto r = drop_trigger(conn, trigger, true); !r) return r;
  }
  return tx->commit();
}

Result<bool> pause_master_change_counting(Connection& conn) {
  if (!conn.in_transaction()) return fail("pause_master_change_counting outside a transaction");
  auto present = present_triggers(conn);
  if (!present) return fail(std::move(present.error()));
  for (const auto& trigger : master_change_triggers()) {
    if (!in_place(*present, trigger)) return false;
  }
  for (const auto& trigger : master_change_triggers()) {
    if (auto r = drop_trigger(conn, trigger, false); !r) return fail(std::move(r.error()));
  }
  return true;
}

Result<void> resume_master_change_counting(Connection& conn) {
  for (const auto& trigger : master_change_triggers()) {
    if (auto r = conn.execute(trigger.sql); !r) return fail(std::move(r.error()));
  }
  return {};
}

Result<void> move_master_change_count(Connection& conn) {
  auto r = conn.execute("UPDATE stammdaten_stand SET zaehler = zaehler + 1");
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<std::int64_t> master_change_count(Connection& conn) {
  return conn.query_value<std::int64_t>("SELECT zaehler FROM stammdaten_stand WHERE id = 1");
}

Result<std::optional<std::string>> kept_master_digest(Connection& conn, std::string_view key) {
  return conn.query_optional<std::string>(
      "SELECT digest FROM stammdaten_stand WHERE id = 1 AND digest_schluessel = ?1 AND digest IS NOT NULL", {key});
}

Result<void> keep_master_digest(Connection& conn, std::string_view key, std::string_view digest) {
  auto r = conn.execute("UPDATE stammdaten_stand SET digest_schluessel = ?1, digest = ?2 WHERE id = 1", {key, digest});
  if (!r) return fail(std::move(r.error()));
  return {};
}

Result<void> forget_master_digest(Connection& conn) {
  auto r = conn.execute("UPDATE stammdaten_stand SET digest_schluessel = NULL, digest = NULL");
  if (!r) return fail(std::move(r.error()));
  return {};
}

}  // namespace tessavon::db
