import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../desktop/transport';
import type { CartItem, OpenTableOrder } from '../shared/records';
import { MemoryStorage } from '../testing/memoryStorage';
import { OpenOrderTransport } from '../testing/openOrderTransport';
import {
  listOpenOrders,
  loadOpenOrder,
  moveStoredOpenOrders,
  removeOpenOrder,
  saveOpenOrder,
} from './openOrders';

let program: OpenOrderTransport;
beforeEach(() => {
  program = new OpenOrderTransport();
  setTransport(program);
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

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
  it("sends the seven keys in order for the table's local id, and reads them back", async () => {
    // Keys given out of order, and one the record does not have, go out as the record's.
    const given = { total: 5, cart: [water], tableId: '12', extra: 1 } as unknown as OpenTableOrder;
    expect(await saveOpenOrder({ ...order('12'), ...given })).toBe(true);
    expect([...program.rows.keys()]).toEqual(['12']);
    expect(program.calls.at(-1)).toEqual({
      cmd: 'save_open_order',
      args: {
        tableId: '12',
        order:
          '{"tableId":"12","tableName":"Mesa 12","openAt":1767225600000,"pax":2,' +
          '"cart":[{"itemId":"i1","name":"Agua","basePrice":2.5,"vatRate":10,"quantity":2,' +
          '"chosenOptions":[],"totalPrice":2.5,"workSpaces":["barra"],"sent":true}],' +
          `"subtotal":${5 / 1.1},"total":5}`,
      },
    });
    expect(await loadOpenOrder('12')).toEqual(order('12'));
    expect(await loadOpenOrder('13')).toBeNull();
  });

  it('saving twice leaves one record, the second', async () => {
    await saveOpenOrder(order('3', 5));
    await saveOpenOrder(order('3', 9.5));
    expect([...program.rows.keys()]).toEqual(['3']);
    expect((await loadOpenOrder('3'))?.total).toBe(9.5);
  });

  it('removing deletes the record; removing an absent one does nothing', async () => {
    await saveOpenOrder(order('4'));
    expect(await removeOpenOrder('4')).toBe(true);
    expect(await removeOpenOrder('4')).toBe(true);
    expect(await loadOpenOrder('4')).toBeNull();
  });
});

describe('listing', () => {
  it('lists every record under its own tableId', async () => {
    program.rows.set('7', json(order('7')));
    program.rows.set('x', '{"tableId":"x","note":"not ours"}');
    expect({ ...(await listOpenOrders()) }).toEqual({
      '7': order('7'),
      x: { tableId: 'x', note: 'not ours' },
    });
  });

  it('an unchanged record is the same object at the next listing; a change shows', async () => {
    program.rows.set('1', json(order('1', 5)));
    program.rows.set('2', json(order('2', 6)));
    const first = await listOpenOrders();
    program.rows.set('1', json(order('1', 7.5)));
    program.rows.delete('2');
    program.rows.set('4', json(order('4', 1)));
    const again = await listOpenOrders();
    expect({ ...again }).toEqual({ '1': order('1', 7.5), '4': order('4', 1) });
    const third = await listOpenOrders();
    expect(third['1']).toBe(again['1']);
    expect(third['4']).toBe(again['4']);
    expect(first['1']).not.toBe(again['1']);
  });

  it('a stored tableId of "__proto__" is one more entry', async () => {
    program.rows.set('__proto__', '{"tableId":"__proto__","total":1}');
    const listed = await listOpenOrders();
    expect(Object.keys(listed)).toEqual(['__proto__']);
    expect(listed['__proto__']).toEqual({ tableId: '__proto__', total: 1 });
  });
});

describe('commands in turn', () => {
  it('a load asked after a save waits for it, whatever answers first', async () => {
    await saveOpenOrder(order('8', 1));
    program.hold('save_open_order');
    const saved = saveOpenOrder(order('8', 2));
    const loaded = loadOpenOrder('8');
    await Promise.resolve();
    expect(program.calls.at(-1)?.cmd).toBe('save_open_order');
    program.release('save_open_order');
    expect(await saved).toBe(true);
    expect((await loaded)?.total).toBe(2);
  });

  it("with nothing in line a command goes out in the caller's own task, before a render", async () => {
    await saveOpenOrder(order('8', 1));
    const before = program.calls.length;
    const saved = saveOpenOrder(order('8', 3));
    expect(program.calls.slice(before).map((c) => c.cmd)).toEqual(['save_open_order']);
    // One already out: the next waits for it.
    const loaded = loadOpenOrder('8');
    expect(program.calls.length).toBe(before + 1);
    expect(await saved).toBe(true);
    expect((await loaded)?.total).toBe(3);
  });

  it('a failed command does not stop the next', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    program.failing.set('save_open_order', 'database is locked');
    const failed = saveOpenOrder(order('9'));
    const removed = removeOpenOrder('9');
    expect(await failed).toBe(false);
    expect(await removed).toBe(true);
  });
});

describe('a program that refuses', () => {
  const cases: [string, string, () => Promise<unknown>, 'resolves' | 'rejects', unknown][] = [
    [
      'save_open_order',
      'Error guardando pedido en la base de datos:',
      () => saveOpenOrder(order('1', 9)),
      'resolves',
      false,
    ],
    [
      'load_open_order',
      'Error leyendo pedido de la base de datos:',
      () => loadOpenOrder('1'),
      'rejects',
      'database is locked',
    ],
    [
      'remove_open_order',
      'Error eliminando pedido de la base de datos:',
      () => removeOpenOrder('1'),
      'resolves',
      false,
    ],
    [
      'list_open_orders',
      'Error leyendo pedidos de la base de datos:',
      () => listOpenOrders(),
      'rejects',
      'database is locked',
    ],
  ];
  it.each(cases)('%s: %s', async (cmd, line, operation, how, result) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    program.rows.set('1', json(order('1', 5)));
    program.failing.set(cmd, 'database is locked');
    if (how === 'resolves') await expect(operation()).resolves.toEqual(result);
    else await expect(operation()).rejects.toBe(result);
    expect(error.mock.calls).toEqual([[line, 'database is locked']]);
    program.failing.clear();
    // The old record stays whatever failed.
    expect(await loadOpenOrder('1')).toEqual(order('1', 5));
  });
});

describe('moving the records of the web view storage in', () => {
  type Case = {
    name: string;
    entries: Record<string, string>;
    rows?: Record<string, string>;
    after: Record<string, unknown>;
    left: string[];
    errors: string[];
  };
  const cases: Case[] = [
    {
      name: 'readable records move and their keys go; other keys stay',
      entries: { table_1: json(order('1')), 'tpv-theme': 'dark', table_2: json(order('2', 3)) },
      after: { '1': order('1'), '2': order('2', 3) },
      left: ['tpv-theme'],
      errors: [],
    },
    {
      name: 'a record already in the database is not replaced; its old key goes',
      entries: { table_1: json(order('1', 1)) },
      rows: { '1': json(order('1', 9)) },
      after: { '1': order('1', 9) },
      left: [],
      errors: [],
    },
    {
      name: 'unreadable values stay where they are, the others move',
      entries: { table_0: '{not json', table_1: 'null', table_3: json(order('3')) },
      after: { '3': order('3') },
      left: ['table_0', 'table_1'],
      errors: ['Error leyendo pedidos de localStorage:', 'Error leyendo pedidos de localStorage:'],
    },
    {
      name: 'a record the program refuses stays',
      entries: { table_5: '{"tableId":5}', table_6: json(order('6')) },
      after: { '6': order('6') },
      left: ['table_5'],
      errors: ['Error moviendo pedido a la base de datos:'],
    },
    {
      name: "a record under another table's key moves under its own tableId",
      entries: { table_7: json(order('9')) },
      after: { '9': order('9') },
      left: [],
      errors: [],
    },
    {
      name: 'an empty text counts as absent and stays',
      entries: { table_1: '' },
      after: {},
      left: ['table_1'],
      errors: [],
    },
  ];
  it.each(cases)('$name', async ({ entries, rows, after, left, errors }) => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (const [id, text] of Object.entries(rows ?? {})) program.rows.set(id, text);
    const storage = new MemoryStorage(entries);
    await moveStoredOpenOrders(storage);
    expect(Object.fromEntries([...program.rows].map(([id, t]) => [id, JSON.parse(t)]))).toEqual(
      after,
    );
    expect(Object.keys(storage.entries())).toEqual(left);
    expect(error.mock.calls.map((c) => c[0])).toEqual(errors);
  });

  it('the stored text moves as it was written', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const text = '{"tableId":"1", "tableName":"Mesa 1","total":3}';
    await moveStoredOpenOrders(new MemoryStorage({ table_1: text }));
    expect(program.rows.get('1')).toBe(text);
  });

  it('a storage that cannot be read moves nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const storage = new MemoryStorage({ table_1: json(order('1')) });
    storage.failing.add('key');
    expect(await moveStoredOpenOrders(storage)).toBe(0);
    expect(program.rows.size).toBe(0);
    expect(error.mock.calls.map((c) => c[0])).toEqual(['Error leyendo pedidos de localStorage:']);
  });
});
