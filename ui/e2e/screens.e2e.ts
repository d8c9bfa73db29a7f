// The till's screens at 800 x 600, the window's size when it is not full screen, in both
// themes: a line whose kitchen order did not print says so in words, every dialog shows all of
// its controls without scrolling, the payment dialog's footer stays with five payments, the last
// of them scrolled into view, the combined menu's add button shows without a scroll and never
// over a section or its picks, at any size, the footer's buttons keep apart, every button
// answers a press, and every select is legible, closed and open.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { CartItem, MenuWithSections } from '../src/shared/records';
import { cartLine } from '../src/testing/cartLine';
import { KITCHEN_PRINTERS, MENUS } from './support/catalogueFixtures';
import {
  LONG_FLOW,
  openShell,
  startHarness,
  VIEWPORT,
  type Harness,
  type ShellPage,
} from './support/harness';
import { SHOTS } from './support/files';
import { buttonGaps, contrast, hiddenControls, shownColours } from './support/layoutChecks';
import { tillFixtures } from './support/tillFixtures';

const SMALL = { width: 800, height: 600 };
const THEMES = ['dark', 'light'] as const;
type Theme = (typeof THEMES)[number];

const line = (name: string, price: number, over: Partial<CartItem> = {}): CartItem =>
  cartLine(name, price, { workSpaces: ['cocina'], sent: true, ...over });
// Mesa 1 (local id 101) with a line whose kitchen order did not print between two that did.
const ORDER = JSON.stringify({
  tableId: '101',
  tableName: 'Mesa 1',
  openAt: 1,
  pax: 3,
  cart: [
    line('Croquetas', 6),
    line('Hamburguesa con queso', 9, { kitchenFailed: true }),
    line('Pan', 1),
  ],
  subtotal: 16 / 1.1,
  total: 16,
});

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

// The table selector at 800 x 600, the till entered from the no-connection screen.
async function withSelector(
  theme: Theme,
  body: (s: ShellPage) => Promise<void>,
  menus: MenuWithSections[] = MENUS,
) {
  const s = await openShell(h, 'down', {
    theme,
    bridge: {
      ...tillFixtures({
        answers: { get_menus_with_sections: menus, get_available_printers: KITCHEN_PRINTERS },
      }),
      openOrders: { '101': ORDER },
    },
  });
  try {
    await s.page.setViewportSize(SMALL);
    await s.page
      .locator('[data-screen="no-connection"]')
      .getByRole('button', { name: 'TPV Offline' })
      .click();
    await s.page.locator('.table-selector-container .table-card').first().waitFor();
    await body(s);
  } finally {
    await s.close();
  }
}

// Mesa 1's till view, on its sent tab.
async function withTable(
  theme: Theme,
  body: (s: ShellPage) => Promise<void>,
  menus: MenuWithSections[] = MENUS,
) {
  await withSelector(
    theme,
    async (s) => {
      await s.page
        .locator('.table-card')
        .filter({ has: s.page.getByText('Mesa 1', { exact: true }) })
        .click();
      await s.page.locator('.tpv-drawer.open .tpv-products .product-btn').first().waitFor();
      await s.page.locator('.cart-tab.sent').click();
      await s.page.locator('.cart-item').first().waitFor();
      // The drawer's slide over.
      await s.run(1000);
      await body(s);
    },
    menus,
  );
}

// A combined menu of nine sections: more than the window's height holds at either size.
const COMBINED = MENUS.find((m) => m.isCombined)!;
const LONG_MENU: MenuWithSections = {
  ...COMBINED,
  id: 10,
  externalId: 'menu-largo',
  name: 'Menú largo',
  sections: Array.from({ length: 9 }, (_, i) => ({
    ...COMBINED.sections[i % 2],
    id: 900 + i,
    externalId: `sec-largo-${i}`,
    name: `Plato ${i + 1}`,
  })),
};

// A "menú del día" of three sections, as a busy venue's: each dish's name so long that two
// picks take two or three lines under their section's name.
const dish = (id: number, name: string) => ({
  ...COMBINED.sections[1].items[0],
  id,
  externalId: `it-${id}`,
  name,
});
const THREE_MENU: MenuWithSections = {
  ...COMBINED,
  id: 11,
  externalId: 'menu-tres',
  name: 'Menú de tres',
  sections: [
    ['Primero', 'Sopa castellana', 'Ensalada de la casa'],
    ['Segundo', 'Pollo asado con patatas', 'Merluza a la romana'],
    ['Postre', 'Tarta de queso', 'Arroz con leche'],
  ].map(([name, first, second], i) => ({
    ...COMBINED.sections[1],
    id: 910 + 10 * i,
    externalId: `sec-tres-${i}`,
    name,
    sortOrder: i,
    items: [dish(911 + 10 * i, first), dish(912 + 10 * i, second)],
  })),
};

// Each section's cell and line of picks that the add button's band paints over at some scroll
// of what holds them, with that scroll, and each that never shows whole and clear of the band
// at any scroll.
function underBand(s: ShellPage): Promise<string[]> {
  return s.page.evaluate(() => {
    const band = document.querySelector('.combined-add-bar')!;
    const parts = [...document.querySelectorAll('.combined-section-cell, .selection-extras-count')];
    const name = (e: Element) =>
      e.classList.contains('selection-extras-count')
        ? `picks "${e.textContent}"`
        : `section ${e.querySelector('.combined-section-name')?.textContent}`;
    // The part of the box that shows: inside every ancestor that clips, and inside the window.
    const shown = (e: Element) => {
      const r = e.getBoundingClientRect();
      let [left, top, right, bottom] = [r.left, r.top, r.right, r.bottom];
      for (let p = e.parentElement; p !== null; p = p.parentElement) {
        if (getComputedStyle(p).overflowY === 'visible') continue;
        const c = p.getBoundingClientRect();
        [left, top] = [Math.max(left, c.left), Math.max(top, c.top)];
        [right, bottom] = [Math.min(right, c.right), Math.min(bottom, c.bottom)];
      }
      [right, bottom] = [Math.min(right, innerWidth), Math.min(bottom, innerHeight)];
      return {
        left,
        top,
        right,
        bottom,
        whole: left === r.left && top === r.top && right === r.right && bottom === r.bottom,
      };
    };
    let scroller: HTMLElement | null = parts[0].parentElement;
    while (scroller !== null && scroller.scrollHeight <= scroller.clientHeight)
      scroller = scroller.parentElement;
    const end = scroller === null ? 0 : scroller.scrollHeight - scroller.clientHeight;
    const covered = new Map<Element, number>();
    const whole = new Set<Element>();
    for (let y = 0; ; y = Math.min(y + 8, end)) {
      if (scroller !== null) scroller.scrollTop = y;
      const b = band.getBoundingClientRect();
      for (const e of parts) {
        const r = shown(e);
        const [left, right] = [Math.max(r.left, b.left), Math.min(r.right, b.right)];
        const [top, bottom] = [Math.max(r.top, b.top), Math.min(r.bottom, b.bottom)];
        const hit =
          left < right && top < bottom
            ? document.elementFromPoint((left + right) / 2, (top + bottom) / 2)
            : null;
        if (hit !== null && band.contains(hit)) {
          if (!covered.has(e)) covered.set(e, y);
        } else if (r.whole) whole.add(e);
      }
      if (y >= end) break;
    }
    if (scroller !== null) scroller.scrollTop = 0;
    return [
      ...[...covered].map(([e, y]) => `${name(e)} under the band at a scroll of ${y} px`),
      ...parts.filter((e) => !whole.has(e)).map((e) => `${name(e)} never shows whole`),
    ];
  });
}

const dialog = (s: ShellPage) => s.page.getByRole('dialog');

async function expectFits(s: ShellPage, name: string, lists: string[] = []) {
  await s.run(500);
  expect(await hiddenControls(dialog(s), lists), name).toEqual([]);
}

describe.each(THEMES)('%s theme at 800 x 600', LONG_FLOW, (theme) => {
  it('a line whose kitchen order did not print reads "Comanda no impresa"', async () => {
    await withTable(theme, async (s) => {
      const failed = s.page.locator('.cart-item', { has: s.page.locator('.kitchen-failed') });
      expect(await failed.locator('.cart-item-name').innerText()).toBe('Hamburguesa con queso');
      const words = failed.locator('.cart-item-notice > span');
      expect(await words.innerText()).toBe('Comanda no impresa');
      expect(await words.isVisible()).toBe(true);
      // Whole, on one line, inside the cart and the window.
      const box = (await words.boundingBox())!;
      const cart = (await s.page.locator('.tpv-cart').boundingBox())!;
      expect(box.height).toBeLessThan(24);
      expect(box.x).toBeGreaterThanOrEqual(cart.x);
      expect(box.x + box.width).toBeLessThanOrEqual(Math.min(cart.x + cart.width, SMALL.width));
      const { text, background } = await shownColours(words);
      expect(contrast(text, background)).toBeGreaterThanOrEqual(4.5);
      // The icon and its tooltip stay.
      expect(await failed.locator('.kitchen-failed').getAttribute('title')).toBe(
        'Comanda no impresa',
      );
      expect(await s.page.locator('.cart-item-notice').count()).toBe(1);
      await s.page.screenshot({ path: `${SHOTS}small-not-printed-${theme}.png` });
    });
  });

  it('the footer keeps 8 px between neighbouring buttons', async () => {
    await withTable(theme, async (s) => {
      // "Eliminar" enabled: a line ticked.
      await s.page.locator('.cart-item-checkbox').first().check();
      const gaps = await buttonGaps(s.page.locator('.tpv-footer'));
      expect(gaps.map((g) => g.between)).toEqual([
        'Proforma | Eliminar',
        'Eliminar | -',
        '- | +',
        '+ | Cobrar mesa',
      ]);
      for (const gap of gaps) expect(gap.px, gap.between).toBeGreaterThanOrEqual(8);
      // "Cobrar mesa" on one line.
      const charge = (await s.page.locator('.btn-cobrar').boundingBox())!;
      expect(charge.height).toBeLessThan(56);
    });
  });

  it('the payment dialog shows every control, "Confirmar Pago" included', async () => {
    await withTable(theme, async (s) => {
      await s.page.locator('.btn-cobrar').click();
      await s.page.locator('.payment-modal').waitFor();
      await s.page.locator('.payment-keypad [data-key="1"]').click();
      await s.page.locator('.payment-keypad [data-key="0"]').click();
      await s.page.locator('.payment-method[data-method="cash"]').click();
      await s.page.locator('.payment-method[data-method="card"]').click();
      expect(await s.page.locator('.payment-confirm').isEnabled()).toBe(true);
      await expectFits(s, 'payment');
      await s.page.screenshot({ path: `${SHOTS}small-payment-${theme}.png` });
    });
  });

  it('with five payments the footer and every control stay in the window; the list scrolls to the last', async () => {
    await withTable(theme, async (s) => {
      await s.page.locator('.btn-cobrar').click();
      await s.page.locator('.payment-modal').waitFor();
      // Each payment added shows whole in the list, the fifth too, the list scrolled to it.
      const add = async (type: string, count: number) => {
        await s.page.locator(`.payment-method[data-method="${type}"]`).click();
        const entries = s.page.locator('.payment-entry');
        expect(await entries.count()).toBe(count);
        const list = (await s.page.locator('.payment-list').boundingBox())!;
        const added = (await entries.last().boundingBox())!;
        expect(added.y, `payment ${count}`).toBeGreaterThanOrEqual(list.y - 0.5);
        expect(added.y + added.height, `payment ${count}`).toBeLessThanOrEqual(
          list.y + list.height + 0.5,
        );
      };
      for (const [i, type] of ['cash', 'cash', 'card', 'other'].entries()) {
        await s.page.locator('.payment-keypad [data-key="1"]').click();
        await add(type, i + 1);
      }
      await add('card', 5);
      const list = s.page.locator('.payment-list');
      expect(await list.evaluate((l) => l.scrollHeight > l.clientHeight)).toBe(true);
      for (const size of [SMALL, VIEWPORT]) {
        await s.page.setViewportSize(size);
        await s.run(500);
        expect(
          await hiddenControls(dialog(s), ['.payment-list'], ['.payment-footer > span']),
          `${size.width} x ${size.height}`,
        ).toEqual([]);
      }
      await s.page.setViewportSize(SMALL);
      await s.page.screenshot({ path: `${SHOTS}small-five-payments-${theme}.png` });
    });
  });

  it.each<[string, MenuWithSections[], boolean]>([
    ['Menú del día', MENUS, false],
    ['Menú largo', [...MENUS, LONG_MENU], true],
  ])("%s: the combined menu's add button shows without a scroll", async (name, menus, long) => {
    await withTable(
      theme,
      async (s) => {
        const products = s.page.locator('.tpv-drawer.open .tpv-products');
        await products.locator('.section-tab', { hasText: name }).click();
        // Two diners, the first section picked: its card grows with the picks.
        await s.page.locator('.combined-diners-btn', { hasText: '+' }).click();
        await s.page.locator('.combined-section-btn').first().click();
        for (let i = 0; i < 2; i++) {
          await s.page.locator('.modal-content .product-btn', { hasText: 'Sopa' }).click();
        }
        await s.page.locator('.extras-modal').waitFor({ state: 'detached' });
        for (const size of [SMALL, VIEWPORT]) {
          await s.page.setViewportSize(size);
          await s.run(500);
          const where = `${size.width} x ${size.height}`;
          const add = s.page.locator('.btn-add-combined-menu');
          expect(
            await add.evaluate((b) => {
              const r = b.getBoundingClientRect();
              return b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
            }),
            `${where}: the add button is hidden`,
          ).toBe(true);
          // A menu of two sections shows whole: the area does not scroll at all.
          if (!long) {
            expect(
              await products.evaluate((p) => p.scrollHeight - p.clientHeight),
              where,
            ).toBeLessThanOrEqual(0);
          }
        }
        await s.page.setViewportSize(SMALL);
        await s.page.screenshot({
          path: `${SHOTS}small-combined-${long ? 'long' : 'two'}-${theme}.png`,
        });
      },
      menus,
    );
  });

  it.each<[string, MenuWithSections]>([
    ['Menú de tres', THREE_MENU],
    ['Menú largo', LONG_MENU],
  ])(
    '%s: no section nor its picks ever lies under the add button, at any size',
    async (name, menu) => {
      await withTable(
        theme,
        async (s) => {
          await s.page.locator('.tpv-products .section-tab', { hasText: name }).click();
          await s.page.locator('.combined-diners-btn', { hasText: '+' }).click();
          // Every section picked by both diners: each cell as tall as its picks make it.
          const cells = s.page.locator('.combined-section-btn');
          for (let i = 0; i < (await cells.count()); i++) {
            await cells.nth(i).click();
            const first = s.page.locator('.modal-content .product-btn').first();
            await first.click();
            await first.click();
            await s.page.locator('.extras-modal').waitFor({ state: 'detached' });
          }
          expect(await s.page.locator('.btn-add-combined-menu').isEnabled()).toBe(true);
          for (const size of [
            SMALL,
            { width: 1024, height: 600 },
            { width: 1024, height: 768 },
            VIEWPORT,
          ]) {
            await s.page.setViewportSize(size);
            await s.run(500);
            expect(await underBand(s), `${size.width} x ${size.height}`).toEqual([]);
          }
          await s.page.setViewportSize(SMALL);
          await s.page.screenshot({ path: `${SHOTS}small-combined-${menu.id}-${theme}.png` });
        },
        [...MENUS, menu],
      );
    },
  );

  it('the extras dialog and the combined menu picker show every control', async () => {
    await withTable(theme, async (s) => {
      await s.page.locator('.tpv-products .product-btn', { hasText: 'Hamburguesa' }).click();
      await s.page.locator('.extras-modal').waitFor();
      await expectFits(s, 'extras', ['.extras-list']);
      await s.page.keyboard.press('Escape');
      await s.page.locator('.extras-modal').waitFor({ state: 'detached' });
      await s.page.locator('.tpv-products').getByText('Menú del día').click();
      await s.page.locator('.combined-section-btn').first().click();
      await s.page.locator('.extras-modal').waitFor();
      await expectFits(s, 'section picker', ['.section-picker-grid']);
    });
  });

  it('the printer picker and the ticket history with its filters show every control', async () => {
    await withSelector(theme, async (s) => {
      await s.page.getByTitle('Seleccionar impresora').click();
      await s.page.locator('.printer-picker').waitFor();
      await expectFits(s, 'printer picker', ['.printer-list']);
      await s.page.keyboard.press('Escape');
      await s.page.locator('.printer-picker').waitFor({ state: 'detached' });
      await s.page.getByTitle('Ver resumen de tickets').click();
      await s.page.locator('.history-card').first().waitFor();
      await dialog(s).getByRole('button', { name: '🔍 Filtros Avanzados' }).click();
      // The bills are a list that scrolls; the header and the filters do not.
      await expectFits(s, 'ticket history', ['.modal-body']);
      await s.page.screenshot({ path: `${SHOTS}small-history-${theme}.png` });
    });
  });

  it('every closed select draws its own field and arrow, its value legible on it', async () => {
    await withTable(theme, async (s) => {
      // The web view draws a native field, light in either theme, unless the select draws
      // its own: its look must not be left to the engine.
      const check = async (name: string, select: ReturnType<ShellPage['page']['locator']>) => {
        const look = await select.evaluate((e) => {
          const style = getComputedStyle(e);
          return { appearance: style.appearance, arrow: style.backgroundImage };
        });
        expect(look.appearance, name).toBe('none');
        expect(look.arrow, name).toContain('linear-gradient');
        const { text, background } = await shownColours(select);
        // The history's printer selector keeps its white field and teal text in both themes.
        const least = name === 'history printer' ? 3 : 4.5;
        expect(
          contrast(text, background),
          `${name}: ${text} on ${background}`,
        ).toBeGreaterThanOrEqual(least);
      };
      await s.page.locator('.btn-cobrar').click();
      await check('payment printer', s.page.locator('.payment-printer'));
      await s.page.locator('.payment-cancel').click();
      await s.page.locator('.back-button').click();
      await s.page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
      await s.page.getByTitle('Ver resumen de tickets').click();
      await dialog(s).getByRole('button', { name: '🔍 Filtros Avanzados' }).click();
      await check('history printer', dialog(s).locator('.history-printer-select'));
      await check('method', dialog(s).getByLabel('Método de Pago'));
      expect(await dialog(s).locator('select').count()).toBe(2);
    });
  });

  it('every select lists its options legibly', async () => {
    await withTable(theme, async (s) => {
      const seen: string[] = [];
      // The system draws the open list; a background the option does not set is its white.
      const legible = async (select: ReturnType<ShellPage['page']['locator']>) => {
        for (const option of await select.locator('option').all()) {
          const { label, text, background } = await option.evaluate((o) => ({
            label: o.textContent ?? '',
            text: getComputedStyle(o).color,
            background: getComputedStyle(o).backgroundColor,
          }));
          seen.push(label);
          expect(
            contrast(text, background),
            `${label}: ${text} on ${background}`,
          ).toBeGreaterThanOrEqual(4.5);
        }
      };
      await s.page.locator('.btn-cobrar').click();
      await legible(s.page.locator('.payment-printer'));
      await s.page.locator('.payment-cancel').click();
      await s.page.locator('.back-button').click();
      await s.page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
      await s.page.getByTitle('Ver resumen de tickets').click();
      await dialog(s).getByRole('button', { name: '🔍 Filtros Avanzados' }).click();
      for (const select of await dialog(s).locator('select').all()) await legible(select);
      expect(seen).toEqual([
        'Cocina',
        'Barra',
        '📄 Cocina (127.0.0.41)',
        '📄 Barra (127.0.0.42)',
        'Todos los métodos',
        'Efectivo',
        'Tarjeta',
        'Invitación',
        'Otro',
      ]);
    });
  });
});

// The style that shows while the button is held, and the one under the pointer alone.
async function pressedChange(s: ShellPage, button: ReturnType<ShellPage['page']['locator']>) {
  const look = () =>
    button.evaluate((b) => {
      const c = getComputedStyle(b);
      return [c.backgroundColor, c.color, c.borderColor, c.boxShadow, c.scale, c.transform].join(
        ' ; ',
      );
    });
  await button.scrollIntoViewIfNeeded();
  const box = (await button.boundingBox())!;
  await s.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const hovered = await look();
  await s.page.mouse.down();
  const pressed = await look();
  // Let go elsewhere: no click, so the press changes nothing on the page.
  await s.page.mouse.move(1, 1);
  await s.page.mouse.up();
  return { hovered, pressed };
}

describe.each(THEMES)('%s theme: pressed buttons', LONG_FLOW, (theme) => {
  it("the ticket history's buttons change while pressed", async () => {
    await withSelector(theme, async (s) => {
      await s.page.getByTitle('Ver resumen de tickets').click();
      await s.page.locator('.history-card').first().waitFor();
      for (const name of ['🔍 Filtros Avanzados', 'Cerrar', 'Reimprimir']) {
        const { hovered, pressed } = await pressedChange(
          s,
          dialog(s).getByRole('button', { name }).first(),
        );
        expect(pressed, name).not.toBe(hovered);
      }
    });
  });

  it('every button of the till view and the payment dialog changes while pressed', async () => {
    await withTable(theme, async (s) => {
      const page = s.page;
      const checks: [string, ReturnType<typeof page.locator>][] = [
        ['tab', page.locator('.cart-tab.pending')],
        ['grouping', page.locator('.group-toggle-btn').first()],
        ['proforma', page.locator('.tpv-action-btn', { hasText: 'Proforma' })],
        ['diners', page.locator('.customers-btn').first()],
        ['section tab', page.locator('.section-tab').first()],
      ];
      for (const [name, button] of checks) {
        const { hovered, pressed } = await pressedChange(s, button);
        expect(pressed, name).not.toBe(hovered);
      }
      // The pending tab's own buttons.
      await page.locator('.tpv-products .product-btn', { hasText: 'Croquetas' }).click();
      for (const [name, button] of [
        ['plus', page.locator('.cart-item-quantity-controls .cart-btn-small').last()],
        ['send', page.locator('.btn-send')],
        ['discard', page.locator('.cart-actions .btn-cancel')],
      ] as const) {
        const { hovered, pressed } = await pressedChange(s, button);
        expect(pressed, name).not.toBe(hovered);
      }
      await page.locator('.cart-tab.sent').click();
      await page.locator('.btn-cobrar').click();
      await page.locator('.payment-modal').waitFor();
      await page.locator('.payment-method[data-method="card"]').click();
      for (const [name, button] of [
        ['key', page.locator('.payment-keypad [data-key="7"]')],
        ['clear', page.locator('.payment-keypad [data-key="C"]')],
        ['method', page.locator('.payment-method[data-method="cash"]')],
        ['confirm', page.locator('.payment-confirm')],
        ['cancel', page.locator('.payment-cancel')],
      ] as const) {
        const { hovered, pressed } = await pressedChange(s, button);
        expect(pressed, name).not.toBe(hovered);
      }
    });
  });
});
