import { useEffect, useRef, useState, type FormEvent } from 'react';
import { inputClass, secondaryButtonClass } from '../../shared/styles';
import { SEARCH_TEXTS, parseSearchAnswer, searchRequest, type SearchResult } from './addressQuery';
import { MAP_LINKS } from './mapSettings';

interface AddressSearchProps {
  onLocate: (result: SearchResult) => void;
}

type Outcome =
  { kind: 'idle' } | { kind: 'error'; text: string } | { kind: 'none' } | { kind: 'hits'; results: SearchResult[] };

/** Looks a place up online and hands the hits to the map; only the search words are sent. */
export function AddressSearch({ onLocate }: AddressSearchProps) {
  const [text, setText] = useState('');
  const [loading, setLoading] = useState(false);
  const [outcome, setOutcome] = useState<Outcome>({ kind: 'idle' });
  const running = useRef<AbortController | null>(null);

  // Leaving the editor cancels a search that is still running.
  useEffect(() => () => running.current?.abort(), []);

  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    const query = text.trim();
    if (!query) return;
    if (typeof navigator !== 'undefined' && navigator.onLine === false) {
      setOutcome({ kind: 'error', text: SEARCH_TEXTS.offline });
      return;
    }
    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    setLoading(true);
    setOutcome({ kind: 'idle' });
    try {
      const { url, headers } = searchRequest(query);
      const response = await fetch(url, { headers, signal: controller.signal });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const results = parseSearchAnswer(await response.json());
      if (controller.signal.aborted) return;
      if (results.length === 0) {
        setOutcome({ kind: 'none' });
      } else {
        setOutcome({ kind: 'hits', results });
        onLocate(results[0]);
      }
    } catch {
      if (!controller.signal.aborted) setOutcome({ kind: 'error', text: SEARCH_TEXTS.failed });
    } finally {
      if (running.current === controller) {
        running.current = null;
        setLoading(false);
      }
    }
  };

  return (
    <div className="flex flex-col gap-1.5" data-testid="address-search">
      <form className="flex gap-2" onSubmit={onSubmit} role="search">
        <input
          type="search"
          className={inputClass}
          placeholder="Ort oder Adresse suchen (online)…"
          aria-label="Adresssuche"
          value={text}
          onChange={(e) => setText(e.target.value)}
          data-testid="address-search-input"
        />
        <button type="submit" className={`${secondaryButtonClass} shrink-0`} disabled={loading || !text.trim()}>
          {loading ? 'Suche läuft …' : 'Suchen'}
        </button>
      </form>
      {outcome.kind === 'error' ? (
        <p className="text-xs text-red-700" role="alert" data-testid="address-search-error">
          {outcome.text}
        </p>
      ) : null}
      {outcome.kind === 'none' ? <p className="text-xs text-gray-600">{SEARCH_TEXTS.noHits}</p> : null}
      {outcome.kind === 'hits' && outcome.results.length > 1 ? (
        <ul
          className="flex flex-col divide-y divide-farm-100 rounded-md border border-farm-100 bg-white"
          data-testid="address-search-results"
        >
          {outcome.results.map((result, i) => (
            <li key={`${result.lon},${result.lat},${i}`}>
              <button
                type="button"
                className="w-full px-2.5 py-1.5 text-left text-xs text-gray-700 hover:bg-farm-50"
                onClick={() => onLocate(result)}
              >
                {result.label}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <p className="text-[11px] text-gray-600">
        Adresssuche über{' '}
        <a href={MAP_LINKS.nominatimHome} target="_blank" rel="noreferrer" className="underline underline-offset-2">
          OpenStreetMap Nominatim
        </a>
        . Es wird ausschließlich der eingegebene Suchbegriff übertragen.
      </p>
    </div>
  );
}
