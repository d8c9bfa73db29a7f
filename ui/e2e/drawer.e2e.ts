// The drawer's dimming in a real browser: as the drawer opens and closes, the tables under it
// darken and lighten as a layer of black at 50% whose opacity eases in and out over 0.3 s.
// Each moment of the fade is compared pixel by pixel with such a layer, paused at the same time.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { bigVenueMenus, bigVenueZones } from '../src/testing/bigCatalogue';
import { openShell, startHarness, untilStill, type Harness } from './support/harness';
import { pixelDifference } from './support/pixels';
import { tillFixtures } from './support/tillFixtures';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

// The tables, left of where the closed drawer's edge shadow shows.
const CLIP = { x: 0, y: 40, width: 1200, height: 700 };
const MOMENTS = [0, 40, 100, 150, 220, 299];

// The dimming's and the slide's transitions are paused as soon as they are created, in the page,
// so a slow machine cannot let them run to their end before the test gets to stop them.
const holdTheFadesOnceTheyStart = (page: Page) =>
  page.evaluate(() => {
    const hold = (event: Event) => {
      const target = event.target as Element;
      if (!target.matches('.tpv-drawer-overlay, .tpv-drawer')) return;
      for (const animation of target.getAnimations()) animation.pause();
    };
    document.addEventListener('transitionrun', hold, true);
  });

describe('the drawer’s dimming', () => {
  it.each(['opening', 'closing'] as const)(
    '%s: fades as a 50% black layer of easing opacity',
    async (way) => {
      const s = await openShell(h, 'down', {
        bridge: tillFixtures({
          answers: {
            get_menus_with_sections: bigVenueMenus(),
            get_zones_with_tables: bigVenueZones(),
          },
        }),
      });
      const page = s.page;
      try {
        await page
          .locator('[data-screen="no-connection"]')
          .getByRole('button', { name: 'TPV Offline' })
          .click();
        if (way === 'opening') await holdTheFadesOnceTheyStart(page);
        await page
          .locator('.table-card')
          .filter({ has: page.getByText('Mesa 1', { exact: true }) })
          .click();
        await page.mouse.move(640, 10);
        // Attached, not shown: the slide may be held at its start, the drawer still hidden.
        await page.locator('.tpv-drawer.open .product-btn').first().waitFor({ state: 'attached' });
        if (way === 'closing') {
          await untilStill(page);
          await holdTheFadesOnceTheyStart(page);
          await page.mouse.click(20, 400);
          await page.mouse.move(640, 10);
        }
        // Everything stops where it is; the drawer is put out of the way (out of view), and
        // the cards' own easing after the pointer left them is taken to its end.
        await page.evaluate(() => {
          const overlay = document.querySelector('.tpv-drawer-overlay')!;
          for (const animation of document.getAnimations()) {
            animation.pause();
            const target = (animation.effect as KeyframeEffect | null)?.target;
            if (target === overlay) continue;
            if (target?.classList.contains('tpv-drawer')) {
              animation.currentTime = target.classList.contains('open') ? 0 : 300;
            } else {
              animation.finish();
            }
          }
        });
        const at = async (time: number) => {
          await page.evaluate((time) => {
            for (const animation of document.querySelector('.tpv-drawer-overlay')!.getAnimations())
              animation.currentTime = time;
          }, time);
          // The page's clock is held (its frames wait on it): the shot waits in real time.
          await page.waitForTimeout(30);
          return (await page.screenshot({ clip: CLIP })).toString('base64');
        };
        const shots = [];
        for (const time of MOMENTS) shots.push(await at(time));

        // The layer the fade must look like.
        await page.evaluate((opening) => {
          const overlay = document.querySelector<HTMLElement>('.tpv-drawer-overlay')!;
          for (const animation of overlay.getAnimations()) animation.cancel();
          overlay.style.transition = 'none';
          overlay.style.visibility = 'visible';
          overlay.style.background = 'rgba(0, 0, 0, 0.5)';
          const fade = overlay.animate(
            opening ? [{ opacity: 0 }, { opacity: 1 }] : [{ opacity: 1 }, { opacity: 0 }],
            { duration: 300, easing: 'ease' },
          );
          fade.pause();
        }, way === 'opening');
        for (const [i, time] of MOMENTS.entries()) {
          const like = await at(time);
          const difference = await pixelDifference(page, shots[i], like);
          expect(difference.most, `at ${time} ms`).toBeLessThanOrEqual(2);
          // A moment apart differs all over the tables, except where the fade stands still.
          if (i > 0) {
            const apart = await pixelDifference(page, shots[i - 1], like);
            expect(apart.over, `between ${MOMENTS[i - 1]} and ${time} ms`).toBeGreaterThan(10_000);
          }
        }
      } finally {
        await s.close();
      }
    },
    60_000,
  );
});
