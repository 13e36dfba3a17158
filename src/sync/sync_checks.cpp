#include "sync/sync_checks.h"

#include "core/decode.h"
#include "recordbook/schlagkartei_input.h"
#include "sync/payload.h"

namespace tessavon::sync {

namespace {

std::string text_of(const SortedJson& payload, std::string_view name) {
  return payload_text(payload, name).value_or(std::string());
}

std::optional<double> number_of(const SortedJson& payload, std::string_view name) {
  const auto it = payload.find(name);
  if (it == payload.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// A member that is no JSON integer counts as absent. An integer is read as
// the local save reads its field: one beyond 32 bits is no value at all of
// that field (an error).
Result<std::optional<std::int32_t>> whole_number_of(const SortedJson& payload, std::string_view name) {
  const auto it = payload.find(name);
  if (it == payload.end() || !it->is_number_integer()) return std::optional<std::int32_t>{};
  auto v = tessavon::Codec<std::int32_t>::decode(*it);
  if (!v) return fail(std::move(v.error()));
  return std::optional<std::int32_t>(*v);
}

// The measure's fields as the row image holds them; none when a whole
// number is beyond its field's range.
std::optional<recordbook::MassnahmeFelder> massnahme_of(const SortedJson& p) {
  recordbook::MassnahmeFelder m;
  bool usable = true;
  recordbook::for_each_massnahme_feld(
      [&]<class V>(const char*, const char* column, V recordbook::MassnahmeFelder::*member) {
        if constexpr (std::is_same_v<V, std::string>) {
          m.*member = text_of(p, column);
        } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
          m.*member = payload_text(p, column);
        } else if constexpr (std::is_same_v<V, std::optional<double>>) {
          m.*member = number_of(p, column);
        } else {
          static_assert(std::is_same_v<V, std::optional<std::int32_t>>);
          auto n = whole_number_of(p, column);
          if (n) m.*member = *n;
          usable = usable && n.has_value();
        }
      });
  if (!usable) return std::nullopt;
  return m;
}

recordbook::BodenprobeInput bodenprobe_input_of(const SortedJson& p, double wert) {
  recordbook::BodenprobeInput b;
  b.probe_datum = text_of(p, "probe_datum");
  b.art = text_of(p, "art");
  b.methode = text_of(p, "methode");
  b.wert = wert;
  b.wert_einheit = text_of(p, "wert_einheit");
  b.p_methode = payload_text(p, "p_methode");
  b.p_klasse = payload_text(p, "p_klasse");
  b.tiefe_beschreibung = payload_text(p, "tiefe_beschreibung");
  b.labor = payload_text(p, "labor");
  b.berichtsnummer = payload_text(p, "berichtsnummer");
  b.notizen = payload_text(p, "notizen");
  return b;
}

using Refusal = std::optional<IncomingRowRefusal>;

Refusal check_failed(std::string message) { return IncomingRowRefusal{false, std::move(message)}; }
Refusal unusable() { return IncomingRowRefusal{true, {}}; }

template <class T>
Refusal refusal_of(const Result<T>& checked) {
  if (checked) return std::nullopt;
  return check_failed(checked.error());
}

}  // namespace

std::optional<IncomingRowRefusal> check_incoming_row(db::OplogEntity entity, const SortedJson& p,
                                                     std::optional<std::int32_t> jahr) {
  switch (entity) {
    case db::OplogEntity::schlag_jahr:
      // The year itself is the identity mapping's business; only its range
      // is held to the local save's here.
      if (!whole_number_of(p, "jahr")) return unusable();
      return std::nullopt;
    case db::OplogEntity::duengebedarf:
      return refusal_of(recordbook::check_duengebedarf(text_of(p, "kultur"), number_of(p, "stickstoff_bedarf_kg_ha"),
                                                       text_of(p, "ermittelt_am")));
    case db::OplogEntity::bodenprobe: {
      const auto wert = number_of(p, "wert");
      if (!wert) return check_failed("Wert fehlt");
      return refusal_of(recordbook::validate_bodenprobe_input(bodenprobe_input_of(p, *wert)));
    }
    case db::OplogEntity::massnahme: {
      const auto massnahme = massnahme_of(p);
      if (!massnahme) return unusable();
      return refusal_of(recordbook::check_massnahme(*massnahme, jahr));
    }
  }
  return std::nullopt;
}

}  // namespace tessavon::sync
