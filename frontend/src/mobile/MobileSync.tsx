import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useConnectLanSync, useExportSyncOplog, useImportSyncOplog, useProbeLanPeer } from '../api/mutations';
import { queries } from '../api/queries';
import { errorText } from '../shared/errors';
import { formatCount } from '../shared/format';
import { QrScanOverlay } from './QrScanOverlay';
import {
  canConnect,
  NOT_A_PAIRING_CODE,
  parseLanSyncQr,
  resultRows,
  syncScreenState,
  type SyncMessage,
} from './syncScreen';
import {
  mobileCardClass,
  mobileInputClass,
  mobileLabelClass,
  mobilePrimaryButtonClass,
  mobileSecondaryButtonClass,
} from './styles';

const MESSAGE_CLASS: Record<SyncMessage['kind'], string> = {
  error: 'rounded-xl border border-red-300 bg-red-50 px-4 py-3 text-sm text-red-800',
  success: 'rounded-xl border border-farm-100 bg-white px-4 py-3 text-sm font-medium text-green-700',
};

/**
 * The phone's sync screen: find the paired desktop by its QR code or by
 * address and code, confirm it, synchronise, and see what came over; as a
 * fallback, take a sync file from the desktop or hand the own records over
 * as one. The sync always uses the address and code the desktop was found
 * with.
 */
export function MobileSync() {
  // A sync or an import reads every record of the farm again, this device's journal count with them.
  const infoRead = useQuery(queries.syncInfo());
  const info = infoRead.data ?? null;
  // Each action is a write's hook; what the screen shows of them (busy, the
  // message, the result, the desktop found) is their state.
  const probe = useProbeLanPeer();
  const connect = useConnectLanSync();
  const importFile = useImportSyncOplog();
  const exportFile = useExportSyncOplog();
  const shown = syncScreenState({ probe, connect, importFile, exportFile });
  const { busy, result, candidate } = shown;
  const message: SyncMessage | null =
    shown.message ?? (infoRead.isError ? { kind: 'error', text: errorText(infoRead.error) } : null);
  // A failed or unusable scan answers under its button, where the user looks; every other outcome below.
  const [scanMessage, setScanMessage] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');

  // An action starts afresh: the outcome of the one before goes.
  const clearOutcomes = () => {
    for (const action of [probe, connect, importFile, exportFile]) action.reset();
    setScanMessage(null);
  };

  const findDesktop = (to: string, with_: string) => {
    clearOutcomes();
    probe.mutate({ address: to, token: with_ });
  };

  const sync = () => {
    const found = candidate;
    if (!found) return;
    clearOutcomes();
    connect.mutate({ address: found.address, token: found.code }, { onSuccess: () => setCode('') });
  };

  const readSyncFile = () => {
    clearOutcomes();
    importFile.mutate();
  };

  const writeSyncFile = () => {
    clearOutcomes();
    exportFile.mutate();
  };

  const scanned = (text: string) => {
    setScanning(false);
    const target = parseLanSyncQr(text);
    if (!target) {
      setScanMessage(NOT_A_PAIRING_CODE);
      return;
    }
    setScanMessage(null);
    setAddress(target.address);
    setCode(target.token);
    findDesktop(target.address, target.token);
  };

  return (
    <div className="flex flex-col gap-3" data-testid="mobile-sync">
      <section className={mobileCardClass}>
        <h2 className="text-lg font-semibold text-[#1f2417]">Synchronisation</h2>
        <p className="text-sm text-gray-600">
          Stammdaten vom Desktop übernehmen und eigene Erfassungen als Datei weitergeben.
        </p>
        {info ? (
          <div className="mt-3 grid grid-cols-2 gap-2">
            <div className="min-w-0 rounded-xl bg-farm-50 px-3 py-2">
              <div className="text-xs text-gray-600">Geräte-ID</div>
              <div className="truncate font-mono text-sm" title={info.deviceId} data-testid="sync-device-id">
                {info.deviceId}
              </div>
            </div>
            <div className="rounded-xl bg-farm-50 px-3 py-2">
              <div className="text-xs text-gray-600">Journal-Einträge</div>
              <div className="text-sm font-semibold" data-testid="sync-oplog-entries">
                {formatCount(info.oplogEntries)}
              </div>
            </div>
          </div>
        ) : (
          <p className="mt-3 text-sm text-gray-600">Lade …</p>
        )}
      </section>

      <section className={`${mobileCardClass} flex flex-col gap-3`}>
        <h3 className="text-base font-semibold text-[#1f2417]">Mit Desktop abgleichen (WLAN)</h3>
        <p className="text-sm text-gray-600">
          Am Desktop „Kopplung starten" wählen, dann den QR-Code scannen — oder Adresse und Code eingeben. Erfassungen
          wandern zum Desktop, Stammdaten zurück.
        </p>
        <button
          type="button"
          className={mobilePrimaryButtonClass}
          disabled={busy}
          onClick={() => {
            setScanMessage(null);
            setScanning(true);
          }}
        >
          QR-Code scannen
        </button>
        {scanMessage ? (
          <div role="status" className={MESSAGE_CLASS.error} data-testid="sync-scan-message">
            {scanMessage}
          </div>
        ) : null}
        <label className="block">
          <span className={mobileLabelClass}>Adresse</span>
          <input
            className={mobileInputClass}
            inputMode="decimal"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            placeholder="z. B. 192.168.1.20:49152"
            value={address}
            onChange={(e) => setAddress(e.target.value)}
          />
        </label>
        <label className="block">
          <span className={mobileLabelClass}>Kopplungs-Code</span>
          <input
            className={`${mobileInputClass} font-mono uppercase`}
            autoCapitalize="characters"
            autoCorrect="off"
            spellCheck={false}
            placeholder="ABCDE-FGHJK"
            value={code}
            onChange={(e) => setCode(e.target.value.toUpperCase())}
          />
        </label>
        <button
          type="button"
          className={mobileSecondaryButtonClass}
          disabled={!canConnect(address, code, busy)}
          onClick={() => findDesktop(address, code)}
        >
          Jetzt abgleichen
        </button>
      </section>

      {candidate && (
        <section
          role="alertdialog"
          aria-label="Abgleich bestätigen"
          className="flex flex-col gap-3 rounded-2xl border-4 border-green-600 bg-white p-4 shadow-md"
          data-testid="sync-candidate"
        >
          <h3 className="text-lg font-semibold text-[#1f2417]">Desktop gefunden</h3>
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
            <dt className="text-gray-600">Betrieb</dt>
            <dd className="font-semibold">{candidate.peer.betriebName ?? 'Unbenannter Betrieb'}</dd>
            <dt className="text-gray-600">Schläge</dt>
            <dd className="font-semibold">{candidate.peer.schlagCount}</dd>
            <dt className="text-gray-600">Geräte-ID</dt>
            <dd className="truncate font-mono" title={candidate.peer.deviceId}>
              {candidate.peer.deviceId}
            </dd>
          </dl>
          <p className="rounded-xl bg-amber-50 px-3 py-2 text-sm text-amber-800">
            Beim Abgleich werden die Stammdaten auf diesem Gerät durch die dieses Desktops ersetzt. Nur fortfahren, wenn
            das der eigene Betrieb ist.
          </p>
          <div className="grid grid-cols-2 gap-2">
            <button type="button" className={mobilePrimaryButtonClass} disabled={busy} onClick={sync}>
              Abgleich starten
            </button>
            <button type="button" className={mobileSecondaryButtonClass} disabled={busy} onClick={() => probe.reset()}>
              Abbrechen
            </button>
          </div>
        </section>
      )}

      <section className={`${mobileCardClass} flex flex-col gap-3`}>
        <h3 className="text-base font-semibold text-[#1f2417]">Datei-Sync (Fallback)</h3>
        <button type="button" className={mobileSecondaryButtonClass} disabled={busy} onClick={readSyncFile}>
          Vom Desktop übernehmen …
        </button>
        <button type="button" className={mobileSecondaryButtonClass} disabled={busy} onClick={writeSyncFile}>
          Erfassungen exportieren …
        </button>
        <p className="text-sm text-gray-600">
          Beim Abgleich werden Schläge, Flächen und Betrieb vollständig vom Desktop übernommen; eigene Erfassungen
          bleiben erhalten.
        </p>
      </section>

      {message && (
        <div role="status" className={MESSAGE_CLASS[message.kind]} data-testid="sync-message">
          {message.text}
        </div>
      )}

      {result && (
        <section className={mobileCardClass} data-testid="sync-result">
          <h3 className="text-base font-semibold text-[#1f2417]">Ergebnis</h3>
          <dl className="mt-2 flex flex-col gap-1 text-sm">
            {resultRows(result).map((row) => (
              <div key={row.label} className="flex justify-between gap-3">
                <dt className="text-gray-600">{row.label}</dt>
                <dd className="font-semibold">{formatCount(row.value)}</dd>
              </div>
            ))}
          </dl>
          {result.warnings.length > 0 && (
            <ul className="mt-3 list-disc pl-5 text-sm text-amber-800">
              {result.warnings.map((w, i) => (
                <li key={i}>{w}</li>
              ))}
            </ul>
          )}
        </section>
      )}

      {scanning && (
        <QrScanOverlay
          onScanned={scanned}
          onError={(text) => {
            setScanning(false);
            setScanMessage(text);
          }}
          onCancel={() => setScanning(false)}
        />
      )}
    </div>
  );
}
