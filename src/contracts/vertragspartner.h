// Contract partners: the firms and persons with whom the farm has agreements
// about land (lessors and lessees, swap partners, holders of contract
// documents), kept per farm in `vertragspartner`, with the one display-name
// rule every query and the tenure mirror use.
//
// Contract:
// - Every function runs on a connection the caller holds under the
//   connection lock and takes the active farm's id; none opens a
//   transaction (each write is one statement).
// - A deleted partner (`deleted_at` set) is final: it is never changed,
//   listed, found or counted here again. Its rows stay until the farm goes.
// - Errors are German sentences or the engine's message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/result.h"
#include "database/sqlite.h"
#include "register/flaechen.h"  // PARTNER_DISPLAY_NAME_SQL

namespace tessavon::contracts {

inline constexpr std::string_view kVertragspartnerNichtGefunden = "Vertragspartner nicht gefunden.";

// A partner's own values, as its row stores them: what the save takes, what
// its check gives and what the lists show.
struct VertragspartnerFelder {
  std::optional<std::string> firma;
  std::optional<std::string> vorname;
  std::optional<std::string> nachname;
  std::optional<std::string> email;
  std::optional<std::string> telefon;
  std::optional<std::string> strasse;
  std::optional<std::string> plz;
  std::optional<std::string> ort;
};

struct Vertragspartner : VertragspartnerFelder {
  std::string id;
};

void write_record(JsonStream& w, const Vertragspartner& partner);

// Argument `input` of `save_vertragspartner`: no id (or a blank one) creates
// a partner, an id names the partner to change.
struct SaveVertragspartnerInput : VertragspartnerFelder {
  std::optional<std::string> id;

  static const tessavon::RecordSchema<SaveVertragspartnerInput>& schema();
};

// The nine columns id, firma, vorname, nachname, email, telefon, strasse,
// plz, ort.
Result<Vertragspartner> map_vertragspartner_row(const db::Row& row);

// The farm's live partners, firms by firm name and persons by last name in
// one sequence, ties by first name.
Result<std::vector<Vertragspartner>> db_list_vertragspartner(db::Connection& conn, const std::string& betrieb_id);

// The stored form of a partner's values: every text trimmed, a blank one
// none. A partner is named by its firm or by a first and a last name.
Result<VertragspartnerFelder> check_vertragspartner(const VertragspartnerFelder& input);

// Creates or replaces a partner with what its check gives and reads it back.
Result<Vertragspartner> db_save_vertragspartner(db::Connection& conn, const std::string& betrieb_id,
                                                const SaveVertragspartnerInput& input);

// Marks a live partner deleted; nothing that refers to it changes.
Result<void> db_delete_vertragspartner(db::Connection& conn, const std::string& betrieb_id,
                                       const std::string& vertragspartner_id);

// The live partner, none when the farm has no live partner with this id.
Result<std::optional<Vertragspartner>> load_vertragspartner(db::Connection& conn, const std::string& betrieb_id,
                                                            const std::string& vertragspartner_id);

Result<bool> vertragspartner_exists(db::Connection& conn, const std::string& betrieb_id,
                                    const std::string& vertragspartner_id);

// The back end's form of the display name (the firm as stored, else the
// names joined and trimmed); none when there is no such live partner.
Result<std::optional<std::string>> vertragspartner_display_name(db::Connection& conn, const std::string& betrieb_id,
                                                                const std::string& vertragspartner_id);

}  // namespace tessavon::contracts
