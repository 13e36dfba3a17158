/*
 * Turns plant protection application records into a CSV table or an indented-by-record JSON
 * envelope, both built as strings in memory. The build functions prepare a record's optional parts
 * and yield either a whole part or nothing, so the writers and the completeness check need only
 * ask whether a part is present. The writers do not check completeness themselves: a caller that
 * needs complete records has to call check_psm_completeness first. No state is kept between calls.
 */
#include "importexport/psm_export.h"

#include <charconv>

#include "core/json_stream.h"
#include "core/text.h"
#include "register/geometry.h"

namespace tessavon::importexport {

namespace {

bool blank(std::string_view text) { return trim_unicode(text).empty(); }
// Absent and blank count alike: a text of nothing but spaces is as missing as no text.
bool missing(const std::optional<std::string>& text) { return !text || blank(*text); }

std::string optional_text(const std::optional<std::string>& text) { return text ? *text : std::string(); }

}  // namespace

// The source label is one constant for every position, also for one that build_psm_standort took
// from the field's outline.
void write_record(JsonStream& w, const PsmStandort& s) {
  w.begin_object().field("latitude", s.latitude).field("longitude", s.longitude).field("quelle", kPsmStandortQuelle);
  w.end_object();
}

void write_record(JsonStream& w, const PsmAufwandmenge& m) {
  w.begin_object().field("wert", m.wert).field("einheit", m.einheit).end_object();
}

void write_record(JsonStream& w, const PsmApplication& a) {
  w.begin_object()
      .field("id", a.id)
      .field("datum", a.datum)
      .field("schlagId", a.schlag_id)
      .field("schlag", a.schlag)
      .field("schlagGroesseHa", a.schlag_groesse_ha)
      .field("behandelteFlaecheHa", a.behandelte_flaeche_ha)
      .field("kultur", a.kultur)
      .field("eppoCode", a.eppo_code)
      .field("sorte", a.sorte)
      .key("standort");
  // The chain stops after key() because a free function writes the value; nothing else may be
  // written to the stream between the two.
  write_optional_record(w, a.standort);
  w.field("handelsname", a.handelsname)
      .field("zulassungsnummer", a.zulassungsnummer)
      .field("bvlRegisterUrl", a.bvl_register_url)
      .field("wirkstoff", a.wirkstoff)
      .key("aufwandmenge");
  write_optional_record(w, a.aufwandmenge);
  w.field("bbchStadium", a.bbch_stadium)
      .field("indikation", a.indikation)
      .field("wartezeitTage", a.wartezeit_tage)
      .field("anwender", a.anwender)
      .field("notizen", a.notizen)
      .end_object();
}

std::optional<PsmStandort> build_psm_standort(std::optional<double> latitude, std::optional<double> longitude,
                                              const std::optional<std::string>& geometrie) {
  // The field editor never sets a position, so a field drawn on the map has
  // only its outline: its centroid stands in, as on the map.
  if (!latitude || !longitude) {
    // One missing coordinate is enough to get here, and then both are replaced, so a position
    // never mixes a given latitude with a centroid's longitude. Without a usable outline there is
    // no position at all.
    if (!geometrie) return std::nullopt;
    const auto polygon = registry::parse_single_polygon(*geometrie);
    if (!polygon) return std::nullopt;
    const auto centroid = registry::polygon_centroid(*polygon);
    if (!centroid) return std::nullopt;
    // The outline's y is the latitude and its x the longitude; swapping them could still pass the
    // range check below.
    latitude = centroid->y;
    longitude = centroid->x;
  }
  // Written so that NaN fails as well.
  if (!(*latitude >= -90.0 && *latitude <= 90.0 && *longitude >= -180.0 && *longitude <= 180.0)) return std::nullopt;
  // Given coordinates and centroids have both passed the same range check by now; a latitude of 95
  // yields no position, while exactly 90 is kept.
  return PsmStandort{*latitude, *longitude};
}

std::optional<PsmAufwandmenge> build_psm_aufwandmenge(std::optional<double> menge_pro_ha,
                                                      const std::optional<std::string>& einheit) {
  // Only presence is tested, so an amount of 0 with a unit is kept. A unit of " l/ha " is stored
  // as "l/ha", and a blank one drops the whole amount.
  if (!menge_pro_ha || !einheit) return std::nullopt;
  const auto unit = trim_unicode(*einheit);
  if (unit.empty()) return std::nullopt;
  return PsmAufwandmenge{*menge_pro_ha, std::string(unit)};
}

std::optional<std::string> build_psm_register_url(std::string_view zulassungsnummer, std::string_view host) {
  const auto number = trim_unicode(zulassungsnummer);
  if (number.empty()) return std::nullopt;
  std::string url = "https://" + std::string(host) + "/psm/jsp/SearchAction.do?zulassungsnummer=";
  percent_encode_query_value(number, url);
  return url;
}

// Collects every missing field rather than stopping at the first, under the key names the JSON
// export uses. Variety, notes and the two areas are not looked at. No value means that nothing was
// found missing.
std::optional<PsmIncompleteRow> find_missing_psm_fields(const PsmApplication& a) {
  std::vector<std::string> names;
  const auto need = [&](bool is_missing, const char* name) {
    if (is_missing) names.emplace_back(name);
  };
  need(blank(a.datum), "datum");
  need(blank(a.schlag), "schlag");
  need(missing(a.kultur), "kultur");
  need(missing(a.eppo_code), "eppoCode");
  need(!a.standort, "standort");
  need(blank(a.handelsname), "handelsname");
  need(!a.zulassungsnummer, "zulassungsnummer");
  need(missing(a.wirkstoff), "wirkstoff");
  need(!a.aufwandmenge, "aufwandmenge");
  need(!a.bbch_stadium, "bbchStadium");
  need(missing(a.indikation), "indikation");
  need(!a.wartezeit_tage, "wartezeitTage");
  need(missing(a.anwender), "anwender");
  if (names.empty()) return std::nullopt;
  return PsmIncompleteRow{a.id, a.schlag, a.datum, a.handelsname, std::move(names)};
}

// Goes through all applications before failing, so the count in the message is the full one
// although at most five rows are described. With 7 incomplete rows the text lists five and ends
// with "… und 2 weitere"; an empty list passes.
Status check_psm_completeness(std::span<const PsmApplication> applications) {
  constexpr std::size_t kDescribed = 5;
  std::vector<PsmIncompleteRow> incomplete;
  for (const auto& a : applications) {
    if (auto row = find_missing_psm_fields(a)) incomplete.push_back(std::move(*row));
  }
  if (incomplete.empty()) return {};
  std::vector<std::string> descriptions;
  for (std::size_t i = 0; i < incomplete.size() && i < kDescribed; ++i) {
    const auto& row = incomplete[i];
    descriptions.push_back(row.handelsname + " (" + row.schlag + ") — fehlt: " + join_with(row.fehlend, ", "));
  }
  std::string described = join_with(descriptions, "; ");
  if (incomplete.size() > kDescribed) {
    described += " … und " + std::to_string(incomplete.size() - kDescribed) + " weitere";
  }
  return fail("PSM-Export unvollständig: " + count_noun(incomplete.size(), "Datensatz", "Datensätze") +
              " mit fehlenden Pflichtfeldern. " + described);
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles each inner
// quote: a"b becomes "a""b". Other text is appended unchanged, with its outer spaces.
void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (const char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

std::string escape_csv_field(std::string_view text) {
  std::string out;
  append_csv_field(out, text);
  return out;
}

void append_csv_number(std::string& out, double value) {
  // Fixed notation without a precision is the shortest round-trip digits
  // written without an exponent.
  char buf[512];
  // The buffer must hold the longest double in this notation: the largest has 309 digits, and the
  // tiniest need over 320 places after the point. So 12.5 gives "12.5" and 1e-7 gives "0.0000001".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec == std::errc()) out.append(buf, res.ptr);
}

std::string csv_number_text(double value) {
  std::string out;
  append_csv_number(out, value);
  return out;
}

// Each row must write its columns in the header's order, 18 in all. The line break goes before a
// row, so the text ends without one and an empty list gives the header alone.
std::string write_psm_csv(std::span<const PsmApplication> applications) {
  std::string out =
      "datum,schlag,kultur,eppo_code,sorte,latitude,longitude,handelsname,zulassungsnummer,wirkstoff,"
      "aufwandmenge_wert,aufwandmenge_einheit,bbch_stadium,indikation,wartezeit_tage,anwender,notizen,"
      "behandelte_flaeche_ha";
  // About what a line takes, so the text is not copied as it grows.
  out.reserve(out.size() + applications.size() * 200);
  // Adds the comma after the field, which is why the last column does not go through this helper.
  const auto text = [&](std::string_view field) {
    append_csv_field(out, field);
    out += ',';
  };
  // An absent value still writes its comma and so leaves an empty column. The conditional yields a
  // view of the stored string, not a copy.
  const auto optional = [&](const std::optional<std::string>& field) { text(field ? *field : std::string_view()); };
  for (const auto& a : applications) {
    out += '\n';
    text(a.datum);
    text(a.schlag);
    optional(a.kultur);
    optional(a.eppo_code);
    optional(a.sorte);
    // The comma stands outside the condition, here and for the other optional numbers; otherwise a
    // missing value would shift all later columns to the left.
    if (a.standort) append_csv_number(out, a.standort->latitude);
    out += ',';
    if (a.standort) append_csv_number(out, a.standort->longitude);
    out += ',';
    text(a.handelsname);
    optional(a.zulassungsnummer);
    optional(a.wirkstoff);
    if (a.aufwandmenge) append_csv_number(out, a.aufwandmenge->wert);
    out += ',';
    text(a.aufwandmenge ? std::string_view(a.aufwandmenge->einheit) : std::string_view());
    optional(a.bbch_stadium);
    optional(a.indikation);
    if (a.wartezeit_tage) {
      // A 32-bit integer takes at most 11 characters with its sign; a 64-bit one can take 20 and
      // would need a larger buffer.
      char buf[16];
      auto res = std::to_chars(buf, buf + sizeof buf, *a.wartezeit_tage);
      out.append(buf, res.ptr);
    }
    out += ',';
    optional(a.anwender);
    optional(a.notizen);
    // The last column, so no comma follows.
    append_csv_number(out, a.behandelte_flaeche_ha);
  }
  return out;
}

// Wraps the applications in an envelope with version, format, farm, year and legal basis. The
// applications come last, each written by its own write_record overload.
void write_record(JsonStream& w, const PsmExport& e) {
  w.begin_object()
      .field("version", kPsmExportVersion)
      .field("format", kPsmExportFormat)
      .field("generatedAt", e.generated_at)
      .key("betrieb")
      .begin_object()
      .field("name", e.betrieb_name)
      .end_object()
      .field("jahr", e.jahr)
      .key("spec")
      .begin_object()
      .key("legal_basis")
      .begin_array()
      .value("Verordnung (EU) 2023/564 (Durchführungsverordnung zu Art. 67 VO (EG) 1107/2009)")
      .value("Pflanzenschutzgesetz (PflSchG) § 11")
      .end_array()
      .field("note",
             "Proprietary JSON envelope aligned with mandatory PSM documentation fields. No federal machine-readable "
             "schema is final yet.")
      .end_object()
      .key("applications");
  write_record_array(w, e.applications);
  w.end_object();
}

// The values are given by position and must follow the order of the fields in PsmExport. The time
// stamp comes from the caller; no clock is read here.
PsmExport build_psm_export_meta(std::string_view betrieb_name, int jahr, std::vector<PsmApplication> applications,
                                std::string generated_at) {
  return PsmExport{std::move(generated_at), std::string(betrieb_name), jahr, std::move(applications)};
}

std::string write_psm_json(const PsmExport& export_record) {
  std::string out;
  // About what an application takes, so the text is not copied as it grows.
  out.reserve(1024 + export_record.applications.size() * 1100);
  // The stream writes through the writer into the string, so both must be set up in this order
  // before the record is written.
  JsonWriter writer(out, 2);
  JsonStream w(writer);
  write_record(w, export_record);
  return out;
}

}  // namespace tessavon::importexport
