import { useId, useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { useSaveBulkDuengebedarf, useSaveBulkMassnahmen } from '../../api/mutations';
import type { SchlagListItem } from '../../api/types';
import { ModalFrame, ModalHeader } from '../../shared/PortalOverlay';
import { errorText } from '../../shared/errors';
import { formatDateDe, localDateIso } from '../../shared/format';
import { inputClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { DateInput } from '../../shared/DateInput';
import { TextInput } from '../../shared/TextInput';
import { parseNumber } from '../../shared/massnahmeVocabulary';
import { sameInput } from '../../shared/unsaved';
import {
  FEWER_THAN_TWO_TEXT,
  bulkDuengebedarfInput,
  bulkDuengebedarfSuccess,
  bulkMassnahmeHints,
  bulkMassnahmeInput,
  bulkMassnahmeSuccess,
  clearsHintAcknowledgement,
  existingDbeHeading,
  fieldsToSave,
  hintLine,
  hintsHeading,
  initialDbeRow,
  mitDbe,
  nminHoverText,
  subtitle,
  type DbeRow,
} from './bulkLogic';
import { AmberBox, CheckboxField, ErrorBox, HintsReadTick, useHintsReadTick } from '../controls';
import { N_BEDARF_LABEL, nachNminText } from '../schlagkartei/display';
import { newMassnahmeForm, type MassnahmeForm } from '../schlagkartei/forms';
import { MassnahmeFieldset } from '../schlagkartei/MassnahmeFieldset';
import { dateRefusalTo, type FieldRefusal } from '../schlagkartei/write';

export interface SammelDialogProps {
  /** the selected fields, in list order */
  schlaege: readonly SchlagListItem[];
  jahr: number;
  onClose: () => void;
  /** the success text; the list closes the dialogs and reloads */
  onSaved: (text: string) => void;
}

/** The frame both bulk dialogs share: head with the fields' count, scrolling body, "Abbrechen" and the send button. */
function DialogFrame({
  title,
  count,
  jahr,
  onClose,
  onSubmit,
  onKeyDown,
  submitLabel,
  submitDisabled,
  submitTestId,
  testId,
  hasInput,
  children,
}: {
  title: string;
  count: number;
  jahr: number;
  onClose: () => void;
  onSubmit: (event: FormEvent) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLFormElement>) => void;
  submitLabel: string;
  submitDisabled: boolean;
  submitTestId: string;
  testId: string;
  /** something was typed: Escape asks before it closes */
  hasInput: boolean;
  children: ReactNode;
}) {
  const titleId = useId();
  return (
    <ModalFrame
      labelledBy={titleId}
      onEscape={onClose}
      hasInput={hasInput}
      boxClassName="max-h-[90vh] max-w-3xl"
      testId={testId}
    >
      <form className="flex min-h-0 flex-col" onSubmit={onSubmit} onKeyDown={onKeyDown}>
        <ModalHeader titleId={titleId} title={title} subtitle={subtitle(count, jahr)} onClose={onClose} />
        <div className="flex min-h-0 flex-col gap-4 overflow-y-auto px-6 py-4">{children}</div>
        <div className="flex justify-end gap-2 border-t border-gray-200 px-6 py-3">
          <button type="button" className={secondaryButtonClass} onClick={onClose}>
            Abbrechen
          </button>
          <button type="submit" className={primaryButtonClass} disabled={submitDisabled} data-testid={submitTestId}>
            {submitLabel}
          </button>
        </div>
      </form>
    </ModalFrame>
  );
}

/** One measure booked on every selected field. */
export function SammelMassnahmeDialog({ schlaege, jahr, onClose, onSaved }: SammelDialogProps) {
  const [start] = useState<MassnahmeForm>(() => newMassnahmeForm(localDateIso()));
  const [form, setForm] = useState<MassnahmeForm>(start);
  const [acknowledged, setAcknowledged] = useState(false);
  const booking = useSaveBulkMassnahmen();
  const sending = booking.isPending;
  const [error, setError] = useState<string | null>(null);
  const [datumRefusal, setDatumRefusal] = useState<FieldRefusal>(null);
  const hints = bulkMassnahmeHints(schlaege, form);
  const blocked = sending || (hints.length > 0 && !acknowledged);
  const tick = useHintsReadTick(!sending && hints.length > 0 && !acknowledged);

  const change = (patch: Partial<MassnahmeForm>) => {
    const next = { ...form, ...patch };
    if (clearsHintAcknowledgement(form, next)) setAcknowledged(false);
    if (next.datum !== form.datum) setDatumRefusal(null);
    setForm(next);
  };

  // The year reads afresh before the dialog closes with its outcome.
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (blocked) return;
    setError(null);
    booking.mutate(bulkMassnahmeInput(schlaege, jahr, form), {
      onSuccess: (result) => onSaved(bulkMassnahmeSuccess(result)),
      onError: (reason) => {
        const text = errorText(reason);
        if (!dateRefusalTo(setDatumRefusal)(text)) setError(text);
      },
    });
  };

  return (
    <DialogFrame
      title="Sammelmaßnahme buchen"
      count={schlaege.length}
      jahr={jahr}
      onClose={onClose}
      onSubmit={submit}
      onKeyDown={tick.onKeyDown}
      submitLabel={sending ? 'Speichern …' : `${schlaege.length} Maßnahmen anlegen`}
      submitDisabled={blocked}
      submitTestId="sammel-massnahme-save"
      testId="sammel-massnahme-dialog"
      hasInput={!sameInput(form, start)}
    >
      {error ? <ErrorBox text={error} testId="sammel-error" /> : null}
      <MassnahmeFieldset
        idPrefix="sammel"
        form={form}
        onChange={change}
        withErtragAndNotizen={false}
        jahr={jahr}
        datumRefusal={datumRefusal}
      />
      {form.art === 'DUENGUNG' ? (
        hints.length > 0 ? (
          <AmberBox testId="sammel-hinweise">
            <p className="font-medium">{hintsHeading(hints.length)}</p>
            <ul className="mt-1 list-disc pl-5">
              {hints.map((hint) => (
                <li key={hint.schlagId}>{hintLine(hint)}</li>
              ))}
            </ul>
            <div className="mt-2">
              <HintsReadTick
                id="sammel-hinweise-gelesen"
                checked={acknowledged}
                onChange={setAcknowledged}
                tick={tick}
              />
            </div>
          </AmberBox>
        ) : (
          <p className="text-sm text-gray-600" data-testid="sammel-keine-hinweise">
            Keine Hinweise für die ausgewählten Schläge.
          </p>
        )
      ) : null}
    </DialogFrame>
  );
}

/** One input of a field's row, labelled with the field's name. */
function RowInput({
  label,
  value,
  onChange,
  number = false,
  title,
  note,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  number?: boolean;
  title?: string;
  /** a line below the input, as it is filled */
  note?: ReactNode;
}) {
  return (
    <td className="px-2 py-1.5">
      <input
        className={inputClass}
        type={number ? 'number' : 'text'}
        step={number ? '0.01' : undefined}
        aria-label={label}
        title={title}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      {note}
    </td>
  );
}

function NachNmin({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <span className="mt-0.5 block text-xs font-medium text-farm-700" data-testid="sammel-dbe-nach-nmin">
      {text}
    </span>
  );
}

function rowsFor(schlaege: readonly SchlagListItem[], overwrite: boolean): Record<string, DbeRow> {
  return Object.fromEntries(schlaege.map((s) => [s.id, initialDbeRow(s, overwrite)]));
}

/** One fertiliser-need assessment saved for each of the selected fields. */
export function SammelDuengebedarfDialog({ schlaege, jahr, onClose, onSaved }: SammelDialogProps) {
  const [start] = useState(() => ({ ermitteltAm: localDateIso(), methodeQuelle: '', rows: rowsFor(schlaege, false) }));
  const [overwrite, setOverwrite] = useState(false);
  const [ermitteltAm, setErmitteltAm] = useState(start.ermitteltAm);
  const [methodeQuelle, setMethodeQuelle] = useState(start.methodeQuelle);
  const [rows, setRows] = useState<Record<string, DbeRow>>(start.rows);
  // The overwrite tick fills the rows anew: only what was typed beyond that counts as input.
  const typed =
    ermitteltAm !== start.ermitteltAm ||
    methodeQuelle !== start.methodeQuelle ||
    !sameInput(rows, rowsFor(schlaege, overwrite));
  const storing = useSaveBulkDuengebedarf();
  const sending = storing.isPending;
  const [error, setError] = useState<string | null>(null);
  const existing = mitDbe(schlaege);
  const toSave = fieldsToSave(schlaege, overwrite);
  const tooFew = toSave.length < 2;

  const toggleOverwrite = (next: boolean) => {
    setOverwrite(next);
    // The rows start again from the fields' values whenever the tick changes.
    setRows(rowsFor(schlaege, next));
  };
  const setRow = (id: string, change: Partial<DbeRow>) => setRows((r) => ({ ...r, [id]: { ...r[id], ...change } }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const built = bulkDuengebedarfInput(toSave, rows, jahr, ermitteltAm, methodeQuelle, overwrite);
    if ('error' in built) {
      setError(built.error);
      return;
    }
    setError(null);
    storing.mutate(built.input, {
      onSuccess: (result) => onSaved(bulkDuengebedarfSuccess(result)),
      onError: (reason) => setError(errorText(reason)),
    });
  };

  const cell = 'px-2 py-1.5';
  return (
    <DialogFrame
      title="Sammel-Düngebedarfsermittlung"
      count={schlaege.length}
      jahr={jahr}
      onClose={onClose}
      onSubmit={submit}
      submitLabel={sending ? 'Speichern …' : `${toSave.length} DBE speichern`}
      submitDisabled={sending || tooFew}
      submitTestId="sammel-duengebedarf-save"
      testId="sammel-duengebedarf-dialog"
      hasInput={typed}
    >
      {error ? <ErrorBox text={error} testId="sammel-error" /> : null}
      {existing.length > 0 ? (
        <AmberBox testId="sammel-bestehende-dbe">
          <p className="font-medium">{existingDbeHeading(existing.length)}</p>
          <ul className="mt-1 list-disc pl-5">
            {existing.map((s) => (
              <li key={s.id}>
                {s.name} (ermittelt {formatDateDe(s.dbeErmitteltAm)})
              </li>
            ))}
          </ul>
          <div className="mt-2">
            <CheckboxField
              id="sammel-dbe-overwrite"
              label="Bestehende DBE überschreiben"
              checked={overwrite}
              onChange={toggleOverwrite}
            />
          </div>
        </AmberBox>
      ) : null}
      <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-2">
        <DateInput
          id="sammel-dbe-ermitteltAm"
          label="Ermittelt am *"
          required
          value={ermitteltAm}
          onChange={setErmitteltAm}
          defaultYear={jahr}
        />
        <TextInput id="sammel-dbe-methode" label="Methode / Quelle" value={methodeQuelle} onChange={setMethodeQuelle} />
      </div>
      {tooFew ? (
        <p className="text-sm font-medium text-amber-700" data-testid="sammel-dbe-zu-wenige">
          {FEWER_THAN_TWO_TEXT}
        </p>
      ) : (
        <table className="w-full text-left text-sm" data-testid="sammel-dbe-rows">
          <thead className="text-[11px] font-semibold uppercase tracking-wide text-gray-600">
            <tr>
              <th className={cell}>Schlag</th>
              <th className={cell}>Kultur *</th>
              <th className={cell}>{N_BEDARF_LABEL} *</th>
              <th className={cell}>P (kg/ha)</th>
              <th className={cell}>Nmin (kg/ha)</th>
            </tr>
          </thead>
          <tbody className="divide-y divide-farm-100">
            {toSave.map((s) => {
              const row = rows[s.id];
              return (
                <tr key={s.id} data-testid={`sammel-dbe-row-${s.id}`}>
                  <td className={`${cell} whitespace-nowrap font-medium`}>{s.name}</td>
                  <RowInput
                    label={`Kultur ${s.name}`}
                    value={row.kultur}
                    onChange={(kultur) => setRow(s.id, { kultur })}
                  />
                  <RowInput
                    label={`N ${s.name}`}
                    number
                    value={row.stickstoff}
                    onChange={(stickstoff) => setRow(s.id, { stickstoff })}
                    note={<NachNmin text={nachNminText(parseNumber(row.stickstoff), parseNumber(row.nmin))} />}
                  />
                  <RowInput
                    label={`P ${s.name}`}
                    number
                    value={row.phosphor}
                    onChange={(phosphor) => setRow(s.id, { phosphor })}
                  />
                  <RowInput
                    label={`Nmin ${s.name}`}
                    number
                    title={nminHoverText(s)}
                    value={row.nmin}
                    onChange={(nmin) => setRow(s.id, { nmin })}
                  />
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </DialogFrame>
  );
}
