import { keepPreviousData, QueryClientProvider, useQuery } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { queries } from '../api/queries';
import type { SchlagListItem } from '../api/types';
import { errorText } from '../shared/errors';
import { createQueryClient } from '../shared/query';
import { UnsavedInputProvider } from '../shared/UnsavedInputProvider';
import { useDiscardGuard, useLeaveWarning } from '../shared/unsaved';
import { CURRENT_YEAR } from '../shared/year';
import { LOAD_TOO_LONG, startWatchdog, yearChoices } from './home';
import { MobileSchlagkartei } from './MobileSchlagkartei';
import { MobileSchlagList } from './MobileSchlagList';
import { MobileSync } from './MobileSync';
import { mobileErrorBoxClass } from './styles';

/**
 * The root drawn on phones and tablets (and for the address query "mobile"):
 * pick a year, find a field, record its measures, synchronise with the
 * desktop. Master data is never edited here; it comes from the desktop.
 */
export function MobileApp() {
  const [client] = useState(createQueryClient);
  return (
    <QueryClientProvider client={client}>
      <UnsavedInputProvider>
        <MobileHome />
      </UnsavedInputProvider>
    </QueryClientProvider>
  );
}

const NO_FIELDS: SchlagListItem[] = [];

function MobileHome() {
  const [jahr, setJahr] = useState(CURRENT_YEAR);
  const [schlagId, setSchlagId] = useState<string | null>(null);
  const [syncOpen, setSyncOpen] = useState(false);
  // The farm and the year's fields; a write or a sync of the year reads them
  // again, the last year's stay in the header while another year loads.
  // An answer for a year no longer shown lands under that year, never here.
  const home = useQuery({ ...queries.mobileHome(jahr), placeholderData: keepPreviousData });
  const betrieb = home.data?.betrieb ?? null;
  const schlaege = home.data?.schlaege ?? NO_FIELDS;
  const geschlossen = home.data?.erntejahrGeschlossen ?? false;
  const loadRunning = (home.isPending || home.isPlaceholderData) && home.fetchStatus === 'fetching';
  // A failure (the watchdog's too) stands until it is closed, even when a late answer fills the list.
  const [error, setError] = useState<string | null>(null);
  useEffect(() => setError(null), [jahr]);
  // A load that takes too long says so and stops "Lade …"; it goes on, and
  // its answer fills the list when it comes.
  const [tooLong, setTooLong] = useState(false);
  useEffect(() => {
    setTooLong(false);
    if (!loadRunning) return;
    return startWatchdog(() => {
      setTooLong(true);
      setError(LOAD_TOO_LONG);
    });
  }, [loadRunning, jahr]);
  const loading = loadRunning && !tooLong;
  useEffect(() => {
    if (home.error !== null && !tooLong) setError(errorText(home.error));
  }, [home.error, home.errorUpdatedAt]);
  // The back arrow, another year and a reload drop a measure typed into the form: ask first.
  const guard = useDiscardGuard();
  useLeaveWarning();

  const schlag = schlagId ? schlaege.find((s) => s.id === schlagId) : undefined;
  const title = syncOpen ? 'Synchronisation' : schlagId ? (schlag?.name ?? '') : 'Tessavon';
  const back = () =>
    guard(() => {
      setSchlagId(null);
      setSyncOpen(false);
    });

  let body;
  // The sync screen stays through the reload its own import starts, so that
  // its result card and message remain in view.
  if (syncOpen) body = <MobileSync />;
  else if (loading)
    body = (
      <div className="flex flex-col items-center gap-1 py-12 text-center" data-testid="mobile-loading">
        <p className="text-base text-gray-700">Lade lokale Daten …</p>
        <p className="text-sm text-gray-600">Beim ersten Start kann das bis zu einer Minute dauern.</p>
      </div>
    );
  // Another year starts the field's record without the form of the old one.
  else if (schlagId) body = <MobileSchlagkartei key={jahr} schlagId={schlagId} jahr={jahr} geschlossen={geschlossen} />;
  else body = <MobileSchlagList schlaege={schlaege} onOpen={setSchlagId} />;

  return (
    <div className="flex min-h-full flex-col bg-[#f0f1ec] text-[15px]" data-testid="mobile-app">
      <header
        className="sticky top-0 z-20 flex items-center gap-2 border-b border-farm-100 bg-white px-3 pb-2
          pt-[max(env(safe-area-inset-top),0.5rem)] shadow-sm"
        data-testid="mobile-header"
      >
        {(schlagId || syncOpen) && (
          <button
            type="button"
            aria-label="Zurück zur Schlagliste"
            className="flex h-11 w-11 shrink-0 items-center justify-center rounded-full text-3xl leading-none text-farm-700
              active:bg-farm-50"
            onClick={back}
          >
            ‹
          </button>
        )}
        <div className="min-w-0 flex-1">
          <h1 className="truncate text-lg font-semibold text-[#1f2417]" data-testid="mobile-title">
            {title}
          </h1>
          <p className="truncate text-sm text-gray-600" data-testid="mobile-farm">
            {betrieb?.name ?? 'Maßnahmen-Erfassung'}
          </p>
        </div>
        {!syncOpen && (
          <select
            aria-label="Jahr"
            className="h-11 rounded-lg border border-gray-300 bg-white px-2 text-base"
            value={jahr}
            onChange={(e) => {
              const next = Number(e.target.value);
              guard(() => setJahr(next));
            }}
          >
            {yearChoices(CURRENT_YEAR).map((y) => (
              <option key={y} value={y}>
                {y}
              </option>
            ))}
          </select>
        )}
        {!schlagId && !syncOpen && (
          <button
            type="button"
            aria-label="Synchronisation öffnen"
            className="flex h-11 w-11 shrink-0 items-center justify-center rounded-full border border-farm-200 text-xl
              text-farm-700 active:bg-farm-50"
            onClick={() => setSyncOpen(true)}
          >
            ⇅
          </button>
        )}
      </header>
      <main className="flex flex-1 flex-col gap-3 p-3 pb-[max(env(safe-area-inset-bottom),0.75rem)]">
        {error && (
          <div role="alert" className={mobileErrorBoxClass} data-testid="mobile-error">
            <span className="whitespace-pre-line">{error}</span>
            <button type="button" className="shrink-0 font-semibold underline" onClick={() => setError(null)}>
              Schließen
            </button>
          </div>
        )}
        {body}
      </main>
    </div>
  );
}
