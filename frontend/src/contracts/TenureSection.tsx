// The tenure part of the parcel editor: the land-swap agreement of a swapped
// parcel (with the creation of a new one for it), the contract partner, the
// validity of the tenure, the yearly rent and the contract document in force
// at the linked partner, and the tenure history under the form. It edits the
// tenure values of the editor's form and shows only what the chosen kind
// has; the values stay in the form while another kind hides them, and travel
// with the editor's one save.
import { useQuery } from '@tanstack/react-query';
import { useCallback } from 'react';
import { useOpenVertragsdokument, useSaveTauschvereinbarung } from '../api/mutations';
import { queries } from '../api/queries';
import type {
  Nutzungsverhaeltnis,
  TauschvereinbarungDetail,
  TauschvereinbarungListItem,
  Vertragsdokument,
} from '../api/types';
import { currentDokument } from './partners';
import { NEUE_TAUSCHVEREINBARUNG, agreementOptionLabel, agreementSideLines, swapGap, swapGapNote } from './tausch';
import { VertragspartnerPicker } from './VertragspartnerPicker';
import { errorText } from '../shared/errors';
import { formatDateDe, localDateIso } from '../shared/format';
import { DateInput } from '../shared/DateInput';
import { isDateValue } from '../shared/dates';
import { FormField } from '../shared/FormField';
import { cardClass } from '../shared/styles';
import {
  gueltigBisHinweis,
  isSwapKind,
  newAgreementInput,
  newAgreementProblem,
  partnerLabel,
  showsPartner,
  showsRent,
  type FlaecheForm,
} from './editorLogic';
import { FieldNote, SelectField, type Option } from '../shared/formControls';
import { RICHTUNG_LABELS, bewirtschaftungsartLabel, labelOf } from '../register/flaechen/labels';

/** What the section loads around the form while the editor is open. */
export interface TenureData {
  agreements: TauschvereinbarungListItem[];
  /** the loaded detail of the selected agreement */
  detail: TauschvereinbarungDetail | null;
  /** the documents of the selected partner */
  documents: Vertragsdokument[];
  history: Nutzungsverhaeltnis[];
  /** the failures of these reads, one a line */
  loadError: string | null;
  creating: boolean;
  /** "+ Neue Tauschvereinbarung mit diesem Partner" */
  createAgreement: () => void;
}

/**
 * The section's reads: the farm's agreements, the parcel's history, the
 * selected agreement's detail and the chosen partner's documents, each
 * following what the form holds; their failures are in `loadError`.
 */
export function useTenureData(
  flaecheId: string | null,
  form: FlaecheForm | null,
  change: (patch: Partial<FlaecheForm>) => void,
  setError: (message: string | null) => void,
): TenureData {
  const creation = useSaveTauschvereinbarung();
  const agreementId = form?.tauschvereinbarungId ?? null;
  const partnerId = form?.vertragspartnerId ?? null;
  const agreements = useQuery(queries.tauschvereinbarungen());
  const history = useQuery({ ...queries.nutzungsverhaeltnisse(flaecheId ?? ''), enabled: flaecheId !== null });
  const detail = useQuery({ ...queries.tauschvereinbarung(agreementId ?? ''), enabled: agreementId !== null });
  const documents = useQuery({ ...queries.vertragsdokumente(partnerId ?? ''), enabled: partnerId !== null });
  const failures = [agreements, history, detail, documents].filter((r) => r.isError).map((r) => errorText(r.error));

  const { mutate: create } = creation;
  const createAgreement = useCallback(() => {
    if (!form) return;
    const problem = newAgreementProblem(form);
    if (problem) {
      setError(problem);
      return;
    }
    // A date that cannot be read says so at its field.
    if (!isDateValue(form.gueltigVon)) return;
    setError(null);
    create(newAgreementInput(form), {
      onSuccess: (created) => change({ tauschvereinbarungId: created.id }),
      onError: (reason) => setError(errorText(reason)),
    });
  }, [form, change, setError, create]);

  return {
    agreements: agreements.data ?? [],
    detail: agreementId ? (detail.data ?? null) : null,
    documents: partnerId ? (documents.data ?? []) : [],
    history: flaecheId ? (history.data ?? []) : [],
    loadError: failures.length > 0 ? failures.join('\n') : null,
    creating: creation.isPending,
    createAgreement,
  };
}

export interface TenureSectionProps {
  form: FlaecheForm;
  onChange: (change: Partial<FlaecheForm>) => void;
  data: TenureData;
  /** the editor is saving: the partner field is locked */
  saving: boolean;
}

export function TenureSection({ form, onChange, data, saving }: TenureSectionProps) {
  const kind = form.bewirtschaftungsart;
  if (!showsPartner(kind)) return null;
  const bisHinweis = gueltigBisHinweis(form.gueltigBis);
  return (
    <>
      {isSwapKind(kind) ? <AgreementSelector form={form} onChange={onChange} data={data} /> : null}
      <div className="flex flex-col gap-1 md:col-span-2" data-testid="tenure-partner">
        <label htmlFor="flaeche-vertragspartner" className="text-xs font-medium text-gray-600">
          {partnerLabel(kind)}
        </label>
        <VertragspartnerPicker
          inputId="flaeche-vertragspartner"
          parteiId={form.vertragspartnerId}
          freitext={form.vertragspartnerFreitext}
          disabled={saving}
          onSelect={(p) => onChange({ vertragspartnerId: p?.id ?? null })}
          onFreitextChange={(text) => onChange({ vertragspartnerFreitext: text ?? '' })}
        />
        <FieldNote>
          Dient der Pacht-/Tauschdokumentation. Bevorzugt einen Vertragspartner auswählen oder neu anlegen; freie
          Texteingabe bleibt möglich. Bei Personennamen die betroffene Person über die Speicherung informieren.
        </FieldNote>
      </div>
      <DateInput
        id="flaeche-gueltigVon"
        label="Gültig von"
        value={form.gueltigVon}
        onChange={(gueltigVon) => onChange({ gueltigVon })}
      />
      <div className="flex flex-col gap-1">
        <DateInput
          id="flaeche-gueltigBis"
          label="Gültig bis"
          value={form.gueltigBis}
          onChange={(gueltigBis) => onChange({ gueltigBis })}
        />
        {bisHinweis ? <FieldNote>{bisHinweis}</FieldNote> : null}
      </div>
      {showsRent(kind) ? (
        <>
          <FormField
            id="flaeche-pachtzinsProJahr"
            name="pachtzinsProJahr"
            label="Pachtzins (€/Jahr)"
            type="number"
            step="0.01"
            min="0"
            initialValue={form.pachtzinsProJahr}
            onChange={(e) => onChange({ pachtzinsProJahr: e.target.value })}
          />
          {form.vertragspartnerId ? <ContractDocument documents={data.documents} /> : null}
        </>
      ) : null}
    </>
  );
}

function AgreementSelector({ form, onChange, data }: Omit<TenureSectionProps, 'saving'>) {
  const options: Option[] = [
    { value: '', label: '— keine Zuordnung —' },
    ...data.agreements.map((a) => ({ value: a.id, label: agreementOptionLabel(a) })),
  ];
  // An agreement the list does not hold (yet) still shows as selected.
  if (form.tauschvereinbarungId && !data.agreements.some((a) => a.id === form.tauschvereinbarungId)) {
    options.push({ value: form.tauschvereinbarungId, label: form.tauschvereinbarungId });
  }
  options.push({ value: NEUE_TAUSCHVEREINBARUNG, label: '+ Neue Tauschvereinbarung mit diesem Partner' });
  const gap = swapGap(form.tauschvereinbarungId, data.detail?.bilanz ?? null);
  const [abgegeben, erhalten] = data.detail ? agreementSideLines(data.detail) : ['', ''];
  return (
    <div className="flex flex-col gap-1 md:col-span-2" data-testid="tenure-agreement">
      <SelectField
        id="flaeche-tauschvereinbarungId"
        label="Tauschvereinbarung"
        value={form.tauschvereinbarungId ?? ''}
        options={options}
        disabled={data.creating}
        onChange={(value) => {
          if (value === NEUE_TAUSCHVEREINBARUNG) void data.createAgreement();
          else onChange({ tauschvereinbarungId: value === '' ? null : value });
        }}
      />
      <FieldNote>
        Ordnet diese Fläche einer Tauschvereinbarung zu (ein Partner, ein Zeitraum, beliebig viele Flächen je Seite bei
        Paket-Tausch).
      </FieldNote>
      {data.detail ? (
        <div className="rounded-md bg-gray-100 px-3 py-2 text-xs text-gray-700" data-testid="tenure-agreement-sides">
          <div>{abgegeben}</div>
          <div>{erhalten}</div>
        </div>
      ) : null}
      {gap ? (
        <p className="text-xs text-amber-700" data-testid="tenure-agreement-gap">
          {swapGapNote(bewirtschaftungsartLabel(form.bewirtschaftungsart), gap)}
        </p>
      ) : null}
    </div>
  );
}

/** The linked partner's contract document in force today, which can be opened from here. */
function ContractDocument({ documents }: { documents: Vertragsdokument[] }) {
  const opening = useOpenVertragsdokument();
  const doc = currentDokument(documents, localDateIso());
  const error = opening.isError ? errorText(opening.error) : null;
  return (
    <div className="flex flex-col gap-1 md:col-span-2" data-testid="tenure-document">
      <span className="text-xs font-medium text-gray-600">Vertragsdokument</span>
      {doc ? (
        <div className="flex flex-wrap items-center gap-2 rounded-md border border-gray-200 px-3 py-2 text-sm">
          <span className="font-medium" data-testid="tenure-document-name">
            {doc.dokumentName}
          </span>
          <span className="text-xs text-gray-600">
            {formatDateDe(doc.laufzeitVon)} – {formatDateDe(doc.laufzeitBis)}
          </span>
          {documents.length > 1 ? (
            <span className="text-xs text-gray-600" data-testid="tenure-document-more">
              (+{documents.length - 1} weitere)
            </span>
          ) : null}
          <button
            type="button"
            className="ml-auto text-sm font-medium text-farm-700 underline underline-offset-2"
            onClick={() => opening.mutate(doc.id)}
            data-testid="tenure-document-open"
          >
            Öffnen
          </button>
        </div>
      ) : (
        <p className="rounded-md border border-dashed border-gray-300 bg-gray-50 px-3 py-2 text-xs text-gray-600">
          Kein Vertrag beim verknüpften Vertragspartner hinterlegt. Das Vertragsdokument wird über die
          Vertragspartner-Verwaltung hochgeladen.
        </p>
      )}
      {error ? <p className="text-xs text-red-700">{error}</p> : null}
    </div>
  );
}

/** "Bewirtschaftungs-Verlauf": the parcel's tenure relations, when it has any. */
export function TenureHistory({ history }: { history: Nutzungsverhaeltnis[] }) {
  if (history.length === 0) return null;
  return (
    <div className={`${cardClass} flex flex-col gap-2`} data-testid="tenure-history">
      <h2 className="text-sm font-semibold">Bewirtschaftungs-Verlauf</h2>
      <ul className="flex flex-col gap-1 text-sm">
        {history.map((h) => (
          <li key={h.id} data-testid="tenure-history-entry">
            <span className="font-semibold">{bewirtschaftungsartLabel(h.art)}</span>
            {h.vertragspartner ? ` · ${h.vertragspartner}` : ''}
            {h.richtung ? ` · Tausch (${labelOf(RICHTUNG_LABELS, h.richtung)})` : ''}
            {h.gueltigVon || h.gueltigBis ? ` ${formatDateDe(h.gueltigVon)} – ${formatDateDe(h.gueltigBis)}` : ''}
          </li>
        ))}
      </ul>
    </div>
  );
}
