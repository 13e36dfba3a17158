import { useQuery } from '@tanstack/react-query';
import { type ReactNode, useEffect, useState } from 'react';
import { useExportSyncOplog, useImportSyncOplog } from '../api/mutations';
import { queries } from '../api/queries';
import { errorText } from '../shared/errors';
import { formatDateDe } from '../shared/format';
import { ScreenHeading } from '../shared/screenFocus';
import {
  cardClass,
  pageTitleClass,
  primaryButtonClass,
  secondaryButtonClass,
  tableClass,
  tableHeadClass,
  tableWrapClass,
} from '../shared/styles';
import {
  PAIRING_HELP,
  SYNC_FILE_HELP,
  SYNC_INTRO,
  type SyncMessage,
  countdown,
  failuresLine,
  importedMessage,
  isCancelledFileDialog,
  pairingEndLine,
} from './syncTexts';
import { useLanPairing } from './lanPairing';

const monoCut = 'block truncate font-mono text-sm text-[#1f2417]';

/** One block of the screen: a white card with its heading; `id` also names it for the tests. */
function Card({ id, title, children }: { id: string; title: string; children: ReactNode }) {
  return (
    <section className={cardClass} aria-labelledby={`${id}-title`} data-testid={id}>
      <h2 id={`${id}-title`} className="text-base font-semibold text-[#1f2417]">
        {title}
      </h2>
      {children}
    </section>
  );
}

/**
 * This installation's sync identity, the LAN pairing with the phone, the sync
 * file and the known devices. The pairing is the one the shell follows, so
 * it still shows when the screen is opened again; a sync's outcome refreshes
 * this screen's reads with all the others.
 */
export function SyncView() {
  const infoRead = useQuery(queries.syncInfo());
  const devicesRead = useQuery(queries.syncDevices());
  const info = infoRead.data ?? null;
  const devices = devicesRead.data ?? [];
  const [message, setMessage] = useState<SyncMessage>(null);
  const pairing = useLanPairing();
  const status = pairing.status;
  const exportFile = useExportSyncOplog();
  const importFile = useImportSyncOplog();
  const fileBusy = exportFile.isPending || importFile.isPending;
  const [now, setNow] = useState(() => Date.now());
  const readError = infoRead.error ?? devicesRead.error;
  const shownMessage: SyncMessage = message ?? (readError ? { kind: 'error', text: errorText(readError) } : null);

  const active = status?.active === true;

  // The count-down ticks only while a pairing runs.
  useEffect(() => {
    if (!active) return undefined;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [active]);

  const failed = { onError: (e: unknown) => setMessage({ kind: 'error', text: errorText(e) }) };
  const start = () => {
    setMessage(null);
    pairing.start(failed);
  };
  const stop = () => pairing.stop(failed);

  // An import's outcome shows once every read of the farm's records has been read again.
  const fileOutcome = <T,>(success: (answer: T) => string) => ({
    onSuccess: (answer: T) => setMessage({ kind: 'success', text: success(answer) }),
    onError: (e: unknown) => {
      const text = errorText(e);
      if (!isCancelledFileDialog(text)) setMessage({ kind: 'error', text });
    },
  });
  const exportSyncFile = () => {
    setMessage(null);
    exportFile.mutate(
      undefined,
      fileOutcome((text: string) => text),
    );
  };
  const importSyncFile = () => {
    setMessage(null);
    importFile.mutate(undefined, fileOutcome(importedMessage));
  };

  const endLine = pairingEndLine(status);
  const failures = status ? failuresLine(status.failures) : null;

  return (
    <div className="flex flex-col gap-4" data-testid="view-sync">
      <div>
        <ScreenHeading className={pageTitleClass}>Synchronisation</ScreenHeading>
        <p className="text-sm text-gray-600">{SYNC_INTRO}</p>
        <div role="status" data-testid="sync-message">
          {shownMessage ? (
            <p className={`mt-2 text-sm ${shownMessage.kind === 'error' ? 'text-red-700' : 'text-farm-700'}`}>
              {shownMessage.text}
            </p>
          ) : null}
        </div>
      </div>

      <Card id="sync-device" title="Dieses Gerät">
        {info ? (
          <dl className="mt-3 grid grid-cols-1 gap-3 sm:grid-cols-3">
            <div className="min-w-0">
              <dt className="text-xs text-gray-600">Geräte-ID</dt>
              <dd className={monoCut} title={info.deviceId} data-testid="sync-device-id">
                {info.deviceId}
              </dd>
            </div>
            <div>
              <dt className="text-xs text-gray-600">Schema-Version</dt>
              <dd className="text-sm text-[#1f2417]">v{info.schemaVersion}</dd>
            </div>
            <div>
              <dt className="text-xs text-gray-600">Journal-Einträge</dt>
              <dd className="text-sm text-[#1f2417]" data-testid="sync-oplog-entries">
                {info.oplogEntries}
              </dd>
            </div>
          </dl>
        ) : (
          <p className="mt-2 text-sm text-gray-600">Lade …</p>
        )}
      </Card>

      <Card id="sync-lan" title="WLAN-Sync mit der Mobil-App">
        <p className="mt-1 text-sm text-gray-600">{PAIRING_HELP}</p>
        {status && active ? (
          <div className="mt-4 flex flex-col gap-4 sm:flex-row sm:items-start" data-testid="sync-pairing">
            {status.qrSvg ? (
              <div
                className="w-fit shrink-0 rounded-md border border-gray-200 bg-white p-2 [&>svg]:block"
                role="img"
                aria-label="QR-Code für die Kopplung"
                data-testid="sync-qr"
                // The SVG is the back end's own rendering of the QR code.
                dangerouslySetInnerHTML={{ __html: status.qrSvg }}
              />
            ) : null}
            <div className="flex min-w-0 flex-col gap-3">
              <div>
                <div className="text-xs text-gray-600">Adresse</div>
                <div className="font-mono text-sm text-[#1f2417]" data-testid="sync-address">
                  {status.address}
                </div>
              </div>
              <div>
                <div className="text-xs text-gray-600">Kopplungs-Code</div>
                <div className="font-mono text-3xl font-bold tracking-[0.25em] text-[#1f2417]" data-testid="sync-code">
                  {status.token}
                </div>
              </div>
              <div>
                <div className="text-xs text-gray-600">Gültig noch</div>
                <div className="font-mono text-sm text-[#1f2417]" data-testid="sync-countdown">
                  {countdown(status.expiresAt, now)}
                </div>
              </div>
              {failures ? (
                <p className="text-sm text-amber-700" data-testid="sync-failures">
                  {failures}
                </p>
              ) : null}
              <div>
                <button type="button" className={secondaryButtonClass} onClick={stop}>
                  Kopplung beenden
                </button>
              </div>
            </div>
          </div>
        ) : (
          <div className="mt-4 flex flex-col items-start gap-3">
            {endLine ? (
              <p
                className={`text-sm ${endLine.kind === 'success' ? 'text-farm-700' : 'text-gray-600'}`}
                data-testid="sync-pairing-end"
              >
                {endLine.text}
              </p>
            ) : null}
            <button type="button" className={primaryButtonClass} onClick={start}>
              Kopplung starten
            </button>
          </div>
        )}
      </Card>

      <Card id="sync-file" title="Sync-Datei">
        <p className="mt-1 text-sm text-gray-600">{SYNC_FILE_HELP}</p>
        <div className="mt-3 flex flex-wrap gap-2">
          <button type="button" className={secondaryButtonClass} disabled={fileBusy} onClick={exportSyncFile}>
            Sync-Datei exportieren …
          </button>
          <button type="button" className={secondaryButtonClass} disabled={fileBusy} onClick={importSyncFile}>
            Sync-Datei importieren …
          </button>
        </div>
      </Card>

      <Card id="sync-devices" title="Bekannte Geräte">
        {devices.length === 0 ? (
          <p className="mt-2 text-sm text-gray-600">Noch kein Gerät synchronisiert.</p>
        ) : (
          <div className={`mt-3 ${tableWrapClass}`}>
            <table className={tableClass}>
              <thead className={tableHeadClass}>
                <tr>
                  <th className="px-3 py-2">Geräte-ID</th>
                  <th className="px-3 py-2">Letzter Sync</th>
                  <th className="px-3 py-2">Syncs</th>
                </tr>
              </thead>
              <tbody>
                {devices.map((d) => (
                  <tr key={d.deviceId} className="border-t border-farm-50" data-testid="sync-device-row">
                    <td className="max-w-[16rem] px-3 py-2">
                      <span className={monoCut} title={d.deviceId}>
                        {d.deviceId}
                      </span>
                    </td>
                    <td className="px-3 py-2">{formatDateDe(d.lastSyncAt)} UTC</td>
                    <td className="px-3 py-2">{d.syncCount}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Card>
    </div>
  );
}
