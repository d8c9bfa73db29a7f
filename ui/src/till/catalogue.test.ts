import { afterEach, describe, expect, it, vi } from 'vitest';

import type { ItemRecord, MenuWithSections, SectionWithItems } from '../shared/records';
import { buildCatalogue, menuIcon, parseExtras, type ItemExtra } from './catalogue';
import { resultCountText, searchCatalogue } from './search';

function item(id: number, name: string, extra: Partial<ItemRecord> = {}): ItemRecord {
  return {
    id,
    externalId: `i${id}`,
    name,
    description: null,
    price: 2,
    photo: null,
    status: 'active',
    vatRate: 10,
    sortOrder: 0,
    extraOptions: null,
    workSpaces: [],
    ...extra,
  };
}

function section(
  id: number,
  name: string,
  items: ItemRecord[],
  extra: Partial<SectionWithItems> = {},
): SectionWithItems {
  return {
    id,
    externalId: `s${id}`,
    name,
    disabled: false,
    sortOrder: 0,
    isForAdmins: false,
    items,
    ...extra,
  };
}

// Shaped like get_menus_with_sections: every menu, by name, with nothing filtered.
const REPLY: MenuWithSections[] = [
  {
    id: 5,
    externalId: null,
    name: 'Bebidas',
    disabled: true,
    price: null,
    isCombined: false,
    sections: [
      section(50, 'Refrescos', [
        item(500, 'Agua', { sortOrder: 2 }),
        item(501, 'Café con leche', { sortOrder: 1, externalId: '' }),
        item(502, 'Zumo', { sortOrder: 1, status: 'available' }),
        item(503, 'Piña colada', { sortOrder: 1 }),
      ]),
      section(51, 'Solo admin', [item(510, 'Secreto')], { isForAdmins: true }),
      section(52, 'Apagada', [item(520, 'Viejo')], { disabled: true }),
    ],
  },
  {
    id: 2,
    externalId: 'carta-1',
    name: 'Carta',
    disabled: false,
    price: 0,
    isCombined: null,
    sections: [
      section(20, 'Segundos', [item(200, 'Filete')], { sortOrder: 1 }),
      section(21, 'Primeros', [item(210, 'Sopa de ajo')], { sortOrder: null }),
      section(22, 'Entrantes', [item(220, 'Pan con tomate')], { sortOrder: 0 }),
    ],
  },
  {
    id: 9,
    externalId: 'm9',
    name: 'Menú del día',
    disabled: false,
    price: 12,
    isCombined: true,
    sections: [section(90, 'Primero', [item(900, 'Café helado'), item(901, 'Ensalada')])],
  },
];

describe('catalogue building', () => {
  const menus = buildCatalogue(REPLY);

  it('orders menus by row id and keeps disabled ones', () => {
    expect(menus.map((m) => m.id)).toEqual(['carta-1', '5', 'm9']);
    expect(menus[1].name).toBe('Bebidas');
  });

  it('drops admin-only and disabled sections, and items that are not active', () => {
    expect(menus[1].sections.map((s) => s.name)).toEqual(['Refrescos']);
    expect(menus[1].sections[0].items.map((i) => i.name)).toEqual([
      'Café con leche',
      'Piña colada',
      'Agua',
    ]);
  });

  it('sorts null and 0 alike, keeping the reply order among equals', () => {
    expect(menus[0].sections.map((s) => s.name)).toEqual(['Primeros', 'Entrantes', 'Segundos']);
  });

  it('takes the row id as text when the external id is null or empty', () => {
    expect(menus[1].id).toBe('5');
    expect(menus[1].sections[0].items[0].id).toBe('501');
    expect(menus[1].sections[0].items[1].id).toBe('i503');
  });

  it('keeps price and combined flag as given, and leaves photo and extras out when none', () => {
    expect(menus.map((m) => [m.price, m.isCombined])).toEqual([
      [0, null],
      [null, false],
      [12, true],
    ]);
    const agua = menus[1].sections[0].items[2];
    expect(agua).toEqual({ id: 'i500', name: 'Agua', price: 2, vatRate: 10, workSpaces: [] });
    expect('photo' in agua).toBe(false);
    expect('extra' in agua).toBe(false);
  });

  it('keeps a photo and the work spaces', () => {
    const [built] = buildCatalogue([
      {
        ...REPLY[1],
        sections: [
          section(1, 'S', [item(1, 'Tarta', { photo: 'https://x/t.jpg', workSpaces: ['cocina'] })]),
        ],
      },
    ]);
    expect(built.sections[0].items[0]).toMatchObject({
      photo: 'https://x/t.jpg',
      workSpaces: ['cocina'],
    });
  });
});

describe('menu icons', () => {
  it.each([
    ['Bebidas', 'fork-knife'],
    ['La Carta', 'open-book'],
    ['Entrantes', 'fork-spoon'],
    ['Platos principales', 'fork-knife'],
    ['POSTRES', 'fork-spoon'],
    ['Desayunos', 'fork-knife'],
    ['Menú del día', 'open-book'],
    ['MENU NOCHE', 'open-book'],
    // "bebida" is looked for before "carta".
    ['Carta de bebidas', 'fork-knife'],
    ['Vinos', 'fork-knife'],
  ])('%s', (name, icon) => {
    expect(menuIcon(name)).toBe(icon);
  });
});

describe('parseExtras', () => {
  afterEach(() => vi.restoreAllMocks());

  const group = (options: unknown[]) => JSON.stringify([{ name: 'G', options }]);
  const cases: {
    name: string;
    text: string | null;
    extras: ItemExtra[] | undefined;
    errors?: number;
    warnings?: number;
  }[] = [
    { name: 'null', text: null, extras: undefined },
    { name: 'empty text', text: '', extras: undefined },
    { name: 'empty list', text: '[]', extras: undefined },
    { name: 'an object', text: '{}', extras: undefined },
    { name: 'not JSON', text: '[{"options":', extras: undefined, errors: 1 },
    {
      name: 'groups without options',
      text: JSON.stringify([{ name: 'A' }, { options: 'x' }, null, 3]),
      extras: undefined,
    },
    {
      name: 'groups flattened in order',
      text: JSON.stringify([
        { name: 'Salsas', options: [{ name: 'Ali oli', extraPrice: 0.5 }] },
        { name: 'Quesos', options: [{ name: 'Cheddar', extraPrice: 1 }, { name: 'Brie' }] },
      ]),
      extras: [
        { name: 'Ali oli', price: 0.5 },
        { name: 'Cheddar', price: 1 },
        { name: 'Brie', price: 0 },
      ],
    },
    {
      name: 'disabled by any true value',
      text: group([
        { name: 'a', disabled: true },
        { name: 'b', disabled: 1 },
        { name: 'c', disabled: 'x' },
        { name: 'd', disabled: [] },
        { name: 'e', disabled: {} },
        { name: 'f', disabled: false },
        { name: 'g', disabled: 0 },
        { name: 'h', disabled: '' },
        { name: 'i', disabled: null },
      ]),
      extras: ['f', 'g', 'h', 'i'].map((name) => ({ name, price: 0 })),
    },
    {
      name: 'all options disabled',
      text: group([{ name: 'a', disabled: true }]),
      extras: undefined,
    },
    {
      name: 'extra prices',
      text: group([
        { name: 'missing' },
        { name: 'null', extraPrice: null },
        { name: 'false', extraPrice: false },
        { name: 'zero', extraPrice: 0 },
        { name: 'number', extraPrice: 2.5 },
        { name: 'negative', extraPrice: -1 },
        { name: 'decimal text', extraPrice: '2.5' },
        { name: 'word', extraPrice: 'abc' },
        { name: 'true', extraPrice: true },
        { name: 'text with blanks', extraPrice: ' 1' },
      ]),
      extras: [
        { name: 'missing', price: 0 },
        { name: 'null', price: 0 },
        { name: 'false', price: 0 },
        { name: 'zero', price: 0 },
        { name: 'number', price: 2.5 },
        { name: 'negative', price: -1 },
        { name: 'decimal text', price: 2.5 },
        { name: 'word', price: 0 },
        { name: 'true', price: 0 },
        { name: 'text with blanks', price: 0 },
      ],
      warnings: 3,
    },
  ];
  it.each(cases)('$name', ({ text, extras, errors = 0, warnings = 0 }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(parseExtras(text)).toEqual(extras);
    expect(error).toHaveBeenCalledTimes(errors);
    if (errors) expect(error.mock.calls[0][0]).toBe('Error parseando extraOptions:');
    expect(warn).toHaveBeenCalledTimes(warnings);
  });

  it('gives every price as a number', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const extras = parseExtras(
      group([
        { name: 'a', extraPrice: '3' },
        { name: 'b', extraPrice: 'x' },
      ]),
    );
    expect(extras?.map((e) => typeof e.price)).toEqual(['number', 'number']);
  });
});

describe('search', () => {
  const menus = buildCatalogue(REPLY);
  const names = (query: string) => searchCatalogue(menus, query).map((i) => i.name);

  it.each([
    ['cafe', ['Café con leche']],
    ['CAFÉ', ['Café con leche']],
    ['pina', ['Piña colada']],
    [' ', ['Sopa de ajo', 'Pan con tomate', 'Café con leche', 'Piña colada']],
    ['con ', ['Pan con tomate', 'Café con leche']],
    // Not trimmed: a trailing blank must match.
    ['agua ', []],
    // Combined menus are never searched, nor admin-only sections or inactive items.
    ['ensalada', []],
    ['secreto', []],
    ['zumo', []],
  ])('%j', (query, expected) => {
    expect(names(query)).toEqual(expected);
  });

  it('finds café from its capitals', () => {
    const [menu] = buildCatalogue([
      { ...REPLY[1], sections: [section(1, 'S', [item(1, 'café')])] },
    ]);
    expect(searchCatalogue([menu], 'CAFÉ').map((i) => i.name)).toEqual(['café']);
  });

  it.each([
    [0, '0 resultados'],
    [1, '1 resultado'],
    [7, '7 resultados'],
  ])('%i results', (count, text) => {
    expect(resultCountText(count)).toBe(text);
  });
});
