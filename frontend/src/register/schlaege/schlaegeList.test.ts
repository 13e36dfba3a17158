// The field list's columns, in the order the list shows them.
import { expect, test } from 'vitest';
import { columnHead } from '../../shared/fieldList/columns';
import { SCHLAEGE_COLUMNS } from './SchlaegeList';

test('the field list shows the area after the status', () => {
  expect(SCHLAEGE_COLUMNS.map((column) => columnHead(column))).toEqual([
    'Kultur',
    'Vorfrucht',
    'Maßnahmen',
    'DBE',
    'Nmin',
    'N offen',
    'Status',
    'Größe',
  ]);
});
