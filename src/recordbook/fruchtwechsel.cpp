#include "recordbook/fruchtwechsel.h"

#include <cmath>
#include <unordered_set>

#include "core/text.h"

namespace tessavon::recordbook {
namespace {

constexpr int kJahre = 3;
constexpr int kMindestKulturen = 2;
constexpr double kKleinbetriebHa = 10.0;
constexpr double kWarnAnteil = 0.3;

constexpr std::string_view kBefreitBegruendung = "Betrieb von GLÖZ 7 befreit (siehe Hinweis).";

std::string key_of(std::string_view hauptkultur) { return lower_unicode(trim_unicode(hauptkultur)); }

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

std::string derive_hauptkultur(std::string_view kultur) {
  const std::string trimmed(trim_unicode(kultur));
  if (lower_unicode(trimmed).find("mais") != std::string::npos) return "Mais";
  return trimmed;
}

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
                                               bool hat_zwischenfrucht) {
  const std::vector<std::string> keys = normalize_hauptkulturen(hauptkulturen);
  const std::unordered_set<std::string> distinct(keys.begin(), keys.end());
  FruchtwechselSchlag out;
  out.dokumentierte_jahre = keys.size();
  out.anzahl_hauptkulturen = distinct.size();
  out.hat_zwischenfrucht = hat_zwischenfrucht;
  const std::string jahre = std::to_string(kJahre);
  const std::string mindest = std::to_string(kMindestKulturen);
  if (out.anzahl_hauptkulturen >= kMindestKulturen) {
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
  for (const auto& e : eintraege) {
    if (!e.ist_ackerland) continue;
    out.acker_flaeche_ha += e.acker_ha;
    const bool wechsel = e.hat_zwischenfrucht || (e.vorjahr_hauptkultur && e.hauptkultur &&
                                                  key_of(*e.vorjahr_hauptkultur) != key_of(*e.hauptkultur));
    if (wechsel) out.wechsel_flaeche_ha += e.acker_ha;
  }
  out.wechsel_anteil = out.acker_flaeche_ha > 0.0 ? out.wechsel_flaeche_ha / out.acker_flaeche_ha : 0.0;

  const std::string schwelle = prozent(100.0 * kSchwellenwertAnteil);
  if (bio_betrieb) {
    out.status = GloezStatus::ok;
    out.befreiung =
        "Betriebe mit im Öko-Kontrollverfahren gemeldeten Ackerflächen sind vom Fruchtwechsel (GLÖZ 7) befreit.";
    out.begruendung = kBefreitBegruendung;
  } else if (out.acker_flaeche_ha <= kKleinbetriebHa) {
    // The one size exemption, and from the crop-rotation rule alone: every
    // farm above it is judged.
    out.status = GloezStatus::ok;
    out.befreiung = "Betriebe mit höchstens " + prozent(kKleinbetriebHa) +
                    " ha Ackerland sind vom Fruchtwechsel nach GLÖZ 7 ausgenommen.";
    out.begruendung = kBefreitBegruendung;
  } else {
    const std::string p = prozent(100.0 * out.wechsel_anteil);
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
  }
  return out;
}

}  // namespace tessavon::recordbook
