import { describe, expect, it } from 'vitest';

import { KitchenOrderError, type KitchenReport } from '../print/kitchenRouting';
import type { CartItem } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { SEND_NOT_SAVED_ALERT } from './cartTexts';
import type { KitchenMarks } from './kitchenMarks';
import { KitchenDesk, KitchenInbox, sendToKitchen, type SendDeps } from './kitchenSend';

const CANA = cartLine('Caña');
const BRAVAS = cartLine('Bravas');
const FLAN = cartLine('Flan');
const PENDING = [CANA, BRAVAS, FLAN];
const OLDER = cartLine('Pan', 1, { sent: true });

type Print = (items: CartItem[]) => Promise<KitchenReport>;

// Which of the printed lines (by name) a print reports as failed and as untaken.
const report =
  (failed: string[], unrouted: string[] = []): Print =>
  (items) =>
    Promise.resolve({
      failed: items.filter((l) => failed.includes(l.name)),
      unrouted: items.filter((l) => unrouted.includes(l.name)),
    });
const failing =
  (message: string, failed: string[] | null, unrouted: string[] = []): Print =>
  (items) =>
    Promise.reject(
      failed === null
        ? new Error(message)
        : new KitchenOrderError(message, {
            failed: items.filter((l) => failed.includes(l.name)),
            unrouted: items.filter((l) => unrouted.includes(l.name)),
          }),
    );

// A send's deps that record every step, the desk's included.
function harness(print: Print, saved = true) {
  const steps: string[] = [];
  const stored: CartItem[][] = [];
  const settled: { tableId: string; marks: KitchenMarks }[] = [];
  const alerts: string[] = [];
  const printed: CartItem[][] = [];
  const sentLists: CartItem[][] = [];
  let tokens = 0;
  const dropped: string[] = [];
  const deps: SendDeps = {
    busy: { current: false },
    onSending: (sending) => steps.push(sending ? 'sending' : 'sent'),
    mounted: () => true,
    commit: (lines) => {
      steps.push('commit');
      stored.push(lines);
      return Promise.resolve(saved);
    },
    onSent: (lines) => {
      steps.push('onSent');
      sentLists.push(lines);
    },
    printOrder: (request) => {
      steps.push('print');
      printed.push(request.items);
      return print(request.items);
    },
    alert: (text) => alerts.push(text),
    desk: {
      token: () => `t${++tokens}`,
      drop: (lines) => dropped.push(...lines.map((l) => l.kitchenPending!)),
      settle: (tableId, marks) => settled.push({ tableId, marks }),
    },
  };
  return { deps, steps, stored, settled, alerts, printed, sentLists, dropped };
}

const input = { tableId: '7', tableName: 'Mesa 7', sent: [OLDER], pending: PENDING };

describe('a send to the kitchen', () => {
  it.each<[string, Print, KitchenMarks, string[]]>([
    [
      'every line printed: all of them printed, no alert',
      report([]),
      { printed: ['t1', 't2', 't3'], notPrinted: [] },
      [],
    ],
    [
      'a line no printer took: not printed, and named',
      report([], ['Flan']),
      { printed: ['t1', 't2'], notPrinted: ['t3'] },
      ['Sin impresora para: Flan'],
    ],
    [
      'a failed printer with its report: its lines and the untaken ones not printed, one alert',
      failing('Error en Barra', ['Caña'], ['Flan']),
      { printed: ['t2'], notPrinted: ['t1', 't3'] },
      ['Error al enviar la comanda: Error en Barra\nSin impresora para: Flan'],
    ],
    [
      'a failure without a report: no line printed',
      failing('No hay impresoras configuradas', null),
      { printed: [], notPrinted: ['t1', 't2', 't3'] },
      ['Error al enviar la comanda: No hay impresoras configuradas'],
    ],
  ])('%s', async (_name, print, marks, alerts) => {
    const h = harness(print);
    expect(await sendToKitchen(input, h.deps)).toBe('sent');
    // Stored as awaiting their ticket before the print starts, printed as stored.
    expect(h.steps).toEqual(['sending', 'commit', 'sent', 'onSent', 'print']);
    const [record] = h.stored;
    expect(record[0]).toBe(OLDER);
    expect(record.slice(1)).toEqual(
      PENDING.map((line, i) => ({ ...line, sent: true, kitchenPending: `t${i + 1}` })),
    );
    expect(h.printed).toEqual([record.slice(1)]);
    expect(h.sentLists).toEqual([record.slice(1)]);
    expect(h.settled).toEqual([{ tableId: '7', marks }]);
    expect(h.alerts).toEqual(alerts);
  });

  it('a record the program refuses: nothing printed, the lines stay pending, said once', async () => {
    const h = harness(report([]), false);
    expect(await sendToKitchen(input, h.deps)).toBe('not stored');
    expect(h.steps).toEqual(['sending', 'commit', 'sent']);
    expect(h.alerts).toEqual([SEND_NOT_SAVED_ALERT]);
    expect(h.dropped).toEqual(['t1', 't2', 't3']);
    expect(h.settled).toEqual([]);
  });

  it('two presses in one task store and print once', async () => {
    const h = harness(report([]));
    const first = sendToKitchen(input, h.deps);
    const second = sendToKitchen(input, h.deps);
    expect(await Promise.all([first, second])).toEqual(['sent', 'busy']);
    expect(h.stored).toHaveLength(1);
    expect(h.printed).toHaveLength(1);
    // Free again once the store has answered.
    expect(h.deps.busy.current).toBe(false);
  });

  it('nothing pending: nothing stored', async () => {
    const h = harness(report([]));
    expect(await sendToKitchen({ ...input, pending: [] }, h.deps)).toBe('empty');
    expect(h.steps).toEqual([]);
  });
});

describe('the marks of a send', () => {
  const awaiting = (name: string, token: string) =>
    cartLine(name, 1, { sent: true, kitchenPending: token });

  it('reach the view of the table on screen, else its stored record', () => {
    const stored: string[] = [];
    const desk = new KitchenDesk((tableId) => stored.push(tableId), 'run');
    const token = desk.token();
    const shown: KitchenMarks[] = [];
    const detach = desk.attach('7', (marks) => shown.push(marks));
    // A view of another table, or one that has gone, takes nothing.
    desk.attach('8', () => shown.push({ printed: ['wrong'], notPrinted: [] }))();
    expect(desk.isUnderWay(token)).toBe(true);
    desk.settle('7', { printed: [token], notPrinted: [] });
    expect(desk.isUnderWay(token)).toBe(false);
    expect(shown).toEqual([{ printed: [token], notPrinted: [] }]);
    detach();
    desk.settle('7', { printed: [], notPrinted: ['run-2'] });
    desk.settle('8', { printed: [], notPrinted: ['run-3'] });
    expect(stored).toEqual(['7', '8']);
  });

  it('wait in the view for its restored lines and for a payment being stored', async () => {
    const applied: KitchenMarks[] = [];
    const inbox = new KitchenInbox(
      (marks) => applied.push(marks),
      (token) => token === 'live',
    );
    inbox.receive({ printed: ['a'], notPrinted: ['b'] });
    expect(applied).toEqual([]);
    const shown = inbox.restore([
      awaiting('Caña', 'a'),
      awaiting('Flan', 'b'),
      awaiting('Pan', 'live'),
      awaiting('Vino', 'gone'),
      OLDER,
    ]);
    // The marks that came before the lines, then a send of an earlier page: not printed.
    expect(shown).toEqual([
      cartLine('Caña', 1, { sent: true }),
      cartLine('Flan', 1, { sent: true, kitchenFailed: true }),
      awaiting('Pan', 'live'),
      cartLine('Vino', 1, { sent: true, kitchenFailed: true }),
      OLDER,
    ]);
    inbox.receive({ printed: ['c'], notPrinted: [] });
    inbox.setPaying(true);
    inbox.receive({ printed: [], notPrinted: ['live'] });
    expect(applied).toEqual([{ printed: ['c'], notPrinted: [] }]);
    inbox.setPaying(false);
    expect(applied).toHaveLength(1);
    await Promise.resolve();
    expect(applied).toEqual([
      { printed: ['c'], notPrinted: [] },
      { printed: [], notPrinted: ['live'] },
    ]);
  });
});
