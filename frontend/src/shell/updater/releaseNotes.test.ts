import { describe, expect, test } from 'vitest';
import { cleanChangelog, selectReleaseNotes } from './releaseNotes';

const NOTES = [
  '# Neuigkeiten',
  '',
  '## 0.16.0',
  '',
  '- Neue Kartenansicht',
  '### Details',
  '- Schnellere Suche',
  '',
  '## [0.15.1](https://example.invalid/compare) (2025-05-01)',
  '',
  '- Fehler beim Import behoben',
  '',
  '## 0.15.10',
  '',
  '- Zehnte Ausgabe',
  '',
  '## 0.14.0',
  '',
].join('\r\n');

describe('selectReleaseNotes', () => {
  test('the embedded section wins over a longer body and runs to the next level-2 heading, not a level-3 one', () => {
    const text = selectReleaseNotes(
      '0.16.0',
      'A much longer body of the release that should not be shown at all.',
      NOTES,
    );
    expect(text).toBe('- Neue Kartenansicht\r\n### Details\r\n- Schnellere Suche');
  });

  test('a bracketed heading with anything after it is found; a longer version with the same prefix is not', () => {
    expect(selectReleaseNotes('0.15.1', null, NOTES)).toBe('- Fehler beim Import behoben');
    expect(selectReleaseNotes('0.15.10', null, NOTES)).toBe('- Zehnte Ausgabe');
  });

  test('dots in the version are literal', () => {
    expect(selectReleaseNotes('0x16x0', 'Eigene Notizen', NOTES)).toBe('Eigene Notizen');
  });

  test.each([
    ['an empty section falls back to the body', '0.14.0', '  Verbesserte Anzeige  ', 'Verbesserte Anzeige'],
    ['no section and no body', '9.9.9', undefined, ''],
    ['a body that begins with "Release "', '9.9.9', 'Release 9.9.9 of the app', ''],
    ['a bullet with a bold scope', '9.9.9', 'Neues:\n* **ui:** neue Knöpfe', ''],
    ['a developer word', '9.9.9', 'We now utilize the cache', ''],
    ['a developer phrase', '9.9.9', 'Resolve issue with login', ''],
    [
      'words that only contain a developer word',
      '9.9.9',
      'Restored fields and implemented maps',
      'Restored fields and implemented maps',
    ],
    ['a plain body', '9.9.9', 'Neue Druckansicht für Schläge.', 'Neue Druckansicht für Schläge.'],
  ])('%s', (_name, version, body, expected) => {
    expect(selectReleaseNotes(version, body, NOTES)).toBe(expected);
  });
});

describe('cleanChangelog', () => {
  test('a generated changelog loses its noise', () => {
    const raw = [
      '## [0.16.0](https://example.invalid/compare/v0.15.1...v0.16.0) (2025-05-01)',
      '',
      '',
      '### Features',
      '',
      '* Karte mit Luftbild ([abc1234](https://example.invalid/commit/abc1234))   ',
      '* Export nach [PDF](https://example.invalid/pdf) ([#42](https://example.invalid/issues/42))',
      '',
      '',
      '',
      '### Bug Fixes',
      '',
      '* Import repariert [#7](https://example.invalid/issues/7), siehe https://example.invalid/x',
      '* Link auf [deadbeef12](https://example.invalid/c) entfernt',
      '# Chore',
    ].join('\n');
    expect(cleanChangelog(raw)).toBe(
      [
        'Neuigkeiten',
        '',
        '* Karte mit Luftbild',
        '* Export nach PDF',
        '',
        'Fehlerbehebungen',
        '',
        '* Import repariert, siehe',
        '* Link auf  entfernt',
        'Sonstiges',
      ].join('\n'),
    );
  });

  test.each([
    ['', ''],
    ['   \n  ', ''],
    ['## Performance', 'Leistung'],
    ['### Dependencies', 'Abhängigkeiten'],
    ['## Eigene Rubrik', 'Eigene Rubrik'],
    ['#### Tief', '#### Tief'],
    ['Text mit [#12](x) Verweis', 'Text mit Verweis'],
  ])('%j → %j', (raw, expected) => {
    expect(cleanChangelog(raw)).toBe(expected);
  });
});
