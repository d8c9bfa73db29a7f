import { describe, expect, it } from 'vitest';

import {
  KitchenOrderError,
  type KitchenReport,
  type KitchenRequest,
} from '../print/kitchenRouting';
import type { CartItem } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { SEND_NOT_SAVED_ALERT } from './cartTexts';
import type { KitchenMarks } from './kitchenMarks';
import { sendToKitchen, type SendDeps } from './kitchenSend';

const CANA = cartLine('Caña');
const BRAVAS = cartLine('Bravas');
const FLAN = cartLine('Flan');
const PENDING = [CANA, BRAVAS, FLAN];
const OLDER = cartLine('Pan', 1, { sent: true });

type Print = (items: CartItem[], request: KitchenRequest) => Promise<KitchenReport>;

// Which of the printed lines (by name) a print reports as untaken, and as failed by printer.
const reportOf = (
  items: CartItem[],
  byPrinter: Record<string, string[]>,
  unrouted: string[],
): KitchenReport => {
  const named = (names: string[]) => items.filter((l) => names.includes(l.name));
  return {
    failed: named(Object.values(byPrinter).flat()),
    byPrinter: Object.entries(byPrinter).map(([printer, names]) => ({
      printer,
      lines: named(names),
    })),
    unrouted: named(unrouted),
  };
};
const report =
  (unrouted: string[] = []): Print =>
  (items) =>
    Promise.resolve(reportOf(items, {}, unrouted));
const failing =
  (message: string, byPrinter: Record<string, string[]> | null, unrouted: string[] = []): Print =>
  (items) =>
    Promise.reject(
      byPrinter === null
        ? new Error(message)
        : new KitchenOrderError(message, reportOf(items, byPrinter, unrouted)),
    );

// A send's deps that record every step, the desk's included; `onScreen`: whether a view of
// the table takes the marks.
function harness(print: Print, saved = true, onScreen = true) {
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
      return print(request.items, request);
    },
    alert: (text) => {
      steps.push('alert');
      alerts.push(text);
    },
    desk: {
      token: () => `t${++tokens}`,
      drop: (lines) => dropped.push(...lines.map((l) => l.kitchenPending!)),
      settle: (tableId, marks) => {
        steps.push('settle');
        settled.push({ tableId, marks });
        return Promise.resolve();
      },
      isOnScreen: () => onScreen,
    },
  };
  return { deps, steps, stored, settled, alerts, printed, sentLists, dropped };
}

const input = { tableId: '7', tableName: 'Mesa 7', sent: [OLDER], pending: PENDING };

describe('a send to the kitchen', () => {
  // The alert with the table's view on screen, and with the view gone by the report.
  it.each<[string, Print, KitchenMarks, string[], string[]]>([
    [
      'every line printed: all of them printed, no alert',
      report(),
      { printed: ['t1', 't2', 't3'], notPrinted: [] },
      [],
      [],
    ],
    [
      'a line no printer took: not printed, and named',
      report(['Flan']),
      { printed: ['t1', 't2'], notPrinted: ['t3'] },
      ['Sin impresora para: Flan'],
      ['Sin impresora para: Flan\nMesa 7'],
    ],
    [
      'a failed printer with its report: its lines and the untaken ones not printed, one alert',
      failing('Error en Barra', { Barra: ['Caña'] }, ['Flan']),
      { printed: ['t2'], notPrinted: ['t1', 't3'] },
      ['Error al enviar la comanda: Error en Barra\nSin impresora para: Flan'],
      [
        'Error al enviar la comanda: Error en Barra\nSin impresora para: Flan\nMesa 7 · Barra: Caña',
      ],
    ],
    [
      'two failed printers: each named with its lines',
      failing('Failed to print: Failed to open network driver', {
        Barra: ['Caña'],
        Cocina: ['Bravas', 'Flan'],
      }),
      { printed: [], notPrinted: ['t1', 't2', 't3'] },
      ['Error al enviar la comanda: Failed to print: Failed to open network driver'],
      [
        'Error al enviar la comanda: Failed to print: Failed to open network driver\n' +
          'Mesa 7 · Barra: Caña · Cocina: Bravas, Flan',
      ],
    ],
    [
      'a failure without a report: no line printed',
      failing('No hay impresoras configuradas', null),
      { printed: [], notPrinted: ['t1', 't2', 't3'] },
      ['Error al enviar la comanda: No hay impresoras configuradas'],
      ['Error al enviar la comanda: No hay impresoras configuradas\nMesa 7 · Caña, Bravas, Flan'],
    ],
  ])('%s', async (_name, print, marks, alerts, alertsAway) => {
    for (const onScreen of [true, false]) {
      const h = harness(print, true, onScreen);
      expect(await sendToKitchen(input, h.deps)).toBe('sent');
      // Stored as awaiting their ticket before the print starts, printed as stored; the
      // report's marks delivered before its alert.
      expect(h.steps).toEqual([
        ...['sending', 'commit', 'sent', 'onSent', 'print', 'settle'],
        ...alerts.map(() => 'alert'),
      ]);
      const [record] = h.stored;
      expect(record[0]).toBe(OLDER);
      expect(record.slice(1)).toEqual(
        PENDING.map((line, i) => ({ ...line, sent: true, kitchenPending: `t${i + 1}` })),
      );
      expect(h.printed).toEqual([record.slice(1)]);
      expect(h.sentLists).toEqual([record.slice(1)]);
      expect(h.settled).toEqual([{ tableId: '7', marks }]);
      expect(h.alerts).toEqual(onScreen ? alerts : alertsAway);
    }
  });

  it("marks each printer's lines as its answer comes, and the rest with the report", async () => {
    // Caña printed at once, Bravas failed next; Flan's printer fails without a report.
    const h = harness((items, request) => {
      request.onSettled!({ printed: [items[0]], failed: [] });
      request.onSettled!({ printed: [], failed: [items[1]] });
      return Promise.reject(new Error('Failed to fetch'));
    });
    expect(await sendToKitchen(input, h.deps)).toBe('sent');
    expect(h.settled.map((s) => s.marks)).toEqual([
      { printed: ['t1'], notPrinted: [] },
      { printed: [], notPrinted: ['t2'] },
      { printed: [], notPrinted: ['t3'] },
    ]);
    expect(h.steps.slice(-4)).toEqual(['settle', 'settle', 'settle', 'alert']);
    expect(h.alerts).toEqual(['Error al enviar la comanda: Failed to fetch']);
  });

  it('a record the program refuses: nothing printed, the lines stay pending, said once', async () => {
    const h = harness(report(), false);
    expect(await sendToKitchen(input, h.deps)).toBe('not stored');
    expect(h.steps).toEqual(['sending', 'commit', 'sent', 'alert']);
    expect(h.alerts).toEqual([SEND_NOT_SAVED_ALERT]);
    expect(h.dropped).toEqual(['t1', 't2', 't3']);
    expect(h.settled).toEqual([]);
  });

  it('two presses in one task store and print once', async () => {
    const h = harness(report());
    const first = sendToKitchen(input, h.deps);
    const second = sendToKitchen(input, h.deps);
    expect(await Promise.all([first, second])).toEqual(['sent', 'busy']);
    expect(h.stored).toHaveLength(1);
    expect(h.printed).toHaveLength(1);
    // Free again once the store has answered.
    expect(h.deps.busy.current).toBe(false);
  });

  it('nothing pending: nothing stored', async () => {
    const h = harness(report());
    expect(await sendToKitchen({ ...input, pending: [] }, h.deps)).toBe('empty');
    expect(h.steps).toEqual([]);
  });
});
