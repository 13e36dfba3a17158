import { type ReactNode, useCallback, useEffect, useState } from 'react';
import {
  exportSyncOplog,
  getLanPairingStatus,
  getSyncInfo,
  importSyncOplog,
  listSyncDevices,
  startLanPairing,
  stopLanPairing,
} from '../api/commands';
import { queryKeys } from '../api/queries';
import type { LanPairingStatus, SyncDevice, SyncInfo } from '../api/types';
import { errorText } from '../shared/errors';
import { useInvalidate } from '../shared/query';
import {
  cardClass,
  primaryButtonClass,
  secondaryButtonClass,
  tableClass,
  tableHeadClass,
  tableWrapClass,
} from '../shared/styles';
import {
  PAIRING_HELP,
  POLL_INTERVAL_MS,
  SYNC_FILE_HELP,
  SYNC_INTRO,
  type SyncMessage,
  countdown,
  failuresLine,
  importedMessage,
  isCancelledFileDialog,
  pairingEndLine,
} from './syncView';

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

/** This installation's sync identity, the LAN pairing with the phone, the sync file and the known devices. */
export function SyncView() {
  const [info, setInfo] = useState<SyncInfo | null>(null);
  const [message, setMessage] = useState<SyncMessage>(null);
  const [status, setStatus] = useState<LanPairingStatus | null>(null);
  const [devices, setDevices] = useState<SyncDevice[]>([]);
  const [fileBusy, setFileBusy] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  // A sync brought records in: the year data reads afresh.
  const invalidate = useInvalidate();
  const onImported = useCallback(() => void invalidate(queryKeys.jahre), [invalidate]);

  const reload = useCallback(async () => {
    try {
      setInfo(await getSyncInfo());
      setDevices(await listSyncDevices());
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e) });
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const active = status?.active === true;

  // Follow a running pairing until it ends; a poll that fails leaves the last status.
  useEffect(() => {
    if (!active) return undefined;
    const timer = window.setInterval(() => {
      getLanPairingStatus()
        .then((next) => {
          setStatus(next);
          if (next.outcome) {
            void reload();
            onImported();
          }
        })
        .catch(() => undefined);
    }, POLL_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [active, reload, onImported]);

  // The count-down ticks only while a pairing runs.
  useEffect(() => {
    if (!active) return undefined;
    setNow(Date.now());
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [active]);

  const start = async () => {
    setMessage(null);
    try {
      setStatus(await startLanPairing());
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e) });
    }
  };

  const stop = async () => {
    try {
      await stopLanPairing();
      setStatus(null);
    } catch (e) {
      setMessage({ kind: 'error', text: errorText(e) });
    }
  };

  const fileAction = async (action: () => Promise<string>, imported: boolean) => {
    setFileBusy(true);
    setMessage(null);
    try {
      setMessage({ kind: 'success', text: await action() });
      if (imported) {
        await reload();
        onImported();
      }
    } catch (e) {
      const text = errorText(e);
      if (!isCancelledFileDialog(text)) setMessage({ kind: 'error', text });
    } finally {
      setFileBusy(false);
    }
  };

  const endLine = pairingEndLine(status);
  const failures = status ? failuresLine(status.failures) : null;

  return (
    <div className="flex flex-col gap-4" data-testid="view-sync">
      <div>
        <h1 className="text-xl font-semibold text-[#1f2417]">Synchronisation</h1>
        <p className="text-sm text-gray-500">{SYNC_INTRO}</p>
        <div role="status" data-testid="sync-message">
          {message ? (
            <p className={`mt-2 text-sm ${message.kind === 'error' ? 'text-red-700' : 'text-farm-700'}`}>
              {message.text}
            </p>
          ) : null}
        </div>
      </div>

      <Card id="sync-device" title="Dieses Gerät">
        {info ? (
          <dl className="mt-3 grid grid-cols-1 gap-3 sm:grid-cols-3">
            <div className="min-w-0">
              <dt className="text-xs text-gray-500">Geräte-ID</dt>
              <dd className={monoCut} title={info.deviceId} data-testid="sync-device-id">
                {info.deviceId}
              </dd>
            </div>
            <div>
              <dt className="text-xs text-gray-500">Schema-Version</dt>
              <dd className="text-sm text-[#1f2417]">v{info.schemaVersion}</dd>
            </div>
            <div>
              <dt className="text-xs text-gray-500">Journal-Einträge</dt>
              <dd className="text-sm text-[#1f2417]" data-testid="sync-oplog-entries">
                {info.oplogEntries}
              </dd>
            </div>
          </dl>
        ) : (
          <p className="mt-2 text-sm text-gray-500">Lade …</p>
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
                <div className="text-xs text-gray-500">Adresse</div>
                <div className="font-mono text-sm text-[#1f2417]" data-testid="sync-address">
                  {status.address}
                </div>
              </div>
              <div>
                <div className="text-xs text-gray-500">Kopplungs-Code</div>
                <div className="font-mono text-3xl font-bold tracking-[0.25em] text-[#1f2417]" data-testid="sync-code">
                  {status.token}
                </div>
              </div>
              <div>
                <div className="text-xs text-gray-500">Gültig noch</div>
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
                <button type="button" className={secondaryButtonClass} onClick={() => void stop()}>
                  Kopplung beenden
                </button>
              </div>
            </div>
          </div>
        ) : (
          <div className="mt-4 flex flex-col items-start gap-3">
            {endLine ? (
              <p
                className={`text-sm ${endLine.kind === 'success' ? 'text-farm-700' : 'text-gray-500'}`}
                data-testid="sync-pairing-end"
              >
                {endLine.text}
              </p>
            ) : null}
            <button type="button" className={primaryButtonClass} onClick={() => void start()}>
              Kopplung starten
            </button>
          </div>
        )}
      </Card>

      <Card id="sync-file" title="Sync-Datei">
        <p className="mt-1 text-sm text-gray-600">{SYNC_FILE_HELP}</p>
        <div className="mt-3 flex flex-wrap gap-2">
          <button
            type="button"
            className={secondaryButtonClass}
            disabled={fileBusy}
            onClick={() => void fileAction(exportSyncOplog, false)}
          >
            Sync-Datei exportieren …
          </button>
          <button
            type="button"
            className={secondaryButtonClass}
            disabled={fileBusy}
            onClick={() => void fileAction(async () => importedMessage(await importSyncOplog()), true)}
          >
            Sync-Datei importieren …
          </button>
        </div>
      </Card>

      <Card id="sync-devices" title="Bekannte Geräte">
        {devices.length === 0 ? (
          <p className="mt-2 text-sm text-gray-500">Noch kein Gerät synchronisiert.</p>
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
                    <td className="px-3 py-2">{d.lastSyncAt} UTC</td>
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
