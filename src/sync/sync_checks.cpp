#include "sync/sync_checks.h"

#include "core/decode.h"
#include "core/text.h"
#include "recordbook/schlagkartei_input.h"
#include "sync/payload.h"

namespace tessavon::db {

namespace {

using sync::payload_text;

std::string text_of(const SortedJson& payload, std::string_view name) {
  return payload_text(payload, name).value_or(std::string());
}

bool blank(const SortedJson& payload, std::string_view name) { return trim_unicode(text_of(payload, name)).empty(); }

bool is_date(const SortedJson& payload, std::string_view name) {
  return normalize_date(text_of(payload, name)).has_value();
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
  auto v = decode::Codec<std::int32_t>::decode(*it);
  if (!v) return fail(std::move(v.error()));
  return std::optional<std::int32_t>(*v);
}

std::optional<MassnahmeInput> massnahme_input_of(const SortedJson& p) {
  auto wartezeit = whole_number_of(p, "wartezeit_tage");
  if (!wartezeit) return std::nullopt;
  MassnahmeInput m;
  m.art = text_of(p, "art");
  m.datum = text_of(p, "datum");
  m.bezeichnung = text_of(p, "bezeichnung");
  m.duenger_art = payload_text(p, "duenger_art");
  m.menge_pro_ha = number_of(p, "menge_pro_ha");
  m.menge_einheit = payload_text(p, "menge_einheit");
  m.stickstoff_gesamt_kg_ha = number_of(p, "stickstoff_gesamt_kg_ha");
  m.phosphor_kg_ha = number_of(p, "phosphor_kg_ha");
  m.verfuegbarer_stickstoff_kg_ha = number_of(p, "verfuegbarer_stickstoff_kg_ha");
  m.zulassungsnummer = payload_text(p, "zulassungsnummer");
  m.bbch_stadium = payload_text(p, "bbch_stadium");
  m.wirkstoff = payload_text(p, "wirkstoff");
  m.indikation = payload_text(p, "indikation");
  m.wartezeit_tage = *wartezeit;
  m.anwender = payload_text(p, "anwender");
  m.ertrag_dt_ha = number_of(p, "ertrag_dt_ha");
  m.notizen = payload_text(p, "notizen");
  return m;
}

BodenprobeInput bodenprobe_input_of(const SortedJson& p, double wert) {
  BodenprobeInput b;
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

Refusal refusal_of(Status s) {
  if (s) return std::nullopt;
  return check_failed(std::move(s.error()));
}

}  // namespace

std::optional<IncomingRowRefusal> check_incoming_row(OplogEntity entity, const SortedJson& p) {
  switch (entity) {
    case OplogEntity::schlag_jahr:
      // The year itself is the identity mapping's business; only its range
      // is held to the local save's here.
      if (!whole_number_of(p, "jahr")) return unusable();
      return std::nullopt;
    case OplogEntity::duengebedarf: {
      if (blank(p, "kultur")) return check_failed(std::string(kKulturFehlt));
      const auto n = number_of(p, "stickstoff_bedarf_kg_ha");
      if (!n) return check_failed("N-Bedarf fehlt");
      if (*n < 0) return check_failed(std::string(kNBedarfNegativ));
      if (!is_date(p, "ermittelt_am")) return check_failed(std::string(kErmittlungsdatumUngueltig));
      return std::nullopt;
    }
    case OplogEntity::bodenprobe: {
      const auto wert = number_of(p, "wert");
      if (!wert) return check_failed("Wert fehlt");
      return refusal_of(validate_bodenprobe_input(bodenprobe_input_of(p, *wert)));
    }
    case OplogEntity::massnahme: {
      if (!is_date(p, "datum")) return check_failed(std::string(kDatumUngueltig));
      if (blank(p, "bezeichnung")) return check_failed(std::string(kBezeichnungFehlt));
      const auto input = massnahme_input_of(p);
      if (!input) return unusable();
      return refusal_of(validate_massnahme_input(*input));
    }
  }
  return std::nullopt;
}

}  // namespace tessavon::db
