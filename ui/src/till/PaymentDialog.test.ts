// @vitest-environment happy-dom
// The payment dialog's footer: the selection's total shared by the table's diners, as the cart
// beside it shares the bill.
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';

import type { PrinterServiceHandle } from '../print/printerService';
import type { TableRecord } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { PaymentDialog } from './PaymentDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LINE = cartLine('Croquetas', 6, { sent: true });

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

const totalsOf = (total: number) => ({ subtotal: total / 1.1, iva: total - total / 1.1, total });

// The dialog charging `total`, out of a whole bill of `bill` (the same when nothing is selected).
function footer(pax: number, total: number, bill = total): { perDiner: string; total: string } {
  const table = { id: 1, externalId: null, name: 'Mesa 1', pax, paxOnTable: 0 } as TableRecord;
  const totals = totalsOf(total);
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  act(() =>
    root!.render(
      createElement(PaymentDialog, {
        open: true,
        onClose: () => {},
        table,
        theme: 'light',
        sent: [LINE],
        selection: new Set<number>(bill === total ? [] : [0]),
        billTotals: totalsOf(bill),
        selectionTotals: () => totals,
        printer: {
          availablePrinters: [],
          selectedPrinterId: null,
        } as unknown as PrinterServiceHandle,
        menus: [],
        onSaving: () => {},
        onPaid: () => {},
        onBack: () => {},
      }),
    ),
  );
  const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
  return { perDiner: text('.payment-per-diner') ?? '', total: text('.payment-total') ?? '' };
}

describe('Por comensales', () => {
  it.each([
    // The figure the cart shows for the same bill and table.
    [4, 106.1, '26.52 €'],
    [3, 45, '15.00 €'],
    [1, 12.5, '12.50 €'],
    // A table without diners counts one, as the cart does.
    [0, 50, '50.00 €'],
  ])('%i diners, %f', (pax, total, shown) => {
    expect(footer(pax, total)).toEqual({ perDiner: shown, total: `${total.toFixed(2)}€` });
  });

  it("shares a selection's total, not the whole bill's", () => {
    expect(footer(4, 20, 106.1)).toEqual({ perDiner: '5.00 €', total: '20.00€' });
  });
});
