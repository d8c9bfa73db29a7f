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
