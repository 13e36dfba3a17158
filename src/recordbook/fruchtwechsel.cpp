/*
 * Judges crop rotation under GLÖZ 7 from free-text crop names, for one field over three years and
 * for a whole farm by its share of rotated arable land. Names are first reduced to a main crop,
 * with the kinds of maize merged into one, and then compared by a trimmed, lower-cased key. The
 * checks themselves do not merge maize names, so callers pass main crops that have already been
 * derived. Certain self-successions are recognised separately and reach the checks as a flag. Each
 * check returns a status with a German explanation for display.
 */
#include "recordbook/fruchtwechsel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_set>

#include "core/text.h"

namespace tessavon::recordbook {
namespace {

constexpr int kJahre = 3;
constexpr int kMindestKulturen = 2;
constexpr double kKleinbetriebHa = 10.0;
// Lower edge of the warning band: a farm share from here up to the required threshold gives a
// warning, a smaller one a violation.
constexpr double kWarnAnteil = 0.3;

constexpr std::string_view kBefreitBegruendung = "Betrieb von GLÖZ 7 befreit (siehe Hinweis).";

// Makes " Winterweizen" and "winterweizen" equal. It does not know synonyms: "silomais" and "mais"
// stay different keys.
std::string key_of(std::string_view hauptkultur) { return lower_unicode(trim_unicode(hauptkultur)); }

// The words of a lower-cased text: runs of ASCII letters and digits and of
// any non-ASCII byte, so that umlauts stay inside their word.
std::vector<std::string_view> words_of(std::string_view lower) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  // Runs one step past the end, so that a word reaching the end of the text is closed and stored
  // as well. The views point into the given text, which must outlive them.
  for (std::size_t i = 0; i <= lower.size(); ++i) {
    // The cast matters: isalnum is undefined for negative values, which the bytes of an umlaut can
    // be where char is signed.
    const bool inside = i < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[i])) ||
                                             static_cast<unsigned char>(lower[i]) >= 0x80);
    if (inside && start == std::string_view::npos) start = i;
    if (!inside && start != std::string_view::npos) {
      words.push_back(lower.substr(start, i - start));
      start = std::string_view::npos;
    }
  }
  return words;
}

bool has_word(std::span<const std::string_view> words, std::span<const std::string_view> wanted) {
  return std::ranges::any_of(words, [&](std::string_view w) { return std::ranges::find(wanted, w) != wanted.end(); });
}

bool contains_any(std::string_view lower, std::span<const std::string_view> parts) {
  return std::ranges::any_of(parts, [&](std::string_view p) { return lower.find(p) != std::string_view::npos; });
}

// Names of maize without the letters "mais", as whole words; "Corn-Cob-Mix"
// is met by its first word.
constexpr std::string_view kMaisNamen[] = {"ccm", "lks", "corn", "maize", "popcorn"};
// Matched anywhere in the text, so compounds such as "Wickroggengemenge" count as mixtures too.
constexpr std::string_view kMischkulturTeile[] = {"gemenge", "mischung", "gemisch", "mischkultur"};
// What joins two crops in one text ("Mais + Stangenbohne", "Hafer/Erbse").
constexpr std::string_view kVerbinder[] = {"+", "/", "&", " und ", " mit "};
constexpr std::string_view kUntersaat = "untersaat";

// Whether a text joins more than one crop: the parts between the joiners
// that name something other than an undersown crop. "Silomais mit Untersaat
// Weidelgras" grows one main crop; the undersown grass is no second one.
bool joins_crops(std::string_view lower) {
  int kulturen = 0;
  while (true) {
    std::size_t at = std::string_view::npos, len = 0;
    for (const auto v : kVerbinder) {
      const auto i = lower.find(v);
      // Keeps the joiner that comes earliest in the text, not first in the table. A joiner that is
      // not found yields npos, which is never smaller.
      if (i < at) {
        at = i;
        len = v.size();
      }
    }
    const std::string_view teil = trim_unicode(lower.substr(0, at));
    // Empty parts are not counted, so a trailing joiner as in "Mais +" does not make a second
    // crop. For "silomais mit untersaat weidelgras" the parts are "silomais", counted, and
    // "untersaat weidelgras", skipped, which leaves one.
    if (!teil.empty() && teil.find(kUntersaat) == std::string_view::npos) ++kulturen;
    // Without a further joiner the part just looked at was the whole rest, so the loop ends here,
    // before the offset is used to cut the text.
    if (at == std::string_view::npos) break;
    lower.remove_prefix(at + len);
  }
  return kulturen > 1;
}

bool names_zea_mays(std::span<const std::string_view> words) {
  // Writing the bound as i + 1 keeps an empty list from wrapping around, as size() - 1 would.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "zea" && words[i + 1] == "mays") return true;
  }
  return false;
}

bool is_mischkultur(std::string_view lower) { return contains_any(lower, kMischkulturTeile) || joins_crops(lower); }

bool is_maize_text(std::string_view lower) {
  // A plain substring test, so that compounds like "silomais" or "körnermais" match. The other
  // names are short and are compared as whole words to avoid hits inside unrelated ones.
  if (lower.find("mais") != std::string_view::npos) return true;
  const auto words = words_of(lower);
  return has_word(words, kMaisNamen) || names_zea_mays(words);
}

bool is_maize_code(std::optional<std::string_view> eppo_code) {
  if (!eppo_code) return false;
  // Tests the prefix, ignoring case and outer blanks, so longer codes with the same start match as
  // well.
  return upper_unicode(trim_unicode(*eppo_code)).starts_with("ZEAM");
}

// The crops whose self-succession is left out of the rule. Rye is any word
// ending in "roggen" (Winter-, Hybrid-, Grünschnittroggen: every kind of
// rye) except "Wickroggen", which is a vetch and rye mixture; seed maize is
// named by its part of a word.
enum class Selbstfolge { keine, roggen, tabak, saatmais };
constexpr std::string_view kTabak[] = {"tabak"};
constexpr std::string_view kSaatmais[] = {"saatmais", "vermehrungsmais"};
constexpr std::string_view kRoggen = "roggen";
constexpr std::string_view kWickroggen = "wickroggen";

bool names_roggen(std::span<const std::string_view> words) {
  // The suffix test takes in compounds: "winterroggen" and plain "roggen" both match, while
  // "roggenmischung" does not end that way.
  return std::ranges::any_of(words, [](std::string_view w) { return w.ends_with(kRoggen) && w != kWickroggen; });
}

Selbstfolge selbstfolge_of(std::string_view kultur) {
  const std::string lower = lower_unicode(trim_unicode(kultur));
  // Mixtures are ruled out before any crop is looked for, so "Saatmais + Bohne" is no exempt crop
  // although it names seed maize.
  if (is_mischkultur(lower)) return Selbstfolge::keine;
  const auto words = words_of(lower);
  if (contains_any(lower, kSaatmais)) return Selbstfolge::saatmais;
  if (has_word(words, kTabak)) return Selbstfolge::tabak;
  if (names_roggen(words)) return Selbstfolge::roggen;
  return Selbstfolge::keine;
}

// Whole percent, ties to the even number.
std::string prozent(double value) { return std::to_string(static_cast<long long>(std::nearbyint(value))); }

}  // namespace

std::string_view to_text(GloezStatus status) {
  switch (status) {
    case GloezStatus::ok: return "ok";
    case GloezStatus::warnung: return "warnung";
    case GloezStatus::verstoss: return "verstoss";
  }
  return "ok";
}

void write_record(JsonStream& w, const FruchtwechselSchlag& s) {
  w.begin_object()
      .field("status", to_text(s.status))
      .field("anzahlHauptkulturen", s.anzahl_hauptkulturen)
      .field("dokumentierteJahre", s.dokumentierte_jahre)
      .field("hatZwischenfrucht", s.hat_zwischenfrucht)
      .field("begruendung", s.begruendung)
      .end_object();
}

void write_record(JsonStream& w, const FruchtwechselBetrieb& b) {
  w.begin_object()
      .field("status", to_text(b.status))
      .field("ackerFlaecheHa", b.acker_flaeche_ha)
      .field("wechselFlaecheHa", b.wechsel_flaeche_ha)
      .field("wechselAnteil", b.wechsel_anteil)
      .field("schwellenwertAnteil", b.schwellenwert_anteil)
      .field("befreiung", b.befreiung)
      .field("begruendung", b.begruendung)
      .end_object();
}

// Either sign is enough: a matching code makes the crop maize whatever the text says, and a
// matching text does so without a code.
bool ist_mais(std::string_view kultur, std::optional<std::string_view> eppo_code) {
  return is_maize_code(eppo_code) || is_maize_text(lower_unicode(trim_unicode(kultur)));
}

// Text that is not maize comes back trimmed but otherwise as entered, so it stays fit for display.
std::string derive_hauptkultur(std::string_view kultur, int jahr, std::optional<std::string_view> eppo_code) {
  const std::string trimmed(trim_unicode(kultur));
  if (!ist_mais(trimmed, eppo_code)) return trimmed;
  // The year decides about mixtures with maize: "Mais + Stangenbohne" stays a crop of its own
  // before kErstesJahrMaisMischkultur and becomes "Mais" from that year on. The test reads the
  // text, so maize known by its code alone is kept apart only if its text names a mixture.
  if (jahr < kErstesJahrMaisMischkultur && is_mischkultur(lower_unicode(trimmed))) return trimmed;
  return "Mais";
}

// Both names are judged by the rules of the same year and by text alone, as no code is passed.
// "Silomais" and "Körnermais" are the same main crop here; two blank names also compare as equal.
bool gleiche_hauptkultur(std::string_view a, std::string_view b, int jahr) {
  return key_of(derive_hauptkultur(a, jahr)) == key_of(derive_hauptkultur(b, jahr));
}

bool ist_ausgenommene_selbstfolge(std::span<const std::optional<std::string>> kulturen) {
  // Needs exactly one entry for each of the three years; a shorter or longer list is not exempt.
  if (kulturen.size() != static_cast<std::size_t>(kJahre)) return false;
  Selbstfolge erste = Selbstfolge::keine;
  for (const auto& k : kulturen) {
    const Selbstfolge s = k ? selbstfolge_of(*k) : Selbstfolge::keine;
    // All years must be of one exempt kind. Winter rye, hybrid rye and green rye pass, since each
    // maps to roggen; rye, tobacco, rye fails in the second year. A missing year counts as no
    // exempt crop and also fails.
    if (s == Selbstfolge::keine || (erste != Selbstfolge::keine && s != erste)) return false;
    erste = s;
  }
  return true;
}

// Drops missing and blank years but keeps repeats, because the length of the result serves as the
// number of documented years.
std::vector<std::string> normalize_hauptkulturen(std::span<const std::optional<std::string>> hauptkulturen) {
  std::vector<std::string> keys;
  for (const auto& h : hauptkulturen) {
    if (!h) continue;
    std::string key = key_of(*h);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  return keys;
}

FruchtwechselSchlag check_fruchtwechsel_schlag(std::span<const std::optional<std::string>> hauptkulturen,
                                               bool hat_zwischenfrucht, bool selbstfolge_ausgenommen) {
  const std::vector<std::string> keys = normalize_hauptkulturen(hauptkulturen);
  // Repeats collapse here: keys "mais", "mais", "raps" are three documented years with two main
  // crops.
  const std::unordered_set<std::string> distinct(keys.begin(), keys.end());
  FruchtwechselSchlag out;
  out.dokumentierte_jahre = keys.size();
  out.anzahl_hauptkulturen = distinct.size();
  out.hat_zwischenfrucht = hat_zwischenfrucht;
  const std::string jahre = std::to_string(kJahre);
  const std::string mindest = std::to_string(kMindestKulturen);
  // The order of the branches carries the rule. Two different crops satisfy it even when just two
  // years are documented. A violation needs all three years with one crop, so "mais", "mais" and a
  // missing year end as a warning. The catch crop is passed through to the result and does not
  // affect this status.
  if (selbstfolge_ausgenommen) {
    out.status = GloezStatus::ok;
    out.begruendung = kSelbstfolgeAusgenommen;
  } else if (out.anzahl_hauptkulturen >= kMindestKulturen) {
    out.status = GloezStatus::ok;
    out.begruendung = std::to_string(out.anzahl_hauptkulturen) + " verschiedene Hauptkulturen in " +
                      std::to_string(out.dokumentierte_jahre) + " dokumentierten Jahren (≥ " + mindest + " in " +
                      jahre + " Jahren erfüllt).";
  } else if (out.dokumentierte_jahre >= kJahre) {
    out.status = GloezStatus::verstoss;
    out.begruendung = "Selbstfolge derselben Hauptkultur über " + jahre + " Jahre — GLÖZ 7 verlangt ≥ " + mindest +
                      " verschiedene Hauptkulturen.";
  } else if (out.dokumentierte_jahre > 0) {
    out.status = GloezStatus::warnung;
    out.begruendung = "Erst " + std::to_string(out.dokumentierte_jahre) + " von " + jahre +
                      " Jahren dokumentiert — Fruchtwechsel noch nicht eindeutig bewertbar.";
  } else {
    out.status = GloezStatus::warnung;
    out.begruendung = "Keine Kultur dokumentiert — Fruchtwechsel nicht bewertbar.";
  }
  return out;
}

FruchtwechselBetrieb check_fruchtwechsel_betrieb(std::span<const BetriebPruefEintrag> eintraege, bool bio_betrieb) {
  FruchtwechselBetrieb out;
  out.schwellenwert_anteil = kSchwellenwertAnteil;
  // The small-farm exemption goes by all of the farm's arable land; land in
  // exempt self-succession is only left out of the share.
  double acker_gesamt_ha = 0.0;
  double ausgenommen_ha = 0.0;
  for (const auto& e : eintraege) {
    // Land that is not arable enters neither the farm's total nor the share.
    if (!e.ist_ackerland) continue;
    acker_gesamt_ha += e.acker_ha;
    if (e.selbstfolge_ausgenommen) {
      ausgenommen_ha += e.acker_ha;
      continue;
    }
    out.acker_flaeche_ha += e.acker_ha;
    // A catch crop is enough by itself. Otherwise both years must be known and differ, so a field
    // without last year's crop stays in the base area but not in the rotated area.
    const bool wechsel = e.hat_zwischenfrucht || (e.vorjahr_hauptkultur && e.hauptkultur &&
                                                  key_of(*e.vorjahr_hauptkultur) != key_of(*e.hauptkultur));
    if (wechsel) out.wechsel_flaeche_ha += e.acker_ha;
  }
  // With 12 ha rotated, 8 ha not rotated and 5 ha in exempt self-succession the total is 25 ha,
  // the base 20 ha and the share 0.6. An empty base gives 0.0 instead of a division by zero.
  out.wechsel_anteil = out.acker_flaeche_ha > 0.0 ? out.wechsel_flaeche_ha / out.acker_flaeche_ha : 0.0;

  const std::string schwelle = prozent(100.0 * kSchwellenwertAnteil);
  // The exemptions come before the judgement, and the organic one before size. The areas and the
  // share computed above are still returned with an exempt status. Exactly 10 ha of arable land is
  // still exempt.
  if (bio_betrieb) {
    out.status = GloezStatus::ok;
    out.befreiung =
        "Betriebe mit im Öko-Kontrollverfahren gemeldeten Ackerflächen sind vom Fruchtwechsel (GLÖZ 7) befreit.";
    out.begruendung = kBefreitBegruendung;
  } else if (acker_gesamt_ha <= kKleinbetriebHa) {
    // The one size exemption, and from the crop-rotation rule alone: every
    // farm above it is judged.
    out.status = GloezStatus::ok;
    out.befreiung = "Betriebe mit höchstens " + prozent(kKleinbetriebHa) +
                    " ha Ackerland sind vom Fruchtwechsel nach GLÖZ 7 ausgenommen.";
    out.begruendung = kBefreitBegruendung;
  } else if (out.acker_flaeche_ha <= 0.0) {
    // All arable land is in exempt self-succession: nothing left to judge.
    out.status = GloezStatus::ok;
    // Must be tested before the share is judged, because the share is 0.0 here and would otherwise
    // end as a violation.
    out.begruendung = kSelbstfolgeAusgenommen;
  } else {
    const std::string p = prozent(100.0 * out.wechsel_anteil);
    // The status compares the unrounded share; rounding to whole percent affects the text alone.
    if (out.wechsel_anteil >= kSchwellenwertAnteil) {
      out.status = GloezStatus::ok;
      out.begruendung =
          p + " % der Ackerfläche mit jährlichem Wechsel oder Zwischenfrucht (≥ " + schwelle + " % erfüllt).";
    } else if (out.wechsel_anteil >= kWarnAnteil) {
      out.status = GloezStatus::warnung;
      out.begruendung =
          "Nur " + p + " % der Ackerfläche mit Wechsel oder Zwischenfrucht — knapp unter " + schwelle + " %.";
    } else {
      out.status = GloezStatus::verstoss;
      out.begruendung =
          "Nur " + p + " % der Ackerfläche mit Wechsel oder Zwischenfrucht — GLÖZ 7 verlangt ≥ " + schwelle + " %.";
    }
    // The share's base is smaller than the farm's arable land: say why.
    if (ausgenommen_ha > 0.0) out.begruendung += " " + std::string(kSelbstfolgeAusgenommen);
  }
  return out;
}

}  // namespace tessavon::recordbook
