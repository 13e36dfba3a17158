// The tenure part of the parcel editor: the partner of a leased, let or
// swapped parcel, the validity of the tenure and the yearly rent. It edits the
// tenure values of the editor's form and shows only what the chosen kind has;
// the values stay in the form while another kind hides them.
//
// The partner field takes a name as free text. A parcel linked to a
// registered contract partner shows that partner's name; typing replaces the
// link by the typed text, as choosing a partner by hand would.
import { FormField } from '../../shared/FormField';
import { FieldNote } from './formControls';
import { gueltigBisHinweis, partnerLabel, showsPartner, showsRent, type FlaecheForm } from './editorLogic';

export interface TenureSectionProps {
  form: FlaecheForm;
  onChange: (change: Partial<FlaecheForm>) => void;
}

export function TenureSection({ form, onChange }: TenureSectionProps) {
  const kind = form.bewirtschaftungsart;
  if (!showsPartner(kind)) return null;
  const partnerText = form.vertragspartnerId ? form.vertragspartnerName : form.vertragspartnerFreitext;
  const bisHinweis = gueltigBisHinweis(form.gueltigBis);
  return (
    <>
      <div className="md:col-span-2" data-testid="tenure-partner">
        <FormField
          id="flaeche-vertragspartner"
          name="vertragspartner"
          label={partnerLabel(kind)}
          initialValue={partnerText}
          onChange={(e) =>
            onChange({ vertragspartnerId: null, vertragspartnerName: '', vertragspartnerFreitext: e.target.value })
          }
        />
      </div>
      <FormField
        id="flaeche-gueltigVon"
        name="gueltigVon"
        label="Gültig von"
        type="date"
        initialValue={form.gueltigVon}
        onChange={(e) => onChange({ gueltigVon: e.target.value })}
      />
      <div className="flex flex-col gap-1">
        <FormField
          id="flaeche-gueltigBis"
          name="gueltigBis"
          label="Gültig bis"
          type="date"
          initialValue={form.gueltigBis}
          onChange={(e) => onChange({ gueltigBis: e.target.value })}
        />
        {bisHinweis ? <FieldNote>{bisHinweis}</FieldNote> : null}
      </div>
      {showsRent(kind) ? (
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
      ) : null}
    </>
  );
}
