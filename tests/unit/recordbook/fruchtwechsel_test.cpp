/*
 * Checks the crop rotation rules at two levels, on plain values without a database. For a field,
 * raw crop names are first reduced to main crops per year, and the verdict then counts distinct
 * crops and documented years. For a farm, entries with area, previous and current crop are summed
 * into a share of changed land, which is compared with one third. Exemptions act differently at
 * each step: some free the whole farm, while self-succession takes single entries out of the
 * share. Texts are compared in full, so a changed wording fails here too.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "recordbook/fruchtwechsel.h"

namespace tessavon::recordbook {
namespace {

using Kulturen = std::array<std::optional<std::string>, 3>;

// The main crops of the three years 2022 to 2024.
Kulturen hauptkulturen(const Kulturen& kulturen) {
  // Starts with three empty years; an undocumented one stays empty and keeps its position, so the
  // index still tells the year.
  Kulturen out;
  for (int i = 0; i < 3; ++i) {
    // The year matters because maize mixtures count as maize from 2026 on; with 2022 to 2024 they
    // remain crops of their own.
    if (kulturen[i]) out[i] = derive_hauptkultur(*kulturen[i], 2022 + i);
  }
  return out;
}

TEST(DeriveHauptkultur, MaizeByItsLettersItsNamesAsWholeWordsOrItsCodeMixturesFrom2026) {
  struct Case {
    const char* kultur;
    int jahr;
    std::optional<std::string_view> eppo;
    // The input trimmed but with its own capitals when it is not maize, otherwise the fixed name
    // "Mais". Trimming covers the ideographic space too, and an empty name stays empty.
    const char* expected;
  };
  // The same mixture is listed on both sides of the change: "Mais-Bohnen-Gemenge" keeps its name
  // in 2025 and becomes "Mais" in 2026. An undersown crop is no mixture, so "Mais mit Untersaat"
  // is maize in 2024 already. The code may have spaces or lower case around it, yet must match as
  // a whole: "ZEAX" does not.
  const Case cases[] = {
      {"Silomais", 2024, std::nullopt, "Mais"},
      {"  MAIS ", 2020, std::nullopt, "Mais"},
      {"Mais mit Untersaat", 2024, std::nullopt, "Mais"},
      {"CCM", 2024, std::nullopt, "Mais"},
      {"lks", 2024, std::nullopt, "Mais"},
      {"Corn-Cob-Mix", 2024, std::nullopt, "Mais"},
      {"Zea mays", 2024, std::nullopt, "Mais"},
      {"Maize", 2024, std::nullopt, "Mais"},
      {"Sweet Corn", 2024, std::nullopt, "Mais"},
      {"Energiepflanze", 2024, " zeamx ", "Mais"},
      {"Energiepflanze", 2024, "ZEAMS", "Mais"},
      // Only whole words: a name inside another word is not maize.
      {"Hafer Cornelius", 2024, std::nullopt, "Hafer Cornelius"},
      {"Zeal", 2024, "ZEAX", "Zeal"},
      {"Mais-Bohnen-Gemenge", 2025, std::nullopt, "Mais-Bohnen-Gemenge"},
      {"Mais-Bohnen-Gemenge", 2026, std::nullopt, "Mais"},
      {" Maismischung ", 2025, std::nullopt, "Maismischung"},
      {"Maismischung", 2027, std::nullopt, "Mais"},
      {"Mischkultur Mais/Sonnenblume", 2025, std::nullopt, "Mischkultur Mais/Sonnenblume"},
      {"CCM-Gemisch", 2025, std::nullopt, "CCM-Gemisch"},
      {"Kleegras-Gemenge", 2026, std::nullopt, "Kleegras-Gemenge"},
      {"  Weizen\u3000", 2024, std::nullopt, "Weizen"},
      {"", 2024, std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_hauptkultur(c.kultur, c.jahr, c.eppo), c.expected) << c.kultur;
}

// Raw names go in, not main crops: derive_hauptkultur turns "Silomais" into "Mais", and the
// difference from seed maize would be lost. The three years must belong to one group, though the
// names may vary within it, so rye, tobacco, rye fails. A missing year or a rye mixture also ends
// the exemption.
TEST(IstAusgenommeneSelbstfolge, RyeTobaccoOrSeedMaizeGrownAfterItselfInEachYear) {
  const std::optional<std::string> none;
  struct Case {
    Kulturen kulturen;
    bool ausgenommen;
  };
  const Case cases[] = {
      {{"Roggen", "Roggen", "Roggen"}, true},
      {{"Winterroggen", "Sommerroggen", "Grünschnittroggen"}, true},
      {{" WINTERROGGEN ", "Winterroggen (Hybrid)", "Roggen"}, true},
      {{"Tabak", "Tabak", "Tabak"}, true},
      {{"Saatmais", "Vermehrungsmais", "Saatmais"}, true},
      {{"Silomais", "Saatmais", "Saatmais"}, false},
      {{"Roggen", "Tabak", "Roggen"}, false},
      {{"Roggen", "Roggen", none}, false},
      {{"Roggen-Gemenge", "Roggen", "Roggen"}, false},
      {{"Wickroggen", "Roggen", "Roggen"}, false},
      {{"Weizen", "Weizen", "Weizen"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ist_ausgenommene_selbstfolge(c.kulturen), c.ausgenommen) << c.kulturen[0].value_or("-");
  }
}

TEST(CheckFruchtwechselSchlag, VerdictsAndTexts) {
  struct Case {
    Kulturen kulturen;
    GloezStatus status;
    // Distinct main crops first, then the years that have a crop; a name of blanks counts as
    // undocumented.
    std::uint64_t anzahl, jahre;
    std::string begruendung;
  };
  const std::optional<std::string> none;
  // Two distinct crops suffice for ok, even with one year missing. A single crop is a violation
  // once all three years are documented and a warning before that, since the open year could still
  // bring the change. Names are compared without regard to case or outer spaces, so the three
  // spellings of winter wheat count as 1.
  const Case cases[] = {
      {{"Körnermais", "Mais", "Körnermais"},
       GloezStatus::verstoss,
       1,
       3,
       "Selbstfolge derselben Hauptkultur über 3 Jahre — GLÖZ 7 verlangt ≥ 2 verschiedene Hauptkulturen."},
      {{"Körnermais", "Silomais", "Winterweizen"},
       GloezStatus::ok,
       2,
       3,
       "2 verschiedene Hauptkulturen in 3 dokumentierten Jahren (≥ 2 in 3 Jahren erfüllt)."},
      {{"Winterweizen", " Winterweizen ", "WINTERWEIZEN"},
       GloezStatus::verstoss,
       1,
       3,
       "Selbstfolge derselben Hauptkultur über 3 Jahre — GLÖZ 7 verlangt ≥ 2 verschiedene Hauptkulturen."},
      {{"Winterraps", none, "Winterraps"},
       GloezStatus::warnung,
       1,
       2,
       "Erst 2 von 3 Jahren dokumentiert — Fruchtwechsel noch nicht eindeutig bewertbar."},
      {{none, "Winterraps", "Winterweizen"},
       GloezStatus::ok,
       2,
       2,
       "2 verschiedene Hauptkulturen in 2 dokumentierten Jahren (≥ 2 in 3 Jahren erfüllt)."},
      {{none, none, none}, GloezStatus::warnung, 0, 0, "Keine Kultur dokumentiert — Fruchtwechsel nicht bewertbar."},
      {{"  ", none, "Raps"},
       GloezStatus::warnung,
       1,
       1,
       "Erst 1 von 3 Jahren dokumentiert — Fruchtwechsel noch nicht eindeutig bewertbar."},
  };
  for (const auto& c : cases) {
    const auto h = hauptkulturen(c.kulturen);
    const auto r = check_fruchtwechsel_schlag(h, true);
    EXPECT_EQ(r.status, c.status) << c.begruendung;
    EXPECT_EQ(r.anzahl_hauptkulturen, c.anzahl);
    EXPECT_EQ(r.dokumentierte_jahre, c.jahre);
    EXPECT_EQ(r.begruendung, c.begruendung);
    // A catch crop is passed in as true throughout and merely handed back; the single-crop cases
    // above stay violations or warnings in spite of it.
    EXPECT_TRUE(r.hat_zwischenfrucht);
  }
}

BetriebPruefEintrag acker(double ha, std::optional<std::string> vorjahr, std::optional<std::string> jetzt,
                          bool zwischenfrucht = false) {
  // Fills the entry by position: previous crop, current crop, area, arable or not, catch crop. An
  // area of 0 makes the entry non-arable, and the self-succession exemption keeps its default
  // until a test sets it.
  return BetriebPruefEintrag{std::move(vorjahr), std::move(jetzt), ha, ha > 0, zwischenfrucht};
}

TEST(CheckFruchtwechselBetrieb, ShareThresholdsAndTexts) {
  struct Case {
    double wechsel_ha;
    GloezStatus status;
    std::string begruendung;
  };
  // Shares of 40 ha against a threshold of one third: 14.0 gives 35 % and passes, 13.2 gives 33 %
  // and warns, 11.6 gives 29 % and is a violation. The percentages are rounded for the text only,
  // which is how "33 %" can be just below "33 %".
  const Case cases[] = {
      {13.2, GloezStatus::warnung, "Nur 33 % der Ackerfläche mit Wechsel oder Zwischenfrucht — knapp unter 33 %."},
      {11.6, GloezStatus::verstoss,
       "Nur 29 % der Ackerfläche mit Wechsel oder Zwischenfrucht — GLÖZ 7 verlangt ≥ 33 %."},
      {14.0, GloezStatus::ok, "35 % der Ackerfläche mit jährlichem Wechsel oder Zwischenfrucht (≥ 33 % erfüllt)."},
      // 31.25 % lies inside the warning band.
      {12.5, GloezStatus::warnung, "Nur 31 % der Ackerfläche mit Wechsel oder Zwischenfrucht — knapp unter 33 %."},
  };
  for (const auto& c : cases) {
    // One field changes its crop, one keeps it: 40 ha in all.
    const BetriebPruefEintrag e[] = {acker(c.wechsel_ha, "Weizen", "Raps"),
                                     acker(40.0 - c.wechsel_ha, "Mais", "mais ")};
    // 40 ha lie above the small-farm limit of 10, so the share really decides. "Mais" followed by
    // "mais " is no change.
    const auto r = check_fruchtwechsel_betrieb(e, false);
    EXPECT_EQ(r.status, c.status) << c.wechsel_ha;
    EXPECT_EQ(r.begruendung, c.begruendung);
    EXPECT_EQ(r.befreiung, std::nullopt);
    EXPECT_DOUBLE_EQ(r.acker_flaeche_ha, 40.0);
    EXPECT_DOUBLE_EQ(r.wechsel_flaeche_ha, c.wechsel_ha);
  }
}

TEST(CheckFruchtwechselBetrieb, ExemptionsStillFillTheFigures) {
  const std::string befreit = "Betrieb von GLÖZ 7 befreit (siehe Hinweis).";
  const std::string klein = "Betriebe mit höchstens 10 ha Ackerland sind vom Fruchtwechsel nach GLÖZ 7 ausgenommen.";
  {
    // No entries means 0 ha, which falls under the small-farm limit. The share must come out as 0
    // although there is no area to divide by.
    const auto r = check_fruchtwechsel_betrieb({}, false);
    EXPECT_EQ(r.status, GloezStatus::ok);
    EXPECT_EQ(r.befreiung, klein);
    EXPECT_EQ(r.begruendung, befreit);
    EXPECT_EQ(r.wechsel_anteil, 0.0);
  }
  {
    // Both exemptions apply to an empty farm that is under organic control; the organic one
    // supplies the text.
    const auto r = check_fruchtwechsel_betrieb({}, true);
    EXPECT_EQ(r.befreiung,
              "Betriebe mit im Öko-Kontrollverfahren gemeldeten Ackerflächen sind vom Fruchtwechsel (GLÖZ 7) befreit.");
  }
  {
    // 50 of 200 ha is a share of 0.25, below one third, so ok can come from the exemption alone.
    // The figures are computed all the same.
    const BetriebPruefEintrag e[] = {acker(150.0, "Weizen", "Weizen"), acker(50.0, "Weizen", "Raps")};
    const auto r = check_fruchtwechsel_betrieb(e, true);
    EXPECT_EQ(r.status, GloezStatus::ok);
    EXPECT_EQ(r.befreiung,
              "Betriebe mit im Öko-Kontrollverfahren gemeldeten Ackerflächen sind vom Fruchtwechsel (GLÖZ 7) befreit.");
    EXPECT_DOUBLE_EQ(r.acker_flaeche_ha, 200.0);
    EXPECT_DOUBLE_EQ(r.wechsel_anteil, 0.25);
  }
}

TEST(CheckFruchtwechselBetrieb, SelfSuccessionIsLeftOutOfTheShareNotOutOfTheSmallFarmLimit) {
  const std::string ausgenommen =
      "Selbstfolge von Roggen, Tabak oder Saatmais ist von der Fruchtwechselregel ausgenommen.";
  // The flag is set by hand: the farm check takes it from the entry and these tests do not derive
  // it from the crop names.
  const auto roggen = [](double ha) {
    auto e = acker(ha, "Roggen", "Roggen");
    e.selbstfolge_ausgenommen = true;
    return e;
  };
  struct Case {
    const char* name;
    std::vector<BetriebPruefEintrag> eintraege;
    GloezStatus status;
    // Area that enters the share, without the exempt fields; it can therefore be smaller than the
    // area held against the 10 ha limit.
    double acker_ha, wechsel_ha;
    std::optional<std::string> befreiung;
    std::string begruendung;
  };
  const std::string klein = "Betriebe mit höchstens 10 ha Ackerland sind vom Fruchtwechsel nach GLÖZ 7 ausgenommen.";
  // Leaving out 20 ha of rye gives 7 / 20 = 35 % instead of 7 / 40 = 17.5 %. The limit uses the
  // full area: 4 + 8 = 12 ha is above 10 although just 8 are judged, while 4 + 6 = 10 still counts
  // as small. With nothing but rye no share is formed, and the sentence on self-succession stands
  // alone. On an exempt farm that sentence is dropped.
  const Case cases[] = {
      {"rye left out lifts the share",
       {roggen(20.0), acker(13.0, "Weizen", "Weizen"), acker(7.0, "Weizen", "Raps")},
       GloezStatus::ok,
       20.0,
       7.0,
       std::nullopt,
       "35 % der Ackerfläche mit jährlichem Wechsel oder Zwischenfrucht (≥ 33 % erfüllt). " + ausgenommen},
      {"a catch crop on rye land does not count",
       {[&] {
          // The lambda is called on the spot, because the flag has to be changed on a finished
          // entry inside the initialiser. If it counted, 30 of 50 ha would pass; left out, the
          // share is 0 of 20.
          auto e = roggen(30.0);
          e.hat_zwischenfrucht = true;
          return e;
        }(),
        acker(20.0, "Weizen", "Weizen")},
       GloezStatus::verstoss,
       20.0,
       0.0,
       std::nullopt,
       "Nur 0 % der Ackerfläche mit Wechsel oder Zwischenfrucht — GLÖZ 7 verlangt ≥ 33 %. " + ausgenommen},
      {"the small-farm limit counts the rye land",
       {roggen(4.0), acker(8.0, "Weizen", "Weizen")},
       GloezStatus::verstoss,
       8.0,
       0.0,
       std::nullopt,
       "Nur 0 % der Ackerfläche mit Wechsel oder Zwischenfrucht — GLÖZ 7 verlangt ≥ 33 %. " + ausgenommen},
      {"only rye: nothing to judge", {roggen(50.0)}, GloezStatus::ok, 0.0, 0.0, std::nullopt, ausgenommen},
      {"small farm",
       {roggen(4.0), acker(6.0, "Weizen", "Weizen")},
       GloezStatus::ok,
       6.0,
       0.0,
       klein,
       "Betrieb von GLÖZ 7 befreit (siehe Hinweis)."},
  };
  for (const auto& c : cases) {
    const auto r = check_fruchtwechsel_betrieb(c.eintraege, false);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_DOUBLE_EQ(r.acker_flaeche_ha, c.acker_ha) << c.name;
    EXPECT_DOUBLE_EQ(r.wechsel_flaeche_ha, c.wechsel_ha) << c.name;
    EXPECT_EQ(r.befreiung, c.befreiung) << c.name;
    EXPECT_EQ(r.begruendung, c.begruendung) << c.name;
  }
}

TEST(CheckFruchtwechselBetrieb, WhatCountsAsChange) {
  const BetriebPruefEintrag e[] = {
      acker(10.0, std::nullopt, "Raps"),                // no previous crop: no change
      acker(10.0, "Weizen", "Weizen", true),            // catch crop counts
      acker(10.0, " weizen", "WEIZEN"),                 // same key
      acker(10.0, "Weizen", "Gerste"),                  // change
      BetriebPruefEintrag{"A", "B", 0.0, false, true},  // not arable: left out
  };
  // The first four entries form the 40 ha. The catch crop and the change to barley add 10 ha each
  // to the changed area, while the field without a previous crop enlarges the total alone: 20 / 40
  // = 0.5.
  const auto r = check_fruchtwechsel_betrieb(e, false);
  EXPECT_DOUBLE_EQ(r.acker_flaeche_ha, 40.0);
  EXPECT_DOUBLE_EQ(r.wechsel_flaeche_ha, 20.0);
  EXPECT_DOUBLE_EQ(r.wechsel_anteil, 0.5);
}

TEST(FruchtwechselJson, KeysInOrder) {
  const std::optional<std::string> k[] = {std::nullopt, std::nullopt, std::nullopt};
  // Compared as text because key order and number format are part of the result: counts appear as
  // whole numbers.
  EXPECT_EQ(record_text(check_fruchtwechsel_schlag(k, false)),
            R"({"status":"warnung","anzahlHauptkulturen":0,"dokumentierteJahre":0,"hatZwischenfrucht":false,)"
            R"("begruendung":"Keine Kultur dokumentiert — Fruchtwechsel nicht bewertbar."})");
  // Areas and shares keep their decimal point even at zero, and the threshold is written as one
  // third in full double precision, not as the rounded 33 % of the messages.
  EXPECT_EQ(record_text(check_fruchtwechsel_betrieb({}, false)),
            R"({"status":"ok","ackerFlaecheHa":0.0,"wechselFlaecheHa":0.0,"wechselAnteil":0.0,)"
            R"("schwellenwertAnteil":0.3333333333333333,"befreiung":"Betriebe mit höchstens 10 ha Ackerland sind vom )"
            R"(Fruchtwechsel nach GLÖZ 7 ausgenommen.","begruendung":"Betrieb von GLÖZ 7 befreit (siehe Hinweis)."})");
}

}  // namespace
}  // namespace tessavon::recordbook
