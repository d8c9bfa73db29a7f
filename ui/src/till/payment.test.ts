import { describe, expect, it } from 'vitest';

import type { CartItem, PaymentHistoryItem, PaymentType } from '../shared/records';
import type { TillMenu } from './catalogue';
import {
  addPayment,
  confirmRefusal,
  isSettled,
  paidLines,
  paymentLabel,
  PAYMENT_METHODS,
  pendingAmount,
  pressKey,
  proposedKeypad,
  readAmount,
  remainingLines,
  removePayment,
  saveOrderArgs,
  type Keypad,
  type KeypadKey,
} from './payment';
import { selectionTotals } from './totals';

// As the dialog opens: the bill's amount proposed.
const fresh = proposedKeypad(23.5);
const empty: Keypad = { text: '', replace: false };

describe('keypad', () => {
  it.each<[string, Keypad, KeypadKey[], string]>([
    ['"." on a fresh amount', fresh, ['.'], '0.'],
    ['"." after a payment', proposedKeypad(3.5), ['.'], '0.'],
    ['a second "." is ignored', fresh, ['.', '.'], '0.'],
    ['".." after digits', fresh, ['1', '.', '.', '5'], '1.5'],
    ['"." on an emptied amount is appended', empty, ['.', '5'], '.5'],
    ['"5" then "--"', fresh, ['5', '--'], '500'],
    ['"--" on a proposed amount', proposedKeypad(3.5), ['--'], '00'],
    ['a digit after a payment replaces the proposal', proposedKeypad(3.5), ['7'], '7'],
    ['the next digit extends it again', proposedKeypad(3.5), ['7', '2'], '72'],
    ['"C" empties the amount', empty, ['1', '2', 'C'], ''],
    ['"C" on a proposal, then a digit extends nothing', proposedKeypad(3.5), ['C', '4'], '4'],
  ])('%s', (_name, start, keys, text) => {
    let keypad = start;
    for (const key of keys) keypad = pressKey(keypad, key);
    expect(keypad.text).toBe(text);
  });

  it('"C" turns the replace flag off', () => {
    expect(pressKey(proposedKeypad(1), 'C')).toEqual({ text: '', replace: false });
  });
});

describe('reading an amount', () => {
  it.each<[string, number]>([
    ['', 0],
    ['0.', 0],
    ['.', 0],
    ['20', 20],
    ['3.50', 3.5],
    ['.5', 0.5],
    ['12.3.4', 12.3],
    ['007', 7],
    ['abc', 0],
  ])('%j gives %s', (text, amount) => {
    expect(readAmount(text)).toBe(amount);
  });
});

type Step = { keys?: KeypadKey[]; method: PaymentType };
type AddCase = {
  name: string;
  total: number;
  start?: PaymentHistoryItem[];
  steps: Step[];
  payments?: PaymentHistoryItem[];
  keypadText?: string;
  alert?: string;
  pendingShown?: string;
  settled?: boolean;
};

const addCases: AddCase[] = [
  {
    name: '23.50 by card for all of it',
    total: 23.5,
    steps: [{ method: 'card' }],
    payments: [{ type: 'card', amount: 23.5 }],
    keypadText: '0.00',
    pendingShown: '0.00',
    settled: true,
  },
  {
    name: '23.50: 20 in cash, then the rest by card',
    total: 23.5,
    steps: [{ keys: ['2', '0'], method: 'cash' }, { method: 'card' }],
    payments: [
      { type: 'cash', amount: 20 },
      { type: 'card', amount: 3.5 },
    ],
    keypadText: '0.00',
    pendingShown: '0.00',
    settled: true,
  },
  {
    name: 'a partial payment proposes the rest with two decimals',
    total: 23.5,
    steps: [{ keys: ['2', '0'], method: 'cash' }],
    payments: [{ type: 'cash', amount: 20 }],
    keypadText: '3.50',
    pendingShown: '3.50',
    settled: false,
  },
  {
    name: '10.50 against 10.00: the excess alert',
    total: 10,
    steps: [{ keys: ['1', '0', '.', '5', '0'], method: 'cash' }],
    alert: 'La cantidad excede el pendiente (10.00€)',
  },
  {
    name: '10.01 against 10.00 is accepted and counts as paid',
    total: 10,
    steps: [{ keys: ['1', '0', '.', '0', '1'], method: 'other' }],
    payments: [{ type: 'other', amount: 10.01 }],
    keypadText: '0.00',
    pendingShown: '-0.01',
    settled: true,
  },
  {
    name: 'an empty amount',
    total: 10,
    steps: [{ keys: ['C'], method: 'card' }],
    alert: 'Introduce una cantidad válida',
  },
  {
    name: 'the amount "0."',
    total: 10,
    steps: [{ keys: ['.'], method: 'invitation' }],
    alert: 'Introduce una cantidad válida',
  },
  {
    name: 'a bill already paid',
    total: 10,
    start: [{ type: 'card', amount: 10 }],
    steps: [{ keys: ['5'], method: 'cash' }],
    alert: 'El pago ya está completo. Haz click en "Confirmar Pago"',
  },
];

describe('adding a payment', () => {
  it.each(addCases)('$name', (c) => {
    let payments = c.start ?? [];
    let keypad = proposedKeypad(pendingAmount(c.total, payments));
    let alert: string | undefined;
    for (const step of c.steps) {
      for (const key of step.keys ?? []) keypad = pressKey(keypad, key);
      const outcome = addPayment(c.total, payments, keypad, step.method);
      if (!outcome.ok) {
        alert = outcome.alert;
        break;
      }
      payments = outcome.payments;
      keypad = outcome.keypad;
    }
    expect(alert).toBe(c.alert);
    if (c.alert !== undefined) {
      // A refusal leaves the payments as they were.
      expect(payments).toEqual(c.start ?? []);
      return;
    }
    expect(payments).toEqual(c.payments);
    expect(keypad).toEqual({ text: c.keypadText, replace: true });
    expect(pendingAmount(c.total, payments).toFixed(2)).toBe(c.pendingShown);
    expect(isSettled(c.total, payments)).toBe(c.settled);
  });

  it('removing a payment keeps the others in order', () => {
    const payments: PaymentHistoryItem[] = [
      { type: 'cash', amount: 1 },
      { type: 'card', amount: 2 },
      { type: 'other', amount: 3 },
    ];
    expect(removePayment(payments, 1)).toEqual([
      { type: 'cash', amount: 1 },
      { type: 'other', amount: 3 },
    ]);
  });

  it('method buttons and list labels', () => {
    expect(PAYMENT_METHODS.map((m) => [m.label, m.type])).toEqual([
      ['Tarjeta', 'card'],
      ['Efectivo', 'cash'],
      ['Otro', 'other'],
      ['Invitación', 'invitation'],
    ]);
    expect(['cash', 'card', 'invitation', 'other', 'monei'].map(paymentLabel)).toEqual([
      'Efectivo',
      'Tarjeta',
      'Invitación',
      'Otro',
      'Otro',
    ]);
  });
});

describe('confirm checks', () => {
  const totals = { subtotal: 10 / 1.1, iva: 10 - 10 / 1.1, total: 10 };
  it.each<[string, typeof totals, PaymentHistoryItem[], string | null]>([
    ['paid in full', totals, [{ type: 'card', amount: 10 }], null],
    ['one cent over is accepted', totals, [{ type: 'cash', amount: 10.01 }], null],
    [
      'paid short',
      totals,
      [{ type: 'cash', amount: 9.5 }],
      'El total pagado (9.50€) no coincide con el total del pedido (10.00€)',
    ],
    [
      'no payment of a bill of 0',
      { subtotal: 0, iva: 0, total: 0 },
      [],
      'Debes especificar al menos un método de pago con cantidad válida',
    ],
    [
      'a payment of 0',
      totals,
      [
        { type: 'card', amount: 10 },
        { type: 'cash', amount: 0 },
      ],
      'Debes especificar al menos un método de pago con cantidad válida',
    ],
    [
      'a total that is not a number',
      { subtotal: NaN, iva: NaN, total: NaN },
      [{ type: 'card', amount: 10 }],
      'El total del pedido no es válido',
    ],
    [
      'a subtotal that is infinite',
      { subtotal: Infinity, iva: -Infinity, total: 10 },
      [{ type: 'card', amount: 10 }],
      'El total del pedido no es válido',
    ],
  ])('%s', (_name, t, payments, alert) => {
    expect(confirmRefusal(t, payments)).toBe(alert);
  });
});

// A table's bill: a plain line, two diners of a combined menu (two sections each, priced 12,
// one supplement), a third diner of another menu, and a second plain line.
function plain(name: string, price: number, quantity: number): CartItem {
  return {
    itemId: name,
    name,
    basePrice: price,
    vatRate: 21,
    quantity,
    chosenOptions: [],
    totalPrice: price,
    workSpaces: ['barra'],
    sent: true,
  };
}

function dinerLine(group: string, name: string, extraPrice?: number): CartItem {
  return {
    itemId: name,
    name,
    basePrice: 0,
    vatRate: 10,
    quantity: 1,
    chosenOptions: extraPrice === undefined ? [] : [{ name: `${name} (suplemento)`, extraPrice }],
    totalPrice: 0,
    menuId: group.slice(0, 2),
    menuName: 'Menú del día',
    menuPrice: 12,
    sectionId: 's',
    sectionName: 'S',
    menuGroupId: group,
    isFromCombinedMenu: true,
    sent: true,
  };
}

const menus: TillMenu[] = [];
const cana = plain('Caña', 2.5, 2);
const a1 = dinerLine('m1_guest0_1700000000000', 'Sopa', 1.5);
const b1 = dinerLine('m1_guest0_1700000000000', 'Pollo');
const a2 = dinerLine('m1_guest1_1700000000000', 'Sopa');
const b2 = dinerLine('m1_guest1_1700000000000', 'Pescado', 2);
const c1 = dinerLine('m2_guest0_1700000000001', 'Ensalada');
const cafe = plain('Café', 1.2, 1);
const sent = [cana, a1, b1, a2, b2, c1, cafe];

describe('paid lines', () => {
  it.each<[string, number[], CartItem[]]>([
    ['no selection pays everything', [], sent],
    ['one line of a diner pays the whole group in cart order', [2], [a1, b1]],
    ['a plain line and a diner line', [6, 3], [a2, b2, cafe]],
    ['two lines of one group bring it once', [1, 2, 0], [cana, a1, b1]],
    ['plain lines only', [0], [cana]],
  ])('%s', (_name, selected, expected) => {
    const lines = paidLines(sent, new Set(selected));
    expect(lines).toEqual(expected);
    // The very objects of the sent list: the answer removes them by identity.
    lines.forEach((line, i) => expect(line).toBe(expected[i]));
  });

  it('the remaining lines are the others, by identity, in order', () => {
    const paid = paidLines(sent, new Set([2]));
    const left = remainingLines(sent, paid);
    expect(left).toEqual([cana, a2, b2, c1, cafe]);
    // An equal copy of a paid line is still another line.
    expect(remainingLines([{ ...a1 }, a1], [a1])).toHaveLength(1);
  });

  it('a combined line without a group id brings only itself', () => {
    const loose = { ...a1, menuGroupId: '' };
    const other = { ...b1, menuGroupId: '' };
    expect(paidLines([loose, other], new Set([0]))).toEqual([loose]);
  });
});

describe('arguments of the bill command', () => {
  const table = { id: 12, externalId: null, name: 'Mesa 12', paxOnTable: 0 };
  const payments: PaymentHistoryItem[] = [
    { type: 'cash', amount: 20 },
    { type: 'card', amount: 3.5, moneiId: 'x' },
  ];

  it('a whole bill of a local table', () => {
    const selection = new Set<number>();
    const totals = selectionTotals(sent, selection, menus);
    const lines = paidLines(sent, selection);
    const args = saveOrderArgs(table, lines, payments, totals);
    expect(Object.keys(args)).toEqual([
      'tableId',
      'tableName',
      'cartItems',
      'paymentHistoryJson',
      'subtotal',
      'iva',
      'total',
      'tip',
      'paxOnTable',
      'registerBy',
      'concept',
    ]);
    expect(args.tableId).toBe('local_12');
    expect(args.tableName).toBe('Mesa 12');
    expect(args.paxOnTable).toBeNull();
    expect(args.tip).toBeNull();
    expect(args.registerBy).toBeNull();
    expect(args.concept).toBeNull();
    expect(typeof args.cartItems).toBe('string');
    expect(JSON.parse(args.cartItems)).toEqual(sent);
    expect(JSON.parse(args.paymentHistoryJson)).toEqual([
      { type: 'cash', amount: 20 },
      { type: 'card', amount: 3.5 },
    ]);
    expect(Object.is(args.subtotal, totals.subtotal)).toBe(true);
    expect(Object.is(args.iva, totals.iva)).toBe(true);
    expect(Object.is(args.total, totals.total)).toBe(true);
  });

  it('a selection of one diner of a cloud table', () => {
    const selection = new Set([3]);
    const totals = selectionTotals(sent, selection, menus);
    // The group's menu price and its supplement, whatever line of it is selected.
    expect(totals.total).toBe(14);
    const args = saveOrderArgs(
      { id: 3, externalId: 'tbl-77', name: 'Terraza 3', paxOnTable: 4 },
      paidLines(sent, selection),
      [{ type: 'card', amount: 14 }],
      totals,
    );
    expect(args.tableId).toBe('tbl-77');
    expect(args.paxOnTable).toBe(4);
    expect(JSON.parse(args.cartItems)).toEqual([a2, b2]);
    expect(Object.is(args.subtotal, totals.subtotal)).toBe(true);
    expect(Object.is(args.total, totals.total)).toBe(true);
  });

  it('an empty external id counts as none', () => {
    const args = saveOrderArgs({ ...table, externalId: '' }, [cana], [], {
      subtotal: 0,
      iva: 0,
      total: 0,
    });
    expect(args.tableId).toBe('local_12');
  });
});
