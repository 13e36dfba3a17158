import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { useDeleteMassnahme, useSaveMassnahme } from '../../api/mutations';
import type { KarteiMassnahme, SchlagKartei } from '../../api/types';
import { Pagination } from '../../shared/Pagination';
import { SearchInput } from '../../shared/SearchInput';
import { usePagination } from '../../shared/usePagination';
import { useSearch } from '../../shared/useSearch';
import { UnsavedInputContext, sameInput, useUnsavedInput, useUnsavedScope } from '../../shared/unsaved';
import { AddOrSaveButtons, HintsReadTick, RowActions, sendsOnEnter, useHintsReadTick } from '../controls';
import { MassnahmeFieldset } from './MassnahmeFieldset';
import { bookingPreviewInput, checkAllowsSave, checkFigures, clearsAcknowledgement } from './bookingCheck';
import { massnahmeArtLabel, massnahmeLine, organicToneClass } from './display';
import { massnahmeFormFrom, massnahmeInput, newMassnahmeForm, type MassnahmeForm as Form } from './forms';
import { useBookingPreview, type BookingPreviewState } from './useBookingPreview';
import { dateRefusalTo, type FieldRefusal, type RunWrite } from './write';

const SEARCH_FIELDS: readonly (keyof KarteiMassnahme)[] = ['bezeichnung', 'art', 'wirkstoff'];

interface MassnahmenProps {
  kartei: SchlagKartei;
  readOnly: boolean;
  /** the measure being edited; none for a new one */
  editing: KarteiMassnahme | null;
  onEdit: (massnahme: KarteiMassnahme | null) => void;
  run: RunWrite;
}

/** The year's measures, searchable and paged, and the form for a new or an edited one. */
export function Massnahmen({ kartei, readOnly, editing, onEdit, run }: MassnahmenProps) {
  const search = useSearch(kartei.massnahmen, SEARCH_FIELDS);
  const paging = usePagination(search.filtered);
  const removal = useDeleteMassnahme();
  // One removal at a time: a second would take the hook over, and the first
  // one's outcome would be told nowhere.
  const deleting = removal.isPending;
  const [saves, setSaves] = useState(0);
  // A save or "Abbrechen" draws the form anew, and the button pressed goes with it: its first field takes the focus.
  const [refocus, setRefocus] = useState(false);
  // "Bearbeiten" on another measure puts it into the form: a measure typed there is asked about first.
  const unsaved = useUnsavedScope();
  const edit = (m: KarteiMassnahme) => {
    if (editing?.id !== m.id) unsaved.guard(() => onEdit(m));
  };

  // Deleting a measure asks nothing: it is one line of the year's record, re-entered in a moment.
  const remove = (m: KarteiMassnahme) => {
    const vars = { massnahmeId: m.id, schlagId: kartei.id, jahr: kartei.jahr };
    run(removal, vars, {
      onStored: () => {
        if (editing?.id === m.id) onEdit(null);
      },
    });
  };

  return (
    <div className="flex flex-col gap-3">
      {kartei.massnahmen.length > 0 ? (
        <SearchInput
          value={search.text}
          onChange={search.setText}
          label="Maßnahmen durchsuchen"
          testId="massnahmen-search"
        />
      ) : (
        <p className="text-sm text-gray-600">Keine Maßnahmen erfasst.</p>
      )}
      {paging.pageItems.length > 0 ? (
        <ul
          className="flex flex-col divide-y divide-farm-100 rounded-md border border-farm-100"
          data-testid="massnahmen-list"
        >
          {paging.pageItems.map((m) => (
            <li
              key={m.id}
              className="flex flex-wrap items-start justify-between gap-3 px-3 py-2"
              data-testid={`massnahme-${m.id}`}
            >
              <div className="flex min-w-0 flex-col gap-0.5 text-sm">
                <div className="flex flex-wrap items-center gap-2">
                  <span className="font-medium">{m.bezeichnung}</span>
                  <span className="rounded-full border border-farm-200 bg-farm-50 px-1.5 py-px text-[10px] font-medium text-farm-700">
                    {massnahmeArtLabel(m.art)}
                  </span>
                </div>
                <span className="tabular-nums text-gray-600">{massnahmeLine(m)}</span>
              </div>
              {readOnly ? null : <RowActions onEdit={() => edit(m)} onDelete={() => remove(m)} deleting={deleting} />}
            </li>
          ))}
        </ul>
      ) : null}
      {kartei.massnahmen.length > 0 ? <Pagination {...paging.pager} /> : null}
      {readOnly ? null : (
        <UnsavedInputContext.Provider value={unsaved.context}>
          <MassnahmeForm
            key={`${kartei.id}-${editing?.id ?? 'new'}-${saves}`}
            kartei={kartei}
            editing={editing}
            focusFirstField={refocus}
            onCancel={() => {
              setRefocus(true);
              onEdit(null);
            }}
            onSaved={() => {
              setRefocus(true);
              setSaves((n) => n + 1);
              onEdit(null);
            }}
            run={run}
          />
        </UnsavedInputContext.Provider>
      )}
    </div>
  );
}

function MassnahmeForm({
  kartei,
  editing,
  focusFirstField,
  onCancel,
  onSaved,
  run,
}: {
  kartei: SchlagKartei;
  editing: KarteiMassnahme | null;
  focusFirstField: boolean;
  onCancel: () => void;
  onSaved: () => void;
  run: RunWrite;
}) {
  const [start] = useState<Form>(() => (editing ? massnahmeFormFrom(editing) : newMassnahmeForm()));
  const [form, setForm] = useState<Form>(start);
  useUnsavedInput(!sameInput(form, start));
  const [acknowledged, setAcknowledged] = useState(false);
  const [datumRefusal, setDatumRefusal] = useState<FieldRefusal>(null);
  const store = useSaveMassnahme();
  const saving = store.isPending;
  const check = useBookingPreview(bookingPreviewInput(kartei, form, editing?.id ?? null));
  const formRef = useRef<HTMLFormElement>(null);
  // Only when the form is drawn anew (it is keyed by what it holds).
  const [focusOnce] = useState(focusFirstField);
  useEffect(() => {
    if (focusOnce) formRef.current?.querySelector<HTMLElement>('select, input, textarea')?.focus();
  }, [focusOnce]);

  // Enter while the check of the typed figures is still on its way: the save
  // goes ahead once the check has answered, or asks for the tick if it found hints.
  const [saveWhenChecked, setSaveWhenChecked] = useState(false);

  const change = (patch: Partial<Form>) => {
    const next = { ...form, ...patch };
    if (clearsAcknowledgement(form, next)) setAcknowledged(false);
    if (next.datum !== form.datum) setDatumRefusal(null);
    setSaveWhenChecked(false);
    setForm(next);
  };

  const canSave = !saving && checkAllowsSave(form.art, check, acknowledged);
  const warnings = check.preview?.warnings ?? [];
  // Hints are shown and not ticked (a check still on its way keeps the last ones shown): Enter says so at the tick.
  const tick = useHintsReadTick(!saving && form.art === 'DUENGUNG' && warnings.length > 0 && !acknowledged);

  const save = () =>
    run(store, massnahmeInput(kartei, editing?.id ?? null, form), {
      onStored: onSaved,
      atField: dateRefusalTo(setDatumRefusal),
    });

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSave) save();
  };

  // The save button is disabled while the check is on its way, so the browser
  // would drop Enter without a word: keep it until the check answers.
  const onKeyDown = (event: KeyboardEvent<HTMLFormElement>) => {
    tick.onKeyDown(event);
    if (event.defaultPrevented || saving || form.art !== 'DUENGUNG' || !check.pending || !sendsOnEnter(event)) return;
    event.preventDefault();
    setSaveWhenChecked(true);
  };

  useEffect(() => {
    if (!saveWhenChecked || check.pending) return;
    setSaveWhenChecked(false);
    if (canSave) save();
    else if (warnings.length > 0 && !acknowledged) tick.prompt();
    // Runs when the check answers; the rest is read as it stands then.
  }, [saveWhenChecked, check.pending]);

  return (
    <form
      ref={formRef}
      className="flex flex-col gap-3 rounded-md border border-dashed border-farm-200 p-3"
      onSubmit={submit}
      onKeyDown={onKeyDown}
      data-testid="massnahme-form"
    >
      <h3 className="text-sm font-semibold">{editing ? 'Maßnahme bearbeiten' : 'Neue Maßnahme'}</h3>
      <MassnahmeFieldset
        idPrefix="massnahme"
        form={form}
        onChange={change}
        withErtragAndNotizen
        jahr={kartei.jahr}
        datumRefusal={datumRefusal}
      />
      {form.art === 'DUENGUNG' && check.preview ? (
        <DuengebedarfCheck check={check} nitratbelastet={kartei.nitratbelastet} />
      ) : null}
      {form.art === 'DUENGUNG' && warnings.length > 0 ? (
        <HintsReadTick id="massnahme-hinweise-gelesen" checked={acknowledged} onChange={setAcknowledged} tick={tick} />
      ) : null}
      <AddOrSaveButtons
        editing={editing !== null}
        saving={saving}
        disabled={!canSave}
        addLabel="Maßnahme hinzufügen"
        onCancel={onCancel}
        testId="massnahme-save"
      />
    </form>
  );
}

const statusTone: Record<string, string> = {
  plain: 'text-gray-800',
  grey: 'text-gray-600',
  amber: 'text-amber-700',
  red: 'text-red-700',
};

/** What the planned fertilising does to the field's balance, and its hints. */
function DuengebedarfCheck({ check, nitratbelastet }: { check: BookingPreviewState; nitratbelastet: boolean }) {
  const preview = check.preview!;
  const figures = checkFigures(preview, nitratbelastet);
  return (
    <div
      className="flex flex-col gap-1.5 rounded-md border border-farm-200 bg-farm-50/60 px-3 py-2.5 text-sm"
      data-testid="duengebedarf-check"
    >
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <span className="font-semibold">Düngebedarfscheck</span>
        <span className={`font-medium ${statusTone[figures.status.tone]}`} data-testid="duengebedarf-check-status">
          {figures.status.text}
        </span>
      </div>
      <span className="tabular-nums">
        N offen: {figures.vorher} →{' '}
        <span className={figures.sinkt ? 'font-semibold text-farm-700' : ''}>{figures.nachher}</span>
      </span>
      {figures.organisch ? (
        <span className={organicToneClass[figures.organisch.tone]} data-testid="duengebedarf-check-organisch">
          {figures.organisch.text}
        </span>
      ) : null}
      {preview.warnings.length > 0 ? (
        <ul className="list-disc pl-5 text-amber-800" data-testid="duengebedarf-check-warnings">
          {preview.warnings.map((w) => (
            <li key={w.code}>{w.message}</li>
          ))}
        </ul>
      ) : (
        <span className="text-gray-600">Keine Hinweise für diese Düngung.</span>
      )}
    </div>
  );
}
