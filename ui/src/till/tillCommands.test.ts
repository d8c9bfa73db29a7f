import { afterEach, describe, expect, it } from 'vitest';

import { setTransport } from '../desktop/transport';
import { loadOpenOrder } from './openOrders';
import { pageCommands, setTillCommands, type TillCommands } from './tillCommands';
import calls from './tillCommands.calls.json';

afterEach(() => {
  setTransport(null);
  setTillCommands(null);
});

// The till's calls, one per command: what the page sends for each. The program's own test of
// its dispatcher (tests/commands/dispatcher_test.cpp) sends the same calls, in this order, and
// checks that it knows each command and reads its arguments.
type Call = { method: keyof TillCommands; given: unknown[]; command: string; args: unknown };
const CALLS = calls as Call[];

describe("the till's desktop commands", () => {
  it('the calls name every command of the till once', () => {
    expect(CALLS.map((c) => c.method).sort()).toEqual(Object.keys(pageCommands()).sort());
  });

  it.each(CALLS)('$method: the page asks the program for $command', async (c) => {
    const asked: unknown[] = [];
    setTransport({
      invoke: (name, given) => {
        asked.push([name, given]);
        return Promise.resolve(null);
      },
      listen: () => () => {},
      startDragging: () => {},
    });
    const method = pageCommands()[c.method] as (...given: unknown[]) => Promise<unknown>;
    await method(...c.given);
    expect(asked).toEqual([[c.command, c.args]]);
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
