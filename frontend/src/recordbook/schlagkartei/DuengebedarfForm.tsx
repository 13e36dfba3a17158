import { useState, type FormEvent } from 'react';
import { useDeleteDuengebedarf, useUpsertDuengebedarf } from '../../api/mutations';
import type { SchlagKartei } from '../../api/types';
import { confirmStep } from '../../shared/confirm';
import { formatDateDe } from '../../shared/format';
import { dangerButtonClass, primaryButtonClass, secondaryButtonClass } from '../../shared/styles';
import { DateInput } from '../../shared/DateInput';
import { TextInput } from '../../shared/TextInput';
import { FieldNote } from '../controls';
import { parseNumber } from '../../shared/massnahmeVocabulary';
import { inputText } from '../inputs';
import {
  abschlagText,
  latestNminProbe,
  methodeLabel,
  N_BEDARF_LABEL,
  nachNminText,
  NMIN_GRUENLAND_TEXT,
} from './display';
import { duengebedarfFormFrom, duengebedarfInput, type DuengebedarfForm as Form } from './forms';
import { useCardForm } from './useCardForm';
import { dateRefusalTo, type FieldRefusal, type RunWrite } from './write';

export const DELETE_DUENGEBEDARF_QUESTION = 'Düngungsbedarfsermittlung wirklich löschen?';

/**
 * The year's fertiliser-need assessment. Starts from the card; a save elsewhere
 * on the card keeps what was typed here, its own save or removal takes the
 * stored values.
 */
export function DuengebedarfForm({
  kartei,
  disabled,
  run,
  onError,
}: {
  kartei: SchlagKartei;
  disabled: boolean;
  run: RunWrite;
  onError: (text: string) => void;
}) {
  const { form, update: set, takeStored } = useCardForm<Form>(kartei, duengebedarfFormFrom);
  const store = useUpsertDuengebedarf();
  const removal = useDeleteDuengebedarf();
  const busy = store.isPending ? 'save' : removal.isPending ? 'delete' : null;
  const [dateRefusal, setDateRefusal] = useState<FieldRefusal>(null);

  const nBedarf = parseNumber(form.stickstoffBedarf);
  // On grassland the need is the figure entered: nothing comes off it.
  const netto = kartei.nurGruenland ? null : nachNminText(nBedarf, parseNumber(form.nmin));
  const abschlag = abschlagText(kartei.nitratbelastet, nBedarf);
  const nminProbe = latestNminProbe(kartei.bodenproben, kartei.jahr);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const built = duengebedarfInput(kartei, form);
    if ('error' in built) {
      onError(built.error);
      return;
    }
    run(store, built.input, { onStored: takeStored, atField: dateRefusalTo(setDateRefusal) });
  };

  const remove = async () => {
    if (!(await confirmStep(DELETE_DUENGEBEDARF_QUESTION))) return;
    run(removal, { schlagId: kartei.id, jahr: kartei.jahr }, { onStored: takeStored });
  };

  const number = (key: keyof Form, label: string, required = false) => (
    <TextInput
      id={`dbe-${key}`}
      label={label}
      type="number"
      step="0.01"
      required={required}
      value={form[key]}
      onChange={(value) => set({ [key]: value })}
    />
  );

  return (
    <form onSubmit={submit} data-testid="duengebedarf-form">
      <fieldset disabled={disabled} className="flex flex-col gap-3">
        <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-3">
          <TextInput id="dbe-kultur" label="Kultur *" value={form.kultur} onChange={(kultur) => set({ kultur })} />
          <DateInput
            id="dbe-ermitteltAm"
            label="Ermittelt am *"
            required
            disabled={disabled}
            value={form.ermitteltAm}
            onChange={(ermitteltAm) => {
              setDateRefusal(null);
              set({ ermitteltAm });
            }}
            defaultYear={kartei.jahr}
            refusal={dateRefusal}
          />
          {/* No browser check here: an empty need is answered with the form's own message. */}
          <div className="flex flex-col gap-1">
            {number('stickstoffBedarf', `${N_BEDARF_LABEL} *`)}
            {netto ? (
              <span className="text-xs font-medium text-farm-700" data-testid="dbe-nach-nmin" aria-live="polite">
                {netto}
              </span>
            ) : null}
          </div>
          {number('phosphorBedarf', 'P-Bedarf (kg/ha)')}
          {number('zielertrag', 'Zielertrag (dt/ha)')}
          <TextInput
            id="dbe-methodeQuelle"
            label="Methode / Quelle"
            value={form.methodeQuelle}
            onChange={(methodeQuelle) => set({ methodeQuelle })}
          />
          {number('nmin', 'Nmin (kg/ha)')}
        </div>
        {kartei.nurGruenland ? (
          <p className="text-xs leading-snug text-gray-600" data-testid="dbe-nmin-gruenland">
            {NMIN_GRUENLAND_TEXT}
          </p>
        ) : null}
        {abschlag ? <FieldNote>{abschlag}</FieldNote> : null}
        <div className="flex flex-wrap items-center gap-2">
          {nminProbe ? (
            <button
              type="button"
              className={secondaryButtonClass}
              onClick={() => set({ nmin: inputText(nminProbe.wert), methodeQuelle: methodeLabel(nminProbe.methode) })}
              data-testid="dbe-nmin-uebernehmen"
            >
              Nmin aus letzter Probe übernehmen ({formatDateDe(nminProbe.probeDatum)})
            </button>
          ) : null}
          <button type="submit" className={primaryButtonClass} disabled={busy !== null} data-testid="duengebedarf-save">
            {busy === 'save' ? 'Speichern …' : 'Düngungsbedarf speichern'}
          </button>
          {kartei.duengebedarf && !disabled ? (
            <button
              type="button"
              className={dangerButtonClass}
              disabled={busy !== null}
              onClick={() => void remove()}
              data-testid="duengebedarf-delete"
            >
              {busy === 'delete' ? 'Löschen …' : 'DBE entfernen'}
            </button>
          ) : null}
        </div>
      </fieldset>
    </form>
  );
}
