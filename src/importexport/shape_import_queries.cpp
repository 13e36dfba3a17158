/*
 * Reads one farm's field names and reduces them to a set of normalised keys, against which names
 * put through the same key function can be tested.
 */
#include "importexport/shape_import_queries.h"

#include "core/text.h"

namespace tessavon::importexport {
namespace {

constexpr std::string_view kSchlagNamenSql = "SELECT name FROM schlag WHERE betrieb_id = ?1";

}  // namespace

std::string schlag_name_key(std::string_view name) { return lower_unicode(trim_unicode(name)); }

Result<std::unordered_set<std::string>> load_schlag_name_keys(db::Connection& conn, const std::string& betrieb_id) {
  std::unordered_set<std::string> keys;
  auto r = conn.query_each(kSchlagNamenSql, {betrieb_id}, [&](const db::Row& row) -> Result<void> {
    auto name = row.get<std::string>(0);
    if (!name) return fail(std::move(name.error()));
    // Names differing only in case or outer white space collapse into one key, so the set may hold
    // fewer entries than the farm has fields.
    keys.insert(schlag_name_key(*name));
    return {};
  });
  // Keys gathered before a failure are dropped, so a caller never gets a partial set.
  if (!r) return fail(std::move(r.error()));
  return keys;
}

}  // namespace tessavon::importexport
