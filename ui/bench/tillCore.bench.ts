// The till's hot paths: the page's side of the selector's open-order listing (every 2 s), the customer ticket
// and the cleaner. Targets: under 5 ms, under 1 ms and under 0.05 ms a call.
import { bench, describe } from 'vitest';

import { buildCustomerTicket } from '../src/print/customerTicket';
import { escapeSpecialChars } from '../src/print/escape';
import { setTransport } from '../src/desktop/transport';
import { OpenOrderTransport } from '../src/testing/openOrderTransport';
import { listOpenOrders } from '../src/till/openOrders';
import type { CartItem } from '../src/shared/records';

function cartLine(i: number): CartItem {
  return {
    itemId: `item-${i}`,
    name: `Plato número ${i} con guarnición`,
    basePrice: 4.5 + (i % 7),
    vatRate: i % 3 === 0 ? 21 : 10,
    quantity: 1 + (i % 3),
    chosenOptions: i % 4 === 0 ? [{ name: 'Extra de queso', extraPrice: 1.5 }] : [],
    totalPrice: 4.5 + (i % 7) + (i % 4 === 0 ? 1.5 : 0),
    workSpaces: ['cocina'],
    sent: true,
  };
}

// 100 tables' open orders of 50 lines each, answered by an in-memory program.
const program = new OpenOrderTransport();
setTransport(program);
for (let t = 1; t <= 100; t++) {
  const cart = Array.from({ length: 50 }, (_, i) => cartLine(t * 100 + i));
  program.rows.set(
    String(t),
    JSON.stringify({
      tableId: String(t),
      tableName: `Mesa ${t}`,
      openAt: 1767225600000,
      pax: 100,
      cart,
      subtotal: 300,
      total: 330,
    }),
  );
}

// 100 lines: 10 combined groups of 3 lines and 70 plain ones.
const items: CartItem[] = [];
for (let g = 0; g < 10; g++) {
  for (let k = 0; k < 3; k++) {
    items.push({
      ...cartLine(g * 3 + k),
      totalPrice: 0,
      isFromCombinedMenu: true,
      menuGroupId: `group-${g}`,
      menuId: 'menu-1',
      menuName: 'Menú del día',
      menuPrice: 15,
      chosenOptions: k === 1 ? [{ name: 'Suplemento ibérico', extraPrice: 2.5 }] : [],
    });
  }
}
for (let i = 0; i < 70; i++) items.push(cartLine(100 + i));
const establishment = {
  name: 'Bar Niño',
  address: 'Calle Mayor 1, Logroño',
  slug_name: 'bar-nino',
};
const clock = () => new Date(2026, 2, 5, 9, 7, 2);

const accented = 'Crème brûlée con piñones, açaí y jamón ibérico; '.repeat(21).slice(0, 1000);

describe('till core', () => {
  // The answer's records compared with the last listing's; the program's own part (reading
  // the rows) is not measured here.
  bench('listOpenOrders: 100 records of 50 lines, the 2 s refresh (target < 5 ms)', async () => {
    await listOpenOrders();
  });

  bench('buildCustomerTicket: 100 lines, 10 combined groups (target < 1 ms)', () => {
    buildCustomerTicket(
      {
        items,
        tableName: 'Terraza 12',
        paymentHistory: [
          { type: 'cash', amount: 100 },
          { type: 'card', amount: 412.5 },
        ],
        total: 512.5,
        establishment,
        ordersHash: 'Zm9v+YmFy/YmF6==',
      },
      clock,
    );
  });

  bench('escapeSpecialChars: 1000 accented characters (target < 0.05 ms)', () => {
    escapeSpecialChars(accented);
  });
});
