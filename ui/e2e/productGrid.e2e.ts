// The product grid of a big venue's catalogue in a real browser: scrolled from top to bottom,
// it shows every product of the section or of the search in the catalogue's own order, row by
// row, while holding only the tiles in or near the view.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { money } from '../src/shared/money';
import { bigVenueMenus, bigVenueZones } from '../src/testing/bigCatalogue';
import { buildCatalogue } from '../src/till/catalogue';
import { searchCatalogue } from '../src/till/search';
import { openShell, startHarness, type Harness } from './support/harness';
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
