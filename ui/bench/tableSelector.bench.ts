// The table selector in headless Chromium with 20 zones, 500 tables and 100 open orders of
// 50 lines: from the zones' answer to the painted grid (target < 200 ms), and the script run
// in each 2 s window of the open-order refresh (target < 16 ms). Needs the built pages.
import type { CDPSession } from 'playwright-core';
import { afterAll, beforeAll, bench, describe } from 'vitest';

import type { BridgeState } from '../e2e/support/fakeBridge';
import { openShell, startHarness, type Harness, type ShellPage } from '../e2e/support/harness';
import { ESTABLISHMENT, PRINTERS, registersAnswer } from '../e2e/support/tillFixtures';

const ZONES = Array.from({ length: 20 }, (_, z) => ({
  id: z + 1,
  externalId: `z${z + 1}`,
  name: `Zona ${z + 1}`,
  disabled: false,
  sortOrder: z,
  tables: Array.from({ length: 25 }, (_, t) => {
    const id = z * 25 + t + 1;
    return {
      id,
      externalId: null,
      name: `Mesa ${id}`,
      openAt: null,
      pax: t % 6,
      paxOnTable: 0,
      billDemanded: false,
      disabled: false,
      zoneId: z + 1,
    };
  }),
}));

// Every fifth table has an open order: 100 of them, spread over all zones.
const STORAGE: Record<string, string> = {};
for (let n = 0; n < 100; n++) {
  const tableId = String(n * 5 + 1);
  const cart = Array.from({ length: 50 }, (_, i) => ({
    itemId: `item-${i}`,
    name: `Plato número ${i} con guarnición`,
    basePrice: 4.5,
    vatRate: 10,
    quantity: 1,
    chosenOptions: [],
    totalPrice: 4.5,
    workSpaces: ['cocina'],
    sent: true,
  }));
  STORAGE[`table_${tableId}`] = JSON.stringify({
    tableId,
    tableName: `Mesa ${tableId}`,
    openAt: 1767225600000,
    pax: 50,
    cart,
    subtotal: 225 / 1.1,
    total: 225,
  });
}

let h: Harness;
let s: ShellPage;
let cdp: CDPSession;
const paints: number[] = [];
const scripts: number[] = [];

beforeAll(async () => {
  h = await startHarness();
  s = await openShell(h, 'down', {
    clock: false,
    storage: STORAGE,
    bridge: {
      answers: {
        get_zones_with_tables: ZONES,
        get_available_printers: PRINTERS,
        get_establishment: ESTABLISHMENT,
        get_all_registers: registersAnswer([]),
      },
    },
  });
  cdp = await s.page.context().newCDPSession(s.page);
  await cdp.send('Performance.enable');
}, 60_000);

afterAll(async () => {
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const line = (what: string, xs: number[], target: number) =>
    console.log(
      `${what}: median ${median(xs).toFixed(1)} ms, max ${Math.max(...xs).toFixed(1)} ms ` +
        `over ${xs.length} (target < ${target} ms)`,
    );
  if (paints.length) line('zones answer to painted grid', paints, 200);
  if (scripts.length) line('script per 2 s open-order refresh', scripts, 16);
  await s?.close();
  await h?.close();
}, 60_000);

// Enters the till with the zones held back, then lets them through and waits for the frame
// after the one that holds the grid.
async function enterAndPaint(): Promise<number> {
  const toggle = s.page.locator('[data-role="offline-toggle"]');
  const till = s.page.locator('.offline-tpv-wrapper');
  if (await till.count()) {
    await toggle.click();
    await till.waitFor({ state: 'detached' });
  }
  await s.hold('get_zones_with_tables');
  await toggle.click();
  await s.page.getByText('Cargando zonas y mesas...').waitFor();
  return s.page.evaluate(async () => {
    const b = (window as unknown as { __bridge: BridgeState }).__bridge;
    const answers = (b.answeredAt['get_zones_with_tables'] ??= []).length;
    b.release('get_zones_with_tables');
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    while (!document.querySelector('.tables-grid .table-card')) await frame();
    await frame();
    const painted = performance.now();
    return painted - b.answeredAt['get_zones_with_tables'][answers];
  });
}

const refreshes = () => s.console.filter((l) => l.startsWith('📦 Pedidos activos')).length;

async function nextRefresh(after: number) {
  const deadline = Date.now() + 10_000;
  while (refreshes() <= after) {
    if (Date.now() > deadline) throw new Error('no refresh within 10 s');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const scriptSeconds = async () =>
  (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration')!
    .value;

describe('table selector in Chromium', () => {
  bench(
    'enter the till: zones answer to painted grid',
    async () => {
      paints.push(await enterAndPaint());
    },
    { iterations: 10, time: 0, warmupIterations: 1, warmupTime: 0 },
  );

  bench(
    'one 2 s open-order refresh window',
    async () => {
      await nextRefresh(refreshes());
      const from = await scriptSeconds();
      const count = refreshes();
      await nextRefresh(count);
      scripts.push(((await scriptSeconds()) - from) * 1000);
    },
    { iterations: 6, time: 0, warmupIterations: 0, warmupTime: 0 },
  );
});
