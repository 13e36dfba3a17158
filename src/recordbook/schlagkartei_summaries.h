// The year summaries of all fields of a farm in one read, for the field
// list: each field's measures, need assessment, soil samples and land uses
// gathered with five farm-wide statements, then judged by the record card's
// rules (recordbook/schlagkartei.h).
//
// Contract: runs on a connection the caller holds under the connection lock,
// only reads, and returns the first database error.
#pragma once

#include <span>
#include <string>
#include <unordered_map>

#include "core/result.h"
#include "database/sqlite.h"
#include "recordbook/records.h"

namespace tessavon::recordbook {

// Summaries of the given fields of a farm for one year, read with five
// farm-wide statements whatever the number of fields (none for an empty id
// list). `flaechen_ha` holds each field's live parcel area; a missing entry
// counts as 0. Every given id has an entry in the result.
Result<std::unordered_map<std::string, SchlagKarteiStatus>> load_schlag_kartei_summaries(
    db::Connection& conn, const std::string& betrieb_id, int jahr, std::span<const std::string> schlag_ids,
    const std::unordered_map<std::string, double>& flaechen_ha);

}  // namespace tessavon::recordbook
