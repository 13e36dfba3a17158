// The modal editor of one contract partner, with the contract documents of a
// partner that already exists: add one through the file dialog, change its
// term, open it with the default program, remove it.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import {
  useDeleteVertragspartner,
  useImportVertragsdokument,
  useOpenVertragsdokument,
  useRemoveVertragsdokument,
  useSaveVertragspartner,
  useUpdateVertragsdokumentLaufzeit,
} from '../api/mutations';
import { queries } from '../api/queries';
import type { Vertragspartner } from '../api/types';
import { confirmStep } from '../shared/confirm';
import { DateInput } from '../shared/DateInput';
import { isDateValue } from '../shared/dates';
import { errorText, isCancelled } from '../shared/errors';
import { formatDateDe } from '../shared/format';
import { ModalFrame, ModalHeader } from '../shared/PortalOverlay';
import { TextInput } from '../shared/TextInput';
import { dangerButtonClass, primaryButtonClass, secondaryButtonClass } from '../shared/styles';
import { VERTRAGSPARTNER_TEXTS as T } from '../shared/partnerTexts';
import { LAUFZEIT_REQUIRED, laufzeitText, partnerForm, partnerSaveInput, type PartnerForm } from './partners';

export interface VertragspartnerEditorProps {
  /** the partner to change; null creates one */
  partner: Vertragspartner | null;
  onClose: () => void;
  /** the saved partner, or null after a delete; the owner closes the editor */
  onSaved: (partner: Vertragspartner | null) => void;
}

const TITLE_ID = 'vertragspartner-editor-title';
const errorBox = 'rounded-md border border-red-300 bg-red-50 px-3 py-2 text-sm text-red-800';
const docLink = 'font-medium text-farm-700 underline underline-offset-2 hover:text-farm-600';

export function VertragspartnerEditor({ partner, onClose, onSaved }: VertragspartnerEditorProps) {
  const existing = partner !== null;
  const [form, setForm] = useState<PartnerForm>(() => partnerForm(partner));
  const [formError, setFormError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const [current, setCurrent] = useState<Vertragspartner | null>(partner);
  // Every list of partners shows the change at once and reads afresh.
  const saveWrite = useSaveVertragspartner();
  const deleteWrite = useDeleteVertragspartner();
  const saving = saveWrite.isPending || deleteWrite.isPending;
  // The outcome of an editor already closed is not shown (the library drops it).
  const outcome = {
    onSuccess: (saved: Vertragspartner | null) => {
      if (saved) setCurrent(saved);
      setDone(true);
      onSaved(saved);
    },
    onError: (reason: unknown) => setFormError(errorText(reason)),
  };

  const set = (key: keyof PartnerForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  const save = async () => {
    const built = partnerSaveInput(current?.id ?? null, form);
    if ('problem' in built) {
      setFormError(built.problem);
      return;
    }
    setFormError(null);
    saveWrite.mutate(built.input, outcome);
  };

  const remove = async () => {
    if (!partner || !(await confirmStep('Vertragspartner wirklich löschen?'))) return;
    setFormError(null);
    deleteWrite.mutate(partner.id, outcome);
  };

  const locked = saving || done;

  return (
    <ModalFrame labelledBy={TITLE_ID} boxClassName="max-w-[32rem]" testId="vertragspartner-editor">
      <ModalHeader
        titleId={TITLE_ID}
        title={existing ? 'Vertragspartner bearbeiten' : 'Neuen Vertragspartner anlegen'}
        onClose={onClose}
      />
      <div className="flex max-h-[75vh] flex-col gap-4 overflow-y-auto px-5 py-4">
        {formError ? (
          <div role="alert" className={errorBox} data-testid="vertragspartner-form-error">
            {formError}
          </div>
        ) : null}
        <TextInput id="vp-firma" label={T.VERTRAGSPARTNER_FIRMA} value={form.firma} onChange={set('firma')} />
        <div className="grid grid-cols-2 gap-3">
          <TextInput id="vp-vorname" label={T.VERTRAGSPARTNER_VORNAME} value={form.vorname} onChange={set('vorname')} />
          <TextInput
            id="vp-nachname"
            label={T.VERTRAGSPARTNER_NACHNAME}
            value={form.nachname}
            onChange={set('nachname')}
          />
          <TextInput
            id="vp-email"
            label={T.VERTRAGSPARTNER_EMAIL}
            type="email"
            value={form.email}
            onChange={set('email')}
          />
          <TextInput
            id="vp-telefon"
            label={T.VERTRAGSPARTNER_TELEFON}
            type="tel"
            value={form.telefon}
            onChange={set('telefon')}
          />
        </div>
        <div className="grid grid-cols-3 gap-3">
          <TextInput id="vp-strasse" label={T.VERTRAGSPARTNER_STRASSE} value={form.strasse} onChange={set('strasse')} />
          <TextInput id="vp-plz" label={T.VERTRAGSPARTNER_PLZ} value={form.plz} maxLength={10} onChange={set('plz')} />
          <TextInput id="vp-ort" label={T.VERTRAGSPARTNER_ORT} value={form.ort} onChange={set('ort')} />
        </div>
        <section className="flex flex-col gap-2">
          <h3 className="text-sm font-semibold">{T.VERTRAGSPARTNER_DOKUMENT}</h3>
          {existing && partner ? (
            <DokumentePanel partnerId={current?.id ?? partner.id} />
          ) : (
            <p
              className="rounded-md border border-dashed border-gray-300 bg-gray-50 px-3 py-2 text-xs text-gray-600"
              data-testid="vertragsdokument-hinweis"
            >
              {T.VERTRAGSPARTNER_DOKUMENT_HINWEIS}
            </p>
          )}
        </section>
        <p className="text-xs text-gray-600">Bitte mindestens Firma oder Vorname und Nachname angeben.</p>
      </div>
      <div className="flex flex-wrap items-center gap-2 whitespace-nowrap border-t border-gray-100 px-5 py-3">
        <button
          type="button"
          className={primaryButtonClass}
          disabled={locked}
          onClick={() => void save()}
          data-testid="vertragspartner-save"
        >
          {saving ? 'Speichern …' : T.VERTRAGSPARTNER_SPEICHERN}
        </button>
        <button type="button" className={secondaryButtonClass} onClick={onClose}>
          Abbrechen
        </button>
        {existing ? (
          <button
            type="button"
            className={`${dangerButtonClass} ml-auto`}
            disabled={locked}
            onClick={() => void remove()}
            data-testid="vertragspartner-delete"
          >
            {T.VERTRAGSPARTNER_LOESCHEN}
          </button>
        ) : null}
      </div>
    </ModalFrame>
  );
}

interface EditState {
  id: string;
  von: string;
  bis: string;
}

/** The documents of a stored partner. */
function DokumentePanel({ partnerId }: { partnerId: string }) {
  const read = useQuery(queries.vertragsdokumente(partnerId));
  const docs = read.data ?? [];
  const loading = read.isPending && !read.isError;
  const [actionError, setError] = useState<string | null>(null);
  const error = actionError ?? (read.isError ? errorText(read.error) : null);
  const [von, setVon] = useState('');
  const [bis, setBis] = useState('');
  const [edit, setEdit] = useState<EditState | null>(null);
  // A change of the documents shows at once here and in the tenure section's reads.
  const upload = useImportVertragsdokument();
  const term = useUpdateVertragsdokumentLaufzeit();
  const opening = useOpenVertragsdokument();
  const removal = useRemoveVertragsdokument();
  const showFailure = { onError: (reason: unknown) => setError(errorText(reason)) };

  const add = () => {
    setError(null);
    if (!von || !bis) {
      setError(LAUFZEIT_REQUIRED);
      return;
    }
    // A date that cannot be read says so at its field.
    if (!isDateValue(von) || !isDateValue(bis)) return;
    upload.mutate(
      { partnerId, von, bis },
      {
        onSuccess: () => {
          setVon('');
          setBis('');
        },
        onError: (reason) => {
          const text = errorText(reason);
          // The user closed the file dialog: nothing to report.
          if (!isCancelled(text)) setError(text);
        },
      },
    );
  };

  const saveTerm = () => {
    if (!edit) return;
    setError(null);
    if (!edit.von || !edit.bis) {
      setError(LAUFZEIT_REQUIRED);
      return;
    }
    if (!isDateValue(edit.von) || !isDateValue(edit.bis)) return;
    term.mutate(edit, { ...showFailure, onSuccess: () => setEdit(null) });
  };

  const openDoc = (id: string) => {
    setError(null);
    opening.mutate(id, showFailure);
  };

  const removeDoc = async (id: string) => {
    setError(null);
    if (!(await confirmStep('Dieses Vertragsdokument entfernen?'))) return;
    removal.mutate({ id, partnerId }, showFailure);
  };

  return (
    <div className="flex flex-col gap-2" data-testid="vertragsdokumente">
      {loading ? (
        <p className="text-xs text-gray-600">Lade Dokumente …</p>
      ) : docs.length === 0 ? (
        <p className="text-xs text-gray-600" data-testid="vertragsdokumente-keine">
          {T.VERTRAGSPARTNER_DOKUMENT_KEINE}
        </p>
      ) : (
        docs.map((d) =>
          edit?.id === d.id ? (
            <div
              key={d.id}
              className="flex flex-col gap-2 rounded-md border border-farm-200 p-2"
              data-testid="vertragsdokument-edit"
            >
              <div className="grid grid-cols-2 gap-2">
                <DateInput
                  id={`vd-edit-von-${d.id}`}
                  label={T.VERTRAGSPARTNER_LAUFZEIT_VON}
                  value={edit.von}
                  onChange={(v) => setEdit({ ...edit, von: v })}
                />
                <DateInput
                  id={`vd-edit-bis-${d.id}`}
                  label={T.VERTRAGSPARTNER_LAUFZEIT_BIS}
                  value={edit.bis}
                  onChange={(v) => setEdit({ ...edit, bis: v })}
                />
              </div>
              <div className="flex gap-2">
                <button
                  type="button"
                  className={primaryButtonClass}
                  disabled={term.isPending}
                  onClick={saveTerm}
                  data-testid="vertragsdokument-edit-save"
                >
                  {T.VERTRAGSPARTNER_SPEICHERN}
                </button>
                <button type="button" className={secondaryButtonClass} onClick={() => setEdit(null)}>
                  Abbrechen
                </button>
              </div>
            </div>
          ) : (
            <div
              key={d.id}
              className="rounded-md border border-gray-200 px-3 py-2 text-sm"
              data-testid="vertragsdokument"
            >
              <div className="font-medium" data-testid="vertragsdokument-name">
                {d.dokumentName}
              </div>
              <div className="text-xs text-gray-600" data-testid="vertragsdokument-laufzeit">
                {laufzeitText(d)}
                {d.importiertAm ? ` · hochgeladen am ${formatDateDe(d.importiertAm)}` : null}
              </div>
              <div className="mt-1 flex gap-3 text-xs">
                <button
                  type="button"
                  className={docLink}
                  onClick={() => setEdit({ id: d.id, von: d.laufzeitVon ?? '', bis: d.laufzeitBis ?? '' })}
                >
                  {T.VERTRAGSPARTNER_DOKUMENT_BEARBEITEN}
                </button>
                <button type="button" className={docLink} onClick={() => openDoc(d.id)}>
                  {T.VERTRAGSPARTNER_DOKUMENT_OEFFNEN}
                </button>
                <button
                  type="button"
                  className="font-medium text-red-700 underline underline-offset-2 hover:text-red-600"
                  onClick={() => void removeDoc(d.id)}
                >
                  {T.VERTRAGSPARTNER_DOKUMENT_ENTFERNEN}
                </button>
              </div>
            </div>
          ),
        )
      )}
      <div className="flex flex-wrap items-end gap-2 rounded-md bg-gray-50 p-2">
        <div className="w-36">
          <DateInput id="vd-neu-von" label={T.VERTRAGSPARTNER_LAUFZEIT_VON} value={von} onChange={setVon} />
        </div>
        <div className="w-36">
          <DateInput id="vd-neu-bis" label={T.VERTRAGSPARTNER_LAUFZEIT_BIS} value={bis} onChange={setBis} />
        </div>
        <button
          type="button"
          className={secondaryButtonClass}
          disabled={!von || !bis || upload.isPending}
          onClick={add}
          data-testid="vertragsdokument-add"
        >
          {upload.isPending ? 'Wird hochgeladen …' : T.VERTRAGSPARTNER_DOKUMENT_HOCHLADEN}
        </button>
        <span className="text-xs text-gray-600">PDF, PNG oder JPG.</span>
      </div>
      {error ? (
        <p className="text-xs text-red-700" role="alert" data-testid="vertragsdokumente-error">
          {error}
        </p>
      ) : null}
      <p className="text-xs text-gray-600">
        Vertragsdokumente werden ausschließlich lokal auf diesem Gerät gespeichert.
      </p>
    </div>
  );
}
