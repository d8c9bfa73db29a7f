import { describe, expect, it } from 'vitest';

import type { TillItem, TillMenu } from './catalogue';
import {
  addButtonText,
  buildCombinedLines,
  everySectionComplete,
  incompleteAlert,
  initialPicker,
  instructionText,
  pickCount,
  pickerReducer,
  pickerSubtitle,
  promptText,
  selectedText,
  type PickerAction,
  type PickerState,
} from './combinedPicker';
import { toggleExtra, extraPriceLabel } from './extras';

const item = (id: string, price: number, extra?: TillItem['extra']): TillItem => ({
  id,
  name: `Plato ${id}`,
  price,
  vatRate: 10,
  workSpaces: ['cocina'],
  ...(extra ? { extra } : {}),
});

const A1 = item('A1', 0);
const A2 = item('A2', 2.5, [{ name: 'Queso', price: 1 }]);
const B1 = item('B1', 0);
const B2 = item('B2', 0);
const MENU: TillMenu = {
  id: 'm7',
  name: 'Menú del día',
  icon: 'open-book',
  price: 15,
  isCombined: true,
  sections: [
    { id: 'A', name: 'Primeros', items: [A1, A2] },
    { id: 'B', name: 'Segundos', items: [B1, B2] },
  ],
};
const [SA, SB] = MENU.sections;

function run(state: PickerState, ...actions: PickerAction[]): PickerState {
  return actions.reduce(pickerReducer, state);
}
const pick = (it: TillItem, extras = it.extra ?? []): PickerAction => ({
  type: 'pick',
  item: it,
  extras,
});

describe('diners', () => {
  it('stays between 1 and 20', () => {
    let state = run(initialPicker, { type: 'diners', delta: -1 });
    expect(state.diners).toBe(1);
    for (let i = 0; i < 25; i++) state = run(state, { type: 'diners', delta: 1 });
    expect(state.diners).toBe(20);
    expect(run(state, { type: 'diners', delta: -1 }).diners).toBe(19);
  });
});

describe('pick rules', () => {
  const two = run(initialPicker, { type: 'diners', delta: 1 });
  type Case = {
    name: string;
    actions: PickerAction[];
    picks: number;
    open: boolean;
    picking: boolean;
  };
  const cases: Case[] = [
    {
      name: 'a pick without a section being picked does nothing',
      actions: [pick(A1)],
      picks: 0,
      open: false,
      picking: false,
    },
    {
      name: 'the first of two picks keeps the picker open',
      actions: [{ type: 'openSection', section: SA }, pick(A1)],
      picks: 1,
      open: true,
      picking: true,
    },
    {
      name: 'the pick that completes the section closes it',
      actions: [{ type: 'openSection', section: SA }, pick(A1), pick(A1)],
      picks: 2,
      open: false,
      picking: false,
    },
    {
      name: 'a pick on a full section is refused and the picker closes',
      actions: [
        { type: 'openSection', section: SA },
        pick(A1),
        pick(B1),
        { type: 'openSection', section: SA },
        pick(A2),
      ],
      picks: 2,
      open: false,
      picking: false,
    },
    {
      name: 'an item with extras hands over to the dialog; its confirmation picks and ends',
      actions: [
        { type: 'openSection', section: SA },
        { type: 'handOver' },
        pick(A2),
        { type: 'extrasClosed' },
      ],
      picks: 1,
      open: false,
      picking: false,
    },
    {
      name: 'the extras dialog cancelled ends the picking with no pick',
      actions: [
        { type: 'openSection', section: SA },
        { type: 'handOver' },
        { type: 'extrasClosed' },
      ],
      picks: 0,
      open: false,
      picking: false,
    },
    {
      name: 'Cancelar ends the picking',
      actions: [{ type: 'openSection', section: SA }, pick(A1), { type: 'closePicker' }],
      picks: 1,
      open: false,
      picking: false,
    },
    {
      name: '× empties the section',
      actions: [
        { type: 'openSection', section: SA },
        pick(A1),
        { type: 'clearSection', sectionId: 'A' },
      ],
      picks: 0,
      open: true,
      picking: true,
    },
  ];
  it.each(cases)('$name', ({ actions, picks, open, picking }) => {
    const state = run(two, ...actions);
    expect(pickCount(state, 'A')).toBe(picks);
    expect(state.pickerOpen).toBe(open);
    expect(state.picking !== null).toBe(picking);
  });

  it('lowering N leaves a section over-full and not complete', () => {
    let state = run(
      initialPicker,
      { type: 'diners', delta: 1 },
      { type: 'diners', delta: 1 },
      { type: 'openSection', section: SA },
      pick(A1),
      pick(A1),
      pick(A1),
      { type: 'openSection', section: SB },
      pick(B1),
      pick(B1),
      pick(B1),
      { type: 'diners', delta: -1 },
    );
    expect(selectedText(pickCount(state, 'A'), state.diners)).toBe('3/2 seleccionados');
    expect(everySectionComplete(MENU, state)).toBe(false);
    state = run(state, { type: 'clearSection', sectionId: 'A' });
    expect(pickCount(state, 'A')).toBe(0);
  });

  it('reset empties the picks and sets N back to 1', () => {
    const state = run(two, { type: 'openSection', section: SA }, pick(A1), { type: 'reset' });
    expect(state).toEqual(initialPicker);
  });
});

describe('texts', () => {
  it.each([
    [0, 2, 'Seleccionados: 0/2 (faltan 2)'],
    [1, 2, 'Seleccionados: 1/2 (falta 1)'],
    [2, 2, 'Seleccionados: 2/2'],
    [3, 2, 'Seleccionados: 3/2'],
    [0, 1, 'Seleccionados: 0/1 (falta 1)'],
  ])('%i of %i', (count, diners, text) => {
    expect(pickerSubtitle(count, diners)).toBe(text);
  });

  it('the fixed forms', () => {
    expect(instructionText(3)).toBe('Selecciona 3 item(s) de cada categoría');
    expect(addButtonText(1)).toBe('Agregar 1 menú(s) al pedido');
    expect(incompleteAlert(2)).toBe('Debes seleccionar 2 item(s) de cada sección del menú');
    expect(promptText(2)).toBe('Toca para elegir (2)');
    expect(selectedText(1, 2)).toBe('1/2 seleccionados');
  });
});

describe('combined lines', () => {
  function complete(): PickerState {
    return run(
      initialPicker,
      { type: 'diners', delta: 1 },
      { type: 'openSection', section: SA },
      pick(A1),
      { type: 'handOver' },
      pick(A2, [{ name: 'Queso', price: 1 }]),
      { type: 'extrasClosed' },
      { type: 'openSection', section: SB },
      pick(B1),
      pick(B2),
    );
  }
  const clock = () => {
    let t = 1_700_000_000_000;
    return () => t++;
  };

  it('N = 2 with sections A and B gives A1, B1, A2, B2 with one group id per diner', () => {
    const lines = buildCombinedLines(MENU, complete(), clock());
    expect(lines?.map((l) => [l.itemId, l.menuGroupId])).toEqual([
      ['A1', 'm7_guest0_1700000000000'],
      ['B1', 'm7_guest0_1700000000000'],
      ['A2', 'm7_guest1_1700000000001'],
      ['B2', 'm7_guest1_1700000000001'],
    ]);
  });

  it('writes every key in order; a priced item gets its supplement after its extras', () => {
    const lines = buildCombinedLines(MENU, complete(), clock())!;
    expect(JSON.stringify(lines[2])).toBe(
      JSON.stringify({
        itemId: 'A2',
        name: 'Plato A2',
        basePrice: 2.5,
        vatRate: 10,
        quantity: 1,
        chosenOptions: [
          { name: 'Queso', extraPrice: 1 },
          { name: 'Plato A2 (suplemento)', extraPrice: 2.5 },
        ],
        totalPrice: 0,
        menuId: 'm7',
        menuName: 'Menú del día',
        menuPrice: 15,
        sectionId: 'A',
        sectionName: 'Primeros',
        menuGroupId: 'm7_guest1_1700000000001',
        isFromCombinedMenu: true,
      }),
    );
    expect(lines[0].chosenOptions).toEqual([]);
    expect('workSpaces' in lines[0] || 'sent' in lines[0]).toBe(false);
  });

  it('a menu price of null leaves no menuPrice key', () => {
    const lines = buildCombinedLines({ ...MENU, price: null }, complete(), clock())!;
    expect(lines.every((l) => !('menuPrice' in l))).toBe(true);
  });

  it('an incomplete section builds nothing; a menu without sections builds no line', () => {
    const state = run(initialPicker, { type: 'openSection', section: SA }, pick(A1));
    expect(buildCombinedLines(MENU, state, clock())).toBeNull();
    expect(buildCombinedLines({ ...MENU, sections: [] }, initialPicker, clock())).toEqual([]);
  });
});

describe('extras choice', () => {
  const A = { name: 'A', price: 1 };
  const B = { name: 'B', price: 0 };
  it('A, B, A leaves B; A again comes after B', () => {
    let chosen = toggleExtra([], A);
    chosen = toggleExtra(chosen, B);
    chosen = toggleExtra(chosen, A);
    expect(chosen).toEqual([B]);
    expect(toggleExtra(chosen, A)).toEqual([B, A]);
  });

  it('one tap removes every chosen extra of that name', () => {
    const otherA = { name: 'A', price: 3 };
    expect(toggleExtra([A, B, { ...otherA }], otherA)).toEqual([B]);
    expect(toggleExtra([B], otherA)).toEqual([B, otherA]);
  });

  it.each([
    [1.5, '+1.50€'],
    [0, 'Gratis'],
    [-1, 'Gratis'],
  ])('price %s reads %s', (price, label) => {
    expect(extraPriceLabel(price)).toBe(label);
  });
});
