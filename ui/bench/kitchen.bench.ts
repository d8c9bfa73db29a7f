// Sending 100 lines to the kitchen across 20 printers, and saving a 100-line open order.
import { bench, describe } from 'vitest';

import { sendKitchenOrder } from '../src/print/kitchenRouting';
import type { AvailablePrinter } from '../src/shared/records';
import { bigBill, bigCatalogue } from '../src/testing/bigCatalogue';
import { setTransport } from '../src/desktop/transport';
import { OpenOrderTransport } from '../src/testing/openOrderTransport';
import { buildCatalogue } from '../src/till/catalogue';
import { saveOpenOrder } from '../src/till/openOrders';
import { openOrderRecord } from '../src/till/tillRecord';
import { billTotals } from '../src/till/totals';

const printers: AvailablePrinter[] = Array.from({ length: 20 }, (_, i) => ({
  id: i + 1,
  name: `Impresora ${i + 1}`,
  printerType: 'network',
  ipAddress: `127.0.0.${i + 1}`,
  vendorId: null,
  productId: null,
  workSpaces: [`ws-${i}`],
}));
const lines = bigBill(100).map((line, i) => ({ ...line, workSpaces: [`ws-${i % 20}`] }));
const menus = buildCatalogue(bigCatalogue());
setTransport(new OpenOrderTransport());
const now = () => new Date(2026, 2, 5, 9, 7);

// The routing's console lines (one per line and printer) go to a console nobody reads on the
// till; here they would measure the terminal instead.
const quiet = () => {};
console.log = quiet;
console.warn = quiet;

describe('kitchen orders (target: under 2 ms)', () => {
  bench('route and build 100 lines for 20 printers', async () => {
    await sendKitchenOrder({ items: lines, tableName: 'Mesa 1' }, printers, 1, async () => {}, now);
  });
});

describe('open order (target: under 2 ms)', () => {
  bench('totals, record and save of a 100-line bill', async () => {
    const sent = bigBill(100);
    await saveOpenOrder(
      openOrderRecord({ id: 1, name: 'Mesa 1' }, sent, billTotals(sent, menus), 1),
    );
  });
});
