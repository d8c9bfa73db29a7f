import { afterEach, describe, expect, it, vi } from 'vitest';

import type { CartItem, OpenTableOrder } from '../shared/records';
import { MemoryStorage, type StorageFault } from '../testing/memoryStorage';
import { listOpenOrders, loadOpenOrder, removeOpenOrder, saveOpenOrder } from './openOrders';

afterEach(() => vi.restoreAllMocks());

const water: CartItem = {
  itemId: 'i1',
  name: 'Agua',
  basePrice: 2.5,
  vatRate: 10,
  quantity: 2,
  chosenOptions: [],
  totalPrice: 2.5,
  workSpaces: ['barra'],
  sent: true,
};

function order(tableId: string, total = 5, over: Partial<OpenTableOrder> = {}): OpenTableOrder {
  return {
    tableId,
    tableName: `Mesa ${tableId}`,
    openAt: 1767225600000,
    pax: 2,
    cart: [water],
    subtotal: total / 1.1,
    total,
    ...over,
  };
}

const json = (o: unknown) => JSON.stringify(o);

describe('saving and reading', () => {
  it('writes the seven keys in order under "table_" and the local id', () => {
    const storage = new MemoryStorage();
    // Keys given out of order, and one the record does not have, come out as the record's.
    const given = { total: 5, cart: [water], tableId: '12', extra: 1 } as unknown as OpenTableOrder;
    expect(saveOpenOrder({ ...order('12'), ...given }, storage)).toBe(true);
    expect(Object.keys(storage.entries())).toEqual(['table_12']);
    expect(storage.getItem('table_12')).toBe(
      '{"tableId":"12","tableName":"Mesa 12","openAt":1767225600000,"pax":2,' +
        '"cart":[{"itemId":"i1","name":"Agua","basePrice":2.5,"vatRate":10,"quantity":2,' +
        '"chosenOptions":[],"totalPrice":2.5,"workSpaces":["barra"],"sent":true}],' +
        `"subtotal":${5 / 1.1},"total":5}`,
    );
    expect(loadOpenOrder('12', storage)).toEqual(order('12'));
  });

  it('saving twice leaves one key with the second record', () => {
    const storage = new MemoryStorage();
    saveOpenOrder(order('3', 5), storage);
    saveOpenOrder(order('3', 9.5), storage);
    expect(Object.keys(storage.entries())).toEqual(['table_3']);
    expect(loadOpenOrder('3', storage)?.total).toBe(9.5);
  });

  it('removing deletes the key; removing an absent one does nothing', () => {
    const storage = new MemoryStorage({ table_4: json(order('4')), other: 'x' });
    removeOpenOrder('4', storage);
    removeOpenOrder('4', storage);
    expect(storage.entries()).toEqual({ other: 'x' });
    expect(loadOpenOrder('4', storage)).toBeNull();
  });
});

describe('listing and loading stored values', () => {
  type Case = {
    name: string;
    entries: Record<string, string>;
    listed: Record<string, OpenTableOrder | object>;
    loads?: Record<string, OpenTableOrder | object | null>;
    errors: number;
  };
  const cases: Case[] = [
    {
      name: 'a record under table_7 whose tableId is 9',
      entries: { table_7: json(order('9')) },
      listed: { '9': order('9') },
      loads: { '7': order('9'), '9': null },
      errors: 0,
    },
    {
      name: 'an empty text counts as absent',
      entries: { table_1: '', table_2: json(order('2')) },
      listed: { '2': order('2') },
      loads: { '1': null },
      errors: 0,
    },
    {
      name: 'a foreign "table_" key holding JSON is listed',
      entries: { table_x: '{"tableId":"x","note":"not ours"}' },
      listed: { x: { tableId: 'x', note: 'not ours' } },
      errors: 0,
    },
    {
      name: 'keys without the prefix are left alone',
      entries: { 'tpv-theme': 'dark', 'selected-printer-id': '3', mesa_1: json(order('1')) },
      listed: {},
      errors: 0,
    },
    {
      name: 'a value that is not JSON: later records are still listed',
      entries: { table_1: json(order('1')), table_2: '{not json', table_3: json(order('3')) },
      listed: { '1': order('1'), '3': order('3') },
      loads: { '2': null, '3': order('3') },
      errors: 1,
    },
    {
      name: 'a JSON null is skipped with its line',
      entries: { table_1: 'null', table_3: json(order('3')) },
      listed: { '3': order('3') },
      loads: { '1': null },
      errors: 1,
    },
    {
      name: 'a JSON number is skipped with its line',
      entries: { table_1: '42', table_5: json(order('5')) },
      listed: { '5': order('5') },
      loads: { '1': null },
      errors: 1,
    },
    {
      name: 'two records with one tableId: the later key wins',
      entries: { table_8: json(order('8', 1)), table_x8: json(order('8', 2)) },
      listed: { '8': order('8', 2) },
      errors: 0,
    },
  ];

  it.each(cases)('$name', ({ entries, listed, loads, errors }) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = new MemoryStorage(entries);
    expect({ ...listOpenOrders(storage) }).toEqual(listed);
    expect(error).toHaveBeenCalledTimes(errors);
    for (const call of error.mock.calls) {
      expect(call[0]).toBe('Error leyendo pedidos de localStorage:');
    }
    error.mockClear();
    for (const [tableId, expected] of Object.entries(loads ?? {})) {
      expect(loadOpenOrder(tableId, storage)).toEqual(expected);
    }
    for (const call of error.mock.calls) {
      expect(call[0]).toBe('Error leyendo pedido de localStorage:');
    }
  });

  it('a stored tableId of "__proto__" is one more entry', () => {
    const storage = new MemoryStorage({ table_p: '{"tableId":"__proto__","total":1}' });
    const listed = listOpenOrders(storage);
    expect(Object.keys(listed)).toEqual(['__proto__']);
    expect(listed['__proto__']).toEqual({ tableId: '__proto__', total: 1 });
  });
});

describe('listing again', () => {
  it('a changed, removed or added record shows at the next listing', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = new MemoryStorage({
      table_1: json(order('1', 5)),
      table_2: json(order('2', 6)),
      table_3: '{bad',
    });
    expect(Object.keys(listOpenOrders(storage))).toEqual(['1', '2']);
    storage.setItem('table_1', json(order('1', 7.5)));
    storage.removeItem('table_2');
    storage.setItem('table_4', json(order('4', 1)));
    const again = listOpenOrders(storage);
    expect({ ...again }).toEqual({ '1': order('1', 7.5), '4': order('4', 1) });
    // The bad record is reported at every listing.
    expect(error).toHaveBeenCalledTimes(2);
  });

  it('two storages keep apart', () => {
    const a = new MemoryStorage({ table_1: json(order('1', 5)) });
    const b = new MemoryStorage({ table_1: json(order('1', 9)) });
    expect(listOpenOrders(a)['1'].total).toBe(5);
    expect(listOpenOrders(b)['1'].total).toBe(9);
  });
});

describe('a storage that refuses', () => {
  const cases: [StorageFault, string, (s: Storage) => unknown, unknown][] = [
    [
      'setItem',
      'Error guardando pedido en localStorage:',
      (s) => saveOpenOrder(order('1', 9), s),
      false,
    ],
    ['getItem', 'Error leyendo pedido de localStorage:', (s) => loadOpenOrder('1', s), null],
    [
      'removeItem',
      'Error eliminando pedido de localStorage:',
      (s) => removeOpenOrder('1', s),
      undefined,
    ],
    ['getItem', 'Error leyendo pedidos de localStorage:', (s) => ({ ...listOpenOrders(s) }), {}],
    ['key', 'Error leyendo pedidos de localStorage:', (s) => ({ ...listOpenOrders(s) }), {}],
  ];
  it.each(cases)('%s: %s', (fault, line, operation, result) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = new MemoryStorage({ table_1: json(order('1', 5)) });
    storage.failing.add(fault);
    expect(operation(storage)).toEqual(result);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toBe(line);
    expect(error.mock.calls[0][1]).toBeInstanceOf(DOMException);
    storage.failing.clear();
    // The old record stays whatever failed.
    expect(loadOpenOrder('1', storage)).toEqual(order('1', 5));
  });

  it('without a page storage every operation fails quietly', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(saveOpenOrder(order('1'))).toBe(false);
    expect(loadOpenOrder('1')).toBeNull();
    removeOpenOrder('1');
    expect({ ...listOpenOrders() }).toEqual({});
    expect(error.mock.calls.map((c) => c[0])).toEqual([
      'Error guardando pedido en localStorage:',
      'Error leyendo pedido de localStorage:',
      'Error eliminando pedido de localStorage:',
      'Error leyendo pedidos de localStorage:',
    ]);
  });
});
