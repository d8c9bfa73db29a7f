import { describe, expect, it } from 'vitest';

import type { CartItem } from '../shared/records';
import {
  allSelected,
  cartReducer,
  currentSelectionEmpty,
  initialCart,
  unitKey,
  type CartAction,
  type CartState,
} from './cart';
import type { ItemExtra, TillItem } from './catalogue';
import { pendingCountText, pendingTabText, sendButtonText, sentCountText } from './cartTexts';
import { countCombinedByMenu } from './combinedBlocks';
import { awaitingCopies } from './kitchenMarks';

let tokens = 0;
const sentCopies = (pending: CartItem[]) => awaitingCopies(pending, () => `t${++tokens}`);

const burger: TillItem = {
  id: 'b1',
  name: 'Hamburguesa',
  price: 9,
  vatRate: 10,
  workSpaces: ['cocina'],
};
const beer: TillItem = { id: 'c1', name: 'Caña', price: 2.5, vatRate: 21, workSpaces: [] };
const A: ItemExtra = { name: 'Queso', price: 1 };
const B: ItemExtra = { name: 'Bacon', price: 1.5 };

function run(state: CartState, ...actions: CartAction[]): CartState {
  return actions.reduce(cartReducer, state);
}

function send(state: CartState): CartState {
  return cartReducer(state, {
    type: 'send',
    lines: sentCopies(state.pending),
    pending: state.pending,
  });
}

const add = (item: TillItem, extras: ItemExtra[] = []): CartAction => ({
  type: 'add',
  item,
  extras,
});

function plain(name: string, quantity: number, extra: Partial<CartItem> = {}): CartItem {
  return {
    itemId: name,
    name,
    basePrice: 1,
    vatRate: 10,
    quantity,
    chosenOptions: [],
    totalPrice: 1,
    workSpaces: [],
    sent: true,
    ...extra,
  };
}

function combined(menuId: string, name: string): CartItem {
  return {
    itemId: name,
    name,
    basePrice: 0,
    vatRate: 10,
    quantity: 1,
    chosenOptions: [],
    totalPrice: 0,
    menuId,
    menuName: 'Menú',
    sectionId: 's',
    sectionName: 'S',
    menuGroupId: `${menuId}_guest0_1`,
    isFromCombinedMenu: true,
  };
}

describe('adding', () => {
  it('makes a plain line with the unit price and switches to the pending tab', () => {
    const state = run({ ...initialCart([]), tab: 'sent' }, add(burger, [A, B]));
    expect(state.tab).toBe('pending');
    expect(JSON.stringify(state.pending)).toBe(
      JSON.stringify([
        {
          itemId: 'b1',
          name: 'Hamburguesa',
          basePrice: 9,
          vatRate: 10,
          quantity: 1,
          chosenOptions: [
            { name: 'Queso', extraPrice: 1 },
            { name: 'Bacon', extraPrice: 1.5 },
          ],
          totalPrice: 11.5,
          workSpaces: ['cocina'],
        },
      ]),
    );
  });

  it.each([
    { name: 'no extras twice', first: [], second: [], lines: [2] },
    { name: 'A and B, then B and A', first: [A, B], second: [B, A], lines: [2] },
    { name: 'A and B, then A', first: [A, B], second: [A], lines: [1, 1] },
    { name: 'A, then A and B', first: [A], second: [A, B], lines: [1, 1] },
    { name: 'A, then B', first: [A], second: [B], lines: [1, 1] },
    // Names are compared, prices are not.
    { name: 'A, then A at another price', first: [A], second: [{ ...A, price: 9 }], lines: [2] },
  ])('merge: $name', ({ first, second, lines }) => {
    const state = run(initialCart([]), add(burger, first), add(burger, second));
    expect(state.pending.map((l) => l.quantity)).toEqual(lines);
    expect(state.pending[0].totalPrice).toBe(9 + first.reduce((s, e) => s + e.price, 0));
  });

  it('never merges with a sent line: send, add again, send again gives two sent lines', () => {
    let state = send(run(initialCart([]), add(burger)));
    state = run(state, add(burger));
    expect(state.sent.map((l) => l.quantity)).toEqual([1]);
    expect(state.pending.map((l) => l.quantity)).toEqual([1]);
    state = send(state);
    expect(state.sent.map((l) => [l.name, l.quantity, l.sent])).toEqual([
      ['Hamburguesa', 1, true],
      ['Hamburguesa', 1, true],
    ]);
    expect(state.pending).toEqual([]);
    expect(state.tab).toBe('sent');
  });
});

describe('sending and discarding', () => {
  it('appends the given copies in pending order and leaves the pending lines unmarked', () => {
    const before = run(initialCart([plain('X', 1)]), add(burger), add(beer), add(beer));
    const copies = sentCopies(before.pending);
    const after = cartReducer(before, { type: 'send', lines: copies, pending: before.pending });
    expect(after.sent.slice(1)).toEqual([
      { ...before.pending[0], sent: true, kitchenPending: copies[0].kitchenPending },
      { ...before.pending[1], sent: true, kitchenPending: copies[1].kitchenPending },
    ]);
    expect(copies[0].kitchenPending).not.toBe(copies[1].kitchenPending);
    expect(after.sent[1]).toBe(copies[0]);
    expect('sent' in before.pending[0]).toBe(false);
  });

  it('keeps the lines added while the send was being stored', () => {
    const before = run(initialCart([]), add(burger));
    const sending = before.pending;
    const meanwhile = run(before, add(beer));
    const after = cartReducer(meanwhile, {
      type: 'send',
      lines: sentCopies(sending),
      pending: sending,
    });
    expect(after.sent.map((l) => l.name)).toEqual(['Hamburguesa']);
    expect(after.pending.map((l) => l.name)).toEqual([meanwhile.pending[1].name]);
  });

  it('restores the stored lines', () => {
    const stored = [plain('X', 2)];
    expect(cartReducer(initialCart([]), { type: 'restore', sent: stored }).sent).toBe(stored);
  });

  it('does nothing with an empty pending list', () => {
    const state = initialCart([plain('X', 1)]);
    expect(cartReducer(state, { type: 'send', lines: [], pending: [] })).toBe(state);
  });

  it('discards only the pending lines', () => {
    const state = run(initialCart([plain('X', 1)]), add(burger), { type: 'discard' });
    expect(state.pending).toEqual([]);
    expect(state.sent).toHaveLength(1);
  });
});

describe('pending rows', () => {
  const three = run(initialCart([]), add(burger), add(burger), add(burger), add(beer));

  it.each<[string, CartAction, number[]]>([
    ['plus', { type: 'changePending', index: 0, delta: 1 }, [4, 1]],
    ['minus', { type: 'changePending', index: 0, delta: -1 }, [2, 1]],
    ['minus at 1 removes', { type: 'changePending', index: 1, delta: -1 }, [3]],
    ['× of a grouped row removes the line', { type: 'removePending', index: 0 }, [1]],
  ])('%s', (_, action, quantities) => {
    expect(cartReducer(three, action).pending.map((l) => l.quantity)).toEqual(quantities);
  });

  it('ungrouped: × on one unit of a quantity of 3 leaves 2', () => {
    const state = run(
      three,
      { type: 'setMode', mode: 'ungrouped' },
      {
        type: 'changePending',
        index: 0,
        delta: -1,
      },
    );
    expect(state.pending.map((l) => l.quantity)).toEqual([2, 1]);
  });
});

describe('selections', () => {
  const sent = [plain('A', 2), combined('7', 'M1'), plain('B', 1)];

  it('the grouping toggle empties both selections, even on the current mode', () => {
    let state = run(initialCart(sent), { type: 'toggleLine', index: 0 });
    state = run(state, { type: 'setMode', mode: 'grouped' });
    expect(state.lineSelection.size).toBe(0);
    state = run(state, { type: 'setMode', mode: 'ungrouped' }, { type: 'toggleUnit', key: '0-1' });
    state = run(state, { type: 'setMode', mode: 'ungrouped' });
    expect(state.unitSelection.size).toBe(0);
  });

  type AllCase = {
    name: string;
    sent: CartItem[];
    mode: 'grouped' | 'ungrouped';
    lines?: number[];
    units?: string[];
    ticked: boolean;
  };
  const cases: AllCase[] = [
    { name: 'grouped, nothing', sent, mode: 'grouped', ticked: false },
    { name: 'grouped, both plain', sent, mode: 'grouped', lines: [0, 2], ticked: true },
    { name: 'grouped, one plain', sent, mode: 'grouped', lines: [0], ticked: false },
    // The count is compared, not the members.
    {
      name: 'grouped, one plain and one combined',
      sent,
      mode: 'grouped',
      lines: [0, 1],
      ticked: true,
    },
    {
      name: 'grouped, only combined lines',
      sent: [combined('7', 'M')],
      mode: 'grouped',
      ticked: true,
    },
    {
      name: 'ungrouped, all three units',
      sent,
      mode: 'ungrouped',
      units: ['0-0', '0-1', '2-0'],
      ticked: true,
    },
    { name: 'ungrouped, two units', sent, mode: 'ungrouped', units: ['0-0', '2-0'], ticked: false },
    {
      name: 'ungrouped, only combined lines',
      sent: [combined('7', 'M')],
      mode: 'ungrouped',
      ticked: false,
    },
  ];
  it.each(cases)('select-all: $name', ({ sent, mode, lines = [], units = [], ticked }) => {
    const state: CartState = {
      ...initialCart(sent),
      mode,
      lineSelection: new Set(lines),
      unitSelection: new Set(units),
    };
    expect(allSelected(state)).toBe(ticked);
  });

  it('select-all selects every plain line, or every plain unit, and a second tap empties', () => {
    let state = run(initialCart(sent), { type: 'toggleLine', index: 1 }, { type: 'toggleAll' });
    expect([...state.lineSelection].sort()).toEqual([0, 2]);
    state = run(state, { type: 'toggleAll' });
    expect(state.lineSelection.size).toBe(0);
    state = run(state, { type: 'setMode', mode: 'ungrouped' }, { type: 'toggleAll' });
    expect([...state.unitSelection].sort()).toEqual(['0-0', '0-1', '2-0']);
    state = run(state, { type: 'toggleAll' });
    expect(state.unitSelection.size).toBe(0);
  });

  it('a group checkbox adds all of its lines unless all are in, then removes them', () => {
    let state = run(initialCart(sent), { type: 'toggleLines', indices: [1, 2] });
    expect([...state.lineSelection].sort()).toEqual([1, 2]);
    state = run(state, { type: 'toggleLine', index: 2 }, { type: 'toggleLines', indices: [1, 2] });
    expect([...state.lineSelection].sort()).toEqual([1, 2]);
    state = run(state, { type: 'toggleLines', indices: [1, 2] });
    expect(state.lineSelection.size).toBe(0);
  });

  it('"Eliminar" follows the current mode\'s selection', () => {
    const state = run(initialCart(sent), { type: 'toggleLine', index: 0 });
    expect(currentSelectionEmpty(state)).toBe(false);
    expect(currentSelectionEmpty({ ...state, mode: 'ungrouped' })).toBe(true);
  });
});

describe('deleting', () => {
  const sent = [plain('A', 2), combined('7', 'M1'), plain('B', 3)];

  it('grouped: removes the selected lines, combined ones included, and empties the selections', () => {
    const state = run(
      initialCart(sent),
      { type: 'toggleLine', index: 0 },
      { type: 'toggleLine', index: 1 },
      { type: 'deleteSelected' },
    );
    expect(state.sent.map((l) => l.name)).toEqual(['B']);
    expect(state.lineSelection.size).toBe(0);
  });

  it('ungrouped: two ticked units of a quantity of 2 remove the line, one of 3 leaves 2', () => {
    const state = run(
      { ...initialCart(sent), mode: 'ungrouped' },
      { type: 'toggleUnit', key: unitKey(0, 0) },
      { type: 'toggleUnit', key: unitKey(0, 1) },
      { type: 'toggleUnit', key: unitKey(2, 2) },
      { type: 'deleteSelected' },
    );
    expect(state.sent.map((l) => [l.name, l.quantity])).toEqual([
      ['M1', 1],
      ['B', 2],
    ]);
    expect(state.unitSelection.size).toBe(0);
  });

  it('does nothing while the current mode has no selection', () => {
    const state = { ...initialCart(sent), lineSelection: new Set([0]), mode: 'ungrouped' as const };
    expect(cartReducer(state, { type: 'deleteSelected' })).toBe(state);
  });
});

describe('kitchen marks and paid lines', () => {
  it('marks exactly the reported lines: the printed one as it was before, the other failed', () => {
    const state = send(run(initialCart([plain('X', 1)]), add(burger), add(beer)));
    const [older, first, second] = state.sent;
    const marked = cartReducer(state, {
      type: 'kitchenMarks',
      marks: { printed: [first.kitchenPending!], notPrinted: [second.kitchenPending!] },
    });
    expect(marked.sent[0]).toBe(older);
    expect(marked.sent.slice(1)).toEqual([
      { ...first, kitchenPending: undefined },
      { ...second, kitchenPending: undefined, kitchenFailed: true },
    ]);
    expect(marked.sent.slice(1).map((line) => 'kitchenPending' in line)).toEqual([false, false]);
    // Marks of lines no longer in the list (paid meanwhile) change nothing.
    expect(
      cartReducer(marked, { type: 'kitchenMarks', marks: { printed: ['gone'], notPrinted: [] } }),
    ).toBe(marked);
  });

  it('removes paid lines and empties the selections', () => {
    const sent = [plain('A', 1), plain('B', 1), plain('C', 1)];
    const state = run(
      initialCart(sent),
      { type: 'toggleLine', index: 1 },
      { type: 'removeLines', lines: [sent[1]] },
    );
    expect(state.sent.map((l) => l.name)).toEqual(['A', 'C']);
    expect(state.lineSelection.size).toBe(0);
  });
});

describe('combined-menu block order', () => {
  it('canonical integers first, ascending, then the rest by first appearance', () => {
    const sent = ['10', 'abc', '2', '007', '2', '10', '4294967295', '4294967294', '0'].map((id) =>
      combined(id, `L${id}`),
    );
    expect(countCombinedByMenu(sent)).toEqual([
      { menuId: '0', count: 1 },
      { menuId: '2', count: 2 },
      { menuId: '10', count: 2 },
      { menuId: '4294967294', count: 1 },
      { menuId: 'abc', count: 1 },
      { menuId: '007', count: 1 },
      { menuId: '4294967295', count: 1 },
    ]);
  });

  it('for the ids "10", "2", "abc", "007"', () => {
    const sent = ['10', '2', 'abc', '007'].map((id) => combined(id, id));
    expect(countCombinedByMenu(sent).map((c) => c.menuId)).toEqual(['2', '10', 'abc', '007']);
  });

  it('counts lines, not quantities, and skips plain lines and lines without a menu id', () => {
    const odd = { ...combined('5', 'x'), quantity: 3 };
    const noMenu = { ...combined('5', 'y'), menuId: undefined };
    expect(countCombinedByMenu([odd, plain('p', 1, { menuId: '5' }), noMenu])).toEqual([
      { menuId: '5', count: 1 },
    ]);
  });
});

describe('cart texts', () => {
  it.each([
    [0, 'Nuevo ', '0 Artículos nuevos', 'Enviar (0)'],
    [1, 'Nuevo (1)', '1 Artículo nuevo', 'Enviar (1)'],
    [3, 'Nuevo (3)', '3 Artículos nuevos', 'Enviar (3)'],
  ])('%i pending lines', (lines, tab, count, button) => {
    expect([pendingTabText(lines), pendingCountText(lines), sendButtonText(lines)]).toEqual([
      tab,
      count,
      button,
    ]);
  });

  it('the sent footer keeps the plural', () => {
    expect(sentCountText(1)).toBe('1 Artículos');
    expect(sentCountText(4)).toBe('4 Artículos');
  });
});
