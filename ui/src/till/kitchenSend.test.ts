import { describe, expect, it } from 'vitest';

import { KitchenOrderError, type KitchenReport } from '../print/kitchenRouting';
import type { CartItem } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { reportKitchenOrder } from './kitchenSend';

const CANA = cartLine('Caña');
const BRAVAS = cartLine('Bravas');
const FLAN = cartLine('Flan');
const LINES = [CANA, BRAVAS, FLAN];

const printed = (report: KitchenReport) => () => Promise.resolve(report);
const failing = (error: unknown) => () => Promise.reject(error);

describe('a kitchen order sent', () => {
  it.each<[string, () => Promise<KitchenReport>, CartItem[][], string[]]>([
    ['every line printed: nothing marked, no alert', printed({ failed: [], unrouted: [] }), [], []],
    [
      'lines no printer took: marked and named',
      printed({ failed: [], unrouted: [FLAN] }),
      [[FLAN]],
      ['Sin impresora para: Flan'],
    ],
    [
      'a failed printer with its report: its lines and the untaken ones marked, one alert',
      failing(new KitchenOrderError('Error en Barra', { failed: [CANA], unrouted: [FLAN] })),
      [[CANA, FLAN]],
      ['Error al enviar la comanda: Error en Barra\nSin impresora para: Flan'],
    ],
    [
      'a failure without a report: every line marked',
      failing(new Error('No hay impresoras configuradas')),
      [LINES],
      ['Error al enviar la comanda: No hay impresoras configuradas'],
    ],
    [
      'a refusal as text: every line marked',
      failing('desktop bridge unavailable'),
      [LINES],
      ['Error al enviar la comanda: desktop bridge unavailable'],
    ],
  ])('%s', async (_name, printOrder, marks, alerts) => {
    const marked: CartItem[][] = [];
    const told: string[] = [];
    const calls: unknown[] = [];
    await reportKitchenOrder(
      { items: LINES, tableName: 'Mesa 1' },
      {
        printOrder: (request) => {
          calls.push(request);
          return printOrder();
        },
        markFailed: (lines) => marked.push(lines),
        alert: (text) => told.push(text),
      },
    );
    expect(calls).toEqual([{ items: LINES, tableName: 'Mesa 1' }]);
    expect(marked).toEqual(marks);
    expect(told).toEqual(alerts);
  });

  it('the print starts before the caller goes on', () => {
    const started: string[] = [];
    void reportKitchenOrder(
      { items: LINES, tableName: 'Mesa 1' },
      {
        printOrder: () => {
          started.push('print');
          return new Promise(() => {});
        },
        markFailed: () => {},
        alert: () => {},
      },
    );
    started.push('next');
    expect(started).toEqual(['print', 'next']);
  });
});
