// The partner field of the tenure section and the land-swap editor: a text
// field whose match list selects a stored partner, while typing keeps a
// free text. It never holds both: choosing reports the free text as none,
// typing reports the selection as none. A partner can be created or changed
// in place; the one saved there is selected at once. While the partners are
// still loading, a linked partner's name is not known yet: the field takes no
// typing then, or the name would come in under what was typed and the link
// would stay behind the typed text.
import { useQuery } from '@tanstack/react-query';
import { useId, useMemo, useState } from 'react';
import { queries } from '../api/queries';
import type { Vertragspartner } from '../api/types';
import { errorText } from '../shared/errors';
import { inputClass } from '../shared/styles';
import { VERTRAGSPARTNER_TEXTS as T } from '../shared/partnerTexts';
import { partnerAddressLine, partnerDisplayName, pickerMatches } from './partners';
import { VertragspartnerEditor } from './VertragspartnerEditor';

export interface VertragspartnerPickerProps {
  parteiId: string | null;
  freitext: string | null;
  onSelect: (partner: Vertragspartner | null) => void;
  onFreitextChange: (text: string | null) => void;
  disabled?: boolean;
  placeholder?: string;
  /** the id of the text field, for a label of the owner */
  inputId?: string;
}

type EditorTarget = { partner: Vertragspartner | null } | null;

export function VertragspartnerPicker({
  parteiId,
  freitext,
  onSelect,
  onFreitextChange,
  disabled = false,
  placeholder = T.VERTRAGSPARTNER_PICKER_PLACEHOLDER,
  inputId,
}: VertragspartnerPickerProps) {
  const read = useQuery(queries.vertragspartner());
  const partners = useMemo(() => read.data ?? [], [read.data]);
  const loadError = read.isError ? errorText(read.error) : null;
  const [listOpen, setListOpen] = useState(false);
  const [editor, setEditor] = useState<EditorTarget>(null);
  const listId = useId();

  const selected = useMemo(
    () => (parteiId ? (partners.find((p) => p.id === parteiId) ?? null) : null),
    [partners, parteiId],
  );
  const fieldText = selected ? partnerDisplayName(selected) : (freitext ?? '');
  const resolving = read.isPending && parteiId !== null;
  const matches = pickerMatches(partners, selected?.id ?? null, fieldText);

  const type = (text: string) => {
    if (selected) onSelect(null);
    onFreitextChange(text === '' ? null : text);
    setListOpen(true);
  };

  const choose = (p: Vertragspartner) => {
    onSelect(p);
    onFreitextChange(null);
    setListOpen(false);
  };

  const openEditor = (partner: Vertragspartner | null) => {
    setListOpen(false);
    setEditor({ partner });
  };

  // The editor has put the partner into the list already, before it reads afresh.
  const saved = (partner: Vertragspartner | null) => {
    setEditor(null);
    onSelect(partner);
    onFreitextChange(null);
  };

  const open = listOpen && !disabled;

  return (
    <div className="relative flex flex-col gap-1" data-testid="vertragspartner-picker">
      <div className="flex items-center gap-1.5">
        <input
          id={inputId}
          type="text"
          role="combobox"
          aria-expanded={open}
          aria-controls={listId}
          aria-autocomplete="list"
          aria-label={inputId ? undefined : 'Vertragspartner'}
          className={inputClass}
          placeholder={resolving ? T.VERTRAGSPARTNER_LADEN : placeholder}
          value={fieldText}
          disabled={disabled}
          readOnly={resolving}
          aria-busy={resolving}
          onFocus={() => setListOpen(true)}
          onBlur={() => setListOpen(false)}
          onChange={(e) => type(e.target.value)}
          data-testid="vertragspartner-picker-input"
        />
        {selected ? (
          <button
            type="button"
            title="Vertragspartner bearbeiten"
            aria-label="Vertragspartner bearbeiten"
            className="rounded-md border border-gray-200 px-2 py-1 text-sm text-gray-600 hover:bg-gray-50 disabled:opacity-50"
            disabled={disabled}
            onClick={() => openEditor(selected)}
            data-testid="vertragspartner-picker-edit"
          >
            ✎
          </button>
        ) : null}
      </div>
      {open ? (
        <ul
          id={listId}
          role="listbox"
          className="absolute left-0 right-0 top-full z-40 mt-1 max-h-64 overflow-y-auto rounded-md border border-gray-200 bg-white py-1 text-sm shadow-lg"
          data-testid="vertragspartner-picker-list"
        >
          {matches.map((p) => {
            const address = p.ort ? partnerAddressLine(p) : null;
            return (
              <li
                key={p.id}
                role="option"
                aria-selected={p.id === selected?.id}
                className={`cursor-pointer px-3 py-1.5 hover:bg-farm-50 ${p.id === selected?.id ? 'bg-farm-50 font-medium' : ''}`}
                onMouseDown={(e) => {
                  e.preventDefault();
                  choose(p);
                }}
                data-testid="vertragspartner-picker-option"
              >
                <div>{partnerDisplayName(p)}</div>
                {p.email || address ? (
                  <div className="text-xs text-gray-600">{[p.email, address].filter(Boolean).join(' · ')}</div>
                ) : null}
              </li>
            );
          })}
          {read.isPending ? (
            <li className="px-3 py-1.5 text-gray-600" data-testid="vertragspartner-picker-loading">
              {T.VERTRAGSPARTNER_LADEN}
            </li>
          ) : matches.length === 0 ? (
            <li className="px-3 py-1.5 text-gray-600">Keine Vertragspartner gefunden</li>
          ) : null}
          <li
            role="option"
            aria-selected={false}
            className="cursor-pointer border-t border-gray-100 px-3 py-1.5 text-farm-700 hover:bg-farm-50"
            onMouseDown={(e) => {
              e.preventDefault();
              openEditor(null);
            }}
            data-testid="vertragspartner-picker-new"
          >
            ➕ {T.VERTRAGSPARTNER_NEU}
          </li>
        </ul>
      ) : null}
      {loadError ? <p className="text-xs text-red-700">{loadError}</p> : null}
      {editor ? (
        <VertragspartnerEditor partner={editor.partner} onClose={() => setEditor(null)} onSaved={saved} />
      ) : null}
    </div>
  );
}
