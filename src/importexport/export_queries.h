// The exports' queries: the plant-protection applications of a farm's
// harvest year, and the two plant-protection file texts built from them.
//
// Contract: every function runs on a connection the caller holds under the
// connection lock and only reads. A column of the wrong stored type (a text
// amount, a NULL trade name, a waiting period beyond 32 bits) fails the whole
// query with the database layer's text; blank or out-of-range optional values
// are no error and are left to the completeness check.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "database/sqlite.h"
#include "importexport/psm_export.h"

namespace tessavon::importexport {

// The reference points of the fields placed by their outline, by field id:
// a field's outline is read once for all its measures.
using PsmStandortCache = std::unordered_map<std::string, std::optional<importexport::PsmStandort>>;

// One row of the plant-protection query into its application; with a cache,
// a field's outline is parsed only for its first measure.
Result<importexport::PsmApplication> map_psm_application_row(const db::Row& row, PsmStandortCache* standorte = nullptr);

// The farm's live PFLANZENSCHUTZ measures of `jahr`, by date, then by
// creation time, then by id.
Result<std::vector<importexport::PsmApplication>> load_psm_applications(db::Connection& conn,
                                                                        const std::string& betrieb_id, int jahr);

// The CSV or JSON text of the year, or the query's or the completeness
// check's message. Only the JSON envelope names the farm.
Result<std::string> build_psm_csv_export(db::Connection& conn, const std::string& betrieb_id, int jahr);
Result<std::string> build_psm_json_export(db::Connection& conn, const std::string& betrieb_id,
                                          const std::string& betrieb_name, int jahr);

}  // namespace tessavon::importexport
