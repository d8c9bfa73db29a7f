// The payment's pure work for a 100-line bill with 10 combined groups: the selection totals,
// the lines it pays and the bill command's arguments, as one press of "Confirmar Pago" runs
// them.
import { bench, describe } from 'vitest';

import { bigBill, bigCatalogue } from '../src/testing/bigCatalogue';
import { buildCatalogue } from '../src/till/catalogue';
import { confirmRefusal, paidLines, saveOrderArgs } from '../src/till/payment';
import { selectionTotals } from '../src/till/totals';

const menus = buildCatalogue(bigCatalogue());
const bill = bigBill(100);
const table = { id: 12, externalId: null, name: 'Mesa 12', paxOnTable: 4 };
const whole = new Set<number>();
const some = new Set([0, 4, 8, 30, 31, 50, 77, 99]);

function press(selection: ReadonlySet<number>) {
  const totals = selectionTotals(bill, selection, menus);
  const payments = [
    { type: 'cash', amount: 20 },
    { type: 'card', amount: totals.total - 20 },
  ];
  confirmRefusal(totals, payments);
  saveOrderArgs(table, paidLines(bill, selection), payments, totals);
}

describe('"Confirmar Pago" on a 100-line bill (target: under 0.5 ms together)', () => {
  bench('the whole bill', () => press(whole));
  bench('eight selected lines with their diner groups', () => press(some));
});
