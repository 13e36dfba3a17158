// The bulk writers of the field record book: one measure booked on several
// fields, and one fertiliser-need assessment entered for several fields.
//
// Contract: on a connection the caller holds under the connection lock. The
// closed-year guard runs once for the one year, the whole request is checked,
// then every field is written inside one transaction with its operation-log
// entries: any failure on any field rolls back everything of the call (also
// year rows created for earlier fields). The state of the farm's fields is
// read with one statement for the whole farm, not one per field. Errors are
// the texts users see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "recordbook/schlagkartei_input.h"

namespace tessavon::recordbook {

struct BulkMassnahmenResult {
  std::uint64_t created = 0;
  std::vector<std::string> warnings;  // "{name}: keine DBE dokumentiert", in the order of the fields
};

void write_record(JsonStream& w, const BulkMassnahmenResult& result);

struct BulkDuengebedarfSkip {
  std::string schlag_id;
  std::string schlag_name;
};

struct BulkDuengebedarfResult {
  std::uint64_t saved = 0;
  std::vector<BulkDuengebedarfSkip> skipped;
};

void write_record(JsonStream& w, const BulkDuengebedarfSkip& skip);
void write_record(JsonStream& w, const BulkDuengebedarfResult& result);

// A new measure on every listed field (a field listed twice gets two); a
// fertilising field without a live need assessment is named in a hint.
Result<BulkMassnahmenResult> db_save_bulk_massnahmen(db::Connection& conn, const std::string& betrieb_id,
                                                     const BulkMassnahmeInput& input);

// The assessment of every listed field; fields with a live assessment are
// skipped unless `overwrite_existing`. At least two rows must be saved.
Result<BulkDuengebedarfResult> db_save_bulk_duengebedarf(db::Connection& conn, const std::string& betrieb_id,
                                                         const BulkDuengebedarfInput& input);

}  // namespace tessavon::recordbook
