#include "sync/sync_checks.h"

#include "core/decode.h"
#include "core/text.h"
#include "recordbook/schlagkartei_input.h"
#include "register/betriebe.h"
#include "register/flaechen.h"
#include "register/schlaege.h"

namespace tessavon::sync {

namespace {

using Refused = std::unexpected<IncomingRowRefusal>;

Refused unusable() { return Refused(IncomingRowRefusal{true, {}}); }
Refused check_failed(std::string message) { return Refused(IncomingRowRefusal{false, std::move(message)}); }

// The members of one row image, read with the one decoder; the first that
// does not fit marks the row unusable.
class RowReader {
 public:
  explicit RowReader(const SortedJson& row) : row_(row) {}

  bool usable() const { return usable_; }

  // An absent value: the member missing or null.
  const SortedJson* member(std::string_view column) const {
    if (!row_.is_object()) return nullptr;
    const auto it = row_.find(column);
    if (it == row_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // A value of the local save's field type: a text the check needs reads
  // as empty text when absent, an optional member as none.
  template <class V>
  void read(std::string_view column, V& out) {
    const SortedJson* v = member(column);
    if constexpr (is_optional<V>::value) {
      out = std::nullopt;
      if (!v) return;
      auto d = Codec<typename V::value_type>::decode(*v);
      if (d) {
        out = std::move(*d);
      } else {
        usable_ = false;
      }
    } else {
      out = V{};
      if (!v) return;
      auto d = Codec<V>::decode(*v);
      if (d) {
        out = std::move(*d);
      } else {
        usable_ = false;
      }
    }
  }

  // A flag in the row form: the whole number 0 or 1; absent is 0.
  bool flag(std::string_view column) {
    const SortedJson* v = member(column);
    if (!v) return false;
    auto n = Codec<std::int64_t>::decode(*v);
    if (!n || (*n != 0 && *n != 1)) {
      usable_ = false;
      return false;
    }
    return *n == 1;
  }

  // A column no local save fills, held to its column's type: kept as sent
  // (null included) in `out` when the image carries it. `text`: a JSON
  // string, else a number; `nullable`: null allowed.
  void keep(std::string_view column, bool text, bool nullable, SortedJson& out) {
    if (!row_.is_object()) return;
    const auto it = row_.find(column);
    if (it == row_.end()) return;
    const bool fits = it->is_null() ? nullable : text ? it->is_string() : it->is_number();
    if (!fits) {
      usable_ = false;
      return;
    }
    out[std::string(column)] = *it;
  }

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  const SortedJson& row_;
  bool usable_ = true;
};

SortedJson json_of(const std::optional<std::string>& v) { return v ? SortedJson(*v) : SortedJson(nullptr); }
SortedJson json_of(const std::optional<double>& v) { return v ? SortedJson(*v) : SortedJson(nullptr); }
SortedJson json_of(const std::optional<std::int32_t>& v) { return v ? SortedJson(*v) : SortedJson(nullptr); }
SortedJson json_of(const std::string& v) { return SortedJson(v); }

// The columns every row carries that no local save fills from its input:
// the creation stamp (NOT NULL) and, where the table has one, the deletion
// mark. `updated_at` is the sender's time of the change and is written.
void read_stamps(RowReader& in, IncomingRow& out, bool has_deleted_at) {
  in.keep("created_at", true, false, out.bookkeeping);
  in.keep("updated_at", true, false, out.saved);
  if (!has_deleted_at) return;
  in.keep("deleted_at", true, true, out.bookkeeping);
  out.deleted = out.bookkeeping.contains("deleted_at") && !out.bookkeeping["deleted_at"].is_null();
}

std::expected<IncomingRow, IncomingRowRefusal> read_schlag_jahr(const SortedJson& p) {
  RowReader in(p);
  IncomingRow out;
  recordbook::UpsertSchlagJahrInput r;
  std::optional<std::string> schlag;
  std::optional<std::int32_t> jahr;
  in.read("schlag_id", schlag);
  in.read("jahr", jahr);
  in.read("kultur", r.kultur);
  in.read("eppo_code", r.eppo_code);
  in.read("sorte", r.sorte);
  in.read("vorfrucht", r.vorfrucht);
  in.read("aussaat_datum", r.aussaat_datum);
  in.read("ernte_datum", r.ernte_datum);
  in.read("ertrag_dt_ha", r.ertrag_dt_ha);
  in.read("zwischenfrucht", r.zwischenfrucht);
  in.read("zwischenfrucht_bis", r.zwischenfrucht_bis);
  in.read("notizen", r.notizen);
  r.nitratbelastet = in.flag("nitratbelastet");
  r.eutrophiert = in.flag("eutrophiert");
  read_stamps(in, out, false);
  // Without its field and year a year row is no row of the local save.
  if (!in.usable() || !schlag || !jahr) return unusable();
  r.schlag_id = *schlag;
  r.jahr = *jahr;
  auto w = recordbook::check_schlag_jahr(r);
  if (!w) return check_failed(std::move(w.error()));
  out.parent = *schlag;
  out.jahr = *jahr;
  SortedJson& s = out.saved;
  s["schlag_id"] = *schlag;
  s["jahr"] = *jahr;
  s["kultur"] = json_of(w->kultur);
  s["eppo_code"] = json_of(w->eppo_code);
  s["sorte"] = json_of(w->sorte);
  s["vorfrucht"] = json_of(w->vorfrucht);
  s["aussaat_datum"] = json_of(w->aussaat_datum);
  s["ernte_datum"] = json_of(w->ernte_datum);
  s["ertrag_dt_ha"] = json_of(r.ertrag_dt_ha);
  s["notizen"] = json_of(w->notizen);
  s["zwischenfrucht"] = json_of(w->zwischenfrucht);
  s["zwischenfrucht_bis"] = json_of(w->zwischenfrucht_bis);
  s["nitratbelastet"] = r.nitratbelastet ? 1 : 0;
  s["eutrophiert"] = r.eutrophiert ? 1 : 0;
  return out;
}

std::expected<IncomingRow, IncomingRowRefusal> read_massnahme(const SortedJson& p) {
  RowReader in(p);
  IncomingRow out;
  std::optional<std::string> parent;
  in.read("schlag_jahr_id", parent);
  recordbook::MassnahmeFelder m;
  recordbook::for_each_massnahme_feld(
      [&]<class V>(const char*, const char* column, V recordbook::MassnahmeFelder::*member) {
        in.read(column, m.*member);
      });
  read_stamps(in, out, true);
  in.keep("created_device_id", true, true, out.bookkeeping);
  in.keep("flaeche_ha_bei_erfassung", false, true, out.bookkeeping);
  in.keep("plausibilitaet_ignoriert_am", true, true, out.bookkeeping);
  if (!in.usable() || !parent) return unusable();
  auto checked = recordbook::check_massnahme(m);
  if (!checked) return check_failed(std::move(checked.error()));
  out.parent = *parent;
  out.saved["schlag_jahr_id"] = *parent;
  recordbook::for_each_massnahme_feld(
      [&]<class V>(const char*, const char* column, V recordbook::MassnahmeFelder::*member) {
        out.saved[column] = json_of((*checked).*member);
      });
  return out;
}

std::expected<IncomingRow, IncomingRowRefusal> read_duengebedarf(const SortedJson& p) {
  RowReader in(p);
  IncomingRow out;
  std::optional<std::string> parent;
  in.read("schlag_jahr_id", parent);
  recordbook::UpsertDuengebedarfInput d;
  std::optional<double> stickstoff;
  in.read("kultur", d.kultur);
  in.read("zielertrag_dt_ha", d.zielertrag_dt_ha);
  in.read("stickstoff_bedarf_kg_ha", stickstoff);
  in.read("phosphor_bedarf_kg_ha", d.phosphor_bedarf_kg_ha);
  in.read("ermittelt_am", d.ermittelt_am);
  in.read("methode_quelle", d.methode_quelle);
  in.read("nmin_kg_ha", d.nmin_kg_ha);
  read_stamps(in, out, true);
  in.keep("bodenprobe_id", true, true, out.bookkeeping);
  if (!in.usable() || !parent) return unusable();
  auto checked = recordbook::check_duengebedarf(d.kultur, stickstoff, d.ermittelt_am);
  if (!checked) return check_failed(std::move(checked.error()));
  out.parent = *parent;
  SortedJson& s = out.saved;
  s["schlag_jahr_id"] = *parent;
  s["kultur"] = checked->kultur;
  s["zielertrag_dt_ha"] = json_of(d.zielertrag_dt_ha);
  s["stickstoff_bedarf_kg_ha"] = checked->stickstoff_bedarf_kg_ha;
  s["phosphor_bedarf_kg_ha"] = json_of(d.phosphor_bedarf_kg_ha);
  s["ermittelt_am"] = checked->ermittelt_am;
  s["methode_quelle"] = json_of(trim_to_option(d.methode_quelle));
  s["nmin_kg_ha"] = json_of(d.nmin_kg_ha);
  return out;
}

std::expected<IncomingRow, IncomingRowRefusal> read_bodenprobe(const SortedJson& p) {
  RowReader in(p);
  IncomingRow out;
  std::optional<std::string> parent;
  in.read("schlag_id", parent);
  recordbook::BodenprobeInput b;
  std::optional<double> wert;
  in.read("probe_datum", b.probe_datum);
  in.read("art", b.art);
  in.read("methode", b.methode);
  in.read("wert", wert);
  in.read("wert_einheit", b.wert_einheit);
  in.read("p_methode", b.p_methode);
  in.read("p_klasse", b.p_klasse);
  in.read("tiefe_beschreibung", b.tiefe_beschreibung);
  in.read("labor", b.labor);
  in.read("berichtsnummer", b.berichtsnummer);
  in.read("notizen", b.notizen);
  read_stamps(in, out, true);
  if (!in.usable() || !parent) return unusable();
  if (!wert) return check_failed("Wert fehlt");
  b.wert = *wert;
  if (auto v = recordbook::validate_bodenprobe_input(b); !v) return check_failed(std::move(v.error()));
  out.parent = *parent;
  SortedJson& s = out.saved;
  s["schlag_id"] = *parent;
  s["probe_datum"] = json_of(recordbook::normalize_date(b.probe_datum));
  s["art"] = b.art;
  s["methode"] = b.methode;
  s["wert"] = b.wert;
  s["wert_einheit"] = std::string(trim_unicode(b.wert_einheit));
  s["p_methode"] = json_of(trim_to_option(b.p_methode));
  s["p_klasse"] = json_of(trim_to_option(b.p_klasse));
  s["tiefe_beschreibung"] = json_of(trim_to_option(b.tiefe_beschreibung));
  s["labor"] = json_of(trim_to_option(b.labor));
  s["berichtsnummer"] = json_of(trim_to_option(b.berichtsnummer));
  s["notizen"] = json_of(trim_to_option(b.notizen));
  return out;
}

// The creation and change stamps every master-data table has.
void read_master_stamps(RowReader& in) {
  SortedJson ignored = SortedJson::object();
  in.keep("created_at", true, false, ignored);
  in.keep("updated_at", true, false, ignored);
}

std::optional<IncomingRowRefusal> refusal_of(const Status& checked) {
  if (checked) return std::nullopt;
  return IncomingRowRefusal{false, checked.error()};
}

std::optional<IncomingRowRefusal> check_betrieb_row(const SortedJson& p) {
  RowReader in(p);
  std::string name;
  std::optional<std::string> region, text;
  in.read("name", name);
  in.read("default_region", region);
  for (const char* column : {"strasse", "plz", "ort", "zusatz"}) in.read(column, text);
  read_master_stamps(in);
  if (!in.usable()) return IncomingRowRefusal{true, {}};
  if (auto checked = registry::check_betrieb_name(name); !checked) return IncomingRowRefusal{false, checked.error()};
  if (auto checked = registry::parse_default_region(region); !checked) {
    return IncomingRowRefusal{false, checked.error()};
  }
  return std::nullopt;
}

std::optional<IncomingRowRefusal> check_schlag_row(const SortedJson& p) {
  RowReader in(p);
  registry::SaveSchlagInput s;
  std::optional<std::string> farm;
  in.read("betrieb_id", farm);
  in.read("name", s.name);
  in.read("notizen", s.notizen);
  in.read("latitude", s.latitude);
  in.read("longitude", s.longitude);
  in.read("geometrie", s.geometrie);
  s.gewaesserrandstreifen_relevant = in.flag("gewaesserrandstreifen_relevant");
  s.gloez_relevant = in.flag("gloez_relevant");
  in.read("schutzhinweis", s.schutzhinweis);
  read_master_stamps(in);
  if (!in.usable() || !farm) return IncomingRowRefusal{true, {}};
  return refusal_of(registry::check_schlag_input(s));
}

std::optional<IncomingRowRefusal> check_flaeche_row(const SortedJson& p) {
  RowReader in(p);
  registry::SaveFlaecheInput f;
  std::optional<std::string> farm, text;
  std::optional<double> groesse, pacht;
  in.read("betrieb_id", farm);
  in.read("name", f.name);
  in.read("gemarkung", f.gemarkung);
  in.read("flur", f.flur);
  in.read("flurstueck", f.flurstueck);
  in.read("groesse_ha", groesse);
  in.read("nutzungsart", f.nutzungsart);
  in.read("bewirtschaftungsart", f.bewirtschaftungsart);
  in.read("bio_status", f.bio_status);
  in.read("umstellung_seit", f.umstellung_seit);
  in.read("oeko_kontrollverfahren_seit", f.oeko_kontrollverfahren_seit);
  in.read("schlag_id", f.schlag_id);
  in.read("notizen", f.notizen);
  // Columns of the tenure before it had its own records, and the trash.
  for (const char* column : {"vertragspartner", "vertrag_beginn", "vertrag_ende", "deleted_at"}) in.read(column, text);
  in.read("pachtzins_pro_jahr", pacht);
  read_master_stamps(in);
  if (!in.usable() || !farm) return IncomingRowRefusal{true, {}};
  f.groesse_ha = groesse.value_or(0.0);
  return refusal_of(registry::check_flaeche_input(f));
}

}  // namespace

std::optional<IncomingRowRefusal> check_master_row(std::string_view table, const SortedJson& row) {
  if (table == "betrieb") return check_betrieb_row(row);
  if (table == "schlag") return check_schlag_row(row);
  if (table == "flaeche") return check_flaeche_row(row);
  return IncomingRowRefusal{true, {}};
}

std::expected<IncomingRow, IncomingRowRefusal> read_incoming_row(db::OplogEntity entity, const SortedJson& payload) {
  switch (entity) {
    case db::OplogEntity::schlag_jahr: return read_schlag_jahr(payload);
    case db::OplogEntity::massnahme: return read_massnahme(payload);
    case db::OplogEntity::duengebedarf: return read_duengebedarf(payload);
    case db::OplogEntity::bodenprobe: return read_bodenprobe(payload);
  }
  return unusable();
}

std::string refusal_warning(std::string_view label, const IncomingRowRefusal& refusal) {
  if (refusal.unusable) return "Ungültige Payload für " + std::string(label) + " übersprungen.";
  return "Ungültige Daten für " + std::string(label) + " übersprungen: " + refusal.message;
}

}  // namespace tessavon::sync
