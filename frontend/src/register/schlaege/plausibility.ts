// The texts of a plausibility finding and the dialog's shrinking list.

import type { PlausibilitaetsProblem } from '../../api/types';
import { formatDecimal4 } from '../../shared/format';

const amount = (value: number, unit: string) => (unit ? `${formatDecimal4(value)} ${unit}` : formatDecimal4(value));

export function findingLine(p: PlausibilitaetsProblem): string {
  return (
    `Erfasst mit ${formatDecimal4(p.flaecheHaBeiErfassung)} ha, Schlag jetzt ${formatDecimal4(p.aktuelleFlaecheHa)} ha — ` +
    `aktuell ${amount(p.mengeProHa, p.mengeEinheit)}, empfohlen ${amount(p.empfohleneMengeProHa, p.mengeEinheit)}.`
  );
}

export function recalculateQuestion(p: PlausibilitaetsProblem): string {
  return `Menge/ha wirklich auf ${amount(p.empfohleneMengeProHa, p.mengeEinheit)} ändern?`;
}

/** The list after a finding was handled. */
export function withoutFinding(list: readonly PlausibilitaetsProblem[], massnahmeId: string): PlausibilitaetsProblem[] {
  return list.filter((p) => p.massnahmeId !== massnahmeId);
}
