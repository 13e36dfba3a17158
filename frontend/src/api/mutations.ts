// The writes of the command module as mutations: one hook per write, beside
// the reads of queries.ts. A hook owns what its write makes stale: once the
// command has answered it puts a returned record in place (the read that
// record is shows it at once) and invalidates the keys of every other read
// the write changed, and it settles only when the reads on screen have been
// read again. A screen calls the hook and shows its state (`isPending`, the
// outcome in the callbacks of `mutate`), so a write's outcome is told once
// the lists show it; an outcome that arrives after the screen went away is
// dropped by the library.
//
// Actions that write no record (a file dialog's preview, an export, the
// pairing's start) are mutations as well, without anything made stale.
// `writes` holds the options of each write for a given client, so the
// settling can be tested without a screen.

import {
  useMutation,
  useQueryClient,
  type QueryClient,
  type QueryKey,
  type UseMutationOptions,
} from '@tanstack/react-query';
import { useCallback } from 'react';
import {
  assignFlaecheToSchlag,
  assignFlaecheToTauschvereinbarung,
  connectLanSync,
  createBackup,
  deleteBetrieb,
  deleteBodenprobe,
  deleteDuengebedarf,
  deleteFlaeche,
  deleteFlaechen,
  deleteMassnahme,
  deleteSchlag,
  deleteTauschvereinbarung,
  deleteVertragspartner,
  dismissPostUpdateChangelog,
  exportAllSchlaegePdf,
  exportFlaechenPdf,
  exportPsmCsv,
  exportPsmJson,
  exportSchlagPdf,
  exportSyncOplog,
  exportTauschvereinbarungPdf,
  getLanPeerInfo,
  ignorePlausibilitaetsProblem,
  importFlaechenCsv,
  importSchlagShape,
  importSyncOplog,
  importVertragsdokument,
  openBugReportMailto,
  openVertragsdokument,
  permanentlyDeleteFlaechen,
  previewFlaechenCsv,
  previewSchlagShapeImport,
  recalculateMassnahmeMengeProHa,
  removeVertragsdokument,
  restoreBackup,
  restoreFlaechen,
  saveBetrieb,
  saveBodenprobe,
  saveBulkDuengebedarf,
  saveBulkMassnahmen,
  saveFlaeche,
  saveMassnahme,
  saveSchlag,
  saveTauschvereinbarung,
  saveVertragspartner,
  setActiveBetrieb,
  setErntejahrGeschlossen,
  setPendingUpdateChangelog,
  startLanPairing,
  stopLanPairing,
  updateVertragsdokumentLaufzeit,
  upsertDuengebedarf,
  upsertSchlagJahr,
} from './commands';
import { isRecordRead, keys } from './queries';
import type { SchlagKartei, Vertragsdokument, Vertragspartner } from './types';

/**
 * Marks the reads of `stale` (each key and every key below it) as changed
 * and reads again those on screen; resolves once they have answered. The
 * read of `placed`, whose answer the write has just put in place, is not
 * read again.
 */
export function invalidate(client: QueryClient, stale: readonly QueryKey[], placed?: QueryKey): Promise<void> {
  const placedHash = placed ? JSON.stringify(placed) : null;
  return Promise.all(
    stale.map((queryKey) =>
      client.invalidateQueries({ queryKey, predicate: (query) => JSON.stringify(query.queryKey) !== placedHash }),
    ),
  ).then(() => {});
}

/** What a change of parcels or fields can make stale: the lists, the year's figures, the farms' areas, the fields, the land swaps. */
export const registerKeys: readonly QueryKey[] = [
  keys.flaechen.all,
  keys.jahre.all,
  keys.betriebe.all,
  keys.schlag.all,
  keys.tausch.all,
];

/** What a sync may have changed: every read of the farm's records (the program's own reads stay). */
export function refreshRecordReads(client: QueryClient): Promise<void> {
  return client.invalidateQueries({ predicate: (query) => isRecordRead(query.queryKey) });
}

/** After a sync the shell follows (the LAN pairing): every read of the farm's records loads afresh. */
export function useRefreshAfterSync() {
  const client = useQueryClient();
  return useCallback(() => refreshRecordReads(client), [client]);
}

type Write<TData, TVars> = (client: QueryClient) => UseMutationOptions<TData, unknown, TVars>;

/** A write and what it settles once its command has answered. */
function write<TData, TVars>(
  mutationFn: (vars: TVars) => Promise<TData>,
  settle?: (client: QueryClient, data: TData, vars: TVars) => Promise<unknown> | void,
): Write<TData, TVars> {
  return (client) => ({
    mutationFn,
    ...(settle ? { onSuccess: (data: TData, vars: TVars) => settle(client, data, vars) } : {}),
  });
}

/** A write that makes the reads under `stale` stale. */
const making = <TData, TVars>(mutationFn: (vars: TVars) => Promise<TData>, ...stale: QueryKey[]) =>
  write(mutationFn, (client) => invalidate(client, stale));

/**
 * A write of a field's record card, answered with the fresh card: it
 * replaces the shown one, and the write is done; the year's other reads
 * follow behind it. What the user looks at is the card, so its form starts
 * afresh at once and what is typed next is not swept away by a late reset.
 */
function cardWrite<TVars extends { schlagId: string; jahr: number }>(
  mutationFn: (vars: TVars) => Promise<SchlagKartei | null>,
  ...alsoStale: QueryKey[]
) {
  return write(mutationFn, (client, card, { schlagId, jahr }) => {
    const placed = keys.jahre.kartei(jahr, schlagId);
    client.setQueryData(placed, card);
    void invalidate(client, [keys.jahre.jahr(jahr), ...alsoStale], placed);
  });
}

/** A record answered by a save, put in place under `key`; the rest of `stale` reads afresh. */
function recordWrite<TData, TVars>(
  mutationFn: (vars: TVars) => Promise<TData>,
  key: (data: TData) => QueryKey | null,
  ...stale: QueryKey[]
) {
  return write(mutationFn, (client, data) => {
    const placed = key(data);
    if (placed) client.setQueryData(placed, data);
    return invalidate(client, stale, placed ?? undefined);
  });
}

/** The partner list after the editor saved (or deleted) a partner, shown until the list has been read again. */
export function patchPartnerList(
  partners: readonly Vertragspartner[],
  saved: Vertragspartner | null,
  editedId: string | null,
): Vertragspartner[] {
  if (saved === null) return partners.filter((p) => p.id !== editedId);
  const at = partners.findIndex((p) => p.id === saved.id);
  if (at < 0) return [...partners, saved];
  const next = partners.slice();
  next[at] = saved;
  return next;
}

// A partner's name stands in the parcels' tenure and in the land swaps too.
const partnerStale = [keys.vertragspartner.all, keys.flaechen.all, keys.tausch.all];

function partnerWrite<TVars>(
  mutationFn: (vars: TVars) => Promise<Vertragspartner | null>,
  editedId: (vars: TVars) => string | null,
) {
  return write(mutationFn, (client, saved, vars) => {
    client.setQueryData(keys.vertragspartner.liste(), (list: Vertragspartner[] | undefined) =>
      list ? patchPartnerList(list, saved, editedId(vars)) : list,
    );
    return invalidate(client, partnerStale);
  });
}

/** A change of a partner's documents, shown at once in the list of that partner's documents. */
function documentWrite<TData, TVars>(
  mutationFn: (vars: TVars) => Promise<TData>,
  partnerOf: (data: TData, vars: TVars) => string,
  change: (list: Vertragsdokument[], data: TData, vars: TVars) => Vertragsdokument[],
) {
  return write(mutationFn, (client, data, vars) => {
    const key = keys.vertragspartner.dokumente(partnerOf(data, vars));
    client.setQueryData(key, (list: Vertragsdokument[] | undefined) => (list ? change(list, data, vars) : list));
    return invalidate(client, [key]);
  });
}

/** Another farm became the active one, or the active one is gone: nothing read so far belongs to it. */
const farmChange = <TVars>(mutationFn: (vars: TVars) => Promise<unknown>) =>
  write(mutationFn, (client) => client.resetQueries());

export const writes = {
  // Farms
  saveBetrieb: recordWrite(
    saveBetrieb,
    (saved) => (saved?.id ? keys.betriebe.einer(saved.id) : null),
    // The farm's name also heads the year figures (the dashboard's line).
    keys.betriebe.all,
    keys.jahre.all,
  ),
  setActiveBetrieb: farmChange(setActiveBetrieb),
  deleteBetrieb: farmChange(deleteBetrieb),
  setErntejahrGeschlossen: making(
    ({ jahr, geschlossen }: { jahr: number; geschlossen: boolean }) => setErntejahrGeschlossen(jahr, geschlossen),
    keys.jahre.geschlossen(),
  ),

  // Fields
  saveSchlag: making(saveSchlag, ...registerKeys),
  deleteSchlag: making(deleteSchlag, ...registerKeys),
  assignFlaecheToSchlag: making(
    ({ flaecheId, schlagId }: { flaecheId: string; schlagId: string | null }) =>
      assignFlaecheToSchlag(flaecheId, schlagId),
    ...registerKeys,
  ),
  previewSchlagShapeImport: write(previewSchlagShapeImport),
  importSchlagShape: making(
    ({ pfad, jahr }: { pfad: string; jahr: number }) => importSchlagShape(pfad, jahr),
    ...registerKeys,
  ),

  // Parcels
  saveFlaeche: making(saveFlaeche, ...registerKeys),
  deleteFlaeche: making(deleteFlaeche, ...registerKeys),
  deleteFlaechen: making(deleteFlaechen, ...registerKeys),
  restoreFlaechen: making(restoreFlaechen, ...registerKeys),
  // Only the trash holds them: nothing else changes.
  permanentlyDeleteFlaechen: making(permanentlyDeleteFlaechen, keys.flaechen.papierkorb()),
  previewFlaechenCsv: write(previewFlaechenCsv),
  importFlaechenCsv: making(importFlaechenCsv, ...registerKeys),

  // Plausibility: a recalculated amount shows in the card and the figures of its year.
  recalculateMassnahmeMengeProHa: making(
    (massnahmeId: string) => recalculateMassnahmeMengeProHa(massnahmeId, true),
    keys.jahre.all,
  ),
  ignorePlausibilitaetsProblem: making(ignorePlausibilitaetsProblem, keys.jahre.plausibilitaet()),

  // Land swaps: the parcels show the agreement they are in.
  saveTauschvereinbarung: recordWrite(
    saveTauschvereinbarung,
    (saved) => keys.tausch.eine(saved.id),
    keys.tausch.all,
    keys.flaechen.all,
  ),
  // The deleted agreement itself is not read again.
  deleteTauschvereinbarung: write(deleteTauschvereinbarung, (client, _answer, id) =>
    invalidate(client, [keys.tausch.all, keys.flaechen.all], keys.tausch.eine(id)),
  ),
  /** Answers the agreement the parcel went into; null when it was taken out of its agreement. */
  assignFlaecheToTauschvereinbarung: recordWrite(
    ({ flaecheId, tauschvereinbarungId }: { flaecheId: string; tauschvereinbarungId: string | null }) =>
      assignFlaecheToTauschvereinbarung(flaecheId, tauschvereinbarungId),
    (detail) => (detail ? keys.tausch.eine(detail.id) : null),
    keys.tausch.all,
    keys.flaechen.all,
  ),

  // Contract partners and their documents
  saveVertragspartner: partnerWrite(saveVertragspartner, (input) => input.id),
  deleteVertragspartner: partnerWrite(
    (id: string) => deleteVertragspartner(id).then(() => null),
    (id) => id,
  ),
  importVertragsdokument: documentWrite(
    ({ partnerId, von, bis }: { partnerId: string; von: string; bis: string }) =>
      importVertragsdokument(partnerId, von, bis),
    (_doc, { partnerId }) => partnerId,
    (list, doc) => [doc, ...list],
  ),
  updateVertragsdokumentLaufzeit: documentWrite(
    ({ id, von, bis }: { id: string; von: string; bis: string }) => updateVertragsdokumentLaufzeit(id, von, bis),
    (doc) => doc.vertragspartnerId,
    (list, doc) => list.map((d) => (d.id === doc.id ? doc : d)),
  ),
  removeVertragsdokument: documentWrite(
    ({ id }: { id: string; partnerId: string }) => removeVertragsdokument(id),
    (_answer, { partnerId }) => partnerId,
    (list, _answer, { id }) => list.filter((d) => d.id !== id),
  ),
  openVertragsdokument: write(openVertragsdokument),

  // The record card of a field and year, and the bulk entry over several fields
  upsertSchlagJahr: cardWrite(upsertSchlagJahr),
  upsertDuengebedarf: cardWrite(upsertDuengebedarf),
  deleteDuengebedarf: cardWrite(({ schlagId, jahr }: { schlagId: string; jahr: number }) =>
    deleteDuengebedarf(schlagId, jahr),
  ),
  saveMassnahme: cardWrite(saveMassnahme, keys.jahre.plausibilitaet()),
  deleteMassnahme: cardWrite(
    ({ massnahmeId, schlagId, jahr }: { massnahmeId: string; schlagId: string; jahr: number }) =>
      deleteMassnahme(massnahmeId, schlagId, jahr),
    keys.jahre.plausibilitaet(),
  ),
  saveBodenprobe: cardWrite(saveBodenprobe),
  deleteBodenprobe: cardWrite(
    ({ bodenprobeId, schlagId, jahr }: { bodenprobeId: string; schlagId: string; jahr: number }) =>
      deleteBodenprobe(bodenprobeId, schlagId, jahr),
  ),
  saveBulkDuengebedarf: write(saveBulkDuengebedarf, (client, _result, input) =>
    invalidate(client, [keys.jahre.jahr(input.jahr)]),
  ),
  saveBulkMassnahmen: write(saveBulkMassnahmen, (client, _result, input) =>
    invalidate(client, [keys.jahre.jahr(input.jahr), keys.jahre.plausibilitaet()]),
  ),

  // Exports: each answers the text that says where the file went.
  exportSchlagPdf: write(({ schlagId, jahr }: { schlagId: string; jahr: number }) => exportSchlagPdf(schlagId, jahr)),
  exportAllSchlaegePdf: write((jahr: number) => exportAllSchlaegePdf(jahr)),
  exportPsmJson: write((jahr: number) => exportPsmJson(jahr)),
  exportPsmCsv: write((jahr: number) => exportPsmCsv(jahr)),
  exportFlaechenPdf: write(({ ids, columns }: { ids: readonly string[]; columns: string[] }) =>
    exportFlaechenPdf([...ids], columns),
  ),
  exportTauschvereinbarungPdf: write(exportTauschvereinbarungPdf),

  // Backup and sync
  createBackup: write(() => createBackup()),
  restoreBackup: write(() => restoreBackup()),
  exportSyncOplog: write(() => exportSyncOplog()),
  importSyncOplog: write(
    () => importSyncOplog(),
    (client) => refreshRecordReads(client),
  ),
  startLanPairing: write(
    () => startLanPairing(),
    (client, status) => void client.setQueryData(keys.programm.lanPairing(), status),
  ),
  stopLanPairing: write(
    () => stopLanPairing(),
    (client) => void client.setQueryData(keys.programm.lanPairing(), null),
  ),
  probeLanPeer: write(({ address, token }: { address: string; token: string }) => getLanPeerInfo(address, token)),
  connectLanSync: write(
    ({ address, token }: { address: string; token: string }) => connectLanSync(address, token),
    (client) => refreshRecordReads(client),
  ),

  // The program: change notes and the problem report
  setPendingUpdateChangelog: write(setPendingUpdateChangelog),
  dismissPostUpdateChangelog: write(dismissPostUpdateChangelog),
  openBugReportMailto: write(openBugReportMailto),
};

function useWrite<TData, TVars>(options: Write<TData, TVars>) {
  const client = useQueryClient();
  return useMutation(options(client));
}

export const useSaveBetrieb = () => useWrite(writes.saveBetrieb);
export const useSetActiveBetrieb = () => useWrite(writes.setActiveBetrieb);
export const useDeleteBetrieb = () => useWrite(writes.deleteBetrieb);
export const useSetErntejahrGeschlossen = () => useWrite(writes.setErntejahrGeschlossen);

export const useSaveSchlag = () => useWrite(writes.saveSchlag);
export const useDeleteSchlag = () => useWrite(writes.deleteSchlag);
export const useAssignFlaecheToSchlag = () => useWrite(writes.assignFlaecheToSchlag);
export const usePreviewSchlagShapeImport = () => useWrite(writes.previewSchlagShapeImport);
export const useImportSchlagShape = () => useWrite(writes.importSchlagShape);

export const useSaveFlaeche = () => useWrite(writes.saveFlaeche);
export const useDeleteFlaeche = () => useWrite(writes.deleteFlaeche);
export const useDeleteFlaechen = () => useWrite(writes.deleteFlaechen);
export const useRestoreFlaechen = () => useWrite(writes.restoreFlaechen);
export const usePermanentlyDeleteFlaechen = () => useWrite(writes.permanentlyDeleteFlaechen);
export const usePreviewFlaechenCsv = () => useWrite(writes.previewFlaechenCsv);
export const useImportFlaechenCsv = () => useWrite(writes.importFlaechenCsv);

export const useRecalculateMassnahmeMengeProHa = () => useWrite(writes.recalculateMassnahmeMengeProHa);
export const useIgnorePlausibilitaetsProblem = () => useWrite(writes.ignorePlausibilitaetsProblem);

export const useSaveTauschvereinbarung = () => useWrite(writes.saveTauschvereinbarung);
export const useDeleteTauschvereinbarung = () => useWrite(writes.deleteTauschvereinbarung);
export const useAssignFlaecheToTauschvereinbarung = () => useWrite(writes.assignFlaecheToTauschvereinbarung);

export const useSaveVertragspartner = () => useWrite(writes.saveVertragspartner);
export const useDeleteVertragspartner = () => useWrite(writes.deleteVertragspartner);
export const useImportVertragsdokument = () => useWrite(writes.importVertragsdokument);
export const useUpdateVertragsdokumentLaufzeit = () => useWrite(writes.updateVertragsdokumentLaufzeit);
export const useRemoveVertragsdokument = () => useWrite(writes.removeVertragsdokument);
export const useOpenVertragsdokument = () => useWrite(writes.openVertragsdokument);

export const useUpsertSchlagJahr = () => useWrite(writes.upsertSchlagJahr);
export const useUpsertDuengebedarf = () => useWrite(writes.upsertDuengebedarf);
export const useDeleteDuengebedarf = () => useWrite(writes.deleteDuengebedarf);
export const useSaveMassnahme = () => useWrite(writes.saveMassnahme);
export const useDeleteMassnahme = () => useWrite(writes.deleteMassnahme);
export const useSaveBodenprobe = () => useWrite(writes.saveBodenprobe);
export const useDeleteBodenprobe = () => useWrite(writes.deleteBodenprobe);
export const useSaveBulkDuengebedarf = () => useWrite(writes.saveBulkDuengebedarf);
export const useSaveBulkMassnahmen = () => useWrite(writes.saveBulkMassnahmen);

export const useExportSchlagPdf = () => useWrite(writes.exportSchlagPdf);
export const useExportAllSchlaegePdf = () => useWrite(writes.exportAllSchlaegePdf);
export const useExportPsmJson = () => useWrite(writes.exportPsmJson);
export const useExportPsmCsv = () => useWrite(writes.exportPsmCsv);
export const useExportFlaechenPdf = () => useWrite(writes.exportFlaechenPdf);
export const useExportTauschvereinbarungPdf = () => useWrite(writes.exportTauschvereinbarungPdf);

export const useCreateBackup = () => useWrite(writes.createBackup);
export const useRestoreBackup = () => useWrite(writes.restoreBackup);
export const useExportSyncOplog = () => useWrite(writes.exportSyncOplog);
export const useImportSyncOplog = () => useWrite(writes.importSyncOplog);
export const useStartLanPairing = () => useWrite(writes.startLanPairing);
export const useStopLanPairing = () => useWrite(writes.stopLanPairing);
export const useProbeLanPeer = () => useWrite(writes.probeLanPeer);
export const useConnectLanSync = () => useWrite(writes.connectLanSync);

export const useSetPendingUpdateChangelog = () => useWrite(writes.setPendingUpdateChangelog);
export const useDismissPostUpdateChangelog = () => useWrite(writes.dismissPostUpdateChangelog);
export const useOpenBugReportMailto = () => useWrite(writes.openBugReportMailto);
