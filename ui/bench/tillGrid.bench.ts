// The till at a big venue's size in headless Chromium: 2,000 products in 40 sections, 60
// tables in 4 zones, 30 open orders. Each round taps a free table, types "c", "a" and "f" into
// the search (1,700, then fewer results), clears it and goes back to the tables. Measured from
// the input event's own time stamp to the frame painted after React committed (a task after
// the animation frame that first shows the change). Targets: a keystroke within 50 ms, a
// table tap to its products within 150 ms. Needs the built pages.
import { afterAll, beforeAll, bench, describe } from 'vitest';

import { openShell, startHarness, type Harness, type ShellPage } from '../e2e/support/harness';
import { ESTABLISHMENT, PRINTERS, registersAnswer } from '../e2e/support/tillFixtures';
import { bigVenueMenus, bigVenueOpenOrders, bigVenueZones } from '../src/testing/bigCatalogue';
import { buildCatalogue } from '../src/till/catalogue';
import { resultCountText, searchCatalogue } from '../src/till/search';

const MENUS = bigVenueMenus();
const catalogue = buildCatalogue(MENUS);
const countText = (query: string) => resultCountText(searchCatalogue(catalogue, query).length);
const QUERIES = ['c', 'ca', 'caf'];

let h: Harness;
let s: ShellPage;
const figures: Record<string, number[]> = {};
const record = (what: string, ms: number) => (figures[what] ??= []).push(ms);

beforeAll(async () => {
  h = await startHarness();
  s = await openShell(h, 'down', {
    clock: false,
    storage: bigVenueOpenOrders(),
    bridge: {
      answers: {
        get_zones_with_tables: bigVenueZones(),
        get_menus_with_sections: MENUS,
        get_available_printers: PRINTERS,
        get_establishment: ESTABLISHMENT,
        get_all_registers: registersAnswer([]),
      },
    },
  });
  await s.page
    .locator('[data-screen="no-connection"]')
    .getByRole('button', { name: 'TPV Offline' })
    .click();
  await s.page.locator('.table-card').first().waitFor();
}, 60_000);

afterAll(async () => {
  const median = (xs: number[]) => {
    const v = [...xs].sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  for (const [what, xs] of Object.entries(figures)) {
    console.log(
      `${what.padEnd(44)} median ${median(xs).toFixed(1).padStart(6)} ms  (min ` +
        `${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)}, ${xs.length} runs)`,
    );
  }
  await s?.close();
  await h?.close();
}, 60_000);

type Shown = { kind: 'results'; text: string } | { kind: 'grid' } | { kind: 'drawer' };

// Arms a watch for the next `event` and resolves with the time from its time stamp to the
// frame painted after `shown` first holds, and to the end of the transitions it started.
// Armed in a call of its own, so that the watch is in place before the input is sent.
type Watched = { painted: number; settled: number };
async function watch(event: string, shown: Shown): Promise<() => Promise<Watched>> {
  await s.page.evaluate(
    ([type, want]) => {
      (window as unknown as { __watched: Promise<Watched> }).__watched = new Promise<Watched>(
        (resolve, reject) => {
          let start: number | null = null;
          document.addEventListener(type, (e) => (start = e.timeStamp), {
            capture: true,
            once: true,
          });
          const holds = () => {
            const grid = document.querySelector('.tpv-drawer.open .tpv-products .product-btn');
            const count = document.querySelector('.search-results-count')?.textContent;
            if (want.kind === 'results') return count === want.text;
            if (want.kind === 'grid') return count === undefined && grid !== null;
            return grid !== null;
          };
          const until = performance.now() + 10_000;
          let painted = -1;
          const frame = () => {
            if (performance.now() > until) return reject(new Error(`not shown: ${want.kind}`));
            if (start !== null && painted < 0 && holds()) {
              const from = start;
              setTimeout(() => {
                painted = performance.now() - from;
                const settle = () =>
                  document.getAnimations().every((a) => a.playState !== 'running')
                    ? resolve({ painted, settled: performance.now() - from })
                    : requestAnimationFrame(settle);
                requestAnimationFrame(settle);
              });
              return;
            }
            requestAnimationFrame(frame);
          };
          requestAnimationFrame(frame);
        },
      );
    },
    [event, shown] as const,
  );
  return () =>
    s.page.evaluate(() => (window as unknown as { __watched: Promise<Watched> }).__watched);
}

async function round() {
  const page = s.page;
  // Tables 1, 3, 5... of the first zone have no open order.
  const table = page.locator('.table-card').filter({
    has: page.getByText(
      `Mesa ${2 * ((figures['table tap -> products painted']?.length ?? 0) % 8) + 1}`,
      {
        exact: true,
      },
    ),
  });
  await table.waitFor();
  const box = (await table.boundingBox())!;
  const tapped = await watch('pointerdown', { kind: 'drawer' });
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  const tap = await tapped();
  record('table tap -> products painted', tap.painted);
  record('table tap -> products settled', tap.settled);

  const input = page.locator('.tpv-drawer.open .search-input');
  await input.focus();
  for (const [i, query] of QUERIES.entries()) {
    const typed = await watch('keydown', { kind: 'results', text: countText(query) });
    await page.keyboard.press(query.at(-1)!);
    record(
      `keystroke ${i + 1} "${query}" (${countText(query)}) -> painted`,
      (await typed()).painted,
    );
  }
  const clear = page.locator('.tpv-drawer.open .search-clear-btn');
  const clearBox = (await clear.boundingBox())!;
  const cleared = await watch('pointerdown', { kind: 'grid' });
  await page.mouse.click(clearBox.x + clearBox.width / 2, clearBox.y + clearBox.height / 2);
  record('clear search -> grid painted', (await cleared()).painted);

  await page.locator('.tpv-drawer.open .tpv-back-btn').click();
  await page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running'),
  );
}

describe('till at a big venue in Chromium', () => {
  bench('tap a table, three keystrokes, clear, back', round, {
    iterations: 10,
    time: 0,
    warmupIterations: 0,
    warmupTime: 0,
  });
});
