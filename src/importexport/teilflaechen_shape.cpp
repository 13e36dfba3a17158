/*
 * Turns one dBase record and its shape into a preview row, and collects beforehand the keys under
 * which such records look up the parcel overview. Both paths take the number from the same aliases
 * and pass it through `overview_key`, which is what makes a table cut down to those keys
 * sufficient. In a row, the record's own values come before the overview's. Problems with a single
 * record stay in its row as an error or as warnings, while a .dbf that cannot be opened fails the
 * key collection.
 */
#include "importexport/teilflaechen_shape.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/files.h"
#include "core/text.h"
#include "importexport/formats/shape_values.h"
#include "register/geometry.h"

namespace tessavon::importexport {
namespace {

constexpr std::string_view kSkipNotMainUse =
    "Nur Hauptnutzungsflächen (.01) werden importiert — LE/NBF/Streifen übersprungen.";

// Shared by `build_row` and `teilflaechen_overview_keys`, so an alias added here reaches both the
// lookup and the collected keys.
constexpr std::array<std::string_view, 5> kNummerColumns = {"Nummer", "NUMMER", "Nr", "NR", "nr"};
constexpr std::array<std::string_view, 4> kArtColumns = {"Art", "ART", "art", "TeilflArt"};
constexpr std::array<std::string_view, 5> kFlikColumns = {"FLIK", "FLEK", "flik", "flek", "FB_ID"};
constexpr std::array<std::string_view, 6> kNcColumns = {"NC", "Haupt_NC", "HAUPT_NC", "HauptNC", "Nutzung", "NUTZUNG"};
// The order is a ranking: `reported_area` stops at the first column that yields a number, so
// GEM_FL wins over FLAECHE.
constexpr std::array<std::string_view, 7> kAreaColumns = {
    "GEM_FL", "Gem_Teilfl", "Gemeldete_Teilflaeche", "GemFlaeche", "FLAECHE", "Flaeche", "AREA_HA"};

struct Kultur {
  std::string_view code;
  std::string_view kultur;
};
// The array size has to match the list. Surplus elements would have an empty code, and
// `kultur_for_nc` would then answer an empty text with an empty crop.
constexpr std::array<Kultur, 19> kKulturen = {{{"111", "Sommerweizen"},
                                               {"112", "Winterweizen"},
                                               {"113", "Dinkel"},
                                               {"121", "Wintergerste"},
                                               {"122", "Sommergerste"},
                                               {"131", "Winterroggen"},
                                               {"132", "Sommerroggen"},
                                               {"141", "Mais"},
                                               {"142", "Körnermais"},
                                               {"151", "Winterraps"},
                                               {"152", "Sommerraps"},
                                               {"161", "Sonnenblumen"},
                                               {"171", "Dauergrünland"},
                                               {"172", "Dauergrünland"},
                                               {"181", "Dauerkultur"},
                                               {"191", "Brache"},
                                               {"201", "Kartoffeln"},
                                               {"211", "Erbsen"},
                                               {"212", "Ackerbohnen"}}};

// The reported area: the first listed column that gives a number.
std::optional<double> reported_area(const DbfRecord& record) {
  // A column that is missing, empty or not a number passes the search on to the next one. A zero
  // does count as a number and ends it.
  for (const std::string_view name : kAreaColumns) {
    const DbfValue* v = dbf_field(record, name);
    if (!v) continue;
    if (v->kind == DbfValue::Kind::numeric && v->number) return v->number;
    if (v->kind == DbfValue::Kind::character && v->text) {
      if (auto n = parse_de_decimal(*v->text)) return n;
    }
  }
  return std::nullopt;
}

// `std::to_chars` ignores the locale, so the decimal mark is a point: 2.5 becomes "2.5000".
std::string fixed4(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

// The key by which a record's number looks the parcel overview up.
std::string overview_key(std::string_view nummer) { return lower_unicode(trim_unicode(nummer)); }

// Either sign is enough: "12.01" passes by its number, "12.02" only when the kind contains HNF or
// HAUPTNUTZ in whatever letter case.
bool is_main_use(const std::optional<std::string>& nummer, const std::optional<std::string>& art) {
  if (nummer && count_code_points(*nummer) >= 3 && nummer->ends_with(".01")) return true;
  if (art) {
    const std::string upper = upper_unicode(*art);
    if (upper.find("HNF") != std::string::npos || upper.find("HAUPTNUTZ") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

ShapeImportRow build_row(std::uint64_t zeile, const DbfRecord& record, const SHPObject& shape,
                         const FlaechenuebersichtTable& uebersicht) {
  ShapeImportRow row;
  row.zeile = zeile;
  row.nummer = dbf_text_by_aliases(record, kNummerColumns);
  const auto art = dbf_text_by_aliases(record, kArtColumns);
  row.flik = dbf_text_by_aliases(record, kFlikColumns);
  const auto nc = dbf_text_by_aliases(record, kNcColumns);
  const auto area = reported_area(record);

  // Points into `uebersicht` and stays null when the record has no number or the table no match.
  const FlaechenuebersichtEntry* entry = nullptr;
  if (row.nummer && !uebersicht.empty()) {
    const auto it = uebersicht.find(overview_key(*row.nummer));
    if (it != uebersicht.end()) entry = &it->second;
  }
  // Code and area are filled in separately, so a row may take its code from the record and its
  // area from the overview.
  row.nc_roh = nc ? nc : entry ? entry->nc_roh : std::nullopt;
  row.groesse_ha = area ? area : entry ? entry->flaeche_ha : std::nullopt;

  // Held back until the end: a skipped row still gets its geometry and warnings, and an unreadable
  // outline takes precedence as the row's error.
  std::optional<std::string> skip;
  if (!is_main_use(row.nummer, art)) skip = std::string(kSkipNotMainUse);

  if (row.nummer) {
    row.name = "GP " + *row.nummer;
  } else if (row.flik) {
    row.name = *row.flik;
  } else {
    row.name = "Unbenannter Schlag";
  }

  // On failure the row keeps its name, number, code and area, but has no geometry, crop or
  // warnings.
  auto outline = read_outline(shape);
  if (!outline) {
    row.fehler = std::move(outline.error());
    row.gueltig = false;
    return row;
  }
  row.geometrie = std::move(outline->stored.geojson);
  row.outline = std::move(outline->stored.polygon);
  // Computed from the row's polygon, because the line above has moved it out of `outline`.
  row.centroid = registry::polygon_centroid(*row.outline);
  row.geo_flaeche_ha = outline->area_ha;

  const double geo = outline->area_ha;
  // The deviation is relative to the reported area: 2.0 ha reported against 2.3 ha measured gives
  // 0.15 and warns, 2.1 ha gives 0.05 and does not. Requiring a reported area above zero also
  // keeps the division defined. The row stays valid either way.
  if (row.groesse_ha && *row.groesse_ha > 0 && geo > 0 && std::abs(geo - *row.groesse_ha) / *row.groesse_ha > 0.1) {
    row.warnungen.push_back("Gemeldete Fläche (" + fixed4(*row.groesse_ha) + " ha) weicht von der Geometrie (" +
                            fixed4(geo) + " ha) ab.");
  }
  if (row.nc_roh) {
    // Only the lookup uses the trimmed code; `nc_roh` and the warning keep the source's spelling.
    // An unknown code leaves the crop empty without making the row invalid.
    if (auto k = kultur_for_nc(trim_unicode(*row.nc_roh))) {
      row.kultur = std::string(*k);
    } else {
      row.warnungen.push_back("Unbekannter Nutzungscode \"" + *row.nc_roh + "\" — Kultur muss manuell ergänzt werden.");
    }
  }
  // Left out for skipped rows, which are not imported. `groesse_ha` itself stays empty; the
  // measured area stands in `geo_flaeche_ha`.
  if (!skip && !row.groesse_ha) {
    row.warnungen.emplace_back("Keine gemeldete Fläche in den Quelldaten — Geometriefläche wird verwendet.");
  }
  // Must come after the last test of `skip`, and `gueltig` after it, since validity is derived
  // from `fehler`.
  row.fehler = std::move(skip);
  row.gueltig = !row.fehler;
  return row;
}

void write_record(JsonStream& w, const ShapeImportRow& r) {
  w.begin_object();
  w.field("zeile", r.zeile);
  w.field("name", r.name);
  w.field("nummer", r.nummer);
  w.field("flik", r.flik);
  w.field("ncRoh", r.nc_roh);
  w.field("kultur", r.kultur);
  w.field("groesseHa", r.groesse_ha);
  w.field("geoFlaecheHa", r.geo_flaeche_ha);
  w.field("geometrie", r.geometrie);
  // The array is written even when there are no warnings.
  w.key("warnungen").begin_array();
  for (const auto& warnung : r.warnungen) w.value(warnung);
  w.end_array();
  w.field("fehler", r.fehler);
  w.field("gueltig", r.gueltig);
  w.end_object();
}

// Compares the whole text exactly, so callers trim first: "112" is found, "112 " is not.
std::optional<std::string_view> kultur_for_nc(std::string_view code) {
  for (const auto& k : kKulturen) {
    if (k.code == code) return k.kultur;
  }
  return std::nullopt;
}

Result<FlaechenuebersichtKeys> teilflaechen_overview_keys(const std::filesystem::path& shp_path) {
  const auto path = companion(shp_path, "dbf");
  if (!path) return fail(std::string(kNotReadable) + "Die Attributtabelle (.dbf) fehlt.");
  auto file = RegularFile::open(*path);
  if (!file) return fail(std::string(kNotReadable) + file.error().detail);
  ShapeSet set;
  // `set` only borrows the open file. Declaring `file`, `set` and `hooks` before `dbf` means the
  // handle is closed first, while everything it reads through still exists.
  set.dbf = SetFile{true, {}, &*file};
  SAHooks hooks = set_hooks();
  std::unique_ptr<DBFInfo, DbfCloser> dbf(DBFOpenLL((hook_layer(set) + ".dbf").c_str(), "rb", &hooks));
  if (!dbf) return fail(std::string(kNotReadable) + "Der Kopf der .dbf-Datei ist ungültig.");
  auto columns = dbf_columns(dbf.get());
  if (!columns) return fail(std::move(columns.error()));
  FlaechenuebersichtKeys keys;
  for (int i = 0; i < DBFGetRecordCount(dbf.get()); ++i) {
    // Shapelib reuses the returned buffer for the next record, so each row is decoded before the
    // loop goes on. The bytes are a raw record, hence the explicit length from the table's header.
    const char* tuple = DBFReadTuple(dbf.get(), i);
    if (!tuple) continue;
    // A row that cannot be read fails the set's reading itself; it needs no key.
    auto record = read_dbf_row(std::string_view(tuple, static_cast<std::size_t>(dbf->nRecordLength)), *columns);
    if (!record) continue;
    // A record without a number adds no key, matching `build_row`, which makes no lookup for it.
    if (const auto nummer = dbf_text_by_aliases(*record, kNummerColumns)) keys.insert(overview_key(*nummer));
  }
  return keys;
}

}  // namespace tessavon::importexport
