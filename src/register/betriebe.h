// Farm records: the `betrieb` table, the farm record `Betrieb` that every
// screen and export reads as the farm header, and the farm delete (the
// delete that also removes the farm's contract-document files is the
// contracts', contracts/vertragsdokument.h).
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock (database/pool.h); none takes a lock or opens a transaction:
//   each statement commits on its own.
// - Errors are the texts users see: German sentences for refusals, the
//   engine's message for database failures. `find_betrieb` answers none for
//   "no such farm", so that callers can tell it apart.
// - Farms are master data and are not written to the operation log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode.h"
#include "core/json.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "register/records.h"

namespace tessavon::registry {

inline constexpr std::string_view kBetriebNichtGefunden = "Betrieb nicht gefunden.";
inline constexpr std::size_t kBetriebNameMaxChars = 120;

// A farm's own values, as its row stores them: what both farm saves take and
// what their check gives.
struct BetriebFelder {
  std::string name;
  std::optional<std::string> default_region;
  std::optional<std::string> strasse;
  std::optional<std::string> plz;
  std::optional<std::string> ort;
  std::optional<std::string> zusatz;
};

// Argument `input` of `save_betrieb`. Texts arrive as sent; the save trims.
struct SaveBetriebInput : BetriebFelder {
  std::optional<std::string> id;  // none: the active farm

  static const tessavon::RecordSchema<SaveBetriebInput>& schema();
};

// Argument `input` of `create_betrieb`.
struct CreateBetriebInput : BetriebFelder {
  bool set_active = false;

  static const tessavon::RecordSchema<CreateBetriebInput>& schema();
};

// The one check of a farm's values: the name (`check_betrieb_name`), then
// the region (`parse_default_region`). Gives the values as they are stored:
// name trimmed, the address texts trimmed with blanks as none.
Result<BetriebFelder> check_betrieb(const BetriebFelder& input);

// The trimmed name, or "Betriebsname darf nicht leer sein." /
// "Betriebsname darf höchstens 120 Zeichen haben.".
Result<std::string> check_betrieb_name(std::string_view name);

// None for absent or blank; one of the 16 state codes (exact, after
// trimming); otherwise "Unbekannte Region: {trimmed}.".
Result<std::optional<std::string>> parse_default_region(const std::optional<std::string>& region);

// A row of "SELECT id, name, default_region, strasse, plz, ort, zusatz FROM
// betrieb …" with its area sums and whether it is `active_id`.
Result<Betrieb> map_betrieb_row(db::Connection& conn, const std::string& active_id, const db::Row& row);

// The farm `id` (the active farm is resolved first, for `isActive`); none
// when there is no such farm.
Result<std::optional<Betrieb>> find_betrieb(db::Connection& conn, const std::string& id);

// `find_betrieb`, with no such farm as the no-rows error ("Query returned no
// rows"), for the reads that answer that text.
Result<Betrieb> load_betrieb(db::Connection& conn, const std::string& id);

// All farms by name (case-insensitive), equal names oldest first.
Result<std::vector<Betrieb>> db_list_betriebe(db::Connection& conn);

// Overwrites every column of the farm `target_id` and reads it back.
Result<Betrieb> db_save_betrieb(db::Connection& conn, const std::string& target_id, const SaveBetriebInput& input);

// Inserts a new farm, makes it active when asked, and reads it back.
Result<Betrieb> db_create_betrieb(db::Connection& conn, const CreateBetriebInput& input);

// Deletes a farm that holds no fields, no parcels (trashed ones count) and
// no live contract partners; the last farm is never deleted. When the active
// farm goes, the oldest remaining farm becomes active.
Result<void> db_delete_betrieb(db::Connection& conn, const std::string& id);

// The farm with the oldest `created_at`, none when there is no farm.
Result<std::optional<std::string>> load_oldest_betrieb_id(db::Connection& conn);

}  // namespace tessavon::registry
