// The header checkbox of the lists works over the ids of all filtered rows,
// not only the visible page.

export interface SelectionState {
  checked: boolean;
  indeterminate: boolean;
}

export function selectionState(ids: readonly string[], selected: ReadonlySet<string>): SelectionState {
  const count = ids.reduce((n, id) => (selected.has(id) ? n + 1 : n), 0);
  return {
    checked: ids.length > 0 && count === ids.length,
    indeterminate: count > 0 && count < ids.length,
  };
}

/** Without all ids when all were selected, else with all of them added. */
export function toggleSelectAll(ids: readonly string[], selected: ReadonlySet<string>): Set<string> {
  const next = new Set(selected);
  if (selectionState(ids, selected).checked) {
    for (const id of ids) next.delete(id);
  } else {
    for (const id of ids) next.add(id);
  }
  return next;
}

/** One row's checkbox. */
export function toggleSelected(id: string, selected: ReadonlySet<string>): Set<string> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}
