// Plausibility findings of the active farm's measures (measures whose
// recorded area no longer matches their field), and the two corrections: to
// ignore a finding for good, or to recompute the amount per hectare for the
// field's present area.
//
// Contract: on a connection the caller holds under the connection lock. The
// listing only reads. Each correction changes one measure in one
// transaction together with its operation-log entry. Neither correction
// consults the closed-year guard: a finding comes from a change of the
// register, not from an entry of the record book's year. Errors are the
// texts users see.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "database/sqlite.h"
#include "recordbook/plausibilitaet_regeln.h"

namespace tessavon::recordbook {

// True when the measure is live and hangs on a field of the farm.
Result<bool> massnahme_belongs_to_betrieb(db::Connection& conn, const std::string& massnahme_id,
                                          const std::string& betrieb_id);

// The field's live, not ignored measures of every year that carry a recorded
// area, by date and then creation.
Result<std::vector<PlausibilitaetsKandidat>> load_plausibilitaets_kandidaten(db::Connection& conn,
                                                                             const std::string& schlag_id);

// The findings of the farm: fields by name without regard to case, then the
// measures by date and creation.
Result<std::vector<PlausibilitaetsProblem>> db_list_plausibilitaets_probleme(db::Connection& conn,
                                                                             const std::string& betrieb_id);

Result<void> db_ignore_plausibilitaets_problem(db::Connection& conn, const std::string& massnahme_id,
                                               const std::string& betrieb_id);

// Only with `confirm`; the recommended amount is computed afresh.
Result<void> db_recalculate_massnahme_menge_pro_ha(db::Connection& conn, const std::string& massnahme_id,
                                                   const std::string& betrieb_id, bool confirm);

}  // namespace tessavon::recordbook
