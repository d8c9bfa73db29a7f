import { describe, expect, it, vi } from 'vitest';

import type { CartItem } from '../shared/records';
import { MemoryStorage } from '../testing/memoryStorage';
import { markStoredKitchenFailed } from './openOrderSync';
import { loadOpenOrder, saveOpenOrder } from './openOrders';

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

function storedWith(cart: CartItem[]): MemoryStorage {
  const storage = new MemoryStorage();
  saveOpenOrder(
    { tableId: '7', tableName: 'Mesa 7', openAt: 1, pax: 3, cart, subtotal: 5, total: 6 },
    storage,
  );
  return storage;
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
  ])('$name', ({ cart, reported, marked }) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const storage = storedWith(cart);
    markStoredKitchenFailed('7', reported, storage);
    const after = loadOpenOrder('7', storage)!;
    expect(after.cart.map((l) => l.kitchenFailed === true)).toEqual(marked);
    expect(after.total).toBe(6);
  });

  it('writes nothing when the table has no stored order', () => {
    const storage = new MemoryStorage();
    expect(markStoredKitchenFailed('7', [line('Caña')], storage)).toBe(false);
    expect(storage.length).toBe(0);
  });
});
