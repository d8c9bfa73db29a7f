// A kitchen order's truth on the till's lines in a real browser: "Enviando a cocina" from the
// press until each printer's report, then the check mark or "Comanda no impresa"; the alert of
// a failure that names its table once the table's view is gone; "Comanda sin confirmar" for a
// line whose report never came before the page started again; one send however fast the
// presses of "Enviar" come.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { CartItem, OpenTableOrder } from '../src/shared/records';
import { cartLine } from '../src/testing/cartLine';
import { KITCHEN_PRINTERS, MENUS } from './support/catalogueFixtures';
import {
  LONG_FLOW,
  openShell,
  startHarness,
  type Harness,
  type PrintAnswer,
  type ShellPage,
} from './support/harness';
import { SHOTS } from './support/files';
import { contrast, shownColours } from './support/layoutChecks';
import { tillFixtures } from './support/tillFixtures';

const SMALL = { width: 800, height: 600 };
const FAILED = 'Error al enviar la comanda: Failed to print: Failed to open network driver';
const UNCONFIRMED_TIP =
  'Puede que la comanda se haya impreso: la respuesta de la impresora no llegó. ' +
  'Compruébalo con cocina antes de volver a enviarla.';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

// A print answer that waits until the test gives it.
function gated(answer: { status: number; json: unknown }) {
  let give = () => {};
  const after = new Promise<void>((resolve) => (give = resolve));
  return { answer: { ...answer, after } as PrintAnswer, give: () => give() };
}
const printed = () => gated({ status: 200, json: { status: 'Printed successfully' } });
const PRINTED: PrintAnswer = { status: 200, json: { status: 'Printed successfully' } };
const fails = () =>
  gated({ status: 500, json: { status: 'Failed to print: Failed to open network driver' } });

type Options = {
  theme?: 'light' | 'dark';
  print?: PrintAnswer[];
  openOrders?: Record<string, string>;
};

// The till entered from the no-connection screen, the selector's tables on screen.
async function withTill(options: Options, body: (s: ShellPage) => Promise<void>) {
  const s = await openShell(h, 'down', {
    theme: options.theme,
    print: options.print,
    bridge: {
      ...tillFixtures({
        answers: { get_menus_with_sections: MENUS, get_available_printers: KITCHEN_PRINTERS },
      }),
      openOrders: options.openOrders,
    },
  });
  try {
    await enterTill(s);
    await body(s);
  } finally {
    await s.close();
  }
}

async function enterTill(s: ShellPage) {
  await s.page
    .locator('[data-screen="no-connection"]')
    .getByRole('button', { name: 'TPV Offline' })
    .click();
  await s.page.locator('.table-selector-container .table-card').first().waitFor();
}

async function openTable(s: ShellPage, name: string) {
  await s.page
    .locator('.table-card')
    .filter({ has: s.page.getByText(name, { exact: true }) })
    .click();
  await s.page.locator('.tpv-drawer.open .tpv-products .product-btn').first().waitFor();
}

async function closeTable(s: ShellPage) {
  await s.page.locator('.back-button').click();
  await s.page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
}

const product = (s: ShellPage, name: string) =>
  s.page.locator('.tpv-drawer.open .tpv-products .product-btn', { hasText: name });

// Croquetas for the kitchen's printer (Cocina), Caña for the bar's (Barra), sent.
async function sendBoth(s: ShellPage) {
  await product(s, 'Croquetas').click();
  await s.page.locator('.section-tab', { hasText: 'Bebidas' }).click();
  await product(s, 'Caña').click();
  await s.page.locator('.btn-send').click();
  await expect.poll(() => s.printed.length).toBe(2);
}

const row = (s: ShellPage, name: string) =>
  s.page.locator('.tpv-cart .cart-item', {
    has: s.page.locator('.cart-item-name', { hasText: name }),
  });
// What a sent line shows of its ticket: the words under it, or "✓".
const shown = (s: ShellPage, name: string) =>
  row(s, name).evaluate((e) =>
    e.querySelector('.cart-item-notice') !== null
      ? e.querySelector('.cart-item-notice')!.textContent!
      : e.querySelector('[data-icon="check"]') !== null
        ? '✓'
        : '',
  );
const stored = async (s: ShellPage, tableId = '101'): Promise<CartItem[]> =>
  (JSON.parse((await s.openOrder(tableId)) ?? '{"cart":[]}') as OpenTableOrder).cart;

// The alerts so far: an alert waits two frames, for the marks it reports to be painted, and
// the page clock holds frames.
async function alerts(s: ShellPage) {
  await s.run(50);
  return s.alerts;
}

// The words of a line: whole, on one line, inside the cart and the window, legible.
async function expectLegible(s: ShellPage, name: string) {
  const words = row(s, name).locator('.cart-item-notice > span');
  expect(await words.isVisible()).toBe(true);
  const box = (await words.boundingBox())!;
  const cart = (await s.page.locator('.tpv-cart').boundingBox())!;
  const view = s.page.viewportSize()!;
  expect(box.height).toBeLessThan(24);
  expect(box.x).toBeGreaterThanOrEqual(cart.x);
  expect(box.x + box.width).toBeLessThanOrEqual(Math.min(cart.x + cart.width, view.width));
  expect(box.y + box.height).toBeLessThanOrEqual(view.height);
  const { text, background } = await shownColours(words);
  expect(contrast(text, background)).toBeGreaterThanOrEqual(4.5);
}

describe.each([
  ['light', 'full screen', undefined],
  ['dark', 'full screen', undefined],
  ['light', '800 x 600', SMALL],
  ['dark', '800 x 600', SMALL],
] as const)('%s theme, %s', LONG_FLOW, (theme, _name, size) => {
  it('"Enviando a cocina" from the press until each report, then ✓ or "Comanda no impresa"', async () => {
    const cocina = printed();
    const barra = fails();
    await withTill({ theme, print: [cocina.answer, barra.answer] }, async (s) => {
      if (size) await s.page.setViewportSize(size);
      await openTable(s, 'Mesa 1');
      await sendBoth(s);
      // Both stored as awaiting their tickets, both saying so, neither with a check mark.
      await expect.poll(() => shown(s, 'Croquetas')).toBe('Enviando a cocina');
      expect(await shown(s, 'Caña')).toBe('Enviando a cocina');
      expect((await stored(s)).map((l) => typeof l.kitchenPending)).toEqual(['string', 'string']);
      expect(await row(s, 'Caña').locator('.kitchen-sending').getAttribute('title')).toBe(
        'Enviando a cocina',
      );
      await s.run(1000);
      for (const name of ['Croquetas', 'Caña']) await expectLegible(s, name);
      const suffix = `${theme}${size ? '-small' : ''}`;
      await s.page.screenshot({ path: `${SHOTS}kitchen-sending-${suffix}.png` });

      cocina.give();
      await expect.poll(() => shown(s, 'Croquetas')).toBe('✓');
      expect(await shown(s, 'Caña')).toBe('Enviando a cocina');
      await expect
        .poll(async () => (await stored(s)).map((l) => 'kitchenPending' in l))
        .toEqual([false, true]);

      barra.give();
      await expect.poll(() => shown(s, 'Caña')).toBe('Comanda no impresa');
      expect(await shown(s, 'Croquetas')).toBe('✓');
      await expectLegible(s, 'Caña');
      expect(await alerts(s)).toEqual([FAILED]);
      await expect
        .poll(async () => (await stored(s)).map((l) => [l.name, l.kitchenPending, l.kitchenFailed]))
        .toEqual([
          ['Croquetas', undefined, undefined],
          ['Caña', undefined, true],
        ]);
      await s.page.screenshot({ path: `${SHOTS}kitchen-reported-${suffix}.png` });
    });
  });
});

describe('a failure reported after its table was left', () => {
  const away = `${FAILED}\nMesa 1 · Barra: Caña`;
  it.each([
    { name: 'the view still on screen: the alert as it is', leave: async () => {}, alert: FAILED },
    { name: 'the view left for the tables', leave: closeTable, alert: away },
    {
      name: "the view replaced by another table's",
      leave: async (s: ShellPage) => {
        await closeTable(s);
        await openTable(s, 'Mesa 2');
      },
      alert: away,
    },
    {
      name: 'the table opened again: its own view, the alert as it is',
      leave: async (s: ShellPage) => {
        await closeTable(s);
        await openTable(s, 'Mesa 1');
      },
      alert: FAILED,
    },
  ])('$name', async ({ leave, alert }) => {
    const barra = fails();
    await withTill({ print: [PRINTED, barra.answer] }, async (s) => {
      await openTable(s, 'Mesa 1');
      await product(s, 'Croquetas').click();
      await s.page.locator('.section-tab', { hasText: 'Bebidas' }).click();
      await product(s, 'Caña').click();
      await s.page.locator('.btn-send').click();
      await expect.poll(() => s.printed.length).toBe(2);
      // The Cocina answered at once: only the Barra's report is still to come.
      await expect
        .poll(async () => (await stored(s)).filter((l) => l.kitchenPending))
        .toHaveLength(1);
      await leave(s);
      barra.give();
      await expect.poll(() => alerts(s)).toEqual([alert]);
      await expect
        .poll(async () => (await stored(s)).filter((l) => l.kitchenFailed).map((l) => l.name))
        .toEqual(['Caña']);
    });
  });
});

describe('after the page starts again', () => {
  it('a line stored awaiting its report reads "Comanda sin confirmar", stored so', async () => {
    // The bar's printer never answers before the page ends.
    const barra = fails();
    await withTill({ print: [PRINTED, barra.answer] }, async (s) => {
      await openTable(s, 'Mesa 1');
      await sendBoth(s);
      await expect.poll(() => shown(s, 'Croquetas')).toBe('✓');
      expect(await shown(s, 'Caña')).toBe('Enviando a cocina');
      // As a power cut leaves it: the program's store kept, the page gone.
      await s.page.reload();
      barra.give();
      await enterTill(s);
      await openTable(s, 'Mesa 1');
      await s.page.locator('.cart-tab.sent').click();
      expect(await shown(s, 'Croquetas')).toBe('✓');
      expect(await shown(s, 'Caña')).toBe('Comanda sin confirmar');
      expect(await row(s, 'Caña').locator('.kitchen-unconfirmed').getAttribute('title')).toBe(
        UNCONFIRMED_TIP,
      );
      expect(await row(s, 'Caña').locator('.cart-item-notice').getAttribute('title')).toBe(
        UNCONFIRMED_TIP,
      );
      await expectLegible(s, 'Caña');
      await expect
        .poll(async () =>
          (await stored(s)).map((l) => [l.name, l.kitchenPending, l.kitchenUnconfirmed]),
        )
        .toEqual([
          ['Croquetas', undefined, undefined],
          ['Caña', undefined, true],
        ]);
      await s.run(100);
      expect(s.alerts).toEqual([]);
      await s.page.screenshot({ path: `${SHOTS}kitchen-unconfirmed.png` });
    });
  });

  it('a record an older run left: its awaiting line unconfirmed, its failed one not printed', async () => {
    const older = (over: Partial<CartItem>) =>
      cartLine('x', 2.5, { workSpaces: ['barra'], sent: true, ...over });
    const record = JSON.stringify({
      tableId: '102',
      tableName: 'Mesa 2',
      openAt: 1,
      pax: 3,
      cart: [
        older({ name: 'Caña', kitchenPending: 'lz0k2a-3' }),
        older({ name: 'Café con leche', kitchenFailed: true }),
        older({ name: 'Zumo de piña' }),
      ],
      subtotal: 7.5 / 1.1,
      total: 7.5,
    });
    await withTill({ openOrders: { '102': record } }, async (s) => {
      await openTable(s, 'Mesa 2');
      await s.page.locator('.cart-tab.sent').click();
      expect(await shown(s, 'Caña')).toBe('Comanda sin confirmar');
      expect(await shown(s, 'Café con leche')).toBe('Comanda no impresa');
      expect(await shown(s, 'Zumo de piña')).toBe('✓');
      await expect
        .poll(async () => (await stored(s, '102')).map((l) => l.kitchenUnconfirmed ?? false))
        .toEqual([true, false, false]);
    });
  });
});

// How a line shows its ticket's state: the glyph beside it, its colour, and the pill of its
// words (frame and tint).
async function lookOf(s: ShellPage, name: string) {
  return row(s, name).evaluate((e) => {
    const glyph = e.querySelector('.cart-item-status')!;
    const pill = getComputedStyle(e.querySelector('.cart-item-notice > span')!);
    return {
      icon: glyph.querySelector('svg')?.getAttribute('data-icon') ?? '',
      iconColour: getComputedStyle(glyph).color,
      frame: `${pill.borderTopStyle} ${pill.borderTopColor} / ${pill.borderLeftColor}`,
      tint: pill.backgroundColor,
    };
  });
}

describe.each(['light', 'dark'] as const)('%s theme', (theme) => {
  it('"Comanda sin confirmar" looks unlike "Comanda no impresa", both legible', async () => {
    const line = (over: Partial<CartItem>) =>
      cartLine('x', 2.5, { workSpaces: ['barra'], sent: true, ...over });
    const record = JSON.stringify({
      tableId: '102',
      tableName: 'Mesa 2',
      openAt: 1,
      pax: 2,
      cart: [
        line({ name: 'Caña', kitchenUnconfirmed: true }),
        line({ name: 'Café con leche', kitchenFailed: true }),
      ],
      subtotal: 5 / 1.1,
      total: 5,
    });
    await withTill({ theme, openOrders: { '102': record } }, async (s) => {
      await openTable(s, 'Mesa 2');
      await s.page.locator('.cart-tab.sent').click();
      expect(await shown(s, 'Caña')).toBe('Comanda sin confirmar');
      expect(await shown(s, 'Café con leche')).toBe('Comanda no impresa');
      const unconfirmed = await lookOf(s, 'Caña');
      const failed = await lookOf(s, 'Café con leche');
      // Each part on its own tells them apart: at a glance, from across the counter.
      expect(unconfirmed.icon).not.toBe(failed.icon);
      expect(unconfirmed.iconColour).not.toBe(failed.iconColour);
      expect(unconfirmed.frame).not.toBe(failed.frame);
      expect(unconfirmed.tint).not.toBe(failed.tint);
      await expectLegible(s, 'Caña');
      await expectLegible(s, 'Café con leche');
      // The question beside the line against the row it stands on: 3:1, as for any graphic
      // that carries meaning.
      const glyph = await shownColours(row(s, 'Caña').locator('.cart-item-status'));
      expect(contrast(glyph.text, glyph.background)).toBeGreaterThanOrEqual(3);
      await s.page.screenshot({ path: `${SHOTS}kitchen-unconfirmed-and-failed-${theme}.png` });
    });
  });
});

describe('"Enviar"', () => {
  it('pressed twice in one task stores and prints the lines once', async () => {
    await withTill({}, async (s) => {
      await openTable(s, 'Mesa 1');
      await product(s, 'Croquetas').click();
      await s.page.locator('.section-tab', { hasText: 'Bebidas' }).click();
      await product(s, 'Caña').click();
      // Both presses before React renders the first: the button is still enabled for the
      // second, which the send's guard alone turns away.
      await s.page.evaluate(() => {
        const button = document.querySelector<HTMLButtonElement>('.btn-send')!;
        button.click();
        button.click();
      });
      await expect.poll(() => shown(s, 'Croquetas')).toBe('✓');
      await expect.poll(() => shown(s, 'Caña')).toBe('✓');
      // Every store of the record is in by then: a second send's record comes before the
      // first one's marks, which wait for it in the store's line.
      const tokens = new Set<string>();
      for (const call of await s.commands('save_open_order')) {
        const cart = (JSON.parse(String(call.args.order)) as OpenTableOrder).cart;
        for (const line of cart) if (line.kitchenPending) tokens.add(line.kitchenPending);
      }
      expect(tokens.size).toBe(2);
      expect(s.printed).toHaveLength(2);
      expect((await stored(s)).map((l) => l.name)).toEqual(['Croquetas', 'Caña']);
    });
  });
});
