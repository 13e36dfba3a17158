// The record book's input records (object and array forms, their exact
// texts and lengths) and the checks that define a valid measure and soil
// sample.
#include <gtest/gtest.h>

#include "core/text.h"
#include "recordbook/schlagkartei_input.h"
#include "support/test_support.h"

namespace tessavon {
namespace {

using recordbook::BodenprobeInput;
using recordbook::BulkDuengebedarfInput;
using recordbook::BulkMassnahmeInput;
using recordbook::MassnahmeInput;
using recordbook::PreviewDuengungBookingInput;
using recordbook::UpsertDuengebedarfInput;
using recordbook::UpsertSchlagJahrInput;

// Feeds JSON texts through the schemas of the input records, and ready-made records through the
// checks, and compares the exact error text or the resulting value. decode_error and decoded are
// the two sides of the decoding tests: one expects a refusal and hands back its text, the other
// expects a record and hands back its fields. The check tests leave JSON aside: small builders
// make a record, and a case changes a few of its fields. Since a check reports just the first
// fault it meets, cases with two faults pin down the order of the checks.
template <class R>
std::string decode_error(const std::string& json) {
  auto r = R::schema().decode(SortedJson::parse(json));
  EXPECT_FALSE(r) << json;
  return r ? std::string() : r.error();
}

// When decoding fails, the test is marked as failed and goes on with a default-made R, so the
// caller's comparisons run on empty fields instead of reading a value that is not there. R must
// therefore be default-constructible.
template <class R>
R decoded(const std::string& json) {
  auto r = R::schema().decode(SortedJson::parse(json));
  EXPECT_TRUE(r) << json << ": " << (r ? "" : r.error());
  return r ? *r : R{};
}

TEST(RecordBookInputs, DecodingFailuresWithTheirExactTexts) {
  struct Case {
    // A plain function pointer lets one table hold cases for different records: a row names the
    // decode_error of its own record type.
    std::string (*decode)(const std::string&);
    std::string json;
    std::string error;
  };
  // A wrong kind of value is an "invalid type", even 2024.0 for an integer; the right kind out of
  // range is an "invalid value", as 3000000000 is above the i32 limit of 2147483647. In the array
  // form the number in the text is the count of elements sent. UpsertSchlagJahrInput has 14: with
  // 11 a needed one is missing, 12 are enough because the two closing flags may be left off, and
  // 15 are too many, which has a text of its own. Null is refused for numbers, texts and flags
  // that are not optional.
  const Case cases[] = {
      // UpsertSchlagJahrInput
      {decode_error<UpsertSchlagJahrInput>, R"({"schlagId":"s","jahr":2024.0})",
       "invalid type: floating point `2024.0`, expected i32"},
      {decode_error<UpsertSchlagJahrInput>, R"({"schlagId":"s","jahr":"2024"})",
       "invalid type: string \"2024\", expected i32"},
      {decode_error<UpsertSchlagJahrInput>, R"({"schlagId":"s","jahr":3000000000})",
       "invalid value: integer `3000000000`, expected i32"},
      {decode_error<UpsertSchlagJahrInput>, R"({"schlagId":"s","jahr":2024,"ertragDtHa":"75"})",
       "invalid type: string \"75\", expected f64"},
      {decode_error<UpsertSchlagJahrInput>, R"({"schlagId":"s","jahr":2024,"nitratbelastet":null})",
       "invalid type: null, expected a boolean"},
      {decode_error<UpsertSchlagJahrInput>, R"({"SchlagId":"s","jahr":2024})", "missing field `schlagId`"},
      {decode_error<UpsertSchlagJahrInput>, R"(["s",2024,null,null,null,null,null,null,null,null,null])",
       "invalid length 11, expected struct UpsertSchlagJahrInput with 14 elements"},
      {decode_error<UpsertSchlagJahrInput>,
       R"(["s",2024,null,null,null,null,null,null,null,null,null,null,true,false,true])",
       "invalid length 15, expected fewer elements in array"},
      {decode_error<UpsertSchlagJahrInput>, "null", "invalid type: null, expected struct UpsertSchlagJahrInput"},
      {decode_error<UpsertSchlagJahrInput>, R"("s")",
       "invalid type: string \"s\", expected struct UpsertSchlagJahrInput"},
      // UpsertDuengebedarfInput
      {decode_error<UpsertDuengebedarfInput>,
       R"({"schlagId":"s","jahr":2024,"kultur":null,"stickstoffBedarfKgHa":1,"ermitteltAm":"x"})",
       "invalid type: null, expected a string"},
      {decode_error<UpsertDuengebedarfInput>, R"({"schlagId":"s","jahr":2024,"kultur":"W","ermitteltAm":"x"})",
       "missing field `stickstoffBedarfKgHa`"},
      {decode_error<UpsertDuengebedarfInput>, R"(["s",2024,"W",null,150,null,"2024-03-01",null])",
       "invalid length 8, expected struct UpsertDuengebedarfInput with 9 elements"},
      // MassnahmeInput: the first bad value in key order comes before missing keys
      {decode_error<MassnahmeInput>, R"({"schlagId":"s","jahr":2024,"art":1,"datum":true,"bezeichnung":"x"})",
       "invalid type: integer `1`, expected a string"},
      {decode_error<MassnahmeInput>, R"({"jahr":"2024"})", "invalid type: string \"2024\", expected i32"},
      {decode_error<MassnahmeInput>, R"({"schlagId":"s","jahr":2024,"art":"ERNTE","datum":"2024-08-01"})",
       "missing field `bezeichnung`"},
      {decode_error<MassnahmeInput>,
       R"({"schlagId":"s","jahr":2024,"art":"ERNTE","datum":"d","bezeichnung":"x","wartezeitTage":14.5})",
       "invalid type: floating point `14.5`, expected i32"},
      {decode_error<MassnahmeInput>, "null", "invalid type: null, expected struct MassnahmeInput"},
      {decode_error<MassnahmeInput>,
       R"(["s",2024,null,"ERNTE","d","x",null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 19, expected struct MassnahmeInput with 20 elements"},
      // BulkMassnahmeInput
      {decode_error<BulkMassnahmeInput>,
       R"({"schlagIds":["a",null],"jahr":2024,"art":"ERNTE","datum":"d","bezeichnung":"x"})",
       "invalid type: null, expected a string"},
      {decode_error<BulkMassnahmeInput>, R"({"schlagIds":"a","jahr":2024,"art":"ERNTE","datum":"d","bezeichnung":"x"})",
       "invalid type: string \"a\", expected a sequence"},
      {decode_error<BulkMassnahmeInput>, R"({"schlagId":"a","jahr":2024,"art":"ERNTE","datum":"d","bezeichnung":"x"})",
       "missing field `schlagIds`"},
      {decode_error<BulkMassnahmeInput>, R"([["a"],2024,"ERNTE","d","x"])",
       "invalid length 5, expected struct BulkMassnahmeInput with 19 elements"},
      // BulkDuengebedarfInput and its rows
      {decode_error<BulkDuengebedarfInput>, R"({"jahr":2024,"ermitteltAm":"d","rows":[]})",
       "missing field `overwriteExisting`"},
      {decode_error<BulkDuengebedarfInput>, R"({"jahr":2024,"ermitteltAm":"d","overwriteExisting":null,"rows":[]})",
       "invalid type: null, expected a boolean"},
      {decode_error<BulkDuengebedarfInput>,
       R"({"jahr":2024,"ermitteltAm":"d","overwriteExisting":false,"rows":[
           {"schlagId":"a","kultur":"W","stickstoffBedarfKgHa":1},
           ["b","W",1,null,null,null],
           {"schlagId":"c","stickstoffBedarfKgHa":1}]})",
       "missing field `kultur`"},
      {decode_error<BulkDuengebedarfInput>,
       R"({"jahr":2024,"ermitteltAm":"d","overwriteExisting":false,"rows":[["a","W",null,150,null,null]]})",
       "invalid type: null, expected f64"},
      {decode_error<BulkDuengebedarfInput>, R"({"jahr":2024,"ermitteltAm":"d","overwriteExisting":false,"rows":[5]})",
       "invalid type: integer `5`, expected struct BulkDuengebedarfRowInput"},
      {decode_error<BulkDuengebedarfInput>, R"({"jahr":2024,"ermitteltAm":"d","overwriteExisting":false,"rows":{}})",
       "invalid type: map, expected a sequence"},
      {decode_error<BulkDuengebedarfInput>,
       R"({"jahr":2024,"ermitteltAm":"d","overwriteExisting":false,"rows":[["a","W",150,null,null]]})",
       "invalid length 5, expected struct BulkDuengebedarfRowInput with 6 elements"},
      {decode_error<BulkDuengebedarfInput>, R"([2024,"d",null,false])",
       "invalid length 4, expected struct BulkDuengebedarfInput with 5 elements"},
      // BodenprobeInput
      {decode_error<BodenprobeInput>,
       R"({"schlagId":"s","jahr":2024,"probeDatum":"d","art":"NMIN","methode":"PROBE","wert":"12,5","wertEinheit":"u"})",
       "invalid type: string \"12,5\", expected f64"},
      {decode_error<BodenprobeInput>,
       R"({"schlagId":"s","jahr":2024,"probeDatum":"d","art":"NMIN","methode":"PROBE","wert":12})",
       "missing field `wertEinheit`"},
      {decode_error<BodenprobeInput>, R"(["s",2024,null,"d","NMIN","PROBE",1,"u",null,null,null,null,null])",
       "invalid length 13, expected struct BodenprobeInput with 14 elements"},
      // PreviewDuengungBookingInput and MassnahmeForPreview
      {decode_error<PreviewDuengungBookingInput>,
       R"({"bestehendeMassnahmen":[],"nminFehltWarnung":false,"dbeVorhanden":true})", "missing field `entwurf`"},
      {decode_error<PreviewDuengungBookingInput>, R"({"nminFehltWarnung":false,"dbeVorhanden":true})",
       "missing field `bestehendeMassnahmen`"},
      {decode_error<PreviewDuengungBookingInput>,
       R"({"bestehendeMassnahmen":[],"entwurf":null,"nminFehltWarnung":false,"dbeVorhanden":true})",
       "invalid type: null, expected struct MassnahmeForPreview"},
      {decode_error<PreviewDuengungBookingInput>,
       R"({"bestehendeMassnahmen":[],"entwurf":["DUENGUNG","2024-03-01",null,null,null],"nminFehltWarnung":false,"dbeVorhanden":true})",
       "invalid length 5, expected struct MassnahmeForPreview with 6 elements"},
      {decode_error<PreviewDuengungBookingInput>,
       R"({"stickstoffBedarfKgHa":"120","bestehendeMassnahmen":[],"entwurf":["D","d",null,null,null,null],"nminFehltWarnung":false,"dbeVorhanden":true})",
       "invalid type: string \"120\", expected f64"},
      {decode_error<PreviewDuengungBookingInput>,
       R"({"bestehendeMassnahmen":[],"entwurf":["D","d",null,null,null,null],"nminFehltWarnung":0,"dbeVorhanden":true})",
       "invalid type: integer `0`, expected a boolean"},
      {decode_error<PreviewDuengungBookingInput>, R"([null,null,[],["D","d",null,null,null,null],false])",
       "invalid length 5, expected struct PreviewDuengungBookingInput with 8 elements"},
      {decode_error<PreviewDuengungBookingInput>,
       R"([null,null,[],["D","d",null,null,null,null],false,true,false,1.5,1])",
       "invalid length 9, expected fewer elements in array"},
  };
  // The JSON is the only name a row has, so it goes along as the message.
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.json), c.error) << c.json;
}

TEST(RecordBookInputs, ObjectAndArrayFormsFillTheRecords) {
  // -2147483648 is the smallest i32 and still accepted. The key "other" belongs to no field and is
  // skipped together with its nested value.
  const auto minimal = decoded<UpsertSchlagJahrInput>(R"({"schlagId":"s","jahr":-2147483648,"other":{"x":[1]}})");
  EXPECT_EQ(minimal.schlag_id, "s");
  EXPECT_EQ(minimal.jahr, -2147483648);
  EXPECT_FALSE(minimal.kultur || minimal.eppo_code || minimal.ertrag_dt_ha || minimal.notizen);
  // A flag that is left out reads as false, while a flag sent as null is refused in the table
  // above.
  EXPECT_FALSE(minimal.nitratbelastet || minimal.eutrophiert);

  // In the array form the position picks the field: the third element is kultur, the ninth
  // ertrag_dt_ha. A whole number is accepted for a decimal field, so 75 becomes 75.0.
  const auto twelve =
      decoded<UpsertSchlagJahrInput>(R"(["s",2024,"Weizen",null,null,null,null,null,75,null,null,null])");
  EXPECT_EQ(twelve.kultur, "Weizen");
  EXPECT_EQ(twelve.ertrag_dt_ha, 75.0);
  EXPECT_FALSE(twelve.nitratbelastet);
  // With 13 elements just the last flag is left off; the thirteenth fills nitratbelastet.
  EXPECT_TRUE(decoded<UpsertSchlagJahrInput>(R"(["s",2024,null,null,null,null,null,null,null,null,null,null,true])")
                  .nitratbelastet);

  // Decoding settles types and presence only. The art "x", the datum "d" and the empty bezeichnung
  // pass here and are left to check_massnahme. A null id is the same as no id.
  const auto m = decoded<MassnahmeInput>(
      R"({"schlagId":"s","jahr":2024,"massnahmeId":null,"art":"x","datum":"d","bezeichnung":"","wartezeitTage":14})");
  EXPECT_FALSE(m.massnahme_id);
  EXPECT_EQ(m.bezeichnung, "");
  EXPECT_EQ(m.wartezeit_tage, 14);

  // One list may mix both forms: the first row is an array and has to carry its six elements, the
  // second is an object and leaves out what it does not need.
  const auto bulk = decoded<BulkDuengebedarfInput>(
      R"({"jahr":2024,"ermitteltAm":"d","overwriteExisting":true,"rows":[["a","W",150,null,null,null],{"schlagId":"b","kultur":"R","stickstoffBedarfKgHa":0,"zielertragDtHa":70}]})");
  ASSERT_EQ(bulk.rows.size(), 2u);
  EXPECT_EQ(bulk.rows[0].stickstoff_bedarf_kg_ha, 150.0);
  EXPECT_EQ(bulk.rows[1].zielertrag_dt_ha, 70.0);
  // An empty list of fields is a valid sequence for the decoder, and the massnahmeId sent along
  // does not disturb it.
  EXPECT_TRUE(decoded<BulkMassnahmeInput>(
                  R"({"schlagIds":[],"massnahmeId":"m","jahr":2024,"art":"x","datum":"d","bezeichnung":"b"})")
                  .schlag_ids.empty());

  const auto probe = decoded<BodenprobeInput>(
      R"({"schlagId":"s","jahr":2024,"bodenprobeId":null,"probeDatum":"d","art":"NMIN","methode":"PROBE","wert":12,"wertEinheit":"u"})");
  EXPECT_FALSE(probe.bodenprobe_id);
  EXPECT_EQ(probe.wert, 12.0);

  // The nested entwurf follows the same rules as the outer record: as an object it may leave out
  // its optional keys, while as an array it needs its full six elements, as the table above shows.
  const auto p = decoded<PreviewDuengungBookingInput>(
      R"({"bestehendeMassnahmen":[],"entwurf":{"art":"DUENGUNG","datum":"2024-03-01"},"nminFehltWarnung":false,"dbeVorhanden":true,"schlagId":"x"})");
  EXPECT_FALSE(p.stickstoff_bedarf_kg_ha || p.phosphor_bedarf_kg_ha || p.entwurf.duenger_art);
  EXPECT_FALSE(p.nitrat_belastet);
  // Six of the eight elements are enough, because the last two may be left off; five are refused
  // above.
  EXPECT_EQ(decoded<PreviewDuengungBookingInput>(R"([120,null,[],["D","d",null,null,null,null],false,true])")
                .stickstoff_bedarf_kg_ha,
            120.0);
}

// Fills only what a measure of any kind needs, with a date that fits harvest year 2024. That is
// enough for AUSSAAT, while DUENGUNG and PFLANZENSCHUTZ ask for further fields.
MassnahmeInput massnahme(std::string art) {
  MassnahmeInput m;
  m.schlag_id = "s";
  m.jahr = 2024;
  m.art = std::move(art);
  m.datum = "2024-04-01";
  m.bezeichnung = "Maßnahme";
  return m;
}

// Adds the fields PFLANZENSCHUTZ asks for, so that taking one away brings out the text for that
// field. The check looks for the presence of the numbers, not their range: a wartezeit_tage of 0
// and a menge_pro_ha of -1.0 pass, and only a reset value counts as missing.
MassnahmeInput pflanzenschutz() {
  auto m = massnahme("PFLANZENSCHUTZ");
  m.wirkstoff = "Prothioconazol";
  m.zulassungsnummer = "024";
  m.anwender = "M. Muster";
  m.indikation = "Septoria";
  m.wartezeit_tage = 0;
  m.menge_pro_ha = -1.0;
  m.menge_einheit = "l/ha";
  return m;
}

// The record's own jahr serves as the harvest year, so a date is measured against the year the
// record names. An empty text means that the record passed.
std::string check(const MassnahmeInput& m) {
  auto r = recordbook::check_massnahme(m, m.jahr);
  return r ? "" : r.error();
}

TEST(ValidateMassnahmeInput, KindChecksInTheirOrderThenTheBbchStage) {
  // Takes the record by value, so a case changes a copy and the rows of the table do not affect
  // each other.
  const auto with = [](MassnahmeInput m, auto change) {
    change(m);
    return m;
  };
  struct Case {
    MassnahmeInput input;
    std::string error;
  };
  // The order is the name, the kind, the fields of that kind and then the BBCH stage, so
  // "duengung" with the stage "x" is refused for its kind. The kind is compared exactly as sent,
  // with case and blanks, whereas duenger_art is trimmed first: " DUENGUNG" fails, "
  // ORGANISCH_MINERALISCH " passes.
  const Case cases[] = {
      {massnahme("AUSSAAT"), ""},
      {with(massnahme("ERNTE"), [](auto& m) { m.bezeichnung = "  "; }), "Bezeichnung fehlt"},
      {massnahme("duengung"), "Maßnahme-Art ungültig"},
      {massnahme(" DUENGUNG"), "Maßnahme-Art ungültig"},
      {massnahme(""), "Maßnahme-Art ungültig"},
      {with(massnahme("DUENGUNG"), [](auto& m) { m.duenger_art = " \t"; }), "Düngerart fehlt"},
      {with(massnahme("DUENGUNG"), [](auto& m) { m.duenger_art = "Gülle"; }), "Düngerart ungültig"},
      {with(massnahme("DUENGUNG"), [](auto& m) { m.duenger_art = "organisch"; }), "Düngerart ungültig"},
      {with(massnahme("DUENGUNG"), [](auto& m) { m.duenger_art = " ORGANISCH_MINERALISCH "; }), ""},
      {pflanzenschutz(), ""},
      {with(pflanzenschutz(), [](auto& m) { m.bezeichnung = " "; }), "Bezeichnung fehlt"},
      {with(pflanzenschutz(),
            [](auto& m) {
              // Two fields are gone at once; wirkstoff is looked at before anwender, so its text
              // is the one returned.
              m.wirkstoff.reset();
              m.anwender.reset();
            }),
       "Wirkstoff fehlt"},
      {with(pflanzenschutz(), [](auto& m) { m.zulassungsnummer = ""; }), "Zulassungsnummer fehlt"},
      {with(pflanzenschutz(), [](auto& m) { m.anwender.reset(); }), "Anwender fehlt"},
      {with(pflanzenschutz(), [](auto& m) { m.indikation = " "; }), "Indikation fehlt"},
      {with(pflanzenschutz(), [](auto& m) { m.wartezeit_tage.reset(); }), "Wartezeit fehlt"},
      {with(pflanzenschutz(), [](auto& m) { m.menge_pro_ha.reset(); }), "Aufwandmenge fehlt"},
      {with(pflanzenschutz(), [](auto& m) { m.menge_einheit = " "; }), "Aufwandmenge fehlt"},
      {with(pflanzenschutz(), [](auto& m) { m.bbch_stadium = "123"; }),
       "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)"},
      {with(massnahme("duengung"), [](auto& m) { m.bbch_stadium = "x"; }), "Maßnahme-Art ungültig"},
  };
  // The index, counted from 0, names the failing row.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(check(cases[i].input), cases[i].error) << "case " << i;
}

TEST(CheckMassnahme, DateAndNameComeFirstAndTheValueIsTheStoredForm) {
  // The kind stays wrong through all three steps, so a text about the date or the name shows that
  // this check ran before the one for the kind.
  auto bad = massnahme("duengung");
  bad.datum = "2024-02-30";
  EXPECT_EQ(check(bad), "Datum ungültig");
  // A real calendar day, so only the span of the harvest year can refuse it. The name set blank
  // next to it goes unreported until the date fits.
  bad.datum = "2022-12-31";
  bad.bezeichnung = " ";
  EXPECT_EQ(check(bad), "Datum liegt außerhalb des Erntejahres 2024.");
  bad.datum = " 2024-04-01 ";
  EXPECT_EQ(check(bad), "Bezeichnung fehlt");

  // On success check_massnahme returns the record as it is to be stored, so a writer has to save
  // that value and not its input. Texts lose their outer blanks, and an optional text of blanks
  // alone, like notizen here, becomes no value.
  auto m = pflanzenschutz();
  m.datum = " 2024-04-01\t";
  m.bezeichnung = "  Fungizid ";
  m.bbch_stadium = " 31-32 ";
  m.wirkstoff = " Prothioconazol ";
  m.notizen = "  ";
  const auto stored = recordbook::check_massnahme(m, m.jahr);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->datum, "2024-04-01");
  EXPECT_EQ(stored->bezeichnung, "Fungizid");
  EXPECT_EQ(stored->bbch_stadium, "31-32");
  EXPECT_EQ(stored->wirkstoff, "Prothioconazol");
  EXPECT_FALSE(stored->notizen);
  EXPECT_EQ(stored->menge_pro_ha, -1.0);
}

// The result has two layers: outside success or error, inside a stage or none. Hence ** reads the
// text, and a single * asks whether there is one.
TEST(ParseBbchStadium, NumbersAndRangesOfOneOrTwoDigits) {
  const char* kError = "BBCH-Stadium: Zahl oder Bereich (z. B. 12 oder 12-14)";
  // Only the shape is checked. The ends of a range are not compared, so "14-12" passes, and "00"
  // counts as a number of two digits.
  for (const char* good : {"12", "5", "00", "14-12", " 12-14\t"}) {
    auto r = recordbook::parse_bbch_stadium(std::string(good));
    ASSERT_TRUE(r) << good;
    EXPECT_EQ(**r, std::string(trim_unicode(good)));
  }
  // Blanks are dropped at the outer ends only, so "12 - 14" and "1 2" fail although " 12-14\t" is
  // fine. A range has one dash with digits on both sides.
  for (const char* bad : {"123", "12-", "-12", "1-2-3", "12 - 14", "+12", "1a", "1 2"}) {
    EXPECT_EQ(recordbook::parse_bbch_stadium(std::string(bad)).error(), kError) << bad;
  }
  // Blank and missing input both succeed without a stage, so an optional field left empty in a
  // form is no error.
  EXPECT_FALSE(*recordbook::parse_bbch_stadium(std::string("   ")));
  EXPECT_FALSE(*recordbook::parse_bbch_stadium(std::nullopt));
}

TEST(ParseEppoCodeAndDates, TrimmedThenCheckedNeverConverted) {
  const char* kEppo = "EPPO-Code: 2–6 Großbuchstaben (z. B. TRZAW)";
  EXPECT_EQ(**recordbook::parse_eppo_code(std::string("  TRZAW ")), "TRZAW");
  EXPECT_FALSE(*recordbook::parse_eppo_code(std::string("  ")));
  // Lower case is refused, not raised. Seven letters are one too many, and only A to Z count, so
  // the capital Ä fails as well.
  for (const char* bad : {"trzaw", "T", "TRZAWXX", "TRZ4W", "ÄRZAW"}) {
    EXPECT_EQ(recordbook::parse_eppo_code(std::string(bad)).error(), kEppo) << bad;
  }
  EXPECT_EQ(**recordbook::parse_optional_date(std::string(" 2024-03-01 ")), "2024-03-01");
  EXPECT_FALSE(*recordbook::parse_optional_date(std::string(" ")));
  // The form is four, two and two digits with dashes and nothing around them. 2024-02-30 has that
  // form but is no calendar day, as February 2024 ends on the 29th.
  for (const char* bad : {"2024-02-30", "2024-3-1", "24-03-01", "01.03.2024", "+2024-03-01", "2024-03-01x"}) {
    EXPECT_EQ(recordbook::parse_optional_date(std::string(bad)).error(), "Ungültiges Datum") << bad;
  }
}

// Passes as it stands for NMIN. A wert of 0.0 is the lowest one accepted.
BodenprobeInput probe(std::string art) {
  BodenprobeInput p;
  p.schlag_id = "s";
  p.jahr = 2024;
  p.probe_datum = "2024-02-20";
  p.art = std::move(art);
  p.methode = "PROBE";
  p.wert = 0.0;
  p.wert_einheit = "kg/ha";
  return p;
}

TEST(ValidateBodenprobeInput, ChecksInTheirOrderPFieldsAsSent) {
  const auto with = [](BodenprobeInput p, auto change) {
    change(p);
    return p;
  };
  struct Case {
    BodenprobeInput input;
    std::string error;
  };
  // art and methode are compared as sent, without trimming. The date has only to be a real day: a
  // sample of 2019 passes in a record for 2024, unlike the date of a measure. For a kind other
  // than PHOSPHAT the P fields must be absent, and an empty text already counts as sent, so
  // p_klasse "" is refused for NMIN.
  const Case cases[] = {
      {probe("NMIN"), ""},
      {probe("nmin"), "Probe-Art ungültig"},
      {probe(" NMIN"), "Probe-Art ungültig"},
      {with(probe("NMIN"), [](auto& p) { p.methode = "GEMESSEN"; }), "Methode ungültig"},
      {with(probe("NMIN"), [](auto& p) { p.wert = -0.5; }), "Wert muss ≥ 0 sein"},
      {with(probe("NMIN"), [](auto& p) { p.wert_einheit = " "; }), "Einheit fehlt"},
      {with(probe("NMIN"), [](auto& p) { p.probe_datum = "2024-02-30"; }), "Probenahmedatum ungültig"},
      {with(probe("NMIN"), [](auto& p) { p.probe_datum = " 2019-02-20 "; }), ""},
      {with(probe("PHOSPHAT"),
            [](auto& p) {
              // Each P field is checked by itself: the later row with only p_klasse "F" is refused
              // for the class, not for the missing p_methode.
              p.p_methode = "CAL";
              p.p_klasse = "C";
            }),
       ""},
      {with(probe("PHOSPHAT"), [](auto& p) { p.p_methode = ""; }), "P-Analysemethode ungültig"},
      {with(probe("PHOSPHAT"), [](auto& p) { p.p_klasse = "F"; }), "P-Klasse ungültig"},
      {with(probe("PHOSPHAT"), [](auto& p) { p.p_klasse = "c"; }), "P-Klasse ungültig"},
      {with(probe("PHOSPHAT"), [](auto& p) { p.p_klasse = "AB"; }), "P-Klasse ungültig"},
      {with(probe("NMIN"), [](auto& p) { p.p_klasse = ""; }), "P-Felder nur bei Phosphat-Proben erlaubt"},
      {with(probe("NMIN"), [](auto& p) { p.p_methode = "CAL"; }), "P-Felder nur bei Phosphat-Proben erlaubt"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = recordbook::check_bodenprobe(cases[i].input);
    EXPECT_EQ(r ? "" : r.error(), cases[i].error) << "case " << i;
  }
}

}  // namespace
}  // namespace tessavon
