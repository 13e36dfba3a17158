import { describe, expect, test } from 'vitest';
import { COMPLIANCE_FILTER_IDS, matchesComplianceFilter, type ComplianceFilterId } from './compliance';

const clean = {
  flaecheCount: 2,
  dbeErmitteltAm: '2024-02-01',
  nminFehltWarnung: false,
  pProbeFaelligWarnung: false,
  duengeSaldo: { stickstoff: { ueberschritten: false }, phosphor: { ueberschritten: false } },
};

describe('compliance filters', () => {
  test('a field without findings matches none', () => {
    for (const id of COMPLIANCE_FILTER_IDS) expect(matchesComplianceFilter(clean, id)).toBe(false);
  });

  test.each<[ComplianceFilterId, Partial<typeof clean> | Record<string, unknown>]>([
    ['ohne-flurstuecke', { flaecheCount: 0 }],
    ['ohne-dbe', { dbeErmitteltAm: null }],
    ['ohne-nmin', { nminFehltWarnung: true }],
    ['p-probe-faellig', { pProbeFaelligWarnung: true }],
    ['bedarf-ueberschritten', { duengeSaldo: { stickstoff: { ueberschritten: true }, phosphor: null } }],
    ['bedarf-ueberschritten', { duengeSaldo: { stickstoff: null, phosphor: { ueberschritten: true } } }],
  ])('%s matches its finding and only that filter does', (id, change) => {
    const field = { ...clean, ...change } as typeof clean;
    expect(matchesComplianceFilter(field, id)).toBe(true);
    const others = COMPLIANCE_FILTER_IDS.filter((other) => other !== id && matchesComplianceFilter(field, other));
    expect(others).toEqual([]);
  });

  test('a field without a balance does not count as exceeded', () => {
    expect(matchesComplianceFilter({ ...clean, duengeSaldo: null }, 'bedarf-ueberschritten')).toBe(false);
  });
});
