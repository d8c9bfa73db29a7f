import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../desktop/transport';
import type { CartItem, OpenTableOrder } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { OpenOrderTransport } from '../testing/openOrderTransport';
import { kitchenState } from './kitchenMarks';
import {
  loadOpenOrder,
  markOpenOrder,
  openOrderText,
  saveOpenOrder,
  saveSettlingBill,
} from './openOrders';
import { tillCommands } from './tillCommands';

let program: OpenOrderTransport;
beforeEach(() => {
  program = new OpenOrderTransport();
  setTransport(program);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

const line = (name: string, over: Partial<CartItem> = {}): CartItem =>
  cartLine(name, 2, { workSpaces: ['barra'], sent: true, ...over });

let sends = 0;
// A send's two lines, awaiting their tickets under tokens of their own.
function newSend() {
  const send = ++sends;
  const a = `t${send}-a`;
  const b = `t${send}-b`;
  return {
    a,
    b,
    lines: (marks: Record<string, 'awaiting' | 'printed' | 'failed'>): CartItem[] =>
      [
        ['Croquetas', a],
        ['Caña', b],
      ].map(([name, token]) => {
        const mark = marks[name] ?? 'awaiting';
        if (mark === 'printed') return line(name);
        if (mark === 'failed') return line(name, { kitchenFailed: true });
        return line(name, { kitchenPending: token });
      }),
  };
}

const record = (cart: CartItem[]): OpenTableOrder => ({
  tableId: '7',
  tableName: 'Mesa 7',
  openAt: 1,
  pax: cart.length,
  cart,
  subtotal: 4 / 1.1,
  total: 4,
});

// Every state the program's record of table 7 went through, in the order it was committed,
// as each line's state.
function storedStates(): Record<string, string>[] {
  const states: Record<string, string>[] = [];
  for (const { cmd, args } of program.calls) {
    const text =
      cmd === 'save_open_order' && args.tableId === '7'
        ? args.order
        : cmd === 'save_order_and_payment' && args.settleTableId === '7'
          ? args.remainingOrder
          : undefined;
    if (typeof text !== 'string') continue;
    const cart = (JSON.parse(text) as OpenTableOrder).cart;
    states.push(Object.fromEntries(cart.map((l) => [l.name, kitchenState(l)])));
  }
  return states;
}

// The marks that went back: a printed or not printed line stored after with another state.
function goneBack(states: Record<string, string>[]): string[] {
  const decided: Record<string, string> = {};
  const back: string[] = [];
  states.forEach((state, i) => {
    for (const [name, mark] of Object.entries(decided)) {
      if (name in state && state[name] !== mark)
        back.push(`${name} ${mark} -> ${state[name]} (${i})`);
    }
    for (const [name, mark] of Object.entries(state)) {
      if (mark === 'printed' || mark === 'notPrinted') decided[name] = mark;
    }
  });
  return back;
}

type Send = ReturnType<typeof newSend>;
// The writes of a send to two printers after its lines are stored awaiting, in the order they
// are asked for; each answers when the program has.
const steps: {
  name: string;
  writes: (send: Send) => Promise<unknown>[];
  last: Record<string, string>;
}[] = [
  {
    name: "the view's copy of the first answer, asked after the second answer's mark",
    writes: (send) => [
      markOpenOrder('7', { printed: [send.a], notPrinted: [] }),
      markOpenOrder('7', { printed: [send.b], notPrinted: [] }),
      saveOpenOrder(record(send.lines({ Croquetas: 'printed' }))),
    ],
    last: { Croquetas: 'printed', Caña: 'printed' },
  },
  {
    name: "the view's copy from before any answer, asked after a failure's mark",
    writes: (send) => [
      markOpenOrder('7', { printed: [], notPrinted: [send.b] }),
      saveOpenOrder(record(send.lines({}))),
      markOpenOrder('7', { printed: [send.a], notPrinted: [] }),
      saveOpenOrder(record(send.lines({ Caña: 'failed' }))),
    ],
    last: { Croquetas: 'printed', Caña: 'notPrinted' },
  },
  {
    name: "a payment's remaining lines, copied before the second answer",
    writes: (send) => [
      markOpenOrder('7', { printed: [send.a], notPrinted: [] }),
      markOpenOrder('7', { printed: [send.b], notPrinted: [] }),
      saveSettlingBill(
        {
          settleTableId: '7',
          remainingOrder: openOrderText(record(send.lines({ Croquetas: 'printed' }))),
        },
        (args) => tillCommands().saveOrderAndPayment(args),
      ),
    ],
    last: { Croquetas: 'printed', Caña: 'printed' },
  },
];

describe('a decided kitchen mark in the stored record', () => {
  it.each(steps)('never goes back: $name', async ({ writes, last }) => {
    const send = newSend();
    await saveOpenOrder(record(send.lines({})));
    // Every write asked for at once, as the answers and renders of one send ask for them.
    await Promise.all(writes(send));
    const states = storedStates();
    expect(goneBack(states)).toEqual([]);
    expect(states.at(-1)).toEqual(last);
    expect(program.rows.size).toBe(1);
  });

  it('is written in one command, without a read, once the page knows the record', async () => {
    const send = newSend();
    await saveOpenOrder(record(send.lines({})));
    const before = program.calls.length;
    expect(await markOpenOrder('7', { printed: [send.a], notPrinted: [] })).toBe(true);
    expect(program.calls.slice(before).map((c) => c.cmd)).toEqual(['save_open_order']);
    // A mark that no stored line awaits writes nothing.
    expect(await markOpenOrder('7', { printed: [send.a], notPrinted: [] })).toBe(false);
    expect(program.calls.length).toBe(before + 1);
  });

  it('read first, is written with no other command of the store in between', async () => {
    const send = newSend();
    program.rows.set('7', openOrderText(record(send.lines({}))));
    program.hold('load_open_order');
    const marked = markOpenOrder('7', { printed: [send.a], notPrinted: [] });
    const saved = saveOpenOrder(record([...send.lines({}), line('Pan')]));
    program.release('load_open_order');
    expect(await marked).toBe(true);
    expect(await saved).toBe(true);
    expect(program.calls.map((c) => c.cmd)).toEqual([
      'load_open_order',
      'save_open_order',
      'save_open_order',
    ]);
    expect((await loadOpenOrder('7'))?.cart.map(kitchenState)).toEqual([
      'printed',
      'sending',
      'printed',
    ]);
  });

  it("is read first where the page does not know the record: another run's, or a failed write", async () => {
    const send = newSend();
    program.rows.set('7', openOrderText(record(send.lines({}))));
    expect(await markOpenOrder('7', { printed: [send.a], notPrinted: [] })).toBe(true);
    expect(program.calls.map((c) => c.cmd)).toEqual(['load_open_order', 'save_open_order']);
    program.failing.set('save_open_order', 'database is locked');
    expect(await saveOpenOrder(record(send.lines({ Croquetas: 'printed' })))).toBe(false);
    program.failing.clear();
    // Written behind the page's back meanwhile: the mark goes into what is stored.
    program.rows.set('7', openOrderText(record([...send.lines({}), line('Pan')])));
    expect(await markOpenOrder('7', { printed: [send.b], notPrinted: [] })).toBe(true);
    expect((await loadOpenOrder('7'))?.cart.map(kitchenState)).toEqual([
      'printed',
      'printed',
      'printed',
    ]);
  });
});
