#include "importexport/psm_export.h"

#include <charconv>

#include "core/text.h"
#include "register/geometry.h"

namespace tessavon::importexport {

namespace {

bool blank(std::string_view text) { return trim_unicode(text).empty(); }
bool missing(const std::optional<std::string>& text) { return !text || blank(*text); }

std::string optional_text(const std::optional<std::string>& text) { return text ? *text : std::string(); }

}  // namespace

Json to_json(const PsmStandort& s) {
  Json j = Json::object();
  j["latitude"] = s.latitude;
  j["longitude"] = s.longitude;
  j["quelle"] = kPsmStandortQuelle;
  return j;
}

Json to_json(const PsmAufwandmenge& m) {
  Json j = Json::object();
  j["wert"] = m.wert;
  j["einheit"] = m.einheit;
  return j;
}

Json to_json(const PsmApplication& a) {
  Json j = Json::object();
  j["id"] = a.id;
  j["datum"] = a.datum;
  j["schlagId"] = a.schlag_id;
  j["schlag"] = a.schlag;
  j["schlagGroesseHa"] = a.schlag_groesse_ha;
  j["behandelteFlaecheHa"] = a.behandelte_flaeche_ha;
  j["kultur"] = json_or_null(a.kultur);
  j["eppoCode"] = json_or_null(a.eppo_code);
  j["sorte"] = json_or_null(a.sorte);
  j["standort"] = a.standort ? to_json(*a.standort) : Json(nullptr);
  j["handelsname"] = a.handelsname;
  j["zulassungsnummer"] = json_or_null(a.zulassungsnummer);
  j["bvlRegisterUrl"] = json_or_null(a.bvl_register_url);
  j["wirkstoff"] = json_or_null(a.wirkstoff);
  j["aufwandmenge"] = a.aufwandmenge ? to_json(*a.aufwandmenge) : Json(nullptr);
  j["bbchStadium"] = json_or_null(a.bbch_stadium);
  j["indikation"] = json_or_null(a.indikation);
  j["wartezeitTage"] = json_or_null(a.wartezeit_tage);
  j["anwender"] = json_or_null(a.anwender);
  j["notizen"] = json_or_null(a.notizen);
  return j;
}

std::optional<PsmStandort> build_psm_standort(std::optional<double> latitude, std::optional<double> longitude,
                                              const std::optional<std::string>& geometrie) {
  // The field editor never sets a position, so a field drawn on the map has
  // only its outline: its centroid stands in, as on the map.
  if (!latitude || !longitude) {
    if (!geometrie) return std::nullopt;
    const auto polygon = registry::parse_single_polygon(*geometrie);
    if (!polygon) return std::nullopt;
    const auto centroid = registry::polygon_centroid(*polygon);
    if (!centroid) return std::nullopt;
    latitude = centroid->y;
    longitude = centroid->x;
  }
  // Written so that NaN fails as well.
  if (!(*latitude >= -90.0 && *latitude <= 90.0 && *longitude >= -180.0 && *longitude <= 180.0)) return std::nullopt;
  return PsmStandort{*latitude, *longitude};
}

std::optional<PsmAufwandmenge> build_psm_aufwandmenge(std::optional<double> menge_pro_ha,
                                                      const std::optional<std::string>& einheit) {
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

std::string escape_csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

std::string csv_number_text(double value) {
  // Fixed notation without a precision is the shortest round-trip digits
  // written without an exponent.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc()) return "";
  return std::string(buf, res.ptr);
}

std::string write_psm_csv(std::span<const PsmApplication> applications) {
  std::string out =
      "datum,schlag,kultur,eppo_code,sorte,latitude,longitude,handelsname,zulassungsnummer,wirkstoff,"
      "aufwandmenge_wert,aufwandmenge_einheit,bbch_stadium,indikation,wartezeit_tage,anwender,notizen";
  for (const auto& a : applications) {
    const std::string fields[] = {
        a.datum,
        a.schlag,
        optional_text(a.kultur),
        optional_text(a.eppo_code),
        optional_text(a.sorte),
        a.standort ? csv_number_text(a.standort->latitude) : std::string(),
        a.standort ? csv_number_text(a.standort->longitude) : std::string(),
        a.handelsname,
        optional_text(a.zulassungsnummer),
        optional_text(a.wirkstoff),
        a.aufwandmenge ? csv_number_text(a.aufwandmenge->wert) : std::string(),
        a.aufwandmenge ? a.aufwandmenge->einheit : std::string(),
        optional_text(a.bbch_stadium),
        optional_text(a.indikation),
        a.wartezeit_tage ? std::to_string(*a.wartezeit_tage) : std::string(),
        optional_text(a.anwender),
        optional_text(a.notizen),
    };
    out += '\n';
    bool first = true;
    for (const auto& f : fields) {
      if (!first) out += ',';
      first = false;
      out += escape_csv_field(f);
    }
  }
  return out;
}

Json to_json(const PsmExport& e) {
  Json betrieb = Json::object();
  betrieb["name"] = e.betrieb_name;
  Json spec = Json::object();
  spec["legal_basis"] = Json::array({"Verordnung (EU) 2023/564 (Durchführungsverordnung zu Art. 67 VO (EG) 1107/2009)",
                                     "Pflanzenschutzgesetz (PflSchG) § 11"});
  spec["note"] =
      "Proprietary JSON envelope aligned with mandatory PSM documentation fields. No federal machine-readable schema "
      "is final yet.";
  Json j = Json::object();
  j["version"] = kPsmExportVersion;
  j["format"] = kPsmExportFormat;
  j["generatedAt"] = e.generated_at;
  j["betrieb"] = std::move(betrieb);
  j["jahr"] = e.jahr;
  j["spec"] = std::move(spec);
  j["applications"] = json_array(e.applications);
  return j;
}

PsmExport build_psm_export_meta(std::string_view betrieb_name, int jahr, std::vector<PsmApplication> applications,
                                std::string generated_at) {
  return PsmExport{std::move(generated_at), std::string(betrieb_name), jahr, std::move(applications)};
}

std::string write_psm_json(const PsmExport& export_record) { return write_json_pretty(to_json(export_record), 2); }

}  // namespace tessavon::importexport
