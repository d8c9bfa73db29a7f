// A large catalogue shaped like get_menus_with_sections, and a large bill, for benchmarks and
// timing runs: 20 menus of 10 sections of 10 items, a third of the items with extras.
import type { CartItem, MenuWithSections } from '../shared/records';

const WORDS = ['Café', 'Tortilla', 'Croquetas', 'Piña', 'Ensalada', 'Caña', 'Jamón', 'Tarta'];

export function bigCatalogue(menus = 20, sections = 10, items = 10): MenuWithSections[] {
  const reply: MenuWithSections[] = [];
  let itemId = 1;
  for (let m = 0; m < menus; m++) {
    reply.push({
      id: menus - m,
      externalId: `menu-${m}`,
      name: `Carta ${m}`,
      disabled: false,
      price: m === 0 ? 15 : null,
      isCombined: m === 0,
      sections: Array.from({ length: sections }, (_, s) => ({
        id: m * sections + s + 1,
        externalId: `sec-${m}-${s}`,
        name: `Sección ${s}`,
        disabled: false,
        sortOrder: sections - s,
        isForAdmins: false,
        items: Array.from({ length: items }, (_, i) => {
          const id = itemId++;
          return {
            id,
            externalId: `item-${id}`,
            name: `${WORDS[id % WORDS.length]} de la casa ${id}`,
            description: null,
            price: 1 + (id % 17) * 0.5,
            photo: null,
            status: 'active',
            vatRate: id % 2 === 0 ? 10 : 21,
            sortOrder: i % 3,
            extraOptions:
              id % 3 === 0
                ? JSON.stringify([
                    {
                      name: 'Salsas',
                      options: [{ name: 'Ali oli', extraPrice: 0.5 }, { name: 'Brava' }],
                    },
                    { name: 'Extras', options: [{ name: 'Queso', extraPrice: '1.00' }] },
                  ])
                : null,
            workSpaces: [`ws-${id % 20}`],
          };
        }),
      })),
    });
  }
  return reply;
}

// A bill of `lines` lines: ten diners' groups of a three-section menu (id "menu-0") and plain
// lines for the rest.
export function bigBill(lines = 100): CartItem[] {
  const bill: CartItem[] = [];
  for (let g = 0; g < 10; g++) {
    for (let s = 0; s < 3; s++) {
      bill.push({
        itemId: `c${g}-${s}`,
        name: `Plato ${s}`,
        basePrice: s === 0 ? 2.5 : 0,
        vatRate: 10,
        quantity: 1,
        chosenOptions: s === 0 ? [{ name: 'Plato 0 (suplemento)', extraPrice: 2.5 }] : [],
        totalPrice: 0,
        menuId: 'menu-0',
        menuName: 'Carta 0',
        menuPrice: 15,
        sectionId: `sec-0-${s}`,
        sectionName: `Sección ${s}`,
        menuGroupId: `menu-0_guest${g}_1700000000000`,
        isFromCombinedMenu: true,
      });
    }
  }
  while (bill.length < lines) {
    const n = bill.length;
    bill.push({
      itemId: `p${n}`,
      name: `Ración ${n}`,
      basePrice: 3 + (n % 5),
      vatRate: n % 2 === 0 ? 10 : 21,
      quantity: 1 + (n % 3),
      chosenOptions: n % 4 === 0 ? [{ name: 'Queso', extraPrice: 1 }] : [],
      totalPrice: 3 + (n % 5) + (n % 4 === 0 ? 1 : 0),
      workSpaces: [`ws-${n % 20}`],
      sent: true,
    });
  }
  return bill;
}

// The names of the venue's products: 17 of the 20 hold a "c", so a search for "c" finds
// 1,700 of its 2,000 products.
export const VENUE_WORDS = [
  'Café',
  'Croquetas',
  'Caña',
  'Calamares',
  'Cordero',
  'Chuletón',
  'Cerveza',
  'Bacalao',
  'Ensalada César',
  'Tarta de chocolate',
  'Vino blanco',
  'Jamón ibérico',
  'Piña colada',
  'Macarrones',
  'Merluza a la plancha',
  'Secreto ibérico',
  'Tostada con tomate',
  'Tortilla',
  'Paella',
  'Patatas bravas',
];

// A big venue's catalogue: 2,000 products in 4 plain menus of 10 sections of 50, every
// fourth product with extras.
export function bigVenueMenus(): MenuWithSections[] {
  let itemId = 1;
  return Array.from({ length: 4 }, (_, m) => ({
    id: m + 1,
    externalId: `menu-${m}`,
    name: `Carta ${m + 1}`,
    disabled: false,
    price: null,
    isCombined: false,
    sections: Array.from({ length: 10 }, (_, s) => ({
      id: m * 10 + s + 1,
      externalId: `sec-${m}-${s}`,
      name: `Sección ${m * 10 + s + 1}`,
      disabled: false,
      sortOrder: s,
      isForAdmins: false,
      items: Array.from({ length: 50 }, (_, i) => {
        const id = itemId++;
        return {
          id,
          externalId: `item-${id}`,
          name: `${VENUE_WORDS[id % VENUE_WORDS.length]} ${id}`,
          description: null,
          price: 1 + (id % 23) * 0.5,
          photo: null,
          status: 'active',
          vatRate: id % 2 === 0 ? 10 : 21,
          sortOrder: i,
          extraOptions:
            id % 4 === 0
              ? JSON.stringify([{ name: 'Extras', options: [{ name: 'Queso', extraPrice: 1 }] }])
              : null,
          workSpaces: [id % 3 === 0 ? 'barra' : 'cocina'],
        };
      }),
    })),
  }));
}

// The venue's 60 tables in 4 zones of 15 (local ids 1 to 60, named "Mesa 1" on).
export function bigVenueZones() {
  return Array.from({ length: 4 }, (_, z) => ({
    id: z + 1,
    externalId: `zone-${z + 1}`,
    name: `Zona ${z + 1}`,
    disabled: false,
    sortOrder: z,
    tables: Array.from({ length: 15 }, (_, t) => {
      const id = z * 15 + t + 1;
      return {
        id,
        externalId: `table-${id}`,
        name: `Mesa ${id}`,
        openAt: null,
        pax: 4,
        paxOnTable: 0,
        billDemanded: false,
        disabled: false,
        zoneId: z + 1,
      };
    }),
  }));
}

// The open orders of the venue's even tables, 30 of them, of 12 lines each, as stored.
export function bigVenueOpenOrders(): Record<string, string> {
  const storage: Record<string, string> = {};
  for (let n = 0; n < 30; n++) {
    const tableId = String(2 * n + 2);
    const cart = Array.from({ length: 12 }, (_, i) => ({
      itemId: `item-${n * 12 + i + 1}`,
      name: `${VENUE_WORDS[(n * 12 + i + 1) % VENUE_WORDS.length]} ${n * 12 + i + 1}`,
      basePrice: 4.5,
      vatRate: 10,
      quantity: 1,
      chosenOptions: [],
      totalPrice: 4.5,
      workSpaces: ['cocina'],
      sent: true,
    }));
    storage[`table_${tableId}`] = JSON.stringify({
      tableId,
      tableName: `Mesa ${tableId}`,
      openAt: 1767225600000,
      pax: 4,
      cart,
      subtotal: 54 / 1.1,
      total: 54,
    });
  }
  return storage;
}
