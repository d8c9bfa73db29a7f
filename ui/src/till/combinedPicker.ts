// The combined-menu picker: the diner count, the picks of each section and the pick rules,
// the texts that depend on them, and the cart lines made for each diner.
import type { CartItem, ChosenOption } from '../shared/records';
import type { ItemExtra, TillItem, TillMenu, TillSection } from './catalogue';

export const MIN_DINERS = 1;
export const MAX_DINERS = 20;

export type Pick = { item: TillItem; extras: ItemExtra[] };

export type PickerState = {
  diners: number;
  // Per section id, in the order made.
  picks: Record<string, Pick[]>;
  // The section whose picks are being made, while its picker or the extras dialog opened
  // from it is open.
  picking: TillSection | null;
  pickerOpen: boolean;
};

export type PickerAction =
  | { type: 'diners'; delta: 1 | -1 }
  | { type: 'openSection'; section: TillSection }
  | { type: 'closePicker' }
  // An item with extras: the section picker gives way to the extras dialog.
  | { type: 'handOver' }
  | { type: 'pick'; item: TillItem; extras: ItemExtra[] }
  // The extras dialog opened from the section picker closed, whichever way.
  | { type: 'extrasClosed' }
  | { type: 'clearSection'; sectionId: string }
  | { type: 'reset' };

export const initialPicker: PickerState = {
  diners: 1,
  picks: {},
  picking: null,
  pickerOpen: false,
};

export function pickerReducer(state: PickerState, action: PickerAction): PickerState {
  switch (action.type) {
    case 'diners':
      return {
        ...state,
        diners: Math.min(MAX_DINERS, Math.max(MIN_DINERS, state.diners + action.delta)),
      };
    case 'openSection':
      return { ...state, picking: action.section, pickerOpen: true };
    case 'closePicker':
      return { ...state, picking: null, pickerOpen: false };
    case 'handOver':
      return { ...state, pickerOpen: false };
    case 'pick': {
      if (!state.picking) return state;
      const sectionId = state.picking.id;
      const before = state.picks[sectionId] ?? [];
      const picks =
        before.length >= state.diners
          ? state.picks
          : {
              ...state.picks,
              [sectionId]: [...before, { item: action.item, extras: action.extras }],
            };
      // The pick that completes the section, or one refused because it was full, closes it.
      if (before.length >= state.diners - 1) {
        return { ...state, picks, picking: null, pickerOpen: false };
      }
      return { ...state, picks };
    }
    case 'extrasClosed':
      return { ...state, picking: null };
    case 'clearSection': {
      const picks = { ...state.picks };
      delete picks[action.sectionId];
      return { ...state, picks };
    }
    case 'reset':
      return initialPicker;
  }
}

export function pickCount(state: PickerState, sectionId: string): number {
  return state.picks[sectionId]?.length ?? 0;
}

export function everySectionComplete(menu: TillMenu, state: PickerState): boolean {
  return menu.sections.every((section) => pickCount(state, section.id) === state.diners);
}

export function instructionText(diners: number): string {
  return `Selecciona ${diners} item(s) de cada categoría`;
}

export function addButtonText(diners: number): string {
  return `Agregar ${diners} menú(s) al pedido`;
}

export function incompleteAlert(diners: number): string {
  return `Debes seleccionar ${diners} item(s) de cada sección del menú`;
}

export function promptText(diners: number): string {
  return `Toca para elegir (${diners})`;
}

export function selectedText(count: number, diners: number): string {
  return `${count}/${diners} seleccionados`;
}

export function pickerSubtitle(count: number, diners: number): string {
  const missing = diners - count;
  if (count >= diners) return `Seleccionados: ${count}/${diners}`;
  return `Seleccionados: ${count}/${diners} (falta${missing > 1 ? 'n' : ''} ${missing})`;
}

function lineOf(menu: TillMenu, section: TillSection, pick: Pick, menuGroupId: string): CartItem {
  const chosenOptions: ChosenOption[] = pick.extras.map((extra) => ({
    name: extra.name,
    extraPrice: extra.price,
  }));
  // The item's own price is charged as a supplement on top of the menu's.
  if (pick.item.price > 0) {
    chosenOptions.push({ name: `${pick.item.name} (suplemento)`, extraPrice: pick.item.price });
  }
  const line: CartItem = {
    itemId: pick.item.id,
    name: pick.item.name,
    basePrice: pick.item.price,
    vatRate: pick.item.vatRate,
    quantity: 1,
    chosenOptions,
    totalPrice: 0,
    menuId: menu.id,
    menuName: menu.name,
  };
  if (menu.price !== null) line.menuPrice = menu.price;
  line.sectionId = section.id;
  line.sectionName = section.name;
  line.menuGroupId = menuGroupId;
  line.isFromCombinedMenu = true;
  return line;
}

// The lines of every diner, diner 0 first and the sections in menu order; one time is taken
// per diner, so that each diner's lines share a group id. Null when a section does not hold
// exactly one pick per diner.
export function buildCombinedLines(
  menu: TillMenu,
  state: PickerState,
  now: () => number = Date.now,
): CartItem[] | null {
  if (!everySectionComplete(menu, state)) return null;
  const lines: CartItem[] = [];
  for (let diner = 0; diner < state.diners; diner++) {
    const menuGroupId = `${menu.id}_guest${diner}_${now()}`;
    for (const section of menu.sections) {
      lines.push(lineOf(menu, section, state.picks[section.id][diner], menuGroupId));
    }
  }
  return lines;
}
