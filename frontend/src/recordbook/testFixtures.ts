// Small records for the record book's tests: a balance, a card and a list row
// with neutral values, each changed only where a test needs it.

import type { DuengeSaldo, DuengeSaldoNaehrstoff, KarteiMassnahme, SchlagKartei, SchlagListItem } from '../api/types';

export function naehrstoff(change: Partial<DuengeSaldoNaehrstoff> = {}): DuengeSaldoNaehrstoff {
  return { ermitteltKgHa: null, geduengtKgHa: 0, offenKgHa: 0, ueberschritten: false, ...change };
}

export function saldo(change: Partial<DuengeSaldo> = {}): DuengeSaldo {
  return {
    stickstoff: naehrstoff(),
    phosphor: naehrstoff(),
    organischerStickstoff: { ausgebrachtKgHa: 0, grenzeKgHa: 170, ausgeschoepft: false, warnung: false },
    ampel: 'gelb',
    dbeFehlt: false,
    ...change,
  };
}

export function massnahme(change: Partial<KarteiMassnahme> = {}): KarteiMassnahme {
  return {
    id: 'massnahme-1',
    art: 'DUENGUNG',
    datum: '2024-03-20',
    bezeichnung: 'Rindergülle',
    duengerArt: 'ORGANISCH',
    mengeProHa: 20,
    mengeEinheit: 'm³/ha',
    stickstoffGesamtKgHa: 60,
    phosphorKgHa: 20,
    verfuegbarerStickstoffKgHa: 30,
    zulassungsnummer: null,
    bbchStadium: null,
    wirkstoff: null,
    indikation: null,
    wartezeitTage: null,
    anwender: null,
    ertragDtHa: null,
    notizen: null,
    createdDeviceId: null,
    ...change,
  };
}

export function kartei(change: Partial<SchlagKartei> = {}): SchlagKartei {
  return {
    id: 'schlag-1',
    name: 'Nordfeld',
    notizen: null,
    groesseHa: 4.5,
    jahr: 2024,
    kultur: 'Winterweizen',
    eppoCode: null,
    sorte: null,
    vorfrucht: null,
    aussaatDatum: null,
    ernteDatum: null,
    ertragDtHa: null,
    zwischenfrucht: null,
    zwischenfruchtBis: null,
    schlagJahrNotizen: null,
    duengebedarf: null,
    duengebedarfWarnung: null,
    dbeKulturAbweichend: false,
    nminFehltWarnung: false,
    pProbeFaelligWarnung: false,
    nitratbelastet: false,
    eutrophiert: false,
    nurGruenland: false,
    duengungSummen: {
      stickstoffKgHa: 0,
      phosphorKgHa: 0,
      verfuegbarerStickstoffKgHa: 0,
      stickstoffKgGesamt: 0,
      phosphorKgGesamt: 0,
    },
    duengeSaldo: saldo(),
    bodenproben: [],
    massnahmen: [],
    flurstuecke: [],
    ...change,
  };
}

export function listItem(change: Partial<SchlagListItem> = {}): SchlagListItem {
  return {
    id: 'schlag-1',
    name: 'Nordfeld',
    notizen: null,
    flaecheCount: 1,
    groesseHa: 4.5,
    kultur: 'Winterweizen',
    vorfrucht: null,
    massnahmenCount: 0,
    letzteMassnahmeDatum: null,
    dbeErmitteltAm: '2024-02-01',
    dbeStickstoffBedarfKgHa: null,
    dbeKultur: null,
    dbeKulturAbweichend: false,
    nminProbeDatum: null,
    nminKgHa: null,
    nminFehltWarnung: false,
    pProbeFaelligWarnung: false,
    nitratbelastet: false,
    eutrophiert: false,
    gewaesserrandstreifenRelevant: false,
    gloezRelevant: false,
    schutzhinweis: null,
    duengeSaldo: saldo(),
    complianceAmpel: 'gelb',
    ...change,
  };
}
