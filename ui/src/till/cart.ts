// The cart of one table's till: the pending and sent lists, the tab, the grouping mode and the
// two selections, as a reducer over plain values.
import { isCombinedLine } from '../shared/combinedLines';
import type { CartItem, ChosenOption } from '../shared/records';
import type { ItemExtra, TillItem } from './catalogue';
import { markedLines, type KitchenMarks } from './kitchenMarks';

export type CartTab = 'pending' | 'sent';
export type GroupingMode = 'grouped' | 'ungrouped';

export type CartState = {
  pending: CartItem[];
  sent: CartItem[];
  tab: CartTab;
  mode: GroupingMode;
  // Positions in the sent list.
  lineSelection: ReadonlySet<number>;
  // "<position in the sent list>-<unit index>", one per ticked unit in ungrouped mode.
  unitSelection: ReadonlySet<string>;
};

export type CartAction =
  | { type: 'add'; item: TillItem; extras: ItemExtra[] }
  | { type: 'restore'; sent: CartItem[] }
  | { type: 'send'; lines: CartItem[]; pending: CartItem[] }
  | { type: 'discard' }
  | { type: 'setTab'; tab: CartTab }
  | { type: 'setMode'; mode: GroupingMode }
  | { type: 'removePending'; index: number }
  | { type: 'changePending'; index: number; delta: 1 | -1 }
  | { type: 'toggleLine'; index: number }
  | { type: 'toggleUnit'; key: string }
  | { type: 'toggleAll' }
  | { type: 'toggleLines'; indices: number[] }
  | { type: 'deleteSelected' }
  | { type: 'appendSent'; lines: CartItem[] }
  | { type: 'kitchenMarks'; marks: KitchenMarks }
  | { type: 'removeLines'; lines: CartItem[] };

const EMPTY_LINES: ReadonlySet<number> = new Set();
const EMPTY_UNITS: ReadonlySet<string> = new Set();

export function initialCart(sent: CartItem[]): CartState {
  return {
    pending: [],
    sent,
    tab: 'pending',
    mode: 'grouped',
    lineSelection: EMPTY_LINES,
    unitSelection: EMPTY_UNITS,
  };
}

export function unitKey(index: number, unit: number): string {
  return `${index}-${unit}`;
}

export function lineAmount(line: CartItem): number {
  return line.totalPrice * line.quantity;
}

// A plain line of the item with the extras in the order chosen; its totalPrice is the unit
// price, options included.
export function makeLine(item: TillItem, extras: ItemExtra[]): CartItem {
  const chosenOptions: ChosenOption[] = extras.map((extra) => ({
    name: extra.name,
    extraPrice: extra.price,
  }));
  let unitPrice = item.price;
  for (const extra of extras) unitPrice += extra.price;
  return {
    itemId: item.id,
    name: item.name,
    basePrice: item.price,
    vatRate: item.vatRate,
    quantity: 1,
    chosenOptions,
    totalPrice: unitPrice,
    workSpaces: item.workSpaces,
  };
}

// The same item with the same option names, whatever their order; prices are not compared.
function mergesWith(line: CartItem, item: TillItem, extras: ItemExtra[]): boolean {
  return (
    line.itemId === item.id &&
    !isCombinedLine(line) &&
    line.chosenOptions.length === extras.length &&
    extras.every((extra) => line.chosenOptions.some((option) => option.name === extra.name))
  );
}

export function plainUnitCount(sent: CartItem[]): number {
  let units = 0;
  for (const line of sent) if (!isCombinedLine(line)) units += line.quantity;
  return units;
}

function plainLineCount(sent: CartItem[]): number {
  let count = 0;
  for (const line of sent) if (!isCombinedLine(line)) count++;
  return count;
}

export function allSelected(state: CartState): boolean {
  if (state.mode === 'grouped') return state.lineSelection.size === plainLineCount(state.sent);
  const units = plainUnitCount(state.sent);
  return state.unitSelection.size === units && units > 0;
}

export function currentSelectionEmpty(state: CartState): boolean {
  return state.mode === 'grouped' ? state.lineSelection.size === 0 : state.unitSelection.size === 0;
}

function toggled<T>(set: ReadonlySet<T>, value: T): ReadonlySet<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

function withPendingQuantity(pending: CartItem[], index: number, delta: number): CartItem[] {
  const line = pending[index];
  if (!line) return pending;
  if (line.quantity + delta <= 0) return pending.filter((_, i) => i !== index);
  return pending.map((l, i) => (i === index ? { ...l, quantity: l.quantity + delta } : l));
}

function deleteSelected(state: CartState): CartItem[] {
  if (state.mode === 'grouped') {
    return state.sent.filter((_, index) => !state.lineSelection.has(index));
  }
  const ticked = new Map<number, number>();
  for (const key of state.unitSelection) {
    const index = Number(key.slice(0, key.indexOf('-')));
    ticked.set(index, (ticked.get(index) ?? 0) + 1);
  }
  const kept: CartItem[] = [];
  state.sent.forEach((line, index) => {
    const units = ticked.get(index) ?? 0;
    if (units === 0 || isCombinedLine(line)) kept.push(line);
    else if (line.quantity - units > 0) kept.push({ ...line, quantity: line.quantity - units });
  });
  return kept;
}

export function cartReducer(state: CartState, action: CartAction): CartState {
  switch (action.type) {
    case 'add': {
      const found = state.pending.findIndex((line) => mergesWith(line, action.item, action.extras));
      const pending =
        found >= 0
          ? withPendingQuantity(state.pending, found, 1)
          : [...state.pending, makeLine(action.item, action.extras)];
      return { ...state, pending, tab: 'pending' };
    }
    case 'restore':
      return { ...state, sent: action.sent };
    case 'send': {
      // The send answers after its record is stored: lines added meanwhile stay pending.
      const gone = new Set(action.pending);
      if (!state.pending.some((line) => gone.has(line))) return state;
      return {
        ...state,
        sent: [...state.sent, ...action.lines],
        pending: state.pending.filter((line) => !gone.has(line)),
        tab: 'sent',
      };
    }
    case 'discard':
      return { ...state, pending: [] };
    case 'setTab':
      return { ...state, tab: action.tab };
    case 'setMode':
      return {
        ...state,
        mode: action.mode,
        lineSelection: EMPTY_LINES,
        unitSelection: EMPTY_UNITS,
      };
    case 'removePending':
      return { ...state, pending: state.pending.filter((_, i) => i !== action.index) };
    case 'changePending':
      return { ...state, pending: withPendingQuantity(state.pending, action.index, action.delta) };
    case 'toggleLine':
      return { ...state, lineSelection: toggled(state.lineSelection, action.index) };
    case 'toggleUnit':
      return { ...state, unitSelection: toggled(state.unitSelection, action.key) };
    case 'toggleAll': {
      const ticked = allSelected(state);
      if (state.mode === 'grouped') {
        const all = new Set<number>();
        state.sent.forEach((line, index) => {
          if (!isCombinedLine(line)) all.add(index);
        });
        return { ...state, lineSelection: ticked ? EMPTY_LINES : all };
      }
      const all = new Set<string>();
      state.sent.forEach((line, index) => {
        if (isCombinedLine(line)) return;
        for (let unit = 0; unit < line.quantity; unit++) all.add(unitKey(index, unit));
      });
      return { ...state, unitSelection: ticked ? EMPTY_UNITS : all };
    }
    case 'toggleLines': {
      // A combined group's checkbox: all of its lines leave the selection when all were in
      // it, otherwise all of them join it.
      const every = action.indices.every((index) => state.lineSelection.has(index));
      const next = new Set(state.lineSelection);
      for (const index of action.indices) {
        if (every) next.delete(index);
        else next.add(index);
      }
      return { ...state, lineSelection: next };
    }
    case 'deleteSelected':
      if (currentSelectionEmpty(state)) return state;
      return {
        ...state,
        sent: deleteSelected(state),
        lineSelection: EMPTY_LINES,
        unitSelection: EMPTY_UNITS,
      };
    case 'appendSent':
      return { ...state, sent: [...state.sent, ...action.lines] };
    case 'kitchenMarks': {
      const sent = markedLines(state.sent, action.marks);
      return sent ? { ...state, sent } : state;
    }
    case 'removeLines': {
      // Both selections hold positions, which mean other lines once some are gone.
      const paid = new Set(action.lines);
      return {
        ...state,
        sent: state.sent.filter((line) => !paid.has(line)),
        lineSelection: EMPTY_LINES,
        unitSelection: EMPTY_UNITS,
      };
    }
  }
}
