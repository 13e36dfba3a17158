#include "sync/sync_checks.h"

#include <type_traits>
#include <vector>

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
  explicit RowReader(const RowImage& row) : row_(row) {}

  bool usable() const { return usable_; }

  // An absent value: the member missing or null.
  const SortedJson* member(std::string_view column) const { return present(row_.find(column)); }

  // A value of the local save's field type: a text the check needs reads
  // as empty text when absent, an optional member as none.
  template <class V>
  void read(std::string_view column, V& out) {
    read_value(member(column), out);
  }

  // The same for a member looked up already (none when it is missing).
  template <class V>
  void read_found(const SortedJson* found, V& out) {
    read_value(present(found), out);
  }

  // A value of the local save's field type, or none for an absent one.
  template <class V>
  void read_value(const SortedJson* v, V& out) {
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

  // A column no local save fills, held to its column's type when the image
  // carries it: `text`, a JSON string, else a number; `nullable`, null too.
  void typed(std::string_view column, bool text, bool nullable) {
    const SortedJson* v = row_.find(column);
    if (!v) return;
    const bool fits = v->is_null() ? nullable : text ? v->is_string() : v->is_number();
    usable_ = usable_ && fits;
  }

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  static const SortedJson* present(const SortedJson* v) { return v && !v->is_null() ? v : nullptr; }

  const RowImage& row_;
  bool usable_ = true;
};

SortedJson json_of(const std::optional<std::string>& v) { return v ? SortedJson(*v) : SortedJson(nullptr); }
SortedJson json_of(const std::optional<double>& v) { return v ? SortedJson(*v) : SortedJson(nullptr); }
SortedJson json_of(const std::optional<std::int32_t>& v) { return v ? SortedJson(*v) : SortedJson(nullptr); }
SortedJson json_of(const std::string& v) { return SortedJson(v); }
SortedJson json_of(double v) { return SortedJson(v); }
// A flag in the row form.
SortedJson json_of(bool v) { return SortedJson(std::int32_t{v ? 1 : 0}); }

// Whether a member already holds the text (or, for none, null): the
// JSON comparison, without building the value first.
bool holds_text(const SortedJson& member, const std::optional<std::string>& v) {
  if (!v) return member.is_null();
  return member.is_string() && member.get_ref<const std::string&>() == *v;
}
bool holds_text(const SortedJson& member, const std::string& v) {
  return member.is_string() && member.get_ref<const std::string&>() == v;
}

// Sets a column of the row image to the value the local save stores,
// leaving a member that holds it already as it is; `at` is the column's
// member, looked up already (none when it is missing).
template <class V>
void store_at(RowImage& row, SortedJson* at, const char* column, const V& value) {
  if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::optional<std::string>>) {
    if (at && holds_text(*at, value)) return;
  }
  SortedJson stored = json_of(value);
  if (!at) {
    row.set(column, std::move(stored));
  } else if (*at != stored) {
    *at = std::move(stored);
  }
}

template <class V>
void store(RowImage& row, const char* column, const V& value) {
  store_at(row, row.find(column), column, value);
}

// Reads each column `columns(visit)` names into its member of `r`, as the
// local save's field of that column (a flag in the row form).
template <class R, class Columns>
void read_columns(RowReader& in, R& r, Columns columns) {
  columns([&]<class V>(const char* column, V R::*member) {
    if constexpr (std::is_same_v<V, bool>) {
      r.*member = in.flag(column);
    } else {
      in.read(column, r.*member);
    }
  });
}

// Sets each of those columns to the value the local save stores, its
// check's result `r`.
template <class R, class Columns>
void store_columns(RowImage& p, const R& r, Columns columns) {
  columns([&]<class V>(const char* column, V R::*member) { store(p, column, r.*member); });
}

// The columns of the checked fields of a soil sample, a farm, a field and a
// parcel, each with its member.
constexpr auto kBodenprobeColumns = [](auto&& visit) {
  using B = recordbook::BodenprobeFelder;
  visit("probe_datum", &B::probe_datum);
  visit("art", &B::art);
  visit("methode", &B::methode);
  visit("wert", &B::wert);
  visit("wert_einheit", &B::wert_einheit);
  visit("p_methode", &B::p_methode);
  visit("p_klasse", &B::p_klasse);
  visit("tiefe_beschreibung", &B::tiefe_beschreibung);
  visit("labor", &B::labor);
  visit("berichtsnummer", &B::berichtsnummer);
  visit("notizen", &B::notizen);
};

constexpr auto kBetriebColumns = [](auto&& visit) {
  using B = registry::BetriebFelder;
  visit("name", &B::name);
  visit("default_region", &B::default_region);
  visit("strasse", &B::strasse);
  visit("plz", &B::plz);
  visit("ort", &B::ort);
  visit("zusatz", &B::zusatz);
};

constexpr auto kSchlagColumns = [](auto&& visit) {
  using S = registry::SchlagFelder;
  visit("name", &S::name);
  visit("notizen", &S::notizen);
  visit("latitude", &S::latitude);
  visit("longitude", &S::longitude);
  visit("geometrie", &S::geometrie);
  visit("gewaesserrandstreifen_relevant", &S::gewaesserrandstreifen_relevant);
  visit("gloez_relevant", &S::gloez_relevant);
  visit("schutzhinweis", &S::schutzhinweis);
};

constexpr auto kFlaecheColumns = [](auto&& visit) {
  using F = registry::FlaecheFelder;
  visit("name", &F::name);
  visit("gemarkung", &F::gemarkung);
  visit("flur", &F::flur);
  visit("flurstueck", &F::flurstueck);
  visit("groesse_ha", &F::groesse_ha);
  visit("nutzungsart", &F::nutzungsart);
  visit("bewirtschaftungsart", &F::bewirtschaftungsart);
  visit("bio_status", &F::bio_status);
  visit("umstellung_seit", &F::umstellung_seit);
  visit("oeko_kontrollverfahren_seit", &F::oeko_kontrollverfahren_seit);
  visit("schlag_id", &F::schlag_id);
  visit("notizen", &F::notizen);
};

// The columns every row carries that no local save fills from its input:
// the creation and change stamps (NOT NULL) and, where the table has one,
// the deletion mark.
void read_stamps(RowReader& in, bool has_deleted_at) {
  in.typed("created_at", true, false);
  in.typed("updated_at", true, false);
  if (has_deleted_at) in.typed("deleted_at", true, true);
}

bool marked_deleted(const RowImage& row) {
  const SortedJson* v = row.find("deleted_at");
  return v && !v->is_null();
}

std::expected<IncomingRow, IncomingRowRefusal> read_schlag_jahr(RowImage&& p) {
  RowReader in(p);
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
  read_stamps(in, false);
  // Without its field and year a year row is no row of the local save.
  if (!in.usable() || !schlag || !jahr) return unusable();
  r.schlag_id = *schlag;
  r.jahr = *jahr;
  auto w = recordbook::check_schlag_jahr(r);
  if (!w) return check_failed(std::move(w.error()));
  store(p, "kultur", w->kultur);
  store(p, "eppo_code", w->eppo_code);
  store(p, "sorte", w->sorte);
  store(p, "vorfrucht", w->vorfrucht);
  store(p, "aussaat_datum", w->aussaat_datum);
  store(p, "ernte_datum", w->ernte_datum);
  store(p, "ertrag_dt_ha", r.ertrag_dt_ha);
  store(p, "notizen", w->notizen);
  store(p, "zwischenfrucht", w->zwischenfrucht);
  store(p, "zwischenfrucht_bis", w->zwischenfrucht_bis);
  store(p, "nitratbelastet", std::optional<std::int32_t>(r.nitratbelastet ? 1 : 0));
  store(p, "eutrophiert", std::optional<std::int32_t>(r.eutrophiert ? 1 : 0));
  return IncomingRow{*schlag, *jahr, std::move(p), false};
}

std::expected<IncomingRow, IncomingRowRefusal> read_massnahme(RowImage&& p, std::optional<std::int32_t> jahr) {
  RowReader in(p);
  std::optional<std::string> parent;
  in.read("schlag_jahr_id", parent);
  recordbook::MassnahmeFelder m;
  // Each field's member, looked up once for reading it and for storing it.
  // Storing may add a member and so move the others: the members are
  // looked up again should one have been added.
  std::vector<SortedJson*> at;
  at.reserve(24);
  recordbook::for_each_massnahme_feld(
      [&]<class V>(const char*, const char* column, V recordbook::MassnahmeFelder::*member) {
        at.push_back(p.find(column));
        in.read_found(at.back(), m.*member);
      });
  read_stamps(in, true);
  in.typed("created_device_id", true, true);
  in.typed("flaeche_ha_bei_erfassung", false, true);
  in.typed("plausibilitaet_ignoriert_am", true, true);
  if (!in.usable() || !parent) return unusable();
  auto checked = recordbook::check_massnahme(m, jahr);
  if (!checked) return check_failed(std::move(checked.error()));
  std::size_t field = 0;
  const std::size_t members = p.size();
  recordbook::for_each_massnahme_feld(
      [&]<class V>(const char*, const char* column, V recordbook::MassnahmeFelder::*member) {
        SortedJson* found = p.size() == members ? at[field] : p.find(column);
        ++field;
        store_at(p, found, column, (*checked).*member);
      });
  const bool deleted = marked_deleted(p);
  return IncomingRow{*parent, 0, std::move(p), deleted};
}

std::expected<IncomingRow, IncomingRowRefusal> read_duengebedarf(RowImage&& p) {
  RowReader in(p);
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
  read_stamps(in, true);
  in.typed("bodenprobe_id", true, true);
  if (!in.usable() || !parent) return unusable();
  auto checked = recordbook::check_duengebedarf(d.kultur, stickstoff, d.ermittelt_am);
  if (!checked) return check_failed(std::move(checked.error()));
  store(p, "kultur", checked->kultur);
  store(p, "zielertrag_dt_ha", d.zielertrag_dt_ha);
  store(p, "stickstoff_bedarf_kg_ha", std::optional<double>(checked->stickstoff_bedarf_kg_ha));
  store(p, "phosphor_bedarf_kg_ha", d.phosphor_bedarf_kg_ha);
  store(p, "ermittelt_am", checked->ermittelt_am);
  store(p, "methode_quelle", trim_to_option(d.methode_quelle));
  store(p, "nmin_kg_ha", d.nmin_kg_ha);
  const bool deleted = marked_deleted(p);
  return IncomingRow{*parent, 0, std::move(p), deleted};
}

std::expected<IncomingRow, IncomingRowRefusal> read_bodenprobe(RowImage&& p) {
  RowReader in(p);
  std::optional<std::string> parent;
  in.read("schlag_id", parent);
  recordbook::BodenprobeFelder b;
  read_columns(in, b, kBodenprobeColumns);
  const bool has_wert = in.member("wert") != nullptr;
  read_stamps(in, true);
  if (!in.usable() || !parent) return unusable();
  if (!has_wert) return check_failed("Wert fehlt");
  auto w = recordbook::check_bodenprobe(b);
  if (!w) return check_failed(std::move(w.error()));
  store_columns(p, *w, kBodenprobeColumns);
  const bool deleted = marked_deleted(p);
  return IncomingRow{*parent, 0, std::move(p), deleted};
}

// The creation and change stamps every master-data table has.
void read_master_stamps(RowReader& in) {
  in.typed("created_at", true, false);
  in.typed("updated_at", true, false);
}

std::optional<IncomingRowRefusal> check_betrieb_row(RowImage& p) {
  RowReader in(p);
  registry::BetriebFelder b;
  read_columns(in, b, kBetriebColumns);
  read_master_stamps(in);
  if (!in.usable()) return IncomingRowRefusal{true, {}};
  auto w = registry::check_betrieb(b);
  if (!w) return IncomingRowRefusal{false, std::move(w.error())};
  store_columns(p, *w, kBetriebColumns);
  return std::nullopt;
}

std::optional<IncomingRowRefusal> check_schlag_row(RowImage& p) {
  RowReader in(p);
  registry::SchlagFelder s;
  std::optional<std::string> farm;
  in.read("betrieb_id", farm);
  read_columns(in, s, kSchlagColumns);
  read_master_stamps(in);
  if (!in.usable() || !farm) return IncomingRowRefusal{true, {}};
  auto w = registry::check_schlag_input(s);
  if (!w) return IncomingRowRefusal{false, std::move(w.error())};
  store_columns(p, *w, kSchlagColumns);
  return std::nullopt;
}

std::optional<IncomingRowRefusal> check_flaeche_row(RowImage& p) {
  RowReader in(p);
  registry::FlaecheFelder f;
  std::optional<std::string> farm, text;
  std::optional<double> pacht;
  in.read("betrieb_id", farm);
  read_columns(in, f, kFlaecheColumns);
  // Columns of the tenure before it had its own records, and the trash.
  for (const char* column : {"vertragspartner", "vertrag_beginn", "vertrag_ende", "deleted_at"}) in.read(column, text);
  in.read("pachtzins_pro_jahr", pacht);
  read_master_stamps(in);
  if (!in.usable() || !farm) return IncomingRowRefusal{true, {}};
  auto w = registry::check_flaeche_input(f);
  if (!w) return IncomingRowRefusal{false, std::move(w.error())};
  store_columns(p, *w, kFlaecheColumns);
  return std::nullopt;
}

}  // namespace

std::expected<SortedJson, IncomingRowRefusal> check_master_row(std::string_view table, const SortedJson& row) {
  RowImage image = RowImage::of(row);
  std::optional<IncomingRowRefusal> refusal = IncomingRowRefusal{true, {}};
  if (table == "betrieb") refusal = check_betrieb_row(image);
  if (table == "schlag") refusal = check_schlag_row(image);
  if (table == "flaeche") refusal = check_flaeche_row(image);
  if (refusal) return std::unexpected(std::move(*refusal));
  return image.json();
}

std::expected<IncomingRow, IncomingRowRefusal> read_incoming_row(db::OplogEntity entity, RowImage payload,
                                                                 std::optional<std::int32_t> jahr) {
  switch (entity) {
    case db::OplogEntity::schlag_jahr: return read_schlag_jahr(std::move(payload));
    case db::OplogEntity::massnahme: return read_massnahme(std::move(payload), jahr);
    case db::OplogEntity::duengebedarf: return read_duengebedarf(std::move(payload));
    case db::OplogEntity::bodenprobe: return read_bodenprobe(std::move(payload));
  }
  return unusable();
}

std::expected<IncomingRow, IncomingRowRefusal> read_incoming_row(db::OplogEntity entity, const SortedJson& payload,
                                                                 std::optional<std::int32_t> jahr) {
  if (!payload.is_object()) return unusable();
  return read_incoming_row(entity, RowImage::of(payload), jahr);
}

bool is_bookkeeping(std::string_view column) {
  // Asked of every member of every row taken onto a held one: the length
  // tells the one name it can be.
  switch (column.size()) {
    case 10: return column == "created_at" || column == "deleted_at";
    case 13: return column == "bodenprobe_id";
    case 17: return column == "created_device_id";
    case 24: return column == "flaeche_ha_bei_erfassung";
    case 27: return column == "plausibilitaet_ignoriert_am";
    default: return false;
  }
}

std::string refusal_warning(std::string_view label, const IncomingRowRefusal& refusal) {
  if (refusal.unusable) return "Ungültige Payload für " + std::string(label) + " übersprungen.";
  return "Ungültige Daten für " + std::string(label) + " übersprungen: " + refusal.message;
}

void note_row_refusal(MergeReport& report, std::string_view type, std::string_view id,
                      const IncomingRowRefusal& refusal) {
  if (refusal.unusable) {
    report.warnings.push_back(refusal_warning(std::string(type) + "/" + std::string(id), refusal));
    return;
  }
  constexpr std::size_t kIdsShown = 5;
  for (auto& group : report.refusal_groups) {
    if (group.type != type || group.reason != refusal.message) continue;
    ++group.count;
    if (group.ids.size() < kIdsShown) group.ids.emplace_back(id);
    return;
  }
  report.refusal_groups.push_back({std::string(type), refusal.message, 1, {std::string(id)}, report.warnings.size()});
  report.warnings.emplace_back();  // its place, filled in when the merge closes the groups
}

void close_refusal_groups(MergeReport& report) {
  for (const auto& group : report.refusal_groups) {
    std::string& text = report.warnings[group.at];
    if (group.count == 1) {
      text = refusal_warning(group.type + "/" + group.ids.front(), {false, group.reason});
      continue;
    }
    text = "Ungültige Daten für " + group.type + " übersprungen (" + german_decimal(std::to_string(group.count)) +
           "): " + group.reason + " — ";
    for (std::size_t i = 0; i < group.ids.size(); ++i) text += (i > 0 ? ", " : "") + group.ids[i];
    if (group.count > group.ids.size()) text += ", …";
  }
  report.refusal_groups.clear();
}

}  // namespace tessavon::sync
