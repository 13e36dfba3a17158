/*
 * Turns what the user sends for the record book into values fit to store. The schemas say which
 * keys each input has and which may be missing; the check functions then judge the decoded content
 * and return a cleaned copy, or the text of the first rule broken. Cleaning trims texts, turns
 * blank optional ones into none and brings dates into one form. Writers should go on with the
 * returned copy, because the input itself stays as it was sent. Nothing here touches the database.
 */
#include "recordbook/schlagkartei_input.h"

#include "core/clock.h"
#include "core/text.h"

namespace tessavon::recordbook {
namespace {

constexpr std::string_view kBbchFehler = "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)";
constexpr std::string_view kEppoFehler = "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)";

// Present and not blank after trimming.
bool filled(const std::optional<std::string>& text) { return text && !trim_unicode(*text).empty(); }

// Counts bytes and accepts ASCII digits only: "7" and "12" pass, while an empty part, "123" and
// "1a" do not.
bool one_or_two_digits(std::string_view part) {
  if (part.empty() || part.size() > 2) return false;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The comparison is exact, with regard to case and without trimming, so "cal" or " CAL" does not
// match "CAL".
bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (const auto a : allowed) {
    if (value == a) return true;
  }
  return false;
}

}  // namespace

const tessavon::RecordSchema<UpsertSchlagJahrInput>& UpsertSchlagJahrInput::schema() {
  using S = UpsertSchlagJahrInput;
  // Built on the first call and shared by every later one, so callers get a reference that stays
  // valid. The two flags at the end become false when their keys are missing, whereas a missing
  // optional key leaves its member without a value.
  static const auto schema = tessavon::RecordSchema<S>("UpsertSchlagJahrInput")
                                 .required("schlagId", &S::schlag_id)
                                 .required("jahr", &S::jahr)
                                 .optional("kultur", &S::kultur)
                                 .optional("eppoCode", &S::eppo_code)
                                 .optional("sorte", &S::sorte)
                                 .optional("vorfrucht", &S::vorfrucht)
                                 .optional("aussaatDatum", &S::aussaat_datum)
                                 .optional("ernteDatum", &S::ernte_datum)
                                 .optional("ertragDtHa", &S::ertrag_dt_ha)
                                 .optional("zwischenfrucht", &S::zwischenfrucht)
                                 .optional("zwischenfruchtBis", &S::zwischenfrucht_bis)
                                 .optional("notizen", &S::notizen)
                                 .defaulted("nitratbelastet", &S::nitratbelastet, false)
                                 .defaulted("eutrophiert", &S::eutrophiert, false);
  return schema;
}

const tessavon::RecordSchema<UpsertDuengebedarfInput>& UpsertDuengebedarfInput::schema() {
  using S = UpsertDuengebedarfInput;
  static const auto schema = tessavon::RecordSchema<S>("UpsertDuengebedarfInput")
                                 .required("schlagId", &S::schlag_id)
                                 .required("jahr", &S::jahr)
                                 .required("kultur", &S::kultur)
                                 .optional("zielertragDtHa", &S::zielertrag_dt_ha)
                                 .required("stickstoffBedarfKgHa", &S::stickstoff_bedarf_kg_ha)
                                 .optional("phosphorBedarfKgHa", &S::phosphor_bedarf_kg_ha)
                                 .required("ermitteltAm", &S::ermittelt_am)
                                 .optional("methodeQuelle", &S::methode_quelle)
                                 .optional("nminKgHa", &S::nmin_kg_ha);
  return schema;
}

// The decoded keys of `MassnahmeFelder`, from `art` on, after the keys of
// the record `S` that extends it: its texts required, its optional members
// optional. The member pointers name the shared struct and are taken as
// members of `S`.
template <class S>
tessavon::RecordSchema<S> with_massnahme_fields(tessavon::RecordSchema<S>&& schema) {
  // One visitor walks the shared field list, so the single and the bulk input cannot drift apart.
  // The second name handed to the visitor is not needed for decoding.
  for_each_massnahme_feld([&]<class V>(const char* key, const char*, V MassnahmeFelder::*member) {
    // A pointer to a member of the base converts implicitly to one of the derived record; naming
    // that type here lets the schema calls work on `S`.
    V S::*of = member;
    // The member's type decides: only a plain string becomes a required key. A new shared field of
    // any other type would therefore be registered as optional.
    if constexpr (std::is_same_v<V, std::string>) {
      std::move(schema).required(key, of);
    } else {
      std::move(schema).optional(key, of);
    }
  });
  // The parameter has a name and counts as an lvalue here, so it has to be moved explicitly to
  // hand the schema on without a copy.
  return std::move(schema);
}

const tessavon::RecordSchema<MassnahmeInput>& MassnahmeInput::schema() {
  using S = MassnahmeInput;
  // The measure id is optional, so an input without it still decodes.
  static const auto schema = with_massnahme_fields(tessavon::RecordSchema<S>("MassnahmeInput")
                                                       .required("schlagId", &S::schlag_id)
                                                       .required("jahr", &S::jahr)
                                                       .optional("massnahmeId", &S::massnahme_id));
  return schema;
}

const tessavon::RecordSchema<BulkMassnahmeInput>& BulkMassnahmeInput::schema() {
  using S = BulkMassnahmeInput;
  // There is no key for a measure id, so this input cannot name an existing measure.
  static const auto schema = with_massnahme_fields(
      tessavon::RecordSchema<S>("BulkMassnahmeInput").required("schlagIds", &S::schlag_ids).required("jahr", &S::jahr));
  return schema;
}

const tessavon::RecordSchema<BulkDuengebedarfRowInput>& BulkDuengebedarfRowInput::schema() {
  using S = BulkDuengebedarfRowInput;
  // One row of the bulk input: only what differs from field to field. Year, assessment date and
  // method source stand once in the enclosing input and hold for all its rows.
  static const auto schema = tessavon::RecordSchema<S>("BulkDuengebedarfRowInput")
                                 .required("schlagId", &S::schlag_id)
                                 .required("kultur", &S::kultur)
                                 .required("stickstoffBedarfKgHa", &S::stickstoff_bedarf_kg_ha)
                                 .optional("phosphorBedarfKgHa", &S::phosphor_bedarf_kg_ha)
                                 .optional("nminKgHa", &S::nmin_kg_ha)
                                 .optional("zielertragDtHa", &S::zielertrag_dt_ha);
  return schema;
}

const tessavon::RecordSchema<BulkDuengebedarfInput>& BulkDuengebedarfInput::schema() {
  using S = BulkDuengebedarfInput;
  // The overwrite flag is required and has no default, so the sender has to state what should
  // happen to assessments that already exist.
  static const auto schema = tessavon::RecordSchema<S>("BulkDuengebedarfInput")
                                 .required("jahr", &S::jahr)
                                 .required("ermitteltAm", &S::ermittelt_am)
                                 .optional("methodeQuelle", &S::methode_quelle)
                                 .required("overwriteExisting", &S::overwrite_existing)
                                 .required("rows", &S::rows);
  return schema;
}

const tessavon::RecordSchema<BodenprobeInput>& BodenprobeInput::schema() {
  using S = BodenprobeInput;
  // The two P keys are optional at this stage because whether they are allowed depends on the kind
  // of sample, which `check_bodenprobe` judges later.
  static const auto schema = tessavon::RecordSchema<S>("BodenprobeInput")
                                 .required("schlagId", &S::schlag_id)
                                 .required("jahr", &S::jahr)
                                 .optional("bodenprobeId", &S::bodenprobe_id)
                                 .required("probeDatum", &S::probe_datum)
                                 .required("art", &S::art)
                                 .required("methode", &S::methode)
                                 .required("wert", &S::wert)
                                 .required("wertEinheit", &S::wert_einheit)
                                 .optional("pMethode", &S::p_methode)
                                 .optional("pKlasse", &S::p_klasse)
                                 .optional("tiefeBeschreibung", &S::tiefe_beschreibung)
                                 .optional("labor", &S::labor)
                                 .optional("berichtsnummer", &S::berichtsnummer)
                                 .optional("notizen", &S::notizen);
  return schema;
}

const tessavon::RecordSchema<PreviewDuengungBookingInput>& PreviewDuengungBookingInput::schema() {
  using S = PreviewDuengungBookingInput;
  static const auto schema = tessavon::RecordSchema<S>("PreviewDuengungBookingInput")
                                 .optional("stickstoffBedarfKgHa", &S::stickstoff_bedarf_kg_ha)
                                 .optional("phosphorBedarfKgHa", &S::phosphor_bedarf_kg_ha)
                                 .required("bestehendeMassnahmen", &S::bestehende_massnahmen)
                                 .required("entwurf", &S::entwurf)
                                 .required("nminFehltWarnung", &S::nmin_fehlt_warnung)
                                 .required("dbeVorhanden", &S::dbe_vorhanden)
                                 .defaulted("nitratBelastet", &S::nitrat_belastet, false)
                                 .optional("groesseHa", &S::groesse_ha, tessavon::ArrayTail::may_be_absent);
  return schema;
}

// Parsing and formatting again gives each accepted date one spelling, so " 2025-03-01 " becomes
// "2025-03-01". None means unreadable; the caller chooses the error text that fits its field.
std::optional<std::string> normalize_date(std::string_view text) {
  const auto date = parse_iso_date(trim_unicode(text));
  if (!date) return std::nullopt;
  return format_iso_date(*date);
}

// There are three outcomes: missing or blank text succeeds with none, a readable date succeeds in
// its normal form, and anything else is an error. Callers must therefore test the result before
// the optional inside it.
Result<std::optional<std::string>> parse_optional_date(const std::optional<std::string>& text) {
  const auto trimmed = trim_to_option(text);
  if (!trimmed) return std::optional<std::string>{};
  auto date = normalize_date(*trimmed);
  if (!date) return fail(std::string(kUngueltigesDatum));
  return date;
}

// Checks the form of a growth stage, either one number or two joined by a hyphen. "12" and "12-14"
// pass; "12-" fails on its empty second part, "12 - 14" on the inner spaces, and "1-2-3" because
// everything after the first hyphen counts as the second part. Blank text gives none.
Result<std::optional<std::string>> parse_bbch_stadium(const std::optional<std::string>& text) {
  auto trimmed = trim_to_option(text);
  if (!trimmed) return std::optional<std::string>{};
  const std::string_view t = *trimmed;
  const auto hyphen = t.find('-');
  const bool ok = hyphen == std::string_view::npos
                      ? one_or_two_digits(t)
                      : one_or_two_digits(t.substr(0, hyphen)) && one_or_two_digits(t.substr(hyphen + 1));
  if (!ok) return fail(std::string(kBbchFehler));
  return trimmed;
}

// Only surrounding space is forgiven: " TRZAW " becomes "TRZAW", but "trzaw" is refused and not
// raised to capitals. The length is counted in bytes, which equals letters here because only A to
// Z pass.
Result<std::optional<std::string>> parse_eppo_code(const std::optional<std::string>& text) {
  auto trimmed = trim_to_option(text);
  if (!trimmed) return std::optional<std::string>{};
  bool ok = trimmed->size() >= 2 && trimmed->size() <= 6;
  for (const char c : *trimmed) ok = ok && c >= 'A' && c <= 'Z';
  if (!ok) return fail(std::string(kEppoFehler));
  return trimmed;
}

// Starts from a full copy, so members without a rule of their own pass through as given. The
// checks run in the order EPPO code, sowing date, harvest date, catch crop, and the first failure
// is the one reported.
Result<SchlagJahrFelder> check_schlag_jahr(const SchlagJahrFelder& in) {
  SchlagJahrFelder w = in;
  auto eppo = parse_eppo_code(in.eppo_code);
  if (!eppo) return fail(std::move(eppo.error()));
  w.eppo_code = std::move(*eppo);
  auto aussaat = parse_optional_date(in.aussaat_datum);
  if (!aussaat) return fail(std::move(aussaat.error()));
  auto ernte = parse_optional_date(in.ernte_datum);
  if (!ernte) return fail(std::move(ernte.error()));
  w.aussaat_datum = std::move(*aussaat);
  w.ernte_datum = std::move(*ernte);
  // Has to be trimmed before the test below: a name of blanks becomes none, and an end date sent
  // with it is then refused.
  w.zwischenfrucht = trim_to_option(in.zwischenfrucht);
  auto bis = parse_optional_date(in.zwischenfrucht_bis);
  if (!bis) return fail(std::move(bis.error()));
  w.zwischenfrucht_bis = std::move(*bis);
  if (w.zwischenfrucht_bis && !w.zwischenfrucht) return fail(std::string(kZwischenfruchtDatumOhneZwischenfrucht));
  w.kultur = trim_to_option(in.kultur);
  w.sorte = trim_to_option(in.sorte);
  w.vorfrucht = trim_to_option(in.vorfrucht);
  w.notizen = trim_to_option(in.notizen);
  return w;
}

// Checks one measure for both the single and the bulk form. Without a year the date only has to be
// valid; with one it must also lie near that year. The rules read the input while the cleaned
// values go into the copy.
Result<MassnahmeFelder> check_massnahme(const MassnahmeFelder& m, std::optional<std::int32_t> jahr) {
  MassnahmeFelder n = m;
  const auto datum = parse_iso_date(trim_unicode(m.datum));
  if (!datum) return fail(std::string(kDatumUngueltig));
  // The neighbouring calendar years are allowed in full: for 2025, dates from 2024-01-01 to
  // 2026-12-31 pass, so an autumn sowing before the harvest year fits. The `LL` makes the sums
  // 64-bit, so a year at the edge of the 32-bit range cannot overflow.
  if (jahr && (datum->year < *jahr - 1LL || datum->year > *jahr + 1LL)) {
    return fail("Datum liegt außerhalb des Erntejahres " + std::to_string(*jahr) + ".");
  }
  n.datum = format_iso_date(*datum);
  n.bezeichnung = std::string(trim_unicode(m.bezeichnung));
  if (n.bezeichnung.empty()) return fail(std::string(kBezeichnungFehlt));
  if (m.art == "DUENGUNG") {
    // Only presence is tested here; whether the code is a known one is decided further down.
    if (!filled(m.duenger_art)) return fail("Düngerart fehlt");
  } else if (m.art == "PFLANZENSCHUTZ") {
    if (!filled(m.wirkstoff)) return fail("Wirkstoff fehlt");
    if (!filled(m.zulassungsnummer)) return fail("Zulassungsnummer fehlt");
    if (!filled(m.anwender)) return fail("Anwender fehlt");
    if (!filled(m.indikation)) return fail("Indikation fehlt");
    // Only a missing value fails: a waiting period of 0 days counts as given, and so does an
    // amount of 0 in the next test.
    if (!m.wartezeit_tage) return fail("Wartezeit fehlt");
    if (!m.menge_pro_ha || !filled(m.menge_einheit)) return fail("Aufwandmenge fehlt");
  } else if (!is_one_of(m.art, {"AUSSAAT", "BODENBEARBEITUNG", "ERNTE", "SONSTIGES"})) {
    // The four kinds named in the condition need no fields beyond date and designation.
    return fail("Maßnahme-Art ungültig");
  }
  // The balances count organic nitrogen by these codes alone: any other
  // spelling would be stored and then silently count nothing.
  if (const auto duenger_art = trim_to_option(m.duenger_art);
      duenger_art && !is_one_of(*duenger_art, {"MINERALISCH", "ORGANISCH", "ORGANISCH_MINERALISCH"})) {
    // Reached for every kind of measure, not only fertilising: a harvest sent with an unknown
    // fertiliser code is refused too. Padding around a known code is accepted, since the loop
    // below trims it before it is stored.
    return fail("Düngerart ungültig");
  }
  auto bbch = parse_bbch_stadium(m.bbch_stadium);
  if (!bbch) return fail(std::move(bbch.error()));
  n.bbch_stadium = std::move(*bbch);
  // The remaining optional texts are cleaned in place through pointers into the copy. A new
  // optional text member has to be added to this list, or blank entries would be stored as they
  // are.
  for (auto* text :
       {&n.duenger_art, &n.menge_einheit, &n.zulassungsnummer, &n.wirkstoff, &n.indikation, &n.anwender, &n.notizen}) {
    *text = trim_to_option(*text);
  }
  return n;
}

// Sets only crop, nitrogen need and date; whatever else the record holds stays at its default
// until the caller fills it in.
Result<KarteiDuengebedarf> check_duengebedarf(std::string_view kultur, std::optional<double> stickstoff_bedarf_kg_ha,
                                              std::string_view ermittelt_am) {
  KarteiDuengebedarf d;
  d.kultur = std::string(trim_unicode(kultur));
  if (d.kultur.empty()) return fail(std::string(kKulturFehlt));
  if (!stickstoff_bedarf_kg_ha) return fail(std::string(kNBedarfFehlt));
  // Zero is a valid need and passes; only values below it are refused.
  if (*stickstoff_bedarf_kg_ha < 0.0) return fail(std::string(kNBedarfNegativ));
  d.stickstoff_bedarf_kg_ha = *stickstoff_bedarf_kg_ha;
  // The date is mandatory, so a blank one is an error here and not none as in
  // `parse_optional_date`.
  auto datum = normalize_date(ermittelt_am);
  if (!datum) return fail(std::string(kErmittlungsdatumUngueltig));
  d.ermittelt_am = std::move(*datum);
  return d;
}

// Kind and method must match their codes exactly, whereas unit and date are trimmed first. The
// rules for the P fields hang on the kind, which is why it is checked at the start.
Result<BodenprobeFelder> check_bodenprobe(const BodenprobeFelder& p) {
  if (!is_one_of(p.art, {"NMIN", "PHOSPHAT"})) return fail("Probe-Art ungültig");
  if (!is_one_of(p.methode, {"BERECHNUNG", "RICHTWERT", "PROBE"})) return fail("Methode ungültig");
  if (p.wert < 0.0) return fail("Wert muss ≥ 0 sein");
  BodenprobeFelder n = p;
  n.wert_einheit = std::string(trim_unicode(p.wert_einheit));
  if (n.wert_einheit.empty()) return fail("Einheit fehlt");
  auto datum = normalize_date(p.probe_datum);
  if (!datum) return fail(std::string(kProbenahmedatumUngueltig));
  n.probe_datum = std::move(*datum);
  // The P fields are judged as sent: an empty or padded text counts as given.
  if (p.art == "PHOSPHAT") {
    // A missing P method is accepted, but an empty text is not, because it matches none of the
    // codes.
    if (p.p_methode && !is_one_of(*p.p_methode, {"CAL", "DL", "EUF"})) return fail("P-Analysemethode ungültig");
    // The length test comes first, so the first character is never read from an empty text. "C"
    // passes; "c", "F" and "C " fail.
    if (p.p_klasse && !(p.p_klasse->size() == 1 && (*p.p_klasse)[0] >= 'A' && (*p.p_klasse)[0] <= 'E')) {
      return fail("P-Klasse ungültig");
    }
  } else if (p.p_methode || p.p_klasse) {
    // For an NMIN sample even an empty P text lands here, because presence alone counts.
    return fail("P-Felder nur bei Phosphat-Proben erlaubt");
  }
  // By now the P fields are either absent or an exact code, so trimming leaves them unchanged; for
  // the other texts it turns blanks into none.
  for (auto* text : {&n.p_methode, &n.p_klasse, &n.tiefe_beschreibung, &n.labor, &n.berichtsnummer, &n.notizen}) {
    *text = trim_to_option(*text);
  }
  return n;
}

}  // namespace tessavon::recordbook
