// The texts of a plausibility finding.
import { describe, expect, test } from 'vitest';
import type { PlausibilitaetsProblem } from '../../api/types';
import { findingLine, recalculateQuestion } from './plausibility';

const finding = (change: Partial<PlausibilitaetsProblem> = {}): PlausibilitaetsProblem => ({
  massnahmeId: 'massnahme-1',
  schlagId: 'schlag-1',
  schlagName: 'Nordfeld',
  datum: '2024-03-20',
  bezeichnung: 'Rindergülle',
  flaecheHaBeiErfassung: 2.9065,
  aktuelleFlaecheHa: 4.5,
  mengeProHa: 20,
  mengeEinheit: 'm³/ha',
  empfohleneMengeProHa: 12.917777,
  ...change,
});

describe('plausibility findings', () => {
  test('numbers with two to four decimals, the unit after each amount', () => {
    expect(findingLine(finding())).toBe(
      'Erfasst mit 2,9065 ha, Schlag jetzt 4,50 ha — aktuell 20,00 m³/ha, empfohlen 12,9178 m³/ha.',
    );
    expect(recalculateQuestion(finding())).toBe('Menge/ha wirklich auf 12,9178 m³/ha ändern?');
  });

  test('a measure without a unit shows its bare amounts', () => {
    expect(findingLine(finding({ mengeEinheit: '' }))).toBe(
      'Erfasst mit 2,9065 ha, Schlag jetzt 4,50 ha — aktuell 20,00, empfohlen 12,9178.',
    );
  });
});
