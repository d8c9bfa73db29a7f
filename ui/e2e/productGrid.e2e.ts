// The product grid of a big venue's catalogue in a real browser: scrolled from top to bottom,
// it shows every product of the section or of the search in the catalogue's own order, row by
// row, while holding only the tiles in or near the view.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { money } from '../src/shared/money';
import { bigVenueMenus, bigVenueZones } from '../src/testing/bigCatalogue';
import { buildCatalogue } from '../src/till/catalogue';
import { searchCatalogue } from '../src/till/search';
import {
  openShell,
  startHarness,
  untilStill,
  type Harness,
  type ShellPage,
} from './support/harness';
import { pixelDifference } from './support/pixels';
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

// Box shadows drawn once and shown as pictures must look as the boxes' own box-shadows: the
// product tiles' resting shadow, and those the drawer's slide repaints on every frame (the
// table cards' under the dimming, the drawer's own edge, the till's header and cart). Each is
// compared pixel by pixel where it shows, against the box's own box-shadow and, to show the
// comparison can fail, against no shadow at all.
type Clip = { x: number; y: number; width: number; height: number };
type Pictured = {
  what: string;
  // The box that shows the shadow, the one that carries the picture's class, and the custom
  // property that names the shadow.
  box: string;
  holder: string;
  picture: string;
  property: string;
  inTill: boolean;
  around: (box: Clip) => Clip;
  // How many pixels the shadow itself changes there, at the least.
  changes: number;
};

const pictured: Pictured[] = [
  {
    what: 'a product tile',
    box: '.tpv-drawer.open .products-grid .product-btn',
    holder: '.tpv-drawer.open .products-grid',
    picture: 'shared-shadow',
    property: '--tile-shadow',
    inTill: true,
    around: (b) => ({ x: b.x - 10, y: b.y - 10, width: b.width + 20, height: b.height + 20 }),
    // The anti-aliased pixels of the rounded corners may blend a few levels apart; the shadow
    // itself changes some 600 pixels around the tile.
    changes: 300,
  },
  {
    what: 'a table card',
    box: '.tables-grid .table-card',
    holder: '.tables-grid',
    picture: 'shadow-pictures',
    property: '--picture-shadow',
    inTill: false,
    around: (b) => ({ x: b.x - 12, y: b.y - 12, width: b.width + 24, height: b.height + 24 }),
    changes: 1000,
  },
  {
    what: 'the drawer’s edge',
    box: '.tpv-drawer.open',
    holder: '.tpv-drawer.open',
    picture: 'shadow-picture',
    property: '--picture-shadow',
    inTill: true,
    around: (b) => ({ x: b.x - 40, y: b.y + 100, width: 44, height: 400 }),
    changes: 1000,
  },
  {
    what: 'the till’s header',
    box: '.tpv-drawer.open .tpv-header',
    holder: '.tpv-drawer.open .tpv-header',
    picture: 'shadow-picture',
    property: '--picture-shadow',
    inTill: true,
    around: (b) => ({ x: b.x + 130, y: b.y + b.height - 4, width: 400, height: 16 }),
    changes: 1000,
  },
  {
    what: 'the cart',
    box: '.tpv-drawer.open .tpv-cart',
    holder: '.tpv-drawer.open .tpv-cart',
    picture: 'shadow-picture',
    property: '--picture-shadow',
    inTill: true,
    around: (b) => ({ x: b.x - 14, y: b.y + 20, width: 18, height: 300 }),
    changes: 1000,
  },
];

async function pictureShots(s: ShellPage, target: Pictured) {
  const page = s.page;
  await page
    .locator('[data-screen="no-connection"]')
    .getByRole('button', { name: 'TPV Offline' })
    .click();
  const card = page
    .locator('.table-card')
    .filter({ has: page.getByText('Mesa 1', { exact: true }) });
  await card.waitFor();
  if (target.inTill) {
    await card.click();
    await page.locator('.tpv-drawer.open .tpv-cart').waitFor();
  }
  // Nothing eases in between the shots, and the pointer rests on the title bar, where no box
  // changes under it.
  await page.addStyleTag({ content: '*, *::before { transition: none !important; }' });
  await page.mouse.move(640, 10);
  await untilStill(page);
  const holder = await page.locator(`${target.holder}.${target.picture}`).elementHandle();
  const clip = target.around((await page.locator(target.box).first().boundingBox())!);
  const shot = async () => (await page.screenshot({ clip })).toString('base64');
  const shared = await shot();
  await holder!.evaluate((e, name) => e.classList.remove(name), target.picture);
  const own = await shot();
  await holder!.evaluate(
    (e, property) => (e as HTMLElement).style.setProperty(property, 'none'),
    target.property,
  );
  const none = await shot();
  return {
    shared: await pixelDifference(page, shared, own),
    none: await pixelDifference(page, none, own),
  };
}

describe('shadows shown as pictures', () => {
  it.each(
    pictured.flatMap((target) =>
      (['dark', 'light'] as const).map((theme) => ({ ...target, theme })),
    ),
  )(
    '$what, $theme: paints as its own shadow',
    async (target) => {
      const s = await openShell(h, 'down', {
        theme: target.theme,
        bridge: tillFixtures({
          answers: { get_menus_with_sections: MENUS, get_zones_with_tables: bigVenueZones() },
        }),
      });
      try {
        const { shared, none } = await pictureShots(s, target);
        expect(shared.most).toBeLessThanOrEqual(8);
        expect(shared.over).toBeLessThanOrEqual(48);
        expect(none.over).toBeGreaterThan(target.changes);
      } finally {
        await s.close();
      }
    },
    60_000,
  );
});
