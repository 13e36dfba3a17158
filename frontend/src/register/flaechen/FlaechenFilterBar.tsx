import { VERTRAGSPARTNER_TEXTS } from '../../shared/partnerTexts';
import { inputClass, secondaryButtonClass } from '../../shared/styles';
import { BEWIRTSCHAFTUNGSARTEN, bewirtschaftungsartLabel } from './labels';
import { OHNE_VERTRAGSPARTNER, isFilterActive, type PartnerOption } from './listLogic';

export const FLAECHEN_FILTER_TEXTS = {
  TOOLBAR: 'Flächen filtern',
  STATUS: 'Status',
  STATUS_ACTIVE: 'Aktive Flächen',
  STATUS_DELETED: 'Gelöschte Flächen',
  SEARCH: 'Suche',
  SEARCH_PLACEHOLDER: 'Suchen …',
  BEWIRTSCHAFTUNG_GROUP: 'Bewirtschaftung',
  BEWIRTSCHAFTUNG_ALLE: 'Alle Bewirtschaftungen',
  RESET: 'Filter zurücksetzen',
} as const;

export type FlaechenStatus = 'ACTIVE' | 'DELETED';

const ALLE = 'ALLE';
const T = FLAECHEN_FILTER_TEXTS;
const labelClass = 'text-xs font-medium text-gray-600';

interface FlaechenFilterBarProps {
  status: FlaechenStatus;
  onStatusChange: (status: FlaechenStatus) => void;
  search: string;
  onSearchChange: (text: string) => void;
  /** a tenure kind, or null for all */
  bewirtschaftung: string | null;
  onBewirtschaftungChange: (kind: string | null) => void;
  /** a partner id, the "without partner" value, or null for all */
  vertragspartner: string | null;
  onVertragspartnerChange: (value: string | null) => void;
  partnerOptions: readonly PartnerOption[];
  onReset: () => void;
}

export function FlaechenFilterBar({
  status,
  onStatusChange,
  search,
  onSearchChange,
  bewirtschaftung,
  onBewirtschaftungChange,
  vertragspartner,
  onVertragspartnerChange,
  partnerOptions,
  onReset,
}: FlaechenFilterBarProps) {
  const active = isFilterActive(bewirtschaftung, vertragspartner, search);
  return (
    <div
      role="search"
      aria-label={T.TOOLBAR}
      className="flex flex-wrap items-end gap-3 rounded-lg border border-farm-100 bg-white px-4 py-3 shadow-sm"
      data-testid="flaechen-filter"
    >
      <label className="flex w-44 flex-col gap-1">
        <span className={labelClass}>{T.STATUS}</span>
        <select
          className={inputClass}
          value={status}
          onChange={(e) => onStatusChange(e.target.value as FlaechenStatus)}
          data-testid="filter-status"
        >
          <option value="ACTIVE">{T.STATUS_ACTIVE}</option>
          <option value="DELETED">{T.STATUS_DELETED}</option>
        </select>
      </label>
      <label className="flex w-52 flex-col gap-1">
        <span className={labelClass}>{T.BEWIRTSCHAFTUNG_GROUP}</span>
        <select
          className={inputClass}
          value={bewirtschaftung ?? ALLE}
          onChange={(e) => onBewirtschaftungChange(e.target.value === ALLE ? null : e.target.value)}
          data-testid="filter-bewirtschaftung"
        >
          <option value={ALLE}>{T.BEWIRTSCHAFTUNG_ALLE}</option>
          {BEWIRTSCHAFTUNGSARTEN.map((kind) => (
            <option key={kind} value={kind}>
              {bewirtschaftungsartLabel(kind)}
            </option>
          ))}
        </select>
      </label>
      <label className="flex w-52 flex-col gap-1">
        <span className={labelClass}>{VERTRAGSPARTNER_TEXTS.VERTRAGSPARTNER}</span>
        <select
          className={inputClass}
          value={vertragspartner ?? ALLE}
          onChange={(e) => onVertragspartnerChange(e.target.value === ALLE ? null : e.target.value)}
          data-testid="filter-vertragspartner"
        >
          <option value={ALLE}>{VERTRAGSPARTNER_TEXTS.VERTRAGSPARTNER_FILTER_ALLE}</option>
          <option value={OHNE_VERTRAGSPARTNER}>{VERTRAGSPARTNER_TEXTS.VERTRAGSPARTNER_FILTER_OHNE}</option>
          {partnerOptions.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      <label className="flex min-w-56 flex-1 flex-col gap-1">
        <span className={labelClass}>{T.SEARCH}</span>
        <input
          type="search"
          className={inputClass}
          placeholder={T.SEARCH_PLACEHOLDER}
          value={search}
          onChange={(e) => onSearchChange(e.target.value)}
          data-testid="filter-search"
        />
      </label>
      {active ? (
        <button type="button" className={secondaryButtonClass} onClick={onReset} data-testid="filter-reset">
          {T.RESET}
        </button>
      ) : null}
    </div>
  );
}
