/*
 * Works out a field's yearly nitrogen and phosphorus balance from its fertilising measures, and
 * decides whether a need assessment, an Nmin sample or a phosphate sample is missing. The balance
 * sums the measures in one pass, turns the sums into need-against-applied figures, then sets the
 * organic-limit flags and finally the traffic light, which reads all of those. Only measures whose
 * kind marks them as fertilising enter any sum. Dates are compared as ISO text, which sorts like
 * the calendar as long as they are written YYYY-MM-DD.
 */
#include "recordbook/schlagkartei.h"

#include <algorithm>
#include <limits>

#include "core/fault.h"

namespace tessavon::recordbook {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
// 170 kg total N from organic fertilisers per hectare: the farm's average,
// and in a nitrate-polluted area the limit of each field. "At most 170"
// allows the limit itself.
constexpr double kOrganischGrenze = 170.0;
// Sums of amounts typed in decimals carry binary rounding noise
// (68.31 + 59.92 + 41.77 adds up to a hair above 170); far below a gram per
// hectare, it must not decide whether the limit is exceeded.
constexpr double kOrganischToleranz = 1e-6;
// The warning band starts at 0.9 * 170 = 153 kg/ha.
constexpr double kWarnbandOrganisch = 0.9;
// Share of the need below which the open rest turns the light yellow: with a need of 180, 17 open
// is yellow and 20 open is green.
constexpr double kGelbbandStickstoff = 0.1;
constexpr double kPProbeMindestHa = 1.0;
// Fertilising from which a need assessment is due, per hectare and year
// ("more than"), and the field size below which phosphate alone never calls
// for one.
constexpr double kDbeStickstoffSchwelle = 50.0;
constexpr double kDbePhosphatSchwelle = 30.0;
constexpr double kDbePhosphatMindestHa = 1.0;
constexpr int kPProbeJahre = 6;

bool is_duengung(const MassnahmeForPreview& m) { return m.art == kMassnahmeArtDuengung; }

// An empty need differs from a need of 0. With none, nothing is open and nothing counts as
// exceeded, however much was applied; with 0, any applied amount exceeds it. A need of 120 with
// 100 applied leaves 20 open; with 130 applied it leaves 0 open and is exceeded.
DuengeSaldoNaehrstoff naehrstoff(std::optional<double> bedarf, double geduengt) {
  DuengeSaldoNaehrstoff n;
  n.ermittelt_kg_ha = bedarf;
  n.geduengt_kg_ha = geduengt;
  const double rest = (bedarf ? *bedarf : 0.0) - geduengt;
  n.offen_kg_ha = rest > kEpsilon ? rest : 0.0;
  n.ueberschritten = bedarf && *bedarf - geduengt < -kEpsilon;
  return n;
}

// The first match decides, so red reasons hide yellow ones. Reads the finished parts of `s`, which
// must be filled before the call. Open phosphorus plays no part; only exceeding its need does.
Ampel saldo_ampel(const DuengeSaldo& s, double stickstoff_bedarf) {
  if (s.dbe_fehlt || s.stickstoff.ueberschritten || s.phosphor.ueberschritten ||
      s.organischer_stickstoff.ausgeschoepft) {
    return Ampel::rot;
  }
  if (s.organischer_stickstoff.warnung) return Ampel::gelb;
  const double offen = s.stickstoff.offen_kg_ha;
  if (offen > 0.0) {
    return stickstoff_bedarf > 0.0 && offen < kGelbbandStickstoff * stickstoff_bedarf ? Ampel::gelb : Ampel::gruen;
  }
  // Nothing is open here and an exceeded need has already returned red, so a need above 0 has been
  // met exactly. Without a need there is nothing to judge by, hence yellow.
  return stickstoff_bedarf > 0.0 ? Ampel::gruen : Ampel::gelb;
}

}  // namespace

Date heute_lokal() {
  const auto today = parse_iso_date(local_date_today());
  // Date text that does not parse raises a fault, so callers never have to handle a missing date.
  if (!today) raise_fault("the local clock gave no calendar date");
  return *today;
}

const tessavon::RecordSchema<MassnahmeForPreview>& MassnahmeForPreview::schema() {
  using M = MassnahmeForPreview;
  // Built on the first call and shared afterwards, so the returned reference stays valid for later
  // callers.
  static const auto schema = tessavon::RecordSchema<M>("MassnahmeForPreview")
                                 .required("art", &M::art)
                                 .required("datum", &M::datum)
                                 .optional("duengerArt", &M::duenger_art)
                                 .optional("stickstoffGesamtKgHa", &M::stickstoff_gesamt_kg_ha)
                                 .optional("phosphorKgHa", &M::phosphor_kg_ha)
                                 .optional("verfuegbarerStickstoffKgHa", &M::verfuegbarer_stickstoff_kg_ha);
  return schema;
}

std::string_view to_text(Ampel ampel) {
  switch (ampel) {
    case Ampel::gruen: return "gruen";
    case Ampel::gelb: return "gelb";
    case Ampel::rot: return "rot";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // still warn when a new colour lacks its case.
  return "gelb";
}

void write_record(JsonStream& w, const DuengeSaldoNaehrstoff& n) {
  w.begin_object()
      .field("ermitteltKgHa", n.ermittelt_kg_ha)
      .field("geduengtKgHa", n.geduengt_kg_ha)
      .field("offenKgHa", n.offen_kg_ha)
      .field("ueberschritten", n.ueberschritten)
      .end_object();
}

void write_record(JsonStream& w, const DuengeSaldoOrganisch& o) {
  w.begin_object()
      .field("ausgebrachtKgHa", o.ausgebracht_kg_ha)
      .field("grenzeKgHa", o.grenze_kg_ha)
      .field("ausgeschoepft", o.ausgeschoepft)
      .field("warnung", o.warnung)
      .end_object();
}

void write_record(JsonStream& w, const DuengeSaldo& s) {
  // Each key must be followed directly by its value; the nested calls write one complete object
  // each.
  w.begin_object().key("stickstoff");
  write_record(w, s.stickstoff);
  w.key("phosphor");
  write_record(w, s.phosphor);
  w.key("organischerStickstoff");
  write_record(w, s.organischer_stickstoff);
  w.field("ampel", to_text(s.ampel)).field("dbeFehlt", s.dbe_fehlt).end_object();
}

bool is_organischer_duenger(const std::optional<std::string>& duenger_art) {
  // A measure without a fertiliser type counts as not organic.
  return duenger_art && (*duenger_art == "ORGANISCH" || *duenger_art == "ORGANISCH_MINERALISCH");
}

double ausgebrachter_stickstoff_kg_ha(const std::optional<double>& verfuegbarer_stickstoff_kg_ha,
                                      const std::optional<double>& stickstoff_gesamt_kg_ha) {
  // A recorded 0 is treated like a missing value: available 0 with total 80 gives 80.
  if (verfuegbarer_stickstoff_kg_ha && *verfuegbarer_stickstoff_kg_ha > 0.0) return *verfuegbarer_stickstoff_kg_ha;
  return stickstoff_gesamt_kg_ha.value_or(0.0);
}

double organischer_stickstoff_kg_ha(const std::optional<double>& stickstoff_gesamt_kg_ha,
                                    const std::optional<double>& verfuegbarer_stickstoff_kg_ha) {
  // The reverse preference of `ausgebrachter_stickstoff_kg_ha`: a measure with 100 total and 60
  // available counts 100 here and 60 there.
  if (stickstoff_gesamt_kg_ha && *stickstoff_gesamt_kg_ha > 0.0) return *stickstoff_gesamt_kg_ha;
  return verfuegbarer_stickstoff_kg_ha.value_or(0.0);
}

double netto_stickstoff_bedarf_kg_ha(double stickstoff_bedarf_kg_ha, std::optional<double> nmin_kg_ha, bool gruenland) {
  if (!nmin_kg_ha || gruenland) return stickstoff_bedarf_kg_ha;
  // A need of 180 with Nmin 40 leaves 140; a need of 30 with Nmin 40 leaves 0 rather than a
  // negative need.
  return std::max(0.0, stickstoff_bedarf_kg_ha - *nmin_kg_ha);
}

bool dbe_erforderlich(std::span<const MassnahmeForPreview> massnahmen, std::optional<double> groesse_ha) {
  double n = 0.0, p = 0.0;
  for (const auto& m : massnahmen) {
    if (!is_duengung(m)) continue;
    // All fertilising counts here, mineral included, although the helper's name speaks of organic
    // nitrogen.
    n += organischer_stickstoff_kg_ha(m.stickstoff_gesamt_kg_ha, m.verfuegbarer_stickstoff_kg_ha);
    p += m.phosphor_kg_ha.value_or(0.0);
  }
  // The same tolerance as at the organic limit: 20.1 + 29.9 is 50, not more.
  if (n - kDbeStickstoffSchwelle > kOrganischToleranz) return true;
  // An unknown size is not small, so phosphate still counts. With 40 N and 35 phosphate, a field
  // of 0.8 ha needs no assessment, while one of 1 ha or of unknown size does.
  const bool klein = groesse_ha && *groesse_ha < kDbePhosphatMindestHa;
  return !klein && p - kDbePhosphatSchwelle > kOrganischToleranz;
}

DuengeSaldo compute_duenge_saldo(bool dbe_vorhanden, double stickstoff_bedarf_kg_ha,
                                 std::optional<double> phosphor_bedarf_kg_ha,
                                 std::span<const MassnahmeForPreview> massnahmen, bool nitratbelastet,
                                 std::optional<double> groesse_ha) {
  double geduengt_n = 0.0, geduengt_p = 0.0, organisch_n = 0.0;
  for (const auto& m : massnahmen) {
    if (!is_duengung(m)) continue;
    // The two nitrogen helpers take the same two types in opposite order, so the compiler cannot
    // catch swapped arguments.
    const double n = ausgebrachter_stickstoff_kg_ha(m.verfuegbarer_stickstoff_kg_ha, m.stickstoff_gesamt_kg_ha);
    geduengt_n += n;
    geduengt_p += m.phosphor_kg_ha.value_or(0.0);
    if (is_organischer_duenger(m.duenger_art)) {
      organisch_n += organischer_stickstoff_kg_ha(m.stickstoff_gesamt_kg_ha, m.verfuegbarer_stickstoff_kg_ha);
    }
  }

  DuengeSaldo s;
  s.dbe_fehlt = !dbe_vorhanden && dbe_erforderlich(massnahmen, groesse_ha);
  // Without an assessment the passed nitrogen need is ignored, and the nutrient record gets an
  // empty need instead of 0, so applied nitrogen is not reported as exceeding it. The phosphorus
  // need is used as passed either way.
  const double bedarf = dbe_vorhanden ? stickstoff_bedarf_kg_ha : 0.0;
  s.stickstoff = naehrstoff(dbe_vorhanden ? std::optional<double>(bedarf) : std::nullopt, geduengt_n);
  s.phosphor = naehrstoff(phosphor_bedarf_kg_ha, geduengt_p);
  auto& org = s.organischer_stickstoff;
  org.grenze_kg_ha = kOrganischGrenze;
  org.ausgebracht_kg_ha = organisch_n;
  if (nitratbelastet) {
    org.ausgeschoepft = organisch_n - org.grenze_kg_ha > kOrganischToleranz;
    // The tolerance is subtracted so that a sum a hair below 153 still warns. Warning and exceeded
    // exclude each other: 160 warns, 171 is exceeded only.
    org.warnung = organisch_n >= kWarnbandOrganisch * org.grenze_kg_ha - kOrganischToleranz && !org.ausgeschoepft;
  }
  // Must come last, because the light is derived from the fields set above.
  s.ampel = saldo_ampel(s, bedarf);
  return s;
}

// The result points into `proben` and is valid only as long as the caller keeps that list
// unchanged.
const BodenprobeKurz* find_latest_nmin_probe(std::span<const BodenprobeKurz> proben, int jahr) {
  const std::string stichtag = std::to_string(jahr) + "-12-31";
  const BodenprobeKurz* best = nullptr;
  for (const auto& p : proben) {
    // There is no lower bound: a sample from an earlier year still counts if no newer one exists.
    if (p.art != "NMIN" || p.probe_datum > stichtag) continue;
    if (!best || p.probe_datum >= best->probe_datum) best = &p;
  }
  return best;
}

bool is_p_probe_faellig(double groesse_ha, std::span<const BodenprobeKurz> proben, const Date& heute) {
  if (groesse_ha < kPProbeMindestHa) return false;
  Date von{heute.year - kPProbeJahre, heute.month, heute.day};
  // Six years before a leap year is never a leap year, so 29 February always has to move:
  // 2024-02-29 becomes 2018-02-28. Otherwise the text would name a day that does not exist and
  // sort after a sample of 28 February.
  if (von.month == 2 && von.day == 29) von.day = 28;
  const std::string von_text = format_iso_date(von);
  const std::string heute_text = format_iso_date(heute);
  for (const auto& p : proben) {
    // The upper bound keeps a sample dated after `heute` from counting. For 2025-03-10 the window
    // runs from 2019-03-10 to that day.
    if (p.art == "PHOSPHAT" && p.probe_datum >= von_text && p.probe_datum <= heute_text) return false;
  }
  return true;
}

bool hat_stickstoff_duengung(std::span<const MassnahmeForPreview> massnahmen) {
  for (const auto& m : massnahmen) {
    // Looks at total nitrogen alone, without falling back to the available nitrogen as the sums
    // do.
    if (is_duengung(m) && m.stickstoff_gesamt_kg_ha && *m.stickstoff_gesamt_kg_ha > 0.0) return true;
  }
  return false;
}

bool nmin_fehlt(bool arable, bool dbe_vorhanden, std::span<const MassnahmeForPreview> massnahmen,
                const BodenprobeKurz* nmin_probe) {
  return arable && (dbe_vorhanden || hat_stickstoff_duengung(massnahmen)) && !nmin_probe;
}

bool is_nur_gruenland(std::span<const std::string> nutzungsarten) {
  // `all_of` is true for an empty list, so a field without parcels has to be ruled out first.
  return !nutzungsarten.empty() &&
         std::ranges::all_of(nutzungsarten, [](const std::string& n) { return n == "GRUENLAND"; });
}

bool has_ackerland_nutzung(std::span<const std::string> nutzungsarten) {
  // An empty list counts as arable here. This function and `is_nur_gruenland` are not opposites: a
  // list holding only some other land use gives false in both.
  if (nutzungsarten.empty()) return true;
  for (const auto& n : nutzungsarten) {
    if (n == "ACKERLAND" || n == "ACKER_GRUENLAND") return true;
  }
  return false;
}

}  // namespace tessavon::recordbook
