// The catalogue and the kitchen printers that the till view's browser tests answer from,
// shaped as get_menus_with_sections and get_available_printers answer them.

import type {
  AvailablePrinter,
  ItemRecord,
  MenuWithSections,
  SectionWithItems,
} from '../../src/shared/records';

const item = (
  id: number,
  name: string,
  price: number,
  extra: Partial<ItemRecord> = {},
): ItemRecord => ({
  id,
  externalId: `it-${id}`,
  name,
  description: null,
  price,
  photo: null,
  status: 'active',
  vatRate: 10,
  sortOrder: 0,
  extraOptions: null,
  workSpaces: [],
  ...extra,
});

const section = (
  id: number,
  name: string,
  sortOrder: number | null,
  items: ItemRecord[],
  extra: Partial<SectionWithItems> = {},
): SectionWithItems => ({
  id,
  externalId: `sec-${id}`,
  name,
  disabled: false,
  sortOrder,
  isForAdmins: false,
  items,
  ...extra,
});

export const BURGER_EXTRAS = JSON.stringify([
  {
    name: 'Quesos',
    options: [
      { name: 'Queso', extraPrice: 1 },
      { name: 'Sin gluten', extraPrice: 0, disabled: true },
    ],
  },
  { name: 'Extras', options: [{ name: 'Bacon', extraPrice: '1.50' }] },
]);

// As the command answers: every menu, by name, with nothing filtered.
export const MENUS: MenuWithSections[] = [
  {
    id: 7,
    externalId: null,
    name: 'Bebidas',
    disabled: false,
    price: null,
    isCombined: false,
    sections: [
      section(70, 'Refrescos', 0, [
        item(71, 'Caña', 2.5, { vatRate: 21, workSpaces: ['barra'] }),
        item(72, 'Café con leche', 1.6, { workSpaces: ['barra'] }),
        item(73, 'Zumo de piña', 3, { status: 'available', workSpaces: ['barra'] }),
      ]),
    ],
  },
  {
    id: 3,
    externalId: 'carta',
    name: 'Carta',
    disabled: false,
    price: null,
    isCombined: null,
    sections: [
      section(30, 'Entrantes', 1, [
        item(31, 'Croquetas', 6, { workSpaces: ['cocina'] }),
        item(32, 'Hamburguesa', 9, { extraOptions: BURGER_EXTRAS, workSpaces: ['cocina'] }),
        item(33, 'Pan', 1, { sortOrder: 1 }),
        item(34, 'Paella terraza', 14, { sortOrder: 2, workSpaces: ['terraza'] }),
      ]),
      section(35, 'Postres', 2, [
        item(36, 'Tarta <b>de</b> queso', 5, {
          photo: 'data:image/svg+xml;utf8,<svg xmlns="http://www.w3.org/2000/svg"/>',
          workSpaces: ['cocina'],
        }),
        item(37, 'Flan', 4, { photo: 'javascript:alert(1)', workSpaces: ['cocina'] }),
      ]),
      section(38, 'Personal', 0, [item(39, 'Comida de personal', 0)], { isForAdmins: true }),
    ],
  },
  {
    id: 9,
    externalId: 'menu-dia',
    name: 'Menú del día',
    disabled: false,
    price: 12,
    isCombined: true,
    sections: [
      section(90, 'Primeros', 0, [
        item(91, 'Sopa', 0),
        item(92, 'Ensalada', 2.5, {
          extraOptions: JSON.stringify([{ options: [{ name: 'Atún', extraPrice: 1 }] }]),
        }),
      ]),
      section(95, 'Segundos', 1, [item(96, 'Pollo', 0), item(97, 'Merluza', 0)]),
    ],
  },
];

// Printers on loopback addresses only; the browser tests answer the print route themselves.
export const KITCHEN_PRINTERS: AvailablePrinter[] = [
  {
    id: 11,
    name: 'Cocina',
    printerType: 'network',
    ipAddress: '127.0.0.41',
    vendorId: null,
    productId: null,
    workSpaces: ['cocina'],
  },
  {
    id: 12,
    name: 'Barra',
    printerType: 'network',
    ipAddress: '127.0.0.42',
    vendorId: null,
    productId: null,
    workSpaces: ['barra'],
  },
];
