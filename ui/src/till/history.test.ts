import { describe, expect, it } from 'vitest';

import type {
  CartItem,
  PaymentHistoryItem,
  RegisterRecord,
  StoredRegister,
} from '../shared/records';
import { cardDate, clockTime, dayText } from './dates';
import {
  NO_FILTERS,
  billCard,
  cardRows,
  groupBills,
  loadBills,
  passesFilters,
  paymentsText,
  shiftOf,
  ticketCount,
  ticketNumber,
  type HistoryFilters,
} from './history';

// Local times: the configuration fixes the till's time zone.
const at = (y: number, mo: number, d: number, h: number, mi = 0, s = 0, ms = 0) =>
  new Date(y, mo - 1, d, h, mi, s, ms).getTime();

function bill(
  id: number,
  createdAt: number,
  data: Partial<RegisterRecord> & Record<string, unknown> = {},
): StoredRegister {
  return {
    createdAt,
    data: { tableName: 'Mesa 1', items: [], total: 10, ...data } as RegisterRecord,
    id,
    localId: `l${id}`,
    synced: false,
  };
}

describe('shifts', () => {
  it.each<[number, number, string]>([
    [5, 59, 'Noche'],
    [6, 0, 'Mañana'],
    [13, 59, 'Mañana'],
    [14, 0, 'Tarde'],
    [21, 59, 'Tarde'],
    [22, 0, 'Noche'],
    [0, 0, 'Noche'],
    [23, 59, 'Noche'],
  ])('%i:%i is %s', (hour, minute, shift) => {
    const bills = [bill(1, at(2026, 3, 2, hour, minute))];
    expect(shiftOf(hour)).toBe(shift);
    expect(groupBills(bills, NO_FILTERS)[0].shifts.map((s) => s.shift)).toEqual([shift]);
  });
});

describe('grouping', () => {
  it('09:00, 23:30 and 01:00 of one day: Mañana above Noche, 23:30 first', () => {
    const day = (h: number, m = 0) => at(2026, 12, 14, h, m);
    const bills = [bill(1, day(1)), bill(2, day(9)), bill(3, day(23, 30))];
    const groups = groupBills(bills, NO_FILTERS);
    expect(groups).toHaveLength(1);
    expect(groups[0].text).toBe('lunes, 14 de diciembre de 2026');
    expect(groups[0].shifts.map((s) => [s.shift, s.bills.map((b) => b.id)])).toEqual([
      ['Mañana', [2]],
      ['Noche', [3, 1]],
    ]);
  });

  it('days newest first, shifts in fixed order, bills newest first within a shift', () => {
    const bills = [
      bill(1, at(2026, 3, 1, 10)),
      bill(2, at(2026, 3, 2, 15)),
      bill(3, at(2026, 3, 2, 7)),
      bill(4, at(2026, 3, 2, 16)),
      bill(5, at(2026, 2, 28, 22, 30)),
      bill(6, at(2026, 3, 1, 0, 30)),
    ];
    const groups = groupBills(bills, NO_FILTERS);
    expect(
      groups.map((g) => [g.text, g.shifts.map((s) => [s.shift, s.bills.map((b) => b.id)])]),
    ).toEqual([
      [
        'lunes, 2 de marzo de 2026',
        [
          ['Mañana', [3]],
          ['Tarde', [4, 2]],
        ],
      ],
      [
        'domingo, 1 de marzo de 2026',
        [
          ['Mañana', [1]],
          ['Noche', [6]],
        ],
      ],
      ['sábado, 28 de febrero de 2026', [['Noche', [5]]]],
    ]);
  });

  it('a limit keeps the newest of the bills that pass the filters, whatever their order', () => {
    const bills = [
      bill(1, at(2026, 3, 1, 10), { tableName: 'Barra 1' }),
      bill(2, at(2026, 3, 2, 15)),
      bill(3, at(2026, 3, 2, 7), { tableName: 'Barra 2' }),
      bill(4, at(2026, 2, 28, 22, 30), { tableName: 'Barra 3' }),
    ];
    const ids = (groups: ReturnType<typeof groupBills>) =>
      groups.flatMap((g) => g.shifts.flatMap((s) => s.bills.map((b) => b.id)));
    expect(ids(groupBills(bills, { ...NO_FILTERS, table: 'barra' }, 2))).toEqual([3, 1]);
    expect(ids(groupBills(bills, NO_FILTERS, 0))).toEqual([]);
  });

  it('filters that match no bill leave no group', () => {
    const groups = groupBills([bill(1, at(2026, 3, 2, 10))], { ...NO_FILTERS, table: 'zz' });
    expect(groups).toEqual([]);
  });
});

describe('filters', () => {
  const paid = (payments?: PaymentHistoryItem[]) =>
    bill(1, at(2026, 3, 2, 18, 30), payments === undefined ? {} : { paymentHistory: payments });
  const split = paid([
    { type: 'cash', amount: 10 },
    { type: 'card', amount: 5 },
  ]);
  type Row = [string, StoredRegister, Partial<HistoryFilters>, boolean];
  const rows: Row[] = [
    ['cash and card pass "Efectivo"', split, { method: 'cash' }, true],
    ['cash and card pass "Tarjeta"', split, { method: 'card' }, true],
    ['cash and card fail "Otro"', split, { method: 'other' }, false],
    [
      'an invitation passes "Invitación"',
      paid([{ type: 'invitation', amount: 5 }]),
      { method: 'invitation' },
      true,
    ],
    ['no payment list passes any method', paid(), { method: 'card' }, true],
    ['an empty payment list fails', paid([]), { method: 'cash' }, false],
    ['"Todos los métodos" is off', paid([]), { method: '' }, true],
    [
      'minimum 10 and maximum 10 keep a total of 10',
      paid(),
      { minAmount: '10', maxAmount: '10' },
      true,
    ],
    ['minimum 10.01 drops 10', paid(), { minAmount: '10.01' }, false],
    ['maximum 9.99 drops 10', paid(), { maxAmount: '9.99' }, false],
    [
      'a bill without total passes the amounts',
      bill(1, 0, { total: undefined }),
      { minAmount: '5', maxAmount: '1' },
      true,
    ],
    ['end 18:30 keeps 18:30:00.000', paid(), { to: '2026-03-02T18:30' }, true],
    [
      'end 18:30 drops 18:30:20',
      bill(1, at(2026, 3, 2, 18, 30, 20)),
      { to: '2026-03-02T18:30' },
      false,
    ],
    [
      'end 18:30 drops 18:30:00.001',
      bill(1, at(2026, 3, 2, 18, 30, 0, 1)),
      { to: '2026-03-02T18:30' },
      false,
    ],
    ['start 18:30 keeps 18:30:00.000', paid(), { from: '2026-03-02T18:30' }, true],
    [
      'start 18:30 keeps 18:30:20',
      bill(1, at(2026, 3, 2, 18, 30, 20)),
      { from: '2026-03-02T18:30' },
      true,
    ],
    [
      'start 18:31 drops 18:30:59',
      bill(1, at(2026, 3, 2, 18, 30, 59)),
      { from: '2026-03-02T18:31' },
      false,
    ],
    ['"terr" matches Terraza 2', bill(1, 0, { tableName: 'Terraza 2' }), { table: 'terr' }, true],
    ['"terr" matches TERRAZA', bill(1, 0, { tableName: 'TERRAZA' }), { table: 'terr' }, true],
    [
      '"terr" does not match Térraza',
      bill(1, 0, { tableName: 'Térraza' }),
      { table: 'terr' },
      false,
    ],
    [
      'the table text is not trimmed',
      bill(1, 0, { tableName: 'Terraza' }),
      { table: 'terr ' },
      false,
    ],
    [
      'a bill without a table name fails the table filter',
      bill(1, 0, { tableName: undefined }),
      { table: 'a' },
      false,
    ],
    ['all filters off', bill(1, 0), {}, true],
  ];
  it.each(rows)('%s', (_name, b, filters, passes) => {
    expect(passesFilters(b, { ...NO_FILTERS, ...filters })).toBe(passes);
  });
});

describe('card texts', () => {
  it.each<[number, string]>([
    [42, '0000042'],
    [12345678, '12345678'],
    [1, '0000001'],
  ])('ticket %i is %s', (id, text) => {
    expect(ticketNumber(id)).toBe(text);
  });

  it.each<[PaymentHistoryItem[], string]>([
    [
      [
        { type: 'cash', amount: 10 },
        { type: 'card', amount: 5 },
      ],
      'Efectivo: 10.00€ + Tarjeta: 5.00€',
    ],
    [[{ type: 'invitation', amount: 5 }], 'invitation: 5.00€'],
    [[{ type: 'other', amount: 2.345 }], 'other: 2.35€'],
    [[{ type: 'constructor', amount: 1 }], 'constructor: 1.00€'],
    [[], ''],
  ])('payments %j', (payments, text) => {
    expect(paymentsText(payments)).toBe(text);
  });

  it('counts', () => {
    expect([ticketCount(1), ticketCount(2), ticketCount(0)]).toEqual([
      '(1 ticket)',
      '(2 tickets)',
      '(0 tickets)',
    ]);
  });

  it('dates and times in the es-ES forms', () => {
    const d = new Date(2026, 0, 3, 9, 5);
    expect([dayText(d), cardDate(d), clockTime(d)]).toEqual([
      'sábado, 3 de enero de 2026',
      '03 de enero de 2026',
      '09:05',
    ]);
    expect(clockTime(new Date(2026, 0, 3, 21, 7))).toBe('21:07');
  });

  it('lines: combined groups first, plain lines at their base price', () => {
    const plain = (name: string, basePrice: number, quantity: number, options: string[] = []) =>
      ({
        itemId: name,
        name,
        basePrice,
        vatRate: 10,
        quantity,
        chosenOptions: options.map((o) => ({ name: o, extraPrice: 1 })),
        totalPrice: basePrice + options.length,
      }) as CartItem;
    const combined = (name: string, group: string, over: Partial<CartItem> = {}) =>
      ({
        ...plain(name, 4, 1),
        totalPrice: 0,
        isFromCombinedMenu: true,
        menuGroupId: group,
        menuName: 'Menú del día',
        menuPrice: 15,
        ...over,
      }) as CartItem;
    const rows = cardRows([
      plain('Caña', 2.5, 2, ['Limón', 'Hielo']),
      combined('Sopa', 'g1', { chosenOptions: [{ name: 'Pan', extraPrice: 0.5 }] }),
      combined('Flan', 'g2', { menuName: undefined, menuPrice: undefined }),
      combined('Merluza', 'g1'),
      combined('Suelto', ''),
    ]);
    expect(rows).toEqual([
      {
        kind: 'menu',
        quantity: '1',
        name: 'Menú del día',
        options: null,
        price: '15.00 €',
        total: '15.00 €',
      },
      { kind: 'sub', quantity: '1', name: '· Sopa', options: '+ Pan', price: '-', total: '-' },
      { kind: 'sub', quantity: '1', name: '· Merluza', options: null, price: '-', total: '-' },
      {
        kind: 'menu',
        quantity: '1',
        name: 'Menú Combinado',
        options: null,
        price: '0.00 €',
        total: '0.00 €',
      },
      { kind: 'sub', quantity: '1', name: '· Flan', options: null, price: '-', total: '-' },
      {
        kind: 'plain',
        quantity: '2',
        name: 'Caña',
        options: '+ Limón, Hielo',
        price: '2.50 €',
        total: '5.00 €',
      },
      {
        kind: 'plain',
        quantity: '1',
        name: 'Suelto',
        options: null,
        price: '4.00 €',
        total: '4.00 €',
      },
    ]);
  });
});

describe('a bill stored as several records', () => {
  const line = (name: string, over: Partial<CartItem> = {}) =>
    ({
      itemId: name,
      name,
      basePrice: 4,
      vatRate: 10,
      quantity: 1,
      chosenOptions: [],
      totalPrice: 4,
      ...over,
    }) as CartItem;
  const menuLine = (name: string, group: string) =>
    line(name, {
      totalPrice: 0,
      isFromCombinedMenu: true,
      menuGroupId: group,
      menuName: 'Menú del día',
      menuPrice: 15,
    });
  // Each record repeats the whole bill's total and payments; the lines are spread over them.
  const record = (items: CartItem[]) =>
    ({
      tableName: 'Mesa 1',
      items,
      total: 42.5,
      paymentHistory: [{ type: 'card', amount: 42.5 }],
    }) as Partial<RegisterRecord>;
  const records = [
    record([menuLine('Sopa', 'g1'), menuLine('Pollo', 'g1')]),
    record([menuLine('Ensalada', 'g2'), menuLine('Merluza', 'g2')]),
    record([line('Jamón', { basePrice: 12.5, totalPrice: 12.5 })]),
  ];
  const entry = bill(7, at(2026, 3, 2, 13), records[0]);
  const names = (rows: { name: string }[]) => rows.map((r) => r.name);

  it.each<[string, Partial<RegisterRecord>[] | null, string[]]>([
    [
      'every record',
      records,
      ['Menú del día', '· Sopa', '· Pollo', 'Menú del día', '· Ensalada', '· Merluza', 'Jamón'],
    ],
    // A bill whose records could not be read shows what the listing holds.
    ['no records', null, ['Menú del día', '· Sopa', '· Pollo']],
    ['an empty list', [], ['Menú del día', '· Sopa', '· Pollo']],
  ])('the card from %s', (_, orders, shown) => {
    const card = billCard(entry, orders);
    expect(names(card.rows)).toEqual(shown);
    expect(card.total).toBe('42.50 €');
    expect(card.payments).toEqual([{ type: 'card', amount: 42.5 }]);
  });

  it("hands the listing over at once, then each bill's records as they come", async () => {
    // Bill 8's records never come, 7's come when the test says, 9's cannot be read.
    const listing = JSON.stringify({
      count: 3,
      registers: [bill(8, at(2026, 3, 2, 14)), entry, bill(9, at(2026, 3, 2, 12))],
    });
    const asked: unknown[] = [];
    let answer7 = () => {};
    const got = new Map<number, Partial<RegisterRecord>[] | null>();
    const bills = await loadBills(
      {
        allRegisters: () => Promise.resolve(listing),
        registerOrders: (registerId) => {
          asked.push(registerId);
          if (registerId === 9) return Promise.reject(new Error('No existe el ticket 9'));
          return new Promise((resolve) => {
            if (registerId === 7) answer7 = () => resolve(records);
          });
        },
      },
      (registerId, orders) => got.set(registerId, orders),
    );
    expect(bills.map((b) => b.id)).toEqual([8, 7, 9]);
    // Every bill's records asked for at once.
    expect(asked).toEqual([8, 7, 9]);
    await expect.poll(() => got.has(9)).toBe(true);
    expect(got.get(9)).toBeNull();
    expect(got.has(7)).toBe(false);
    answer7();
    await expect.poll(() => got.get(7)).toEqual(records);
    expect(names(billCard(bills[1], got.get(7) ?? null).rows)).toHaveLength(7);
    expect(got.has(8)).toBe(false);
  });
});
