import { describe, expect, it } from 'vitest';

import { INVOICE_BASE_URL } from '../config';
import type { CartItem, EstablishmentRecord, PaymentHistoryItem } from '../shared/records';
import {
  baseLine,
  buildCustomerTicket,
  paymentLine,
  taxLine,
  totalLine,
  vatBreakdown,
  type CustomerTicketInput,
} from './customerTicket';
import type { TicketElement } from './ticketElements';

const sp = (n: number) => ' '.repeat(n);
const clock = () => new Date(2026, 2, 5, 9, 7, 2);

const venue: EstablishmentRecord = {
  id: 1,
  name: 'Bar Niño',
  slug_name: 'bar-nino',
  address: 'Calle Mayor 1, Logroño',
};

function line(name: string, totalPrice: number, quantity: number, vatRate: number): CartItem {
  return {
    itemId: name,
    name,
    basePrice: totalPrice,
    vatRate,
    quantity,
    chosenOptions: [],
    totalPrice,
  };
}

const burger: CartItem = {
  ...line('Hamburguesa', 14.5, 1, 10),
  basePrice: 12.5,
  chosenOptions: [
    { name: 'Queso', extraPrice: 1.5 },
    { name: 'Salsa', description: 'Brava picante', extraPrice: 0.5 },
    { name: 'Sin cebolla', extraPrice: 0 },
  ],
};
const bill: CartItem[] = [line('Café con leche', 1.5, 2, 10), burger, line('Cerveza', 2.5, 2, 21)];
const payments: PaymentHistoryItem[] = [
  { type: 'cash', amount: 10 },
  { type: 'card', amount: 12.5 },
];

const paid = (over: Partial<CustomerTicketInput> = {}): CustomerTicketInput => ({
  items: bill,
  tableName: 'Terraza 2 ☀️',
  paymentHistory: payments,
  total: 22.5,
  establishment: venue,
  ordersHash: 'ab+/cd==',
  ...over,
});

const empty = { type: 'text', text: '', format: [] };
const head = (text: string, format: string[]) => ({ type: 'heading1', text, format });
const txt = (text: string, format: string[]) => ({ type: 'text', text, format });
const separator = txt('-'.repeat(48), ['center']);
const columns = txt('UND NOMBRE' + sp(26) + 'PVP' + sp(4) + 'IMP ', ['underline', 'bold']);

const billOrders = {
  type: 'listOrders',
  orders: [
    { text: 'Cafe con leche', quantity: 2, price: 1.5, total: 3, description: [] },
    {
      text: 'Hamburguesa',
      quantity: 1,
      price: 14.5,
      total: 14.5,
      description: [
        'Queso: Queso (+1.50€)',
        'Salsa: Brava picante (+0.50€)',
        'Sin cebolla: Sin cebolla',
      ],
    },
    { text: 'Cerveza', quantity: 2, price: 2.5, total: 5, description: [] },
  ],
};
// 17.50 at 10 % and 5.00 at 21 %.
const billVat = [
  txt('Base imponible' + sp(28) + '15.91€', ['right']),
  txt('IVA 10%' + sp(36) + '1.59€', ['right']),
  txt('Base imponible' + sp(29) + '4.13€', ['right']),
  txt('IVA 21%' + sp(36) + '0.87€', ['right']),
];
const billTotal = head('Total' + sp(13) + '22.50€', ['right']);
const billPayments = [
  txt('Resumen de pagos:', ['center', 'bold', 'underline']),
  { type: 'text', text: 'Efectivo' + sp(34) + '10.00€' },
  { type: 'text', text: 'Tarjeta' + sp(35) + '12.50€' },
];
const qrBlock = (hash: string) => [
  {
    type: 'qrCode',
    content: `${INVOICE_BASE_URL}/establecimiento/bar-nino/ticket?ordersHash=${hash}`,
  },
  { type: 'newLine', text: '' },
  txt('Escanea para ver tu factura online', ['center']),
  { type: 'newLine', text: '' },
];
const venueHead = [
  empty,
  empty,
  head('Bar Nino', ['center']),
  txt('Calle Mayor 1, Logrono', ['center']),
  txt('05/03/2026 - 09:07:02', ['center']),
  txt('Mesa: Terraza 2', ['center']),
  columns,
];
const thanks = [head('Gracias por su visita', ['center']), empty, empty];

function expectGolden(actual: TicketElement[], golden: unknown[]) {
  expect(actual).toEqual(golden);
  // Key order counts: the printer reads JSON text.
  expect(JSON.stringify(actual)).toBe(JSON.stringify(golden));
}

describe('customer ticket goldens', () => {
  it('a paid ticket with its QR code', () => {
    expectGolden(buildCustomerTicket(paid(), clock), [
      ...venueHead,
      billOrders,
      separator,
      ...billVat,
      billTotal,
      ...billPayments,
      separator,
      ...qrBlock('ab+/cd=='),
      ...thanks,
    ]);
  });

  it('a pro-forma', () => {
    const ticket = buildCustomerTicket(
      paid({ paymentHistory: [], ordersHash: '', isProforma: true }),
      clock,
    );
    expectGolden(ticket, [
      empty,
      empty,
      head('Bar Nino', ['center']),
      head('*** PROFORMA ***', ['center', 'bold']),
      ...venueHead.slice(3),
      billOrders,
      separator,
      ...billVat,
      billTotal,
      separator,
      txt('Este documento no es valido', ['center']),
      txt('como factura', ['center']),
      empty,
      empty,
    ]);
  });

  it('a pro-forma never carries the QR block, even with a hash', () => {
    const ticket = buildCustomerTicket(paid({ isProforma: true }), clock);
    expect(ticket.some((e) => e.type === 'qrCode')).toBe(false);
  });

  it.each<[string, Partial<CustomerTicketInput>]>([
    ['no establishment', { establishment: null }],
    ['an establishment with an empty name', { establishment: { ...venue, name: '' } }],
  ])('%s: "Establecimiento"', (_name, over) => {
    const ticket = buildCustomerTicket(paid(over), clock);
    const withAddress = over.establishment !== null;
    expectGolden(ticket, [
      empty,
      empty,
      head('Establecimiento', ['center']),
      ...(withAddress ? [txt('Calle Mayor 1, Logrono', ['center'])] : []),
      ...venueHead.slice(4),
      billOrders,
      separator,
      ...billVat,
      billTotal,
      ...billPayments,
      separator,
      ...(withAddress ? qrBlock('ab+/cd==') : []),
      ...thanks,
    ]);
  });

  it.each<[string, Partial<CustomerTicketInput>]>([
    ['an empty slug', { establishment: { ...venue, slug_name: '' } }],
    ['an empty hash', { ordersHash: '' }],
  ])('%s: no QR block', (_name, over) => {
    expectGolden(buildCustomerTicket(paid(over), clock), [
      ...venueHead,
      billOrders,
      separator,
      ...billVat,
      billTotal,
      ...billPayments,
      separator,
      ...thanks,
    ]);
  });

  it("two diners' combined groups come before the plain lines", () => {
    const combined = (
      name: string,
      group: string,
      vatRate: number,
      over: Partial<CartItem> = {},
    ): CartItem => ({
      ...line(name, 0, 1, vatRate),
      menuId: 'm1',
      menuName: 'Menú del día',
      menuPrice: 15,
      menuGroupId: group,
      isFromCombinedMenu: true,
      ...over,
    });
    const items: CartItem[] = [
      combined('Ensalada', 'g1', 10, {
        chosenOptions: [{ name: 'Atún', extraPrice: 1 }],
      }),
      line('Agua', 1.5, 2, 10),
      combined('Sopa', 'g2', 10, { menuName: undefined, menuPrice: undefined }),
      combined('Entrecot', 'g1', 21),
      combined('Merluza', 'g2', 10, { chosenOptions: [{ name: 'Salsa', extraPrice: 0 }] }),
      // Combined without a group: a plain line at its price of 0.
      combined('Pan', '', 10),
    ];
    // 15 (menu, first line at 10 %) + 1 (option) + 3 (water) = 19 at 10 %; nothing at 21 %.
    const ticket = buildCustomerTicket(
      { ...paid(), items, paymentHistory: [], total: 19, ordersHash: '' },
      clock,
    );
    expectGolden(ticket, [
      ...venueHead,
      {
        type: 'listOrders',
        orders: [
          {
            text: 'Menu del dia',
            quantity: 1,
            price: 15,
            total: 15,
            description: [],
            isCombinedMenuHeader: true,
          },
          {
            text: '  · Ensalada',
            quantity: 1,
            price: 0,
            total: 0,
            description: ['+ Atun (+1.00€)'],
            isSubItem: true,
          },
          {
            text: '  · Entrecot',
            quantity: 1,
            price: 0,
            total: 0,
            description: [],
            isSubItem: true,
          },
          {
            text: 'Menu Combinado',
            quantity: 1,
            price: 0,
            total: 0,
            description: [],
            isCombinedMenuHeader: true,
          },
          { text: '  · Sopa', quantity: 1, price: 0, total: 0, description: [], isSubItem: true },
          {
            text: '  · Merluza',
            quantity: 1,
            price: 0,
            total: 0,
            description: ['+ Salsa'],
            isSubItem: true,
          },
          { text: 'Agua', quantity: 2, price: 1.5, total: 3, description: [] },
          { text: 'Pan', quantity: 1, price: 0, total: 0, description: [] },
        ],
      },
      separator,
      // 19 at 10 %: 17.27 + 1.73; the 21 % line adds nothing but still has its entry.
      txt('Base imponible' + sp(28) + '17.27€', ['right']),
      txt('IVA 10%' + sp(36) + '1.73€', ['right']),
      txt('Base imponible' + sp(29) + '0.00€', ['right']),
      txt('IVA 21%' + sp(36) + '0.00€', ['right']),
      head('Total' + sp(13) + '19.00€', ['right']),
      separator,
      ...thanks,
    ]);
  });

  it('rates 21, 10 and 10.5 print as 10, 10.5, 21', () => {
    const items = [
      line('Vino', 12.1, 1, 21),
      line('Caña', 2.2, 1, 10),
      line('Tapa', 2.21, 1, 10.5),
    ];
    const ticket = buildCustomerTicket(
      { ...paid(), items, paymentHistory: [], total: 16.51, ordersHash: '' },
      clock,
    );
    const vatTexts = ticket
      .filter((e) => e.type === 'text' && e.format?.[0] === 'right')
      .map((e) => (e as { text: string }).text);
    expect(vatTexts).toEqual([
      'Base imponible' + sp(29) + '2.00€',
      'IVA 10%' + sp(36) + '0.20€',
      'Base imponible' + sp(29) + '2.00€',
      'IVA 10.5%' + sp(34) + '0.21€',
      'Base imponible' + sp(28) + '10.00€',
      'IVA 21%' + sp(36) + '2.10€',
    ]);
  });

  it('an empty bill: an empty order list, no VAT lines, the total given', () => {
    const ticket = buildCustomerTicket(
      { ...paid(), items: [], paymentHistory: [], total: 0, ordersHash: '' },
      clock,
    );
    expectGolden(ticket, [
      ...venueHead,
      { type: 'listOrders', orders: [] },
      separator,
      head('Total' + sp(14) + '0.00€', ['right']),
      separator,
      ...thanks,
    ]);
  });

  it('two lines of one rate are added into one pair', () => {
    const items = [line('A', 5.5, 2, 21), line('B', 11, 1, 10), line('C', 1.1, 1, 21)];
    expect(vatBreakdown(items).map((e) => [e.rate, e.base.toFixed(2), e.tax.toFixed(2)])).toEqual([
      ['10', '10.00', '1.00'],
      ['21', '10.00', '2.10'],
    ]);
  });

  it('the date line has two-digit fields and a 24-hour clock', () => {
    const ticket = buildCustomerTicket(paid(), () => new Date(2026, 11, 31, 23, 5, 9));
    expect(ticket[4]).toEqual(txt('31/12/2026 - 23:05:09', ['center']));
  });
});

describe('padded lines', () => {
  it.each<[string, string, string]>([
    ['base 10.00 takes 28 blanks', baseLine(10), 'Base imponible' + sp(28) + '10.00€'],
    ['"IVA 10%" takes 36', taxLine('10', 1), 'IVA 10%' + sp(36) + '1.00€'],
    ['total 123.45 takes 12', totalLine(123.45), 'Total' + sp(12) + '123.45€'],
    [
      '"Tarjeta" takes 35',
      paymentLine({ type: 'card', amount: 20 }),
      'Tarjeta' + sp(35) + '20.00€',
    ],
    ['cash', paymentLine({ type: 'cash', amount: 5 }), 'Efectivo' + sp(35) + '5.00€'],
    ['invitation', paymentLine({ type: 'invitation', amount: 5 }), 'Invitacion' + sp(33) + '5.00€'],
    ['other', paymentLine({ type: 'other', amount: 5 }), 'Otro' + sp(39) + '5.00€'],
    ['an unknown type', paymentLine({ type: 'bizum', amount: 5 }), 'Otro' + sp(39) + '5.00€'],
    [
      'a type named like an object key',
      paymentLine({ type: 'constructor', amount: 5 }),
      'Otro' + sp(39) + '5.00€',
    ],
    ['a total too long for its line', totalLine(1e20), 'Total100000000000000000000.00€'],
    ['a total that just fits', totalLine(12345678901234.5), 'Total' + sp(1) + '12345678901234.50€'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe('VAT breakdown with combined menus', () => {
  // Each bill: its lines, and the total the till charges for them (menus once per group at
  // their price, options at their line's rate, plain lines at their amount).
  const menuLine = (
    name: string,
    group: string,
    vatRate: number,
    menuPrice: number,
    options: number[] = [],
    quantity = 1,
  ): CartItem => ({
    ...line(name, 0, quantity, vatRate),
    chosenOptions: options.map((extraPrice, i) => ({ name: `extra ${i}`, extraPrice })),
    menuId: 'm',
    menuName: 'Menú',
    menuPrice,
    menuGroupId: group,
    isFromCombinedMenu: true,
  });
  const cases: [string, CartItem[], number, Record<string, number>][] = [
    [
      'one group, one rate',
      [menuLine('a', 'g1', 10, 12), menuLine('b', 'g1', 10, 12)],
      12,
      { '10': 12 },
    ],
    [
      'the menu at its first line, options at their own rate',
      [menuLine('a', 'g1', 10, 15, [1.5]), menuLine('b', 'g1', 21, 15, [2, 0.5])],
      19,
      { '10': 16.5, '21': 2.5 },
    ],
    [
      "two diners' groups and plain lines",
      [
        menuLine('a', 'g1', 10, 15),
        line('Cerveza', 2.5, 3, 21),
        menuLine('b', 'g1', 10, 15, [1]),
        menuLine('c', 'g2', 21, 15, [0.75], 2),
        menuLine('d', 'g2', 10, 15),
      ],
      15 + 7.5 + 1 + 15 + 1.5,
      { '10': 16, '21': 24 },
    ],
    ['a menu priced 0 adds only its options', [menuLine('a', 'g1', 10, 0, [3])], 3, { '10': 3 }],
  ];
  it.each(cases)('%s', (_name, items, total, amounts) => {
    const entries = vatBreakdown(items);
    expect(entries.map((e) => e.rate)).toEqual(Object.keys(amounts));
    for (const entry of entries) {
      expect(entry.base + entry.tax).toBeCloseTo(amounts[entry.rate], 10);
      expect(entry.base).toBeCloseTo(amounts[entry.rate] / (1 + Number(entry.rate) / 100), 10);
    }
    const sum = entries.reduce((s, e) => s + e.base + e.tax, 0);
    expect(sum).toBeCloseTo(total, 10);
  });

  it('a ticket without combined lines is unchanged: lines only', () => {
    const entries = vatBreakdown(bill);
    expect(entries.map((e) => [e.rate, e.base + e.tax])).toEqual([
      ['10', 17.5],
      ['21', 5],
    ]);
  });
});
