// The product grid of a big venue's catalogue in a real browser: scrolled from top to bottom,
// it shows every product of the section or of the search in the catalogue's own order, row by
// row, while holding only the tiles in or near the view.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { money } from '../src/shared/money';
import { bigVenueMenus, bigVenueZones } from '../src/testing/bigCatalogue';
import { buildCatalogue } from '../src/till/catalogue';
import { searchCatalogue } from '../src/till/search';
import { openShell, startHarness, type Harness, type ShellPage } from './support/harness';
import { tillFixtures } from './support/tillFixtures';

const MENUS = bigVenueMenus();
const catalogue = buildCatalogue(MENUS);

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

type Tile = { index: number; top: number; bottom: number; left: number; text: string };

const cases = [
  { what: 'search "c", 1,700 results', width: 1280, height: 800, query: 'c' },
  { what: 'search "c" in a narrow window', width: 900, height: 640, query: 'c' },
  { what: 'search "piña", 100 results', width: 1280, height: 800, query: 'piña' },
  { what: 'the first section, 50 products', width: 1280, height: 800, query: '' },
];

describe('product grid', () => {
  it.each(cases)(
    '$what: every product in order',
    async ({ width, height, query }) => {
      const s = await openShell(h, 'down', {
        bridge: tillFixtures({
          answers: { get_menus_with_sections: MENUS, get_zones_with_tables: bigVenueZones() },
        }),
      });
      try {
        await s.page.setViewportSize({ width, height });
        await s.page
          .locator('[data-screen="no-connection"]')
          .getByRole('button', { name: 'TPV Offline' })
          .click();
        await s.page
          .locator('.table-card')
          .filter({ has: s.page.getByText('Mesa 1', { exact: true }) })
          .click();
        const products = s.page.locator('.tpv-drawer.open .tpv-products');
        await products.locator('.product-btn').first().waitFor();
        if (query !== '') {
          await products.locator('.search-input').fill(query);
          await products.locator('.search-results-count').waitFor();
        }
        const expected = (
          query === '' ? catalogue[0].sections[0].items : searchCatalogue(catalogue, query)
        ).map((item) => `${money(item.price)} ${item.name}`);

        const seen = new Map<number, string>();
        let most = 0;
        // The tiles in the page, and whether they cover the part of the grid in view (the
        // redraw after a scroll has come).
        const look = () =>
          products.evaluate((area) => {
            const tiles = [...area.querySelectorAll<HTMLElement>('.product-btn')].map((b) => {
              const box = b.getBoundingClientRect();
              const text = (sel: string) => b.querySelector(sel)?.textContent?.trim() ?? '';
              return {
                index: Number(b.dataset.index),
                top: Math.round(box.top),
                bottom: Math.round(box.bottom),
                left: Math.round(box.left),
                text: `${text('.product-price')} ${text('.product-name')}`,
              };
            });
            const view = area.getBoundingClientRect();
            const grid = area.querySelector('.products-grid')!.getBoundingClientRect();
            const covered =
              Math.min(...tiles.map((t) => t.top)) <= Math.max(view.top, grid.top) + 1 &&
              Math.max(...tiles.map((t) => t.bottom)) >= Math.min(view.bottom, grid.bottom) - 1;
            const atEnd = area.scrollTop + area.clientHeight >= area.scrollHeight - 1;
            return { tiles, covered, atEnd };
          });
        for (let step = 0; step < 1000; step++) {
          let view = await look();
          for (let wait = 0; !view.covered && wait < 100; wait++) {
            await s.page.waitForTimeout(50);
            view = await look();
          }
          expect(view.covered).toBe(true);
          const onScreen = [...view.tiles].sort(
            (a: Tile, b: Tile) => a.top - b.top || a.left - b.left,
          );
          // Reading order on the screen is list order, with no gap.
          onScreen.forEach((tile, i) => expect(tile.index).toBe(onScreen[0].index + i));
          for (const tile of onScreen) seen.set(tile.index, tile.text);
          most = Math.max(most, view.tiles.length);
          if (view.atEnd) break;
          await products.evaluate((area) => {
            area.scrollTop += area.clientHeight * 0.8;
          });
        }
        const shown = [...seen.entries()].sort(([a], [b]) => a - b).map(([, text]) => text);
        expect(shown).toEqual(expected);
        // What is in the page follows the window's size, not the number of results.
        expect(most).toBeLessThanOrEqual(Math.min(expected.length, 80));
      } finally {
        await s.close();
      }
    },
    90_000,
  );
});

// The tiles' resting shadow is drawn once and shown by every tile as a picture; the page must
// look as with each tile's own box-shadow. Compared pixel by pixel around a tile, against the
// tile's own shadow and, to show the comparison can fail, against no shadow at all.
type Difference = { most: number; over: number };

async function tileShots(s: ShellPage) {
  const page = s.page;
  await page
    .locator('[data-screen="no-connection"]')
    .getByRole('button', { name: 'TPV Offline' })
    .click();
  await page
    .locator('.table-card')
    .filter({ has: page.getByText('Mesa 1', { exact: true }) })
    .click();
  const tile = page.locator('.tpv-drawer.open .products-grid.shared-shadow .product-btn').first();
  await tile.waitFor();
  // Nothing eases in between the shots, and the pointer stands where no tile grows under it.
  await page.addStyleTag({ content: '*, *::before { transition: none !important; }' });
  await page.mouse.move(2, 790);
  await page.locator('.tpv-drawer.open').evaluate(
    (drawer) =>
      new Promise<void>((done) => {
        const still = () =>
          drawer.getAnimations({ subtree: true }).length === 0 ? done() : setTimeout(still, 50);
        still();
      }),
  );
  const box = (await tile.boundingBox())!;
  const clip = { x: box.x - 10, y: box.y - 10, width: box.width + 20, height: box.height + 20 };
  const shot = async () => (await page.screenshot({ clip })).toString('base64');
  const grid = await page.locator('.tpv-drawer.open .products-grid.shared-shadow').elementHandle();
  const shared = await shot();
  await grid!.evaluate((g) => g.classList.remove('shared-shadow'));
  const own = await shot();
  await grid!.evaluate((g) => (g as HTMLElement).style.setProperty('--tile-shadow', 'none'));
  const none = await shot();
  // The browser decodes its own screenshots.
  const differ = (a: string, b: string) =>
    page.evaluate(
      async ([a, b]) => {
        const pixels = async (png: string) => {
          const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
          const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const ctx = canvas.getContext('2d')!;
          ctx.drawImage(bitmap, 0, 0);
          return ctx.getImageData(0, 0, bitmap.width, bitmap.height).data;
        };
        const [p, q] = [await pixels(a), await pixels(b)];
        let most = 0;
        let over = 0;
        for (let i = 0; i < p.length; i += 4) {
          const d = Math.max(
            Math.abs(p[i] - q[i]),
            Math.abs(p[i + 1] - q[i + 1]),
            Math.abs(p[i + 2] - q[i + 2]),
          );
          most = Math.max(most, d);
          if (d > 2) over++;
        }
        return { most, over } satisfies Difference;
      },
      [a, b] as const,
    );
  return { shared: await differ(shared, own), none: await differ(none, own) };
}

describe('the shared tile shadow', () => {
  it.each([{ theme: 'dark' as const }, { theme: 'light' as const }])(
    '$theme: paints as each tile’s own shadow',
    async ({ theme }) => {
      const s = await openShell(h, 'down', {
        theme,
        bridge: tillFixtures({
          answers: { get_menus_with_sections: MENUS, get_zones_with_tables: bigVenueZones() },
        }),
      });
      try {
        const { shared, none } = await tileShots(s);
        // The anti-aliased pixels of the rounded corners may blend a few levels apart; the
        // shadow itself changes some 600 pixels around the tile.
        expect(shared.most).toBeLessThanOrEqual(8);
        expect(shared.over).toBeLessThanOrEqual(48);
        expect(none.over).toBeGreaterThan(300);
      } finally {
        await s.close();
      }
    },
    60_000,
  );
});
