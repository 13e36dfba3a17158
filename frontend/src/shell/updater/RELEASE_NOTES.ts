// What is new in each version, shown once after an update. Newest first, one
// "## <version>" heading per version; the text is for users, not developers.

const LINES = [
  '# Tessavon – Neuigkeiten',
  '',
  '## 0.15.1',
  '',
  '- Die Anwendung startet schneller und zeigt beim Laden der lokalen Daten einen Hinweis.',
  '- Neu im Hilfe-Menü: „Problem melden“ öffnet eine vorbereitete E-Mail an den Support mit Versions- und Systemangaben.',
  '- Hilfe zum CSV-Flächenimport und zu Tauschvereinbarungen direkt aus dem Hilfe-Menü.',
  '- Updates werden beim Start angeboten; nach dem Update erscheint einmalig diese Übersicht.',
  '',
  '## 0.15.0',
  '',
  '- Übersichtlichere Seitenleiste mit der Karte des aktiven Betriebs.',
  '- Jahresauswahl für Schlagkartei, Anbauplanung und Bilanz mit Kennzeichnung abgeschlossener Erntejahre.',
];

export const RELEASE_NOTES = LINES.join('\r\n');
