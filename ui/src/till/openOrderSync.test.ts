import { afterEach, describe, expect, it } from 'vitest';

import { setTransport } from '../desktop/transport';
import type { CartItem, OpenTableOrder } from '../shared/records';
import { OpenOrderTransport } from '../testing/openOrderTransport';
import { markStoredKitchenFailed } from './openOrderSync';
import { openOrderText } from './openOrders';

afterEach(() => setTransport(null));

const line = (name: string, quantity = 1): CartItem => ({
  itemId: name,
  name,
  basePrice: 2,
  vatRate: 10,
  quantity,
  chosenOptions: [],
  totalPrice: 2,
  workSpaces: ['barra'],
  sent: true,
});

function storedWith(cart: CartItem[]): OpenOrderTransport {
  const program = new OpenOrderTransport({
    '7': openOrderText({
      tableId: '7',
      tableName: 'Mesa 7',
      openAt: 1,
      pax: 3,
      cart,
      subtotal: 5,
      total: 6,
    }),
  });
  setTransport(program);
  return program;
}

describe('a kitchen report after the view closed', () => {
  it.each([
    {
      name: 'marks the reported line, the last of two equal ones',
      cart: [line('Caña'), line('Pan'), line('Caña')],
      reported: [line('Caña')],
      marked: [false, false, true],
    },
    {
      name: 'marks one stored line per reported line',
      cart: [line('Caña'), line('Caña')],
      reported: [line('Caña'), line('Caña')],
      marked: [true, true],
    },
    {
      name: 'leaves a line whose quantity changed since',
      cart: [line('Caña', 2)],
      reported: [line('Caña')],
      marked: [false],
    },
  ])('$name', async ({ cart, reported, marked }) => {
    const program = storedWith(cart);
    await markStoredKitchenFailed('7', reported);
    const after = program.record('7') as OpenTableOrder;
    expect(after.cart.map((l) => l.kitchenFailed === true)).toEqual(marked);
    expect(after.total).toBe(6);
  });

  it('writes nothing when the table has no stored order', async () => {
    const program = new OpenOrderTransport();
    setTransport(program);
    expect(await markStoredKitchenFailed('7', [line('Caña')])).toBe(false);
    expect(program.rows.size).toBe(0);
    expect(program.calls.map((c) => c.cmd)).toEqual(['load_open_order']);
  });
});
