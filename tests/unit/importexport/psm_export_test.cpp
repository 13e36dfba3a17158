/*
 * Checks the plant-protection export on rows built in memory, without database, dialogs or
 * commands. complete() supplies a row that passes the completeness check, and the tests then
 * change single fields and watch the check or the writers react. Checking and writing are separate
 * steps: the writers are called here without the check before them. Expected files are largely
 * literal text, because column order, key order and the spelling of numbers belong to the format.
 */
#include <gtest/gtest.h>

#include <regex>

#include "importexport/psm_export.h"

namespace tessavon::importexport {
namespace {

// Fills every field the completeness check asks for and leaves the optional sorte and notizen
// unset. The waiting time of 0 is deliberate, since zero days has to count as present.
PsmApplication complete(std::string id = "massnahme-1") {
  PsmApplication a;
  a.id = std::move(id);
  a.datum = "2025-04-18";
  a.schlag_id = "schlag-1";
  a.schlag = "Am Bach";
  a.schlag_groesse_ha = 4.25;
  a.kultur = "Winterweizen";
  a.eppo_code = "TRZAW";
  a.standort = PsmStandort{51.7837, 11.5};
  a.handelsname = "Attribut Twin";
  a.zulassungsnummer = "006234-00";
  a.bvl_register_url = "https://register.example/psm/jsp/SearchAction.do?zulassungsnummer=006234-00";
  a.wirkstoff = "Fluroxypyr";
  a.aufwandmenge = PsmAufwandmenge{2.0, "l/ha"};
  a.bbch_stadium = "31";
  a.indikation = "Unkräuter";
  a.wartezeit_tage = 0;
  a.anwender = "Hans Huber";
  return a;
}

TEST(PsmRows, LocationAmountAndRegisterLinkRules) {
  // The limits are inclusive: 90 and 180 degrees are valid in both directions, and 90.0001 is
  // already refused.
  EXPECT_TRUE(build_psm_standort(90.0, -180.0, std::nullopt));
  EXPECT_TRUE(build_psm_standort(-90.0, 180.0, std::nullopt));
  EXPECT_FALSE(build_psm_standort(90.0001, 10.0, std::nullopt));
  EXPECT_FALSE(build_psm_standort(95.0, 10.0, std::nullopt));
  EXPECT_FALSE(build_psm_standort(50.0, 180.5, std::nullopt));
  EXPECT_FALSE(build_psm_standort(std::nullopt, 10.0, std::nullopt));
  // NaN compares false with everything, so a test written as "below -90 or above 90" would let it
  // through.
  EXPECT_FALSE(build_psm_standort(std::numeric_limits<double>::quiet_NaN(), 10.0, std::nullopt));

  auto m = build_psm_aufwandmenge(2.5, " l/ha ");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->wert, 2.5);
  EXPECT_EQ(m->einheit, "l/ha");
  // An amount needs both number and unit; a unit of blanks counts as none.
  EXPECT_FALSE(build_psm_aufwandmenge(2.5, "   "));
  EXPECT_FALSE(build_psm_aufwandmenge(2.5, std::nullopt));
  EXPECT_FALSE(build_psm_aufwandmenge(std::nullopt, "l/ha"));

  // Outer blanks are trimmed first, then the inner one is escaped as %20.
  EXPECT_EQ(build_psm_register_url(" 024 56-00 ", "psm.example"),
            "https://psm.example/psm/jsp/SearchAction.do?zulassungsnummer=024%2056-00");
  // Escaping works on UTF-8 bytes, so ü becomes the two escapes %C3%BC; the slash is escaped as
  // well.
  EXPECT_EQ(build_psm_register_url("A/1ü", "h"), "https://h/psm/jsp/SearchAction.do?zulassungsnummer=A%2F1%C3%BC");
  EXPECT_FALSE(build_psm_register_url("  \t", "h"));
}

TEST(PsmCompleteness, NamesEveryMissingFieldInCheckOrder) {
  // An empty result means that nothing is missing.
  EXPECT_FALSE(find_missing_psm_fields(complete()));
  // Unset, empty and blank values, a tab included, all count as missing. sorte and notizen are
  // unset too but must not appear in the list below.
  PsmApplication a = complete();
  a.datum = " ";
  a.schlag = "";
  a.kultur = std::nullopt;
  a.eppo_code = "  ";
  a.standort = std::nullopt;
  a.handelsname = "\t";
  a.zulassungsnummer = std::nullopt;
  a.wirkstoff = "";
  a.aufwandmenge = std::nullopt;
  a.bbch_stadium = std::nullopt;
  a.indikation = std::nullopt;
  a.wartezeit_tage = std::nullopt;
  a.anwender = " ";
  a.sorte = std::nullopt;
  a.notizen = std::nullopt;
  const auto row = find_missing_psm_fields(a);
  ASSERT_TRUE(row);
  // The names are the JSON keys, such as eppoCode, and not the member names.
  EXPECT_EQ(row->fehlend, (std::vector<std::string>{"datum", "schlag", "kultur", "eppoCode", "standort", "handelsname",
                                                    "zulassungsnummer", "wirkstoff", "aufwandmenge", "bbchStadium",
                                                    "indikation", "wartezeitTage", "anwender"}));
}

TEST(PsmCompleteness, MessageDescribesTheFirstFiveAndCountsTheRest) {
  // This complete row stays in the list throughout, so the counts below show that only incomplete
  // rows are counted.
  std::vector<PsmApplication> rows = {complete("ok")};
  EXPECT_TRUE(check_psm_completeness(rows));
  // An empty list passes, which lets a year without measures be exported.
  EXPECT_TRUE(check_psm_completeness({}));

  rows.push_back(complete("a"));
  // Cleared in the opposite order to the message, which names standort first because it follows
  // the order of the check.
  rows.back().anwender = std::nullopt;
  rows.back().standort = std::nullopt;
  auto one = check_psm_completeness(rows);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error(),
            "PSM-Export unvollständig: 1 Datensatz mit fehlenden Pflichtfeldern. "
            "Attribut Twin (Am Bach) — fehlt: standort, anwender");

  // Adds six rows, which makes seven incomplete ones with row "a". Five are described, "a" and 2
  // to 5, and 6 and 7 become the "2 weitere".
  for (int i = 2; i <= 7; ++i) {
    rows.push_back(complete("r" + std::to_string(i)));
    rows.back().handelsname = "Mittel " + std::to_string(i);
    rows.back().wirkstoff = std::nullopt;
  }
  auto seven = check_psm_completeness(rows);
  ASSERT_FALSE(seven);
  EXPECT_EQ(seven.error(),
            "PSM-Export unvollständig: 7 Datensätze mit fehlenden Pflichtfeldern. "
            "Attribut Twin (Am Bach) — fehlt: standort, anwender; Mittel 2 (Am Bach) — fehlt: wirkstoff; "
            "Mittel 3 (Am Bach) — fehlt: wirkstoff; Mittel 4 (Am Bach) — fehlt: wirkstoff; "
            "Mittel 5 (Am Bach) — fehlt: wirkstoff … und 2 weitere");
}

TEST(PsmCsv, FieldsAreQuotedOnlyWhereTheFormatNeedsIt) {
  struct Case {
    std::string in, out;
  };
  // Comma, quote, line feed and carriage return cause quoting, and an inner quote is doubled.
  // Semicolons and blanks do not, as the separator is the comma.
  const Case cases[] = {
      {"Rand, 3 m", "\"Rand, 3 m\""},
      {"sagt \"ja\"", "\"sagt \"\"ja\"\"\""},
      {"Zeile\nzwei", "\"Zeile\nzwei\""},
      {"a\rb", "\"a\rb\""},
      {"a;b c", "a;b c"},
      {"=SUMME(A1)", "=SUMME(A1)"},  // written as is: other programs read the exact text
      {"+1", "+1"},
      {"-1", "-1"},
      {"@x", "@x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_csv_field(c.in), c.out) << c.in;

  struct Number {
    double value;
    std::string text;
  };
  // Numbers are written without an exponent however large or small, and whole numbers without a
  // decimal point: 1e16 gets all 17 digits and 2.0 becomes 2.
  const Number numbers[] = {{51.7837, "51.7837"},        {2.0, "2"},    {0.25, "0.25"}, {1e-7, "0.0000001"},
                            {1e16, "10000000000000000"}, {-0.5, "-0.5"}};
  for (const auto& n : numbers) EXPECT_EQ(csv_number_text(n.value), n.text);
}

TEST(PsmCsv, WholeFileByteForByte) {
  EXPECT_EQ(write_psm_csv({}),
            "datum,schlag,kultur,eppo_code,sorte,latitude,longitude,handelsname,zulassungsnummer,wirkstoff,"
            "aufwandmenge_wert,aufwandmenge_einheit,bbch_stadium,indikation,wartezeit_tage,anwender,notizen,"
            "behandelte_flaeche_ha");
  auto second = complete("b");
  second.sorte = "Julius";
  // A negative waiting time is written as it stands; the writer does not judge values.
  second.wartezeit_tage = -1;
  second.notizen = "Rand, 3 m";
  second.aufwandmenge = PsmAufwandmenge{0.25, "kg/ha"};
  // The treated area closes the line, a whole number without a point.
  auto first = complete();
  first.behandelte_flaeche_ha = 3.25;
  second.behandelte_flaeche_ha = 4.0;
  const std::vector<PsmApplication> rows = {first, second};
  // A line break stands between lines and not after the last one. The unset variety and note of
  // the first row become empty fields, so the number of columns stays the same.
  EXPECT_EQ(write_psm_csv(rows),
            "datum,schlag,kultur,eppo_code,sorte,latitude,longitude,handelsname,zulassungsnummer,wirkstoff,"
            "aufwandmenge_wert,aufwandmenge_einheit,bbch_stadium,indikation,wartezeit_tage,anwender,notizen,"
            "behandelte_flaeche_ha\n"
            "2025-04-18,Am Bach,Winterweizen,TRZAW,,51.7837,11.5,Attribut Twin,006234-00,Fluroxypyr,2,l/ha,31,"
            "Unkräuter,0,Hans Huber,,3.25\n"
            "2025-04-18,Am Bach,Winterweizen,TRZAW,Julius,51.7837,11.5,Attribut Twin,006234-00,Fluroxypyr,0.25,kg/ha,"
            "31,Unkräuter,-1,Hans Huber,\"Rand, 3 m\",4");
}

TEST(PsmJson, EnvelopeAndApplicationKeysInOrder) {
  auto a = complete();
  a.notizen = "Zeile\nzwei";
  // A zero area is a value of its own and must come out as 0.0, not as null or 0.
  a.schlag_groesse_ha = 0.0;
  // The time is passed in as text, which keeps the output independent of the clock.
  const auto meta = build_psm_export_meta("Hof Mühle", 2025, {a}, "2025-04-12T08:15:30.123+00:00");
  const auto text = write_psm_json(meta);
  EXPECT_EQ(text.substr(0, 2), "{\n");
  // The file ends with the closing brace, with no line break after it.
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\n  \"version\": \"1.1\",\n  \"format\": \"velko-tools-psm-export\",\n"), std::string::npos);
  EXPECT_NE(text.find("\"Pflanzenschutzgesetz (PflSchG) § 11\""), std::string::npos) << "written unescaped";
  EXPECT_NE(text.find("\"notizen\": \"Zeile\\nzwei\""), std::string::npos);
  EXPECT_NE(text.find("\"schlagGroesseHa\": 0.0,"), std::string::npos);
  // Unlike the CSV, the JSON keeps the decimal point of whole numbers: 2.0 here, 2 there.
  EXPECT_NE(text.find("\"wert\": 2.0,"), std::string::npos);

  const Json j = Json::parse(text);
  // The keys are collected by iteration because their order is part of the format; looking them up
  // by name would not notice a change.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"version", "format", "generatedAt", "betrieb", "jahr", "spec", "applications"}));
  EXPECT_EQ(j["betrieb"], Json({{"name", "Hof Mühle"}}));
  EXPECT_EQ(j["jahr"], 2025);
  EXPECT_EQ(j["spec"]["legal_basis"][0],
            "Verordnung (EU) 2023/564 (Durchführungsverordnung zu Art. 67 VO (EG) 1107/2009)");
  const auto& app = j["applications"][0];
  keys.clear();
  for (auto it = app.begin(); it != app.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                            "datum",
                                            "schlagId",
                                            "schlag",
                                            "schlagGroesseHa",
                                            "behandelteFlaecheHa",
                                            "kultur",
                                            "eppoCode",
                                            "sorte",
                                            "standort",
                                            "handelsname",
                                            "zulassungsnummer",
                                            "bvlRegisterUrl",
                                            "wirkstoff",
                                            "aufwandmenge",
                                            "bbchStadium",
                                            "indikation",
                                            "wartezeitTage",
                                            "anwender",
                                            "notizen"}));
  EXPECT_TRUE(app["sorte"].is_null());
  // Comparing the dumped text covers the order of the keys and the spelling of the numbers along
  // with the values.
  EXPECT_EQ(app["standort"].dump(), R"({"latitude":51.7837,"longitude":11.5,"quelle":"schlag_centroid"})");
  EXPECT_EQ(app["aufwandmenge"].dump(), R"({"wert":2.0,"einheit":"l/ha"})");
  // Days have to stay an integer, written 0 and not 0.0.
  EXPECT_TRUE(app["wartezeitTage"].is_number_integer());

  // With no rows the list is still written, as [] on one line, and not left out.
  const auto empty = write_psm_json(build_psm_export_meta("Hof", 2025, {}, "t"));
  EXPECT_NE(empty.find("\"applications\": []\n}"), std::string::npos) << empty;
}

}  // namespace
}  // namespace tessavon::importexport
