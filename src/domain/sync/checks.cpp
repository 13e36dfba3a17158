/*
 * Decides whether a row image received from another installation may be stored, and answers with
 * the first failed check's message or none. The entry point picks the check by entity, and the
 * small helpers read single members of the payload. Order matters within a check, since only the
 * first failure is reported.
 */
#include "domain/sync/checks.h"

#include "core/clock.h"
#include "core/text.h"
#include "domain/sync/payload.h"

namespace tessavon::sync {

namespace {

// A missing member and one that isn't text both become the empty text, so the checks below treat
// them like a blank one.
std::string text_of(const SortedJson& payload, std::string_view name) {
  return payload_text(payload, name).value_or(std::string());
}

bool empty_after_trim(const SortedJson& payload, std::string_view name) {
  return trim_unicode(text_of(payload, name)).empty();
}

bool is_date_after_trim(const SortedJson& payload, std::string_view name) {
  return parse_iso_date(trim_unicode(text_of(payload, name))).has_value();
}

// Null also for a member of another type, so a number sent as text counts as missing. The pointer
// leads into `payload`.
const SortedJson* number_member(const SortedJson& payload, std::string_view name) {
  const auto it = payload.find(name);
  if (it == payload.end() || !it->is_number()) return nullptr;
  return &*it;
}

std::optional<std::string> check_duengebedarf(const SortedJson& p) {
  if (empty_after_trim(p, "kultur")) return "Kultur fehlt";
  const SortedJson* n = number_member(p, "stickstoff_bedarf_kg_ha");
  if (!n) return "N-Bedarf fehlt";
  // Zero is a valid need; only values below it fail.
  if (n->get<double>() < 0) return "N-Bedarf muss ≥ 0 sein";
  if (!is_date_after_trim(p, "ermittelt_am")) return "Ermittlungsdatum ungültig";
  return std::nullopt;
}

std::optional<std::string> check_bodenprobe(const SortedJson& p) {
  if (!number_member(p, "wert")) return "Wert fehlt";
  return std::nullopt;
}

std::optional<std::string> check_massnahme(const SortedJson& p) {
  if (!is_date_after_trim(p, "datum")) return "Datum ungültig";
  if (empty_after_trim(p, "bezeichnung")) return "Bezeichnung fehlt";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_incoming_row(db::OplogEntity entity, const SortedJson& payload) {
  switch (entity) {
    // Year rows have no field checks and pass whatever they hold.
    case db::OplogEntity::schlag_jahr: return std::nullopt;
    case db::OplogEntity::duengebedarf: return check_duengebedarf(payload);
    case db::OplogEntity::bodenprobe: return check_bodenprobe(payload);
    case db::OplogEntity::massnahme: return check_massnahme(payload);
  }
  // Reached only by a value outside the listed entities; it passes unchecked.
  return std::nullopt;
}

}  // namespace tessavon::sync
