// The drawing of the cells that the field list and the field-record list
// share: a toned text, the field's badges, the traffic-light status and the
// selection boxes.

import {
  ampel,
  dbeCell,
  foldedNOffen,
  listLine,
  nminCell,
  schlagBadges,
  type AmpelColour,
  type Cell,
  type SchlagBadge,
  type Tone,
} from './cells';
import { FOLDED_LINE } from '../fold';
import type { SchlagListItem } from '../../api/types';
import { selectionState, toggleSelectAll, toggleSelected } from '../selection';

const toneClass: Record<Tone, string> = {
  plain: 'text-gray-800',
  grey: 'text-gray-600',
  amber: 'font-medium text-amber-700',
  red: 'font-medium text-red-700',
};

const badgeClass: Record<SchlagBadge['look'], string> = {
  red: 'border-red-200 bg-red-50 text-red-700',
  yellow: 'border-yellow-200 bg-yellow-50 text-yellow-800',
  sky: 'border-sky-200 bg-sky-50 text-sky-700',
  emerald: 'border-emerald-200 bg-emerald-50 text-emerald-700',
};

const dotClass: Record<AmpelColour, string> = {
  emerald: 'bg-emerald-500',
  amber: 'bg-amber-400',
  red: 'bg-red-500',
};

export function CellText({ cell, className = '' }: { cell: Cell; className?: string }) {
  return <span className={`${toneClass[cell.tone]} ${className}`}>{cell.text}</span>;
}

/** The assessment's date, and Nmin under it where the list folds the Nmin column. */
export function DbeWithNmin({
  schlag,
  nminFolded,
}: {
  schlag: Parameters<typeof dbeCell>[0] & Parameters<typeof nminCell>[0];
  nminFolded: boolean;
}) {
  return (
    <>
      <div>
        <CellText cell={dbeCell(schlag)} />
      </div>
      {nminFolded ? (
        <div className={FOLDED_LINE}>
          Nmin <CellText cell={nminCell(schlag)} />
        </div>
      ) : null}
    </>
  );
}

/** The year's area marks and the field's protection marks, under its name. */
export function SchlagBadges({ schlag }: { schlag: Parameters<typeof schlagBadges>[0] }) {
  const badges = schlagBadges(schlag);
  if (badges.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap gap-1">
      {badges.map((badge) => (
        <span
          key={badge.text}
          title={badge.title}
          className={`rounded-full border px-1.5 py-px text-[10px] font-medium ${badgeClass[badge.look]}`}
        >
          {badge.text}
        </span>
      ))}
    </div>
  );
}

/**
 * A coloured dot and the label of the field's compliance light, naming what
 * makes it red: a line per cause, each whole on one line. A line too long
 * for the column shows in short; the whole text is then its title and what
 * a screen reader reads.
 */
export function AmpelStatus({ schlag }: { schlag: Pick<SchlagListItem, 'complianceAmpel' | 'duengeSaldo'> }) {
  const light = ampel(schlag.complianceAmpel, schlag.duengeSaldo);
  const shown = light.lines.map(listLine);
  const shortened = shown.some((line, i) => line !== light.lines[i]);
  return (
    <span
      className="inline-flex items-start gap-1.5 text-gray-700"
      data-ampel={schlag.complianceAmpel}
      title={shortened ? light.text : undefined}
      data-testid="ampel-status"
    >
      <span className={`mt-1.5 h-2 w-2 shrink-0 rounded-full ${dotClass[light.colour]}`} aria-hidden="true" />
      <span className="sr-only">Ampel: {shortened ? light.text : null}</span>
      <span className="flex flex-col whitespace-nowrap" aria-hidden={shortened ? true : undefined}>
        {shown.map((line) => (
          <span key={line}>{line}</span>
        ))}
      </span>
    </span>
  );
}

/**
 * The status, and the open nitrogen under it where the list folds the
 * "N offen" column (below the wide window): the status column keeps its
 * width for its longest line, and the two say together what the column did.
 */
export function StatusWithNOffen({
  schlag,
  nOffenFolded,
}: {
  schlag: Pick<SchlagListItem, 'complianceAmpel' | 'duengeSaldo'>;
  nOffenFolded: boolean;
}) {
  const nOffen = nOffenFolded ? foldedNOffen(schlag) : null;
  return (
    <>
      <AmpelStatus schlag={schlag} />
      {nOffen ? (
        <div className={`${FOLDED_LINE} whitespace-nowrap tabular-nums`}>
          N offen <CellText cell={nOffen} />
        </div>
      ) : null}
    </>
  );
}

/** The head box of a field list: selects or clears every row the list shows, on all pages. */
export function SelectAllBox({
  ids,
  selection,
  onChange,
  testId,
}: {
  ids: readonly string[];
  selection: ReadonlySet<string>;
  onChange: (selection: ReadonlySet<string>) => void;
  testId: string;
}) {
  const state = selectionState(ids, selection);
  return (
    <input
      type="checkbox"
      className="h-3.5 w-3.5 accent-farm-600"
      aria-label="Alle Schläge in dieser Ansicht auswählen"
      checked={state.checked}
      ref={(el) => {
        if (el) el.indeterminate = state.indeterminate;
      }}
      onChange={() => onChange(toggleSelectAll(ids, selection))}
      data-testid={testId}
    />
  );
}

/** A row's box, labelled with the field's name. */
export function RowSelectBox({
  schlag,
  selection,
  onChange,
}: {
  schlag: Pick<SchlagListItem, 'id' | 'name'>;
  selection: ReadonlySet<string>;
  onChange: (selection: ReadonlySet<string>) => void;
}) {
  return (
    <input
      type="checkbox"
      className="h-3.5 w-3.5 accent-farm-600"
      aria-label={`${schlag.name} auswählen`}
      checked={selection.has(schlag.id)}
      onChange={() => onChange(toggleSelected(schlag.id, selection))}
    />
  );
}
