import type { FormEvent } from 'react';
import { useUpsertSchlagJahr } from '../../api/mutations';
import type { SchlagKartei } from '../../api/types';
import { primaryButtonClass } from '../../shared/styles';
import { DateInput } from '../../shared/DateInput';
import { TextInput } from '../../shared/TextInput';
import { CheckboxField, FieldNote, TextAreaField } from '../controls';
import { schlagJahrFormFrom, schlagJahrInput, type SchlagJahrForm as Form } from './forms';
import { useCardForm } from './useCardForm';
import type { RunWrite } from './write';

/**
 * The crop data of the year. Starts from the card; a save elsewhere on the card
 * keeps what was typed here, its own save takes the stored values.
 */
export function SchlagJahrForm({ kartei, disabled, run }: { kartei: SchlagKartei; disabled: boolean; run: RunWrite }) {
  const { form, update: set, takeStored } = useCardForm<Form>(kartei, schlagJahrFormFrom);
  const store = useUpsertSchlagJahr();
  const saving = store.isPending;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    run(store, schlagJahrInput(kartei, form), { onStored: takeStored });
  };

  const text = (key: keyof Form, label: string) => (
    <TextInput
      id={`kultur-${key}`}
      label={label}
      value={form[key] as string}
      onChange={(value) => set({ [key]: value })}
    />
  );
  const date = (key: 'aussaatDatum' | 'ernteDatum' | 'zwischenfruchtBis', label: string) => (
    <DateInput
      id={`kultur-${key}`}
      label={label}
      disabled={disabled}
      value={form[key]}
      onChange={(value) => set({ [key]: value })}
      defaultYear={kartei.jahr}
    />
  );

  return (
    <form onSubmit={submit} data-testid="schlagjahr-form">
      <fieldset disabled={disabled} className="flex flex-col gap-4">
        <div className="grid grid-cols-1 gap-x-4 gap-y-3 md:grid-cols-3">
          {text('kultur', 'Kultur')}
          {text('eppoCode', 'EPPO-Code')}
          {text('sorte', 'Sorte')}
          {text('vorfrucht', 'Vorfrucht')}
          {text('zwischenfrucht', 'Zwischenfrucht')}
          {date('aussaatDatum', 'Aussaat')}
          {date('ernteDatum', 'Ernte')}
          {date('zwischenfruchtBis', 'Zwischenfrucht bis')}
        </div>
        <div className="flex flex-col gap-2 rounded-md border border-farm-100 bg-farm-50/50 px-3 py-2.5">
          <span className="text-xs font-semibold text-gray-700">Gebietskulissen §13a DüV ({kartei.jahr})</span>
          <FieldNote>
            Manuelle Zuordnung pro Erntejahr. Nitratbelastete Schläge: 170 kg N org./ha je Schlag (statt im
            Betriebsdurchschnitt).
          </FieldNote>
          <div className="flex flex-wrap gap-x-6 gap-y-1">
            <CheckboxField
              id="kultur-nitratbelastet"
              label="Nitratbelastetes (rotes) Gebiet"
              checked={form.nitratbelastet}
              onChange={(nitratbelastet) => set({ nitratbelastet })}
            />
            <CheckboxField
              id="kultur-eutrophiert"
              label="Eutrophiertes (gelbes) Gebiet"
              checked={form.eutrophiert}
              onChange={(eutrophiert) => set({ eutrophiert })}
            />
          </div>
        </div>
        <TextAreaField
          id="kultur-notizen"
          label="Notizen"
          value={form.notizen}
          onChange={(notizen) => set({ notizen })}
        />
        <div>
          <button type="submit" className={primaryButtonClass} disabled={saving} data-testid="schlagjahr-save">
            {saving ? 'Speichern …' : 'Kultur speichern'}
          </button>
        </div>
      </fieldset>
    </form>
  );
}
