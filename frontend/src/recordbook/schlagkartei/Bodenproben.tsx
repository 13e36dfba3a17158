import { useState, type FormEvent } from 'react';
import { useDeleteBodenprobe, useSaveBodenprobe } from '../../api/mutations';
import type { KarteiBodenprobe, SchlagKartei } from '../../api/types';
import { confirmStep } from '../../shared/confirm';
import { DateInput } from '../../shared/DateInput';
import { TextInput } from '../../shared/TextInput';
import { UnsavedInputContext, sameInput, useUnsavedInput, useUnsavedScope } from '../../shared/unsaved';
import { AddOrSaveButtons, RowActions, SelectField, TextAreaField } from '../controls';
import { BODENPROBE_ARTEN, BODENPROBE_METHODEN, P_KLASSEN, P_METHODEN } from '../inputs';
import { bodenprobeArtLabel, bodenprobeLabLine, bodenprobeLine, methodeLabel } from './display';
import {
  bodenprobeFormFrom,
  bodenprobeInput,
  newBodenprobeForm,
  withBodenprobeArt,
  type BodenprobeForm as Form,
} from './forms';
import { dateRefusalTo, type FieldRefusal, type RunWrite } from './write';

export const DELETE_BODENPROBE_QUESTION = 'Bodenprobe wirklich löschen?';

const optionsWithNone = (values: readonly string[]) => [
  { value: '', label: '—' },
  ...values.map((v) => ({ value: v, label: v })),
];

interface BodenprobenProps {
  kartei: SchlagKartei;
  readOnly: boolean;
  /** the sample being edited; none for a new one */
  editing: KarteiBodenprobe | null;
  onEdit: (probe: KarteiBodenprobe | null) => void;
  run: RunWrite;
  onError: (text: string) => void;
}

/** The field's soil samples of every year, and the form for a new or an edited one. */
export function Bodenproben({ kartei, readOnly, editing, onEdit, run, onError }: BodenprobenProps) {
  const removal = useDeleteBodenprobe();
  // One removal at a time: a second would take the hook over, and the first
  // one's outcome would be told nowhere.
  const deleting = removal.isPending;
  // A fresh form for every edited sample and after each save; a new one starts with the kind chosen last.
  const [newArt, setNewArt] = useState('NMIN');
  const [saves, setSaves] = useState(0);
  // "Bearbeiten" on another sample puts it into the form: a sample typed there is asked about first.
  const unsaved = useUnsavedScope();
  const edit = (probe: KarteiBodenprobe) => {
    if (editing?.id !== probe.id) unsaved.guard(() => onEdit(probe));
  };

  const remove = async (probe: KarteiBodenprobe) => {
    if (!(await confirmStep(DELETE_BODENPROBE_QUESTION))) return;
    const vars = { bodenprobeId: probe.id, schlagId: kartei.id, jahr: kartei.jahr };
    run(removal, vars, {
      onStored: () => {
        if (editing?.id === probe.id) onEdit(null);
      },
    });
  };

  return (
    <div className="flex flex-col gap-3">
      {kartei.bodenproben.length === 0 ? (
        <p className="text-sm text-gray-600">Keine Bodenproben erfasst.</p>
      ) : (
        <ul
          className="flex flex-col divide-y divide-farm-100 rounded-md border border-farm-100"
          data-testid="bodenproben-list"
        >
          {kartei.bodenproben.map((p) => {
            const lab = bodenprobeLabLine(p);
            return (
              <li
                key={p.id}
                className="flex flex-wrap items-start justify-between gap-3 px-3 py-2"
                data-testid={`bodenprobe-${p.id}`}
              >
                <div className="flex min-w-0 flex-col gap-0.5 text-sm">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="font-medium">{bodenprobeArtLabel(p.art)}</span>
                    <span className="text-gray-600">{methodeLabel(p.methode)}</span>
                    {p.pKlasse ? (
                      <span className="rounded-full border border-sky-200 bg-sky-50 px-1.5 py-px text-[10px] font-medium text-sky-700">
                        P-Klasse {p.pKlasse}
                      </span>
                    ) : null}
                  </div>
                  <span className="tabular-nums text-gray-700">{bodenprobeLine(p)}</span>
                  {lab ? <span className="text-xs text-gray-600">{lab}</span> : null}
                </div>
                {readOnly ? null : (
                  <RowActions onEdit={() => edit(p)} onDelete={() => void remove(p)} deleting={deleting} />
                )}
              </li>
            );
          })}
        </ul>
      )}
      {readOnly ? null : (
        <UnsavedInputContext.Provider value={unsaved.context}>
          <BodenprobeForm
            key={editing ? `edit-${editing.id}-${saves}` : `new-${saves}`}
            kartei={kartei}
            editing={editing}
            initial={editing ? bodenprobeFormFrom(editing) : newBodenprobeForm(newArt)}
            onArtChange={setNewArt}
            onCancel={() => onEdit(null)}
            onSaved={() => {
              setSaves((n) => n + 1);
              onEdit(null);
            }}
            run={run}
            onError={onError}
          />
        </UnsavedInputContext.Provider>
      )}
    </div>
  );
}

function BodenprobeForm({
  kartei,
  editing,
  initial,
  onArtChange,
  onCancel,
  onSaved,
  run,
  onError,
}: {
  kartei: SchlagKartei;
  editing: KarteiBodenprobe | null;
  initial: Form;
  onArtChange: (art: string) => void;
  onCancel: () => void;
  onSaved: () => void;
  run: RunWrite;
  onError: (text: string) => void;
}) {
  const [form, setForm] = useState<Form>(initial);
  const [dateRefusal, setDateRefusal] = useState<FieldRefusal>(null);
  const store = useSaveBodenprobe();
  const saving = store.isPending;
  // Another kind alone is nothing typed: the new kind's empty form is the start.
  useUnsavedInput(!sameInput(form, editing ? initial : newBodenprobeForm(form.art)));
  const set = (change: Partial<Form>) => setForm((f) => ({ ...f, ...change }));
  const phosphat = form.art === 'PHOSPHAT';

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const built = bodenprobeInput(kartei, editing?.id ?? null, form);
    if ('error' in built) {
      onError(built.error);
      return;
    }
    run(store, built.input, { onStored: onSaved, atField: dateRefusalTo(setDateRefusal) });
  };

  const text = (key: keyof Form, label: string, required = false) => (
    <TextInput
      id={`probe-${key}`}
      label={label}
      required={required}
      value={form[key]}
      onChange={(v) => set({ [key]: v })}
    />
  );

  return (
    <form
      className="flex flex-col gap-3 rounded-md border border-dashed border-farm-200 p-3"
      onSubmit={submit}
      data-testid="bodenprobe-form"
    >
      <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-3">
        <SelectField
          id="probe-art"
          label="Art *"
          value={form.art}
          options={BODENPROBE_ARTEN}
          disabled={editing !== null}
          onChange={(art) => {
            setForm((f) => withBodenprobeArt(f, art));
            onArtChange(art);
          }}
        />
        <DateInput
          id="probe-probeDatum"
          label="Probenahmedatum *"
          required
          value={form.probeDatum}
          onChange={(probeDatum) => {
            setDateRefusal(null);
            set({ probeDatum });
          }}
          defaultYear={kartei.jahr}
          refusal={dateRefusal}
        />
        <SelectField
          id="probe-methode"
          label="Methode *"
          value={form.methode}
          options={BODENPROBE_METHODEN}
          onChange={(methode) => set({ methode })}
        />
        {/* No browser check here: an empty value is answered with the form's own message. */}
        <TextInput
          id="probe-wert"
          label="Wert *"
          type="number"
          step="0.01"
          value={form.wert}
          onChange={(wert) => set({ wert })}
        />
        {text('wertEinheit', 'Einheit *', true)}
        {text('tiefeBeschreibung', 'Tiefe')}
        {phosphat ? (
          <>
            <SelectField
              id="probe-pMethode"
              label="P-Analysemethode"
              value={form.pMethode}
              options={optionsWithNone(P_METHODEN)}
              onChange={(pMethode) => set({ pMethode })}
            />
            <SelectField
              id="probe-pKlasse"
              label="P-Klasse"
              value={form.pKlasse}
              options={optionsWithNone(P_KLASSEN)}
              onChange={(pKlasse) => set({ pKlasse })}
            />
          </>
        ) : null}
        {text('labor', 'Labor')}
        {text('berichtsnummer', 'Berichtsnummer')}
      </div>
      <TextAreaField id="probe-notizen" label="Notizen" value={form.notizen} onChange={(notizen) => set({ notizen })} />
      <AddOrSaveButtons
        editing={editing !== null}
        saving={saving}
        disabled={saving}
        addLabel="Bodenprobe hinzufügen"
        onCancel={onCancel}
        testId="bodenprobe-save"
      />
    </form>
  );
}
