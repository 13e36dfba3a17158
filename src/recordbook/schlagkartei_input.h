// The input records of the field record book's writing commands, their
// decoders, and the checks that define a valid measure and a valid soil
// sample.
//
// Contract:
// - Decoding (each record's `schema()`, through the one decoder engine)
//   checks presence and JSON types only; content is the writers' business.
// - The checks here are pure: no database, no clock. `check_massnahme`,
//   `check_duengebedarf`, `check_bodenprobe` and `check_schlag_jahr` are
//   the one definition of a valid measure, need assessment, soil sample and
//   year row, for the single save, the bulk save and the rows that arrive by
//   synchronisation. Each answers the first failing check's German text or
//   gives the value as it is stored, which every writer then writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decode.h"
#include "core/result.h"
#include "recordbook/schlagkartei.h"

namespace tessavon::recordbook {

// A year row's crop data, as the row stores them: what the crop-data save
// takes and what its check gives.
struct SchlagJahrFelder {
  std::optional<std::string> kultur;
  std::optional<std::string> eppo_code;
  std::optional<std::string> sorte;
  std::optional<std::string> vorfrucht;
  std::optional<std::string> aussaat_datum;
  std::optional<std::string> ernte_datum;
  std::optional<double> ertrag_dt_ha;
  std::optional<std::string> zwischenfrucht;
  std::optional<std::string> zwischenfrucht_bis;
  std::optional<std::string> notizen;
  bool nitratbelastet = false;
  bool eutrophiert = false;
};

// The crop data of one field in one harvest year (`upsert_schlag_jahr`).
struct UpsertSchlagJahrInput : SchlagJahrFelder {
  std::string schlag_id;
  std::int32_t jahr = 0;

  static const tessavon::RecordSchema<UpsertSchlagJahrInput>& schema();
};

// The fertiliser-need assessment of one field and year (`upsert_duengebedarf`).
struct UpsertDuengebedarfInput {
  std::string schlag_id;
  std::int32_t jahr = 0;
  std::string kultur;
  std::optional<double> zielertrag_dt_ha;
  double stickstoff_bedarf_kg_ha = 0.0;
  std::optional<double> phosphor_bedarf_kg_ha;
  std::string ermittelt_am;
  std::optional<std::string> methode_quelle;
  std::optional<double> nmin_kg_ha;

  static const tessavon::RecordSchema<UpsertDuengebedarfInput>& schema();
};

// One measure on one field and year (`save_massnahme`): the field, the year
// and the measure's id, then the measure's fields. No `massnahme_id` (or an
// empty one) asks for a new measure.
struct MassnahmeInput : MassnahmeFelder {
  std::string schlag_id;
  std::int32_t jahr = 0;
  std::optional<std::string> massnahme_id;

  static const tessavon::RecordSchema<MassnahmeInput>& schema();
};

// One measure booked as a new measure on each listed field
// (`save_bulk_massnahmen`): the measure's fields with the list of fields in
// place of the field and measure ids.
struct BulkMassnahmeInput : MassnahmeFelder {
  std::vector<std::string> schlag_ids;
  std::int32_t jahr = 0;

  static const tessavon::RecordSchema<BulkMassnahmeInput>& schema();
};

// The figures of one field of a bulk need assessment. Its order differs from
// `UpsertDuengebedarfInput`, which matters for the array form.
struct BulkDuengebedarfRowInput {
  std::string schlag_id;
  std::string kultur;
  double stickstoff_bedarf_kg_ha = 0.0;
  std::optional<double> phosphor_bedarf_kg_ha;
  std::optional<double> nmin_kg_ha;
  std::optional<double> zielertrag_dt_ha;

  static const tessavon::RecordSchema<BulkDuengebedarfRowInput>& schema();
};

// One need assessment for several fields (`save_bulk_duengebedarf`).
struct BulkDuengebedarfInput {
  std::int32_t jahr = 0;
  std::string ermittelt_am;
  std::optional<std::string> methode_quelle;
  bool overwrite_existing = false;
  std::vector<BulkDuengebedarfRowInput> rows;

  static const tessavon::RecordSchema<BulkDuengebedarfInput>& schema();
};

// One soil sample of a field (`save_bodenprobe`); `jahr` only chooses the
// guarded year and the returned card. No `bodenprobe_id` asks for a new
// sample; an empty one names no sample.
struct BodenprobeInput : BodenprobeFelder {
  std::string schlag_id;
  std::int32_t jahr = 0;
  std::optional<std::string> bodenprobe_id;

  static const tessavon::RecordSchema<BodenprobeInput>& schema();
};

// What the measure form sends for the fertilising preview
// (`preview_duengung_booking_cmd`). `stickstoff_bedarf_kg_ha` is the card's
// net need (after Nmin); `nitrat_belastet` is the card's mark, which makes
// the organic limit the field's own.
struct PreviewDuengungBookingInput {
  std::optional<double> stickstoff_bedarf_kg_ha;
  std::optional<double> phosphor_bedarf_kg_ha;
  std::vector<MassnahmeForPreview> bestehende_massnahmen;
  MassnahmeForPreview entwurf;
  bool nmin_fehlt_warnung = false;
  bool dbe_vorhanden = false;
  bool nitrat_belastet = false;
  // The field's size: phosphate alone calls for a need assessment only from
  // 1 ha. Absent counts as a field of that size.
  std::optional<double> groesse_ha;

  static const tessavon::RecordSchema<PreviewDuengungBookingInput>& schema();
};

// ---- checks and normalisations ----

inline constexpr std::string_view kUngueltigesDatum = "Ungültiges Datum";
inline constexpr std::string_view kDatumUngueltig = "Datum ungültig";
inline constexpr std::string_view kBezeichnungFehlt = "Bezeichnung fehlt";
inline constexpr std::string_view kKulturFehlt = "Kultur fehlt";
inline constexpr std::string_view kNBedarfNegativ = "N-Bedarf muss ≥ 0 sein";
inline constexpr std::string_view kErmittlungsdatumUngueltig = "Ermittlungsdatum ungültig";
inline constexpr std::string_view kProbenahmedatumUngueltig = "Probenahmedatum ungültig";

// A date text trimmed and read as "%Y-%m-%d" (four-digit year, two-digit
// month and day of a real calendar date), written again in that form; none
// when it is no such date.
std::optional<std::string> normalize_date(std::string_view text);

// Absent or blank: none. Otherwise the normalised date, or "Ungültiges Datum".
Result<std::optional<std::string>> parse_optional_date(const std::optional<std::string>& text);

// Absent or blank: none. Otherwise the trimmed text when it is one number or
// a range of two joined by a hyphen, each of one or two ASCII digits; else
// "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)".
Result<std::optional<std::string>> parse_bbch_stadium(const std::optional<std::string>& text);

// Absent or blank: none. Otherwise the trimmed code when it is 2 to 6 ASCII
// capitals; else "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)".
Result<std::optional<std::string>> parse_eppo_code(const std::optional<std::string>& text);

inline constexpr std::string_view kZwischenfruchtDatumOhneZwischenfrucht =
    "Zwischenfrucht-Datum ohne Zwischenfrucht angegeben.";

// The one check of a year row's crop data, in this order: the EPPO code,
// the sowing and harvest dates ("Ungültiges Datum"), the catch crop's date
// ("Ungültiges Datum", then "Zwischenfrucht-Datum ohne Zwischenfrucht
// angegeben."). Gives the texts trimmed with blanks as none and the dates
// normalised; the yield and the two flags are stored as given.
Result<SchlagJahrFelder> check_schlag_jahr(const SchlagJahrFelder& input);

// The fields of a measure, once, in their order: each with its key in the
// commands' input, its column in the stored row (and in the row image that
// synchronisation carries) and its member. `visit(key, column, member)`.
template <class Visit>
void for_each_massnahme_feld(Visit&& visit) {
  using F = MassnahmeFelder;
  visit("art", "art", &F::art);
  visit("datum", "datum", &F::datum);
  visit("bezeichnung", "bezeichnung", &F::bezeichnung);
  visit("duengerArt", "duenger_art", &F::duenger_art);
  visit("mengeProHa", "menge_pro_ha", &F::menge_pro_ha);
  visit("mengeEinheit", "menge_einheit", &F::menge_einheit);
  visit("stickstoffGesamtKgHa", "stickstoff_gesamt_kg_ha", &F::stickstoff_gesamt_kg_ha);
  visit("phosphorKgHa", "phosphor_kg_ha", &F::phosphor_kg_ha);
  visit("verfuegbarerStickstoffKgHa", "verfuegbarer_stickstoff_kg_ha", &F::verfuegbarer_stickstoff_kg_ha);
  visit("zulassungsnummer", "zulassungsnummer", &F::zulassungsnummer);
  visit("bbchStadium", "bbch_stadium", &F::bbch_stadium);
  visit("wirkstoff", "wirkstoff", &F::wirkstoff);
  visit("indikation", "indikation", &F::indikation);
  visit("wartezeitTage", "wartezeit_tage", &F::wartezeit_tage);
  visit("anwender", "anwender", &F::anwender);
  visit("ertragDtHa", "ertrag_dt_ha", &F::ertrag_dt_ha);
  visit("notizen", "notizen", &F::notizen);
}

// The one check of a measure of harvest year `jahr`, in this order: the date
// ("Datum ungültig"), its span ("Datum liegt außerhalb des Erntejahres
// {jahr}."), `bezeichnung` ("Bezeichnung fehlt"), the kind-specific checks,
// the BBCH stage. A measure's date lies from 1 January of the year before its
// harvest year (autumn sowing, the catch crop) to 31 December of the year
// after (the straw, the stubble). No `jahr` only for a row that arrives by
// synchronisation naming a year row that is not here (the merge then skips
// it for that): every check but the span. Gives the measure as it is stored:
// date normalised, `bezeichnung` and the BBCH stage trimmed, the optional
// texts trimmed with blanks as none, numbers unchanged.
Result<MassnahmeFelder> check_massnahme(const MassnahmeFelder& input, std::optional<std::int32_t> jahr);

inline constexpr std::string_view kNBedarfFehlt = "N-Bedarf fehlt";

// The one check of a need assessment, in this order: "Kultur fehlt" (blank
// after trimming), "N-Bedarf fehlt" (no need at all, which only a row image
// can lack), "N-Bedarf muss ≥ 0 sein", "Ermittlungsdatum ungültig". Gives
// the assessment's crop trimmed, its need and its date normalised; the
// caller adds the id and the other figures.
Result<KarteiDuengebedarf> check_duengebedarf(std::string_view kultur, std::optional<double> stickstoff_bedarf_kg_ha,
                                              std::string_view ermittelt_am);

// The one check of a soil sample, in this order: "Probe-Art ungültig",
// "Methode ungültig", "Wert muss ≥ 0 sein", "Einheit fehlt" (blank after
// trimming), "Probenahmedatum ungültig", then the P fields, judged as sent
// (an empty or padded text counts as given): only for a phosphate sample,
// "P-Analysemethode ungültig", "P-Klasse ungültig", else "P-Felder nur bei
// Phosphat-Proben erlaubt". Gives the sample as it is stored: date
// normalised, unit trimmed, the optional texts trimmed with blanks as none,
// kind, method and figure unchanged.
Result<BodenprobeFelder> check_bodenprobe(const BodenprobeFelder& input);

}  // namespace tessavon::recordbook
