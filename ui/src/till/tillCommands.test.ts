import { afterEach, describe, expect, it } from 'vitest';

import { setTransport } from '../desktop/transport';
import { loadOpenOrder } from './openOrders';
import { pageCommands, setTillCommands, type TillCommands } from './tillCommands';

afterEach(() => {
  setTransport(null);
  setTillCommands(null);
});

describe("the till's desktop commands", () => {
  it.each<[string, (c: TillCommands) => Promise<unknown>, string, Record<string, unknown>]>([
    ['zones', (c) => c.zonesWithTables(), 'get_zones_with_tables', {}],
    ['menus', (c) => c.menusWithSections(), 'get_menus_with_sections', {}],
    ['bill', (c) => c.saveOrderAndPayment({ total: 3 }), 'save_order_and_payment', { total: 3 }],
    ['history', (c) => c.allRegisters(), 'get_all_registers', {}],
    ['records', (c) => c.registerOrders(7), 'get_register_orders', { registerId: 7 }],
    ['save', (c) => c.saveOpenOrder('7', '{}'), 'save_open_order', { tableId: '7', order: '{}' }],
    ['load', (c) => c.loadOpenOrder('7'), 'load_open_order', { tableId: '7' }],
    ['remove', (c) => c.removeOpenOrder('7'), 'remove_open_order', { tableId: '7' }],
    ['list', (c) => c.listOpenOrders(), 'list_open_orders', {}],
    [
      'import',
      (c) => c.importOpenOrder('7', '{}'),
      'import_open_order',
      { tableId: '7', order: '{}' },
    ],
  ])('%s: the page asks the program by name', async (_name, call, cmd, args) => {
    const asked: unknown[] = [];
    setTransport({
      invoke: (name, given) => {
        asked.push([name, given]);
        return Promise.resolve(null);
      },
      listen: () => () => {},
      startDragging: () => {},
    });
    await call(pageCommands());
    expect(asked).toEqual([[cmd, args]]);
  });

  it('one object replaces them all for a test', async () => {
    const record = {
      tableId: '7',
      tableName: 'Mesa 7',
      openAt: 1,
      pax: 1,
      cart: [],
      subtotal: 0,
      total: 0,
    };
    setTillCommands({
      ...pageCommands(),
      loadOpenOrder: (tableId) => Promise.resolve({ ...record, tableId }),
    });
    expect(await loadOpenOrder('7')).toEqual(record);
  });
});
