import { afterEach, describe, expect, it } from 'vitest';

import { setTransport } from '../desktop/transport';
import type { CartItem, OpenTableOrder } from '../shared/records';
import { OpenOrderTransport } from '../testing/openOrderTransport';
import { markStoredLines } from './openOrderSync';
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

const awaiting = (name: string, token: string): CartItem => ({
  ...line(name),
  kitchenPending: token,
});

describe('a kitchen report after the view closed', () => {
  it.each([
    {
      name: 'the printed line stored as before its send, the failed one marked',
      cart: [line('Pan'), awaiting('Caña', 'a'), awaiting('Caña', 'b')],
      marks: { printed: ['a'], notPrinted: ['b'] },
      after: [line('Pan'), line('Caña'), { ...line('Caña'), kitchenFailed: true }],
    },
    {
      name: 'a line paid or deleted since is not brought back',
      cart: [awaiting('Caña', 'b')],
      marks: { printed: ['a'], notPrinted: ['b'] },
      after: [{ ...line('Caña'), kitchenFailed: true }],
    },
  ])('$name', async ({ cart, marks, after }) => {
    const program = storedWith(cart);
    expect(await markStoredLines('7', marks)).toBe(true);
    const record = program.record('7') as OpenTableOrder;
    expect(record.cart).toEqual(after);
    expect(record.total).toBe(6);
  });

  it('writes nothing when no stored line carries the tokens, or the table has no order', async () => {
    const program = storedWith([line('Caña')]);
    expect(await markStoredLines('7', { printed: ['a'], notPrinted: [] })).toBe(false);
    program.rows.clear();
    expect(await markStoredLines('7', { printed: [], notPrinted: ['a'] })).toBe(false);
    expect(program.rows.size).toBe(0);
    expect(program.calls.map((c) => c.cmd)).toEqual(['load_open_order', 'load_open_order']);
  });
});
