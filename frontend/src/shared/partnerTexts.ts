// The contract partners' texts: the partner screens and the parcel list's
// partner filter show them.

export const VERTRAGSPARTNER_TEXTS = {
  VERTRAGSPARTNER: 'Vertragspartner',
  VERTRAGSPARTNER_PICKER_PLACEHOLDER: 'Vertragspartner suchen oder auswählen...',
  VERTRAGSPARTNER_NEU: 'Neuen Vertragspartner anlegen',
  VERTRAGSPARTNER_LADEN: 'Lade Vertragspartner …',
  VERTRAGSPARTNER_FIRMA: 'Firma',
  VERTRAGSPARTNER_VORNAME: 'Vorname',
  VERTRAGSPARTNER_NACHNAME: 'Nachname',
  VERTRAGSPARTNER_EMAIL: 'E-Mail',
  VERTRAGSPARTNER_TELEFON: 'Telefon',
  VERTRAGSPARTNER_STRASSE: 'Straße',
  VERTRAGSPARTNER_PLZ: 'PLZ',
  VERTRAGSPARTNER_ORT: 'Ort',
  VERTRAGSPARTNER_SPEICHERN: 'Vertragspartner speichern',
  VERTRAGSPARTNER_LOESCHEN: 'Vertragspartner löschen',
  VERTRAGSPARTNER_DOKUMENT: 'Vertragsdokumente',
  VERTRAGSPARTNER_DOKUMENT_HOCHLADEN: 'Dokument hinzufügen',
  VERTRAGSPARTNER_DOKUMENT_OEFFNEN: 'Öffnen',
  VERTRAGSPARTNER_DOKUMENT_ENTFERNEN: 'Entfernen',
  VERTRAGSPARTNER_DOKUMENT_BEARBEITEN: 'Laufzeit bearbeiten',
  VERTRAGSPARTNER_DOKUMENT_KEINE: 'Noch keine Dokumente hinterlegt.',
  VERTRAGSPARTNER_LAUFZEIT_VON: 'Laufzeit von',
  VERTRAGSPARTNER_LAUFZEIT_BIS: 'Laufzeit bis',
  VERTRAGSPARTNER_DOKUMENT_HINWEIS:
    'Bitte den Vertragspartner zuerst speichern; danach können Vertragsdokumente hinterlegt werden.',
  VERTRAGSPARTNER_FILTER_ALLE: 'Alle Vertragspartner',
  VERTRAGSPARTNER_FILTER_OHNE: 'Ohne Vertragspartner',
} as const;
