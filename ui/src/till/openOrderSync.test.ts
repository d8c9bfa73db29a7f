// @vitest-environment happy-dom
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../desktop/transport';
import type { CartItem, OpenTableOrder } from '../shared/records';
import { OpenOrderTransport } from '../testing/openOrderTransport';
import type { TillMenu } from './catalogue';
import { markStoredLines, useOpenOrderSync, type OpenOrderSync } from './openOrderSync';
import { openOrderText } from './openOrders';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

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

describe("the record's commit", () => {
  const TABLE = { id: 7, name: 'Mesa 7' };
  const MENUS: TillMenu[] = [];
  const LINES = [line('Caña')];

  // The hook of a view whose sent list is `sent`: its change has asked for a write of it.
  async function synced(program: OpenOrderTransport, sent: CartItem[]) {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setTransport(program);
    let sync!: OpenOrderSync;
    function View() {
      sync = useOpenOrderSync(TABLE, sent, MENUS);
      return null;
    }
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement(View)));
    return { sync: () => sync, unmount: () => act(async () => root.unmount()) };
  }
  const saves = (program: OpenOrderTransport) =>
    program.calls.filter((c) => c.cmd === 'save_open_order').length;

  it.each([
    { name: 'the same lines while their write is in flight and fails', fails: true },
    { name: 'the same lines while their write is in flight and takes', fails: false },
  ])('$name: answers with that write', async ({ fails }) => {
    const program = new OpenOrderTransport();
    program.hold('save_open_order');
    if (fails) program.failing.set('save_open_order', 'database is locked');
    const view = await synced(program, LINES);
    expect(saves(program)).toBe(1);
    let answer: boolean | null = null;
    void view
      .sync()
      .commit(LINES)
      .then((ok) => (answer = ok));
    await act(async () => {});
    const early = answer;
    await act(async () => program.release('save_open_order'));
    expect(early).toBeNull();
    expect(answer).toBe(!fails);
    expect(saves(program)).toBe(1);
    expect(view.sync().saveFailed).toBe(fails);
    await view.unmount();
  });

  it('the same lines after their write failed: written again', async () => {
    const program = new OpenOrderTransport();
    program.failing.set('save_open_order', 'database is locked');
    const view = await synced(program, LINES);
    await act(async () => {});
    expect(view.sync().saveFailed).toBe(true);
    program.failing.clear();
    let answer: boolean | null = null;
    await act(async () => {
      answer = await view.sync().commit(LINES);
    });
    expect(answer).toBe(true);
    expect(saves(program)).toBe(2);
    expect((program.record('7') as OpenTableOrder).cart).toEqual(LINES);
    await view.unmount();
  });
});
