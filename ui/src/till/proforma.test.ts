import { afterEach, describe, expect, it, vi } from 'vitest';

import type { PrintTicketRequest } from '../print/printerService';
import type { BillTotals } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { printProforma, type Proforma } from './proforma';

afterEach(() => vi.restoreAllMocks());

const SENT = [cartLine('Croquetas', 6), cartLine('Pan', 1), cartLine('Caña', 2.5)];
const BILL: BillTotals = { subtotal: 9.5 / 1.1, iva: 9.5 - 9.5 / 1.1, total: 9.5 };
const PAN: BillTotals = { subtotal: 1 / 1.1, iva: 1 - 1 / 1.1, total: 1 };

function run(proforma: Proforma, answer: () => Promise<void>) {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const printed: PrintTicketRequest[] = [];
  const alerts: string[] = [];
  const done = printProforma(proforma, {
    printTicket: (request) => {
      printed.push(request);
      return answer();
    },
    alert: (text) => alerts.push(text),
  });
  return { done, printed, alerts };
}

describe('the pro-forma', () => {
  it.each<[string, Set<number>, BillTotals, string[]]>([
    [
      'without a selection: every sent line, the bill',
      new Set(),
      BILL,
      ['Croquetas', 'Pan', 'Caña'],
    ],
    ['a selection: its lines in list order, its totals', new Set([2, 1]), PAN, ['Pan', 'Caña']],
  ])('%s', async (_name, selection, totals, names) => {
    const { done, printed, alerts } = run(
      { tableName: 'Mesa 1', sent: SENT, selection, totals },
      () => Promise.resolve(),
    );
    await expect(done).resolves.toBe(true);
    expect(printed).toHaveLength(1);
    const { cart, ...rest } = printed[0];
    expect(cart.map((l) => l.name)).toEqual(names);
    // Marked pro-forma, so the ticket carries its heading and no invoice code; no payments.
    expect(rest).toEqual({
      tableName: 'Mesa 1',
      paymentHistory: [],
      baseImponible: totals.subtotal,
      iva: totals.iva,
      total: totals.total,
      ordersHash: '',
      isProforma: true,
    });
    expect(alerts).toEqual([]);
    expect(console.log).toHaveBeenCalledWith('Proforma impresa correctamente');
  });

  it.each<[string, unknown, string]>([
    [
      'a failed post',
      new Error('Failed to print: Printer name cannot be empty'),
      'Failed to print: Printer name cannot be empty',
    ],
    ['a refusal as text', 'No hay impresora seleccionada', 'No hay impresora seleccionada'],
  ])('%s is told in one alert', async (_name, failure, told) => {
    const { done, alerts } = run(
      { tableName: 'Mesa 1', sent: SENT, selection: new Set(), totals: BILL },
      () => Promise.reject(failure),
    );
    await expect(done).resolves.toBe(false);
    expect(alerts).toEqual(['Error al imprimir proforma: ' + told]);
    expect(console.log).not.toHaveBeenCalledWith('Proforma impresa correctamente');
  });

  it('leaves the sent list as it was', async () => {
    const sent = [...SENT];
    await run({ tableName: 'Mesa 1', sent, selection: new Set([0]), totals: BILL }, () =>
      Promise.resolve(),
    ).done;
    expect(sent).toEqual(SENT);
  });
});
