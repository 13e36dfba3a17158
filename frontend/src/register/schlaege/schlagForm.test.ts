// What the field editor offers and sends.
import { describe, expect, test } from 'vitest';
import type { FlaecheListItem } from '../../api/types';
import { buildSaveSchlagInput, parcelChoices, schlagFormFrom, schlagFormValues, unassignedParcels } from './schlagForm';

const parcel = (id: string, schlagId: string | null) => ({ id, name: id, schlagId }) as FlaecheListItem;

describe('field editor', () => {
  const flaechen = [parcel('frei', null), parcel('eigen', 's1'), parcel('fremd', 's2')];

  test('it offers the parcels without a field and those of this field; only the free ones can be assigned', () => {
    const choices = parcelChoices(flaechen, 's1');
    expect(choices.map((f) => f.id)).toEqual(['frei', 'eigen']);
    expect(unassignedParcels(choices).map((f) => f.id)).toEqual(['frei']);
    expect(parcelChoices(flaechen, null).map((f) => f.id)).toEqual(['frei']);
  });

  const form = {
    name: ' Acker ',
    notizen: '',
    gewaesserrandstreifenRelevant: true,
    gloezRelevant: false,
    schutzhinweis: '',
  };

  test('saving sends the stored position unchanged with the outline the map reported', () => {
    const outline = '{"type":"Polygon","coordinates":[]}';
    expect(buildSaveSchlagInput('s1', { latitude: 51.7837, longitude: 12.0094 }, form, outline)).toEqual({
      schlagId: 's1',
      name: ' Acker ',
      notizen: null,
      latitude: 51.7837,
      longitude: 12.0094,
      geometrie: outline,
      gewaesserrandstreifenRelevant: true,
      gloezRelevant: false,
      schutzhinweis: null,
    });
  });

  test('a new field has no id and no position; a removed outline is sent as null', () => {
    const input = buildSaveSchlagInput(null, null, { ...form, notizen: 'Hang', schutzhinweis: 'FFH' }, null);
    expect(input).toMatchObject({
      schlagId: null,
      latitude: null,
      longitude: null,
      geometrie: null,
      notizen: 'Hang',
      schutzhinweis: 'FFH',
    });
  });

  test('the form read from its inputs equals where it started until something is typed', () => {
    const data = new FormData();
    data.set('name', 'Acker');
    data.set('notizen', '');
    data.set('schutzhinweis', '');
    data.set('gloezRelevant', 'on');
    const loaded = {
      name: 'Acker',
      notizen: null,
      gewaesserrandstreifenRelevant: false,
      gloezRelevant: true,
      schutzhinweis: null,
    };
    expect(schlagFormValues(data)).toEqual(schlagFormFrom(loaded));
    data.delete('gloezRelevant');
    expect(schlagFormValues(data)).toEqual({ ...schlagFormFrom(loaded), gloezRelevant: false });
    expect(schlagFormFrom(null)).toEqual({
      name: '',
      notizen: '',
      gewaesserrandstreifenRelevant: false,
      gloezRelevant: false,
      schutzhinweis: '',
    });
  });
});
