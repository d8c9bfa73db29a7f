import { describe, expect, it } from 'vitest';

import { money } from '../shared/money';
import type { BillTotals, CartItem, ChosenOption } from '../shared/records';
import type { TillMenu } from './catalogue';
import { combinedBlocks } from './combinedBlocks';
import { openOrderRecord } from './tillRecord';
import { billTotals, dinerCount, perDiner, selectionTotals } from './totals';

function menu(id: string, price: number | null, sections: number): TillMenu {
  return {
    id,
    name: `Menú ${id}`,
    icon: 'open-book',
    price,
    isCombined: true,
    sections: Array.from({ length: sections }, (_, i) => ({
      id: `${id}-s${i}`,
      name: `S${i}`,
      items: [],
    })),
  };
}

function plain(
  totalPrice: number,
  quantity: number,
  vatRate: number,
  options: number[] = [],
): CartItem {
  return {
    itemId: 'p',
    name: 'Plato',
    basePrice: totalPrice,
    vatRate,
    quantity,
    chosenOptions: options.map((extraPrice, i) => ({ name: `o${i}`, extraPrice })),
    totalPrice,
    workSpaces: [],
    sent: true,
  };
}

function combined(
  menuId: string,
  diner: number,
  vatRate: number,
  options: ChosenOption[] = [],
  menuPrice: number | undefined = undefined,
): CartItem {
  const line: CartItem = {
    itemId: 'c',
    name: `Plato ${diner}`,
    basePrice: 0,
    vatRate,
    quantity: 1,
    chosenOptions: options,
    totalPrice: 0,
    menuId,
    menuName: `Menú ${menuId}`,
  };
  if (menuPrice !== undefined) line.menuPrice = menuPrice;
  line.sectionId = 's';
  line.sectionName = 'S';
  line.menuGroupId = `${menuId}_guest${diner}_1700000000000`;
  line.isFromCombinedMenu = true;
  return line;
}

const supplement = (extraPrice: number): ChosenOption => ({ name: 'x (suplemento)', extraPrice });

type TotalsCase = {
  name: string;
  sent: CartItem[];
  menus: TillMenu[];
  total: number;
  subtotal: number;
};

// Seven lines of a menu of three sections priced 10, each with a supplement of 1: two
// complete groups (20) and seven supplements (7).
const seven = Array.from({ length: 7 }, (_, i) =>
  combined('m', Math.floor(i / 3), 10, [supplement(1)], 10),
);

const cases: TotalsCase[] = [
  {
    name: '3.50 with extras 0.50 and 1.00 at 21 %, quantity 2',
    sent: [plain(3.5 + 0.5 + 1, 2, 21, [0.5, 1])],
    menus: [],
    total: 10,
    subtotal: 10 / 1.21,
  },
  {
    name: 'a menu priced 12 with one complete group at 10 %',
    sent: [combined('m', 0, 10, [], 12), combined('m', 0, 21, [], 12)],
    menus: [menu('m', 12, 2)],
    total: 12,
    subtotal: 12 / 1.1,
  },
  {
    name: 'k = 3 with seven lines',
    sent: seven,
    menus: [menu('m', 10, 3)],
    total: 27,
    subtotal: (10 / 1.1) * 2 + 7 * (1 / 1.1),
  },
  {
    name: 'menu price null',
    sent: [combined('m', 0, 10, [supplement(2)])],
    menus: [menu('m', null, 1)],
    total: 2,
    subtotal: 2 / 1.1,
  },
  {
    name: 'menu price 0',
    sent: [combined('m', 0, 10, [supplement(2)], 0)],
    menus: [menu('m', 0, 1)],
    total: 2,
    subtotal: 2 / 1.1,
  },
  {
    name: 'a menu missing from the catalogue still counts its supplements',
    sent: [combined('gone', 0, 10, [supplement(2.5)], 15), plain(1, 1, 10)],
    menus: [menu('m', 15, 1)],
    total: 3.5,
    subtotal: 1 / 1.1 + 2.5 / 1.1,
  },
  {
    name: 'k = 0: no group, no menu price, the supplements count',
    sent: [combined('m', 0, 10, [supplement(3)], 15), combined('m', 1, 10, [], 15)],
    menus: [menu('m', 15, 0)],
    total: 3,
    subtotal: 3 / 1.1,
  },
  {
    name: 'an option without a price counts 0',
    sent: [combined('m', 0, 10, [{ name: 'x' } as ChosenOption], 12)],
    menus: [menu('m', 12, 1)],
    total: 12,
    subtotal: 12 / 1.1,
  },
];

describe('bill totals', () => {
  it.each(cases)('$name', ({ sent, menus, total, subtotal }) => {
    const totals = billTotals(sent, menus);
    expect(totals.total).toBeCloseTo(total, 10);
    expect(totals.subtotal).toBeCloseTo(subtotal, 10);
    expect(totals.iva).toBe(totals.total - totals.subtotal);
    expect(money(totals.total)).toBe(money(total));
    expect(Number.isFinite(totals.total) && Number.isFinite(totals.subtotal)).toBe(true);
  });

  it('pending lines are not in the sent list, so never count; an empty list is 0', () => {
    expect(billTotals([], [])).toEqual({ subtotal: 0, iva: 0, total: 0 });
  });

  it('k = 0 shows no card and no endless cutting', () => {
    const blocks = combinedBlocks(cases[6].sent, cases[6].menus);
    expect(blocks).toHaveLength(1);
    expect(blocks[0].groups).toEqual([]);
  });

  it('a menu missing from the catalogue shows no block', () => {
    expect(combinedBlocks(cases[5].sent, cases[5].menus)).toEqual([]);
  });

  it('k = 3 with seven lines shows two cards of three lines, the seventh hidden', () => {
    const [block] = combinedBlocks(seven, [menu('m', 10, 3)]);
    expect(block.groups.map((g) => [g.number, g.indices])).toEqual([
      [1, [0, 1, 2]],
      [2, [3, 4, 5]],
    ]);
  });
});

describe('the stored record', () => {
  it('15.00 menu, three sections, six lines, plus 2.50 × 2: total 35 and pax 8', () => {
    const sent = [
      ...Array.from({ length: 6 }, (_, i) => combined('m', Math.floor(i / 3), 10, [], 15)),
      plain(2.5, 2, 10),
    ];
    const totals = billTotals(sent, [menu('m', 15, 3)]);
    const record = openOrderRecord({ id: 12, name: 'Mesa 12' }, sent, totals, 1_700_000_000_000);
    expect(Object.keys(record)).toEqual([
      'tableId',
      'tableName',
      'openAt',
      'pax',
      'cart',
      'subtotal',
      'total',
    ]);
    expect(record).toMatchObject({ tableId: '12', tableName: 'Mesa 12', pax: 8, total: 35 });
    // Bit for bit: the plain lines first, then the menu prices, then the supplements.
    let subtotal = 0;
    for (let i = 0; i < 6; i++) subtotal += 0 / 1.1;
    subtotal += (2.5 * 2) / 1.1;
    subtotal += (15 / 1.1) * 2;
    expect(record.subtotal).toBe(subtotal);
    expect(JSON.parse(JSON.stringify(record)).total).toBe(35);
  });
});

describe('per diner', () => {
  it.each([
    [4.5, 4, '1.13€'],
    [10, 0, '10.00€'],
    [10, 3, '3.33€'],
  ])('%s over %i diners', (total, pax, shown) => {
    expect(money(perDiner(total, pax))).toBe(shown);
  });

  it.each([
    [0, 2],
    [1, 1],
    [6, 6],
  ])('pax %i shows %i', (pax, shown) => {
    expect(dinerCount(pax)).toBe(shown);
  });
});

describe('selection totals', () => {
  const groupA = [
    combined('m', 0, 10, [supplement(2)], 12),
    combined('m', 0, 21, [{ name: 'Queso', extraPrice: 0.5 }], 12),
  ];
  const groupB = [combined('m', 1, 10, [], 12), combined('m', 1, 10, [], 12)];
  const sent = [plain(3, 2, 10), ...groupA, ...groupB, plain(1.5, 1, 21)];

  type SelCase = {
    name: string;
    sent: CartItem[];
    selected: number[];
    expected: Omit<BillTotals, 'iva'>;
  };
  const selCases: SelCase[] = [
    {
      name: 'one line of a diner group brings the whole group, taxed at its first line rate',
      sent,
      selected: [2],
      expected: {
        total: 12 + 2 + 0.5,
        subtotal: 12 / 1.1 + 2 / 1.1 + 0.5 / 1.1,
      },
    },
    {
      name: 'two lines of one group count it once, plus a plain line',
      sent,
      selected: [0, 1, 2],
      expected: {
        total: 6 + 14.5,
        subtotal: 6 / 1.1 + 12 / 1.1 + 2 / 1.1 + 0.5 / 1.1,
      },
    },
    {
      name: 'a group priced 0 still brings its supplements',
      sent: [combined('z', 0, 10, [supplement(2.5)], 0), combined('z', 0, 10, [supplement(1)], 0)],
      selected: [1],
      expected: { total: 3.5, subtotal: 2.5 / 1.1 + 1 / 1.1 },
    },
    {
      name: 'a group without a menu price still brings its supplements',
      sent: [combined('z', 0, 10, [supplement(4)])],
      selected: [0],
      expected: { total: 4, subtotal: 4 / 1.1 },
    },
  ];
  it.each(selCases)('$name', ({ sent, selected, expected }) => {
    const totals = selectionTotals(sent, new Set(selected), []);
    expect(totals.total).toBeCloseTo(expected.total, 10);
    expect(totals.subtotal).toBeCloseTo(expected.subtotal, 10);
    expect(totals.iva).toBe(totals.total - totals.subtotal);
  });

  it('never costs less selected than in the bill', () => {
    const lines = [combined('z', 0, 10, [supplement(2.5)], 0)];
    const menus = [menu('z', 0, 1)];
    expect(selectionTotals(lines, new Set([0]), menus).total).toBe(billTotals(lines, menus).total);
  });

  it('with nothing selected, they are the bill totals', () => {
    const menus = [menu('m', 12, 2)];
    expect(selectionTotals(sent, new Set(), menus)).toEqual(billTotals(sent, menus));
  });
});
