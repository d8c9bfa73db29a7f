// The till view of one table in a real browser: the catalogue, adding and sending with the
// kitchen orders posted, the stored open order, combined menus, the failures the user is
// told about, screenshots and timings.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { bigCatalogue } from '../src/testing/bigCatalogue';
import { KITCHEN_PRINTERS, MENUS } from './support/catalogueFixtures';
import {
  openShell,
  startHarness,
  type Harness,
  type ShellOptions,
  type ShellPage,
  LONG_FLOW,
} from './support/harness';
import { SHOTS, golden } from './support/files';
import { tillFixtures } from './support/tillFixtures';

// The body of a kitchen order for a network printer of the fixture.
const kitchenBody = (name: string, ip: string) => ({
  ticket_data: golden(name),
  connection_type: 'network',
  ip_address: ip,
});

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

type TillOptions = ShellOptions & {
  menus?: unknown;
  printers?: unknown;
  hold?: string[];
  reject?: Record<string, string>;
  openOrders?: Record<string, string>;
};

// Enters the till from the no-connection screen and opens "Mesa 1" (local id 101).
async function withTable(options: TillOptions, body: (s: ShellPage) => Promise<void>) {
  const {
    menus = MENUS,
    printers = KITCHEN_PRINTERS,
    hold,
    reject,
    openOrders,
    ...shell
  } = options;
  const s = await openShell(h, 'down', {
    ...shell,
    bridge: {
      ...tillFixtures({
        answers: { get_menus_with_sections: menus, get_available_printers: printers },
        hold,
        reject,
      }),
      openOrders,
    },
  });
  try {
    await s.page
      .locator('[data-screen="no-connection"]')
      .getByRole('button', { name: 'TPV Offline' })
      .click();
    await openTable(s);
    await body(s);
  } finally {
    await s.close();
  }
}

async function openTable(s: ShellPage, name = 'Mesa 1') {
  await s.page
    .locator('.table-card')
    .filter({ has: s.page.getByText(name, { exact: true }) })
    .click();
  await s.page.locator('.tpv-drawer.open').waitFor();
}

const texts = (s: ShellPage, selector: string) => s.page.locator(selector).allInnerTexts();
// The text as written, before the stylesheet's upper-casing.
const contents = async (s: ShellPage, selector: string) =>
  (await s.page.locator(selector).allTextContents()).map((t) => t.trim());
const product = (s: ShellPage, name: string) =>
  s.page.locator('.tpv-products .product-btn', { hasText: name });
const menuTab = (s: ShellPage, name: string) => s.page.locator('.section-tab', { hasText: name });
// The open order of Mesa 1 as the program holds it.
const stored = (s: ShellPage, tableId = '101') => s.openOrder(tableId);

async function addBurger(s: ShellPage, extras: string[]) {
  await product(s, 'Hamburguesa').click();
  for (const name of extras) await s.page.locator('.extra-item', { hasText: name }).click();
  await s.page.getByRole('button', { name: 'Añadir al pedido' }).click();
}

// The order that the kitchen goldens hold: Croquetas ×2, Hamburguesa with Queso and Bacon,
// Pan (no work space: the selected printer, Cocina) and Caña (barra).
async function fillOrder(s: ShellPage) {
  await product(s, 'Croquetas').click();
  await product(s, 'Croquetas').click();
  await addBurger(s, ['Queso', 'Bacon']);
  await product(s, 'Pan').click();
  await menuTab(s, 'Bebidas').click();
  await product(s, 'Caña').click();
  await menuTab(s, 'Carta').click();
}

const send = (s: ShellPage) => s.page.locator('.btn-send').click();

// The alerts shown so far. An alert waits for the marks it reports to be painted, two frames,
// which the page clock holds.
async function alertsOf(s: ShellPage) {
  await s.run(50);
  return s.alerts;
}

async function printedBodies(s: ShellPage, count: number) {
  await expect.poll(() => s.printed.length).toBe(count);
  return s.printed.map((p) => JSON.parse(p.body) as unknown);
}

describe('till view', () => {
  it('menus follow their ids; sections and items as offered', async () => {
    await withTable({}, async (s) => {
      await product(s, 'Croquetas').waitFor();
      expect(await texts(s, '.section-tab-name')).toEqual(['Carta', 'Bebidas', 'Menú del día']);
      expect(await texts(s, '.section-tab .menu-price-badge')).toEqual(['12.00€']);
      expect(await contents(s, '.section-tab .menu-combined-badge')).toEqual(['Menú']);
      expect(await s.page.locator('.section-tab .category-icon').count()).toBe(3);
      expect(await texts(s, '.tpv-header-title')).toEqual(['TPV - Mesa 1']);
      expect(await texts(s, '.category-name')).toEqual(['Entrantes', 'Postres']);
      expect(await texts(s, '.tpv-products .product-name')).toEqual([
        'Croquetas',
        'Hamburguesa',
        'Pan',
        'Paella terraza',
      ]);
      expect(await product(s, 'Hamburguesa').locator('.product-info-icon').count()).toBe(1);
      expect(await product(s, 'Croquetas').locator('.product-info-icon').count()).toBe(0);
      // The frame's class stays beside the one the view's back button carries.
      expect(await s.page.locator('.back-button.tpv-back-btn').innerText()).toBe('Volver');
      expect(await s.page.locator('.tpv-header-info').innerText()).toMatch(
        /^Camarero: Admin\s+13:01:00$/,
      );
      expect((await s.commands('get_menus_with_sections')).length).toBe(1);
    });
  });

  it('catalogue texts are text and photos only web or picture addresses', async () => {
    await withTable({}, async (s) => {
      await s.page.locator('.category-btn', { hasText: 'Postres' }).click();
      const tarta = product(s, 'Tarta');
      expect(await tarta.locator('.product-name').innerText()).toBe('Tarta <b>de</b> queso');
      expect(await tarta.locator('b').count()).toBe(0);
      expect(await tarta.getAttribute('class')).toBe('product-btn has-photo');
      expect(await tarta.evaluate((e) => (e as HTMLElement).style.backgroundImage)).toMatch(
        /^url\("data:image\/svg\+xml;utf8,<svg/,
      );
      const flan = product(s, 'Flan');
      expect(await flan.getAttribute('class')).toBe('product-btn no-photo');
      expect(await flan.getAttribute('style')).toBeNull();
    });
  });

  it('one menu shows no tabs', async () => {
    await withTable({ menus: [MENUS[1]] }, async (s) => {
      await product(s, 'Croquetas').waitFor();
      expect(await s.page.locator('.sections-tabs').count()).toBe(0);
      await s.page.locator('.category-btn', { hasText: 'Postres' }).click();
      await product(s, 'Flan').waitFor();
    });
  });

  it('search ignores accents, skips combined menus, and gives way to the picker again', async () => {
    await withTable({}, async (s) => {
      await menuTab(s, 'Menú del día').click();
      await s.page.locator('.combined-section-btn', { hasText: 'Segundos' }).click();
      await s.page.locator('.modal-content .product-btn', { hasText: 'Pollo' }).click();
      expect(await texts(s, '.selection-item-name')).toEqual(['1/1 seleccionados']);
      const input = s.page.locator('.search-input');
      expect(await input.getAttribute('placeholder')).toBe('Busca tus platos...');
      await input.fill('cafe');
      expect(await s.page.locator('.combined-menu-selection').count()).toBe(0);
      expect(await s.page.locator('.tpv-categories').count()).toBe(0);
      expect(await texts(s, '.search-results-count')).toEqual(['1 resultado']);
      expect(await texts(s, '.search-results-query')).toEqual(['Buscando: "cafe"']);
      expect(await texts(s, '.tpv-products .product-name')).toEqual(['Café con leche']);
      await input.fill('pollo');
      expect(await texts(s, '.search-results-count')).toEqual(['0 resultados']);
      await s.page.getByText('No se encontraron platos').waitFor();
      await s.page.getByText('Prueba con otro término de búsqueda').waitFor();
      await input.fill('a');
      // Every plain-menu item but none of the combined menu, the admin-only section or the
      // inactive item.
      expect(await texts(s, '.search-results-count')).toEqual(['8 resultados']);
      await s.page.locator('.search-clear-btn').click();
      expect(await texts(s, '.selection-item-name')).toEqual(['1/1 seleccionados']);
      expect(await s.page.locator('.search-results-header').count()).toBe(0);
    });
  });

  it('with "tpv-hand-mode" missing the cart is on the right and "right" is stored', async () => {
    await withTable({ theme: 'light' }, async (s) => {
      const container = s.page.locator('.tpv-container');
      expect(await container.getAttribute('class')).toBe('tpv-container right-handed');
      expect(await s.page.evaluate(() => localStorage.getItem('tpv-hand-mode'))).toBe('right');
      const toggle = s.page.locator('.hand-mode-toggle');
      expect(await toggle.getAttribute('title')).toBe('Cambiar a modo zurdo (carrito izquierda)');
      await toggle.click();
      expect(await container.getAttribute('class')).toBe('tpv-container left-handed');
      expect(await toggle.getAttribute('title')).toBe('Cambiar a modo diestro (carrito derecha)');
      expect(await s.page.evaluate(() => localStorage.getItem('tpv-hand-mode'))).toBe('left');
      const cart = await s.page.locator('.tpv-cart').boundingBox();
      expect(cart?.x).toBeLessThan(100);
    });
  });

  it('the loading screen, then the empty screen, whose button goes back', async () => {
    await withTable({ menus: [], hold: ['get_menus_with_sections'] }, async (s) => {
      await s.page.getByText('Cargando carta...').waitFor();
      expect(await contents(s, '.tpv-view > *')).toEqual(['⏳', 'Cargando carta...']);
      await s.release('get_menus_with_sections');
      await s.page.getByText('No hay menús configurados').waitFor();
      await s.page.getByText('Sincroniza los datos desde el admin').waitFor();
      await s.page.locator('.tpv-view').getByRole('button', { name: 'Volver' }).click();
      await s.page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
    });
  });

  it('a failed catalogue shows the empty screen with its console line', async () => {
    await withTable({ reject: { get_menus_with_sections: 'database is locked' } }, async (s) => {
      await s.page.getByText('No hay menús configurados').waitFor();
      expect(s.console).toContain('Error cargando menús: database is locked');
    });
  });
});

describe('adding and sending', () => {
  it('adds with and without extras, and merges the same item into quantity 2', async () => {
    await withTable({}, async (s) => {
      await product(s, 'Croquetas').click();
      await product(s, 'Croquetas').click();
      await product(s, 'Hamburguesa').click();
      expect(await texts(s, '.extra-item')).toEqual(['Queso\n+1.00€', 'Bacon\n+1.50€']);
      expect(await texts(s, '.modal-subtitle')).toEqual(['Selecciona los extras que desees']);
      await s.page.locator('.extra-item', { hasText: 'Queso' }).click();
      await s.page.locator('.extra-item', { hasText: 'Bacon' }).click();
      await s.page.locator('.extra-item', { hasText: 'Queso' }).click();
      await s.page.locator('.extra-item', { hasText: 'Queso' }).click();
      await s.page.screenshot({ path: SHOTS + 'till-extras.png' });
      await s.page.getByRole('button', { name: 'Añadir al pedido' }).click();
      await addBurger(s, ['Queso', 'Bacon']);
      expect(await texts(s, '.cart-item .cart-item-qty')).toEqual(['2', '2']);
      expect(await texts(s, '.cart-item .cart-item-total')).toEqual(['12.00€', '23.00€']);
      expect(await texts(s, '.cart-item .extra-tag')).toEqual(['+ Bacon', '+ Queso']);
      expect(await texts(s, '.cart-tab')).toEqual(['Pedido', 'Nuevo (2)']);
      expect(await texts(s, '.cart-summary-left')).toEqual(['2 Artículos nuevos']);
      expect(await texts(s, '.cart-summary-right')).toEqual(['35.00€']);
      expect(await texts(s, '.btn-send')).toEqual(['Enviar (2)']);
      // Ungrouped: one row per unit at the unit price; "×" takes one unit off.
      await s.page.getByRole('button', { name: 'Desagrupado' }).click();
      expect(await texts(s, '.cart-item .cart-item-total')).toEqual([
        '6.00€',
        '6.00€',
        '11.50€',
        '11.50€',
      ]);
      await s.page.locator('.cart-item .cart-btn-remove').first().click();
      expect(await texts(s, '.cart-item .cart-item-qty')).toEqual(['1', '1', '1']);
    });
  });

  it('"Enviar" posts one kitchen order per printer and stores the sent lines', async () => {
    await withTable({}, async (s) => {
      await fillOrder(s);
      await send(s);
      const bodies = await printedBodies(s, 2);
      const expected = [
        kitchenBody('kitchen-cocina.json', '127.0.0.41'),
        kitchenBody('kitchen-barra.json', '127.0.0.42'),
      ];
      expect(bodies).toEqual(expected);
      // As text too, so that the key order counts.
      expect(s.printed.map((p) => p.body)).toEqual(expected.map((b) => JSON.stringify(b)));
      expect(s.printed.map((p) => p.contentType)).toEqual(['application/json', 'application/json']);
      expect(await s.page.locator('.cart-tab.sent').getAttribute('class')).toBe(
        'cart-tab sent active',
      );
      expect(await texts(s, '.cart-item .cart-item-name')).toEqual([
        'Croquetas',
        'Hamburguesa',
        'Pan',
        'Caña',
      ]);
      expect(await s.page.locator('.cart-item-status .kitchen-failed').count()).toBe(0);
      const record = JSON.parse((await stored(s))!) as Record<string, unknown>;
      expect(Object.keys(record)).toEqual([
        'tableId',
        'tableName',
        'openAt',
        'pax',
        'cart',
        'subtotal',
        'total',
      ]);
      expect(record).toMatchObject({ tableId: '101', tableName: 'Mesa 1', pax: 5, total: 27 });
      expect((record.cart as { sent: boolean }[]).every((l) => l.sent === true)).toBe(true);
      expect(s.console).toContain('📄 Comanda enviada a 2 impresora(s) para mesa: Mesa 1');
      expect(s.alerts).toEqual([]);
    });
  });

  it('names holding printer control bytes are sent cleaned', async () => {
    const tarta = {
      ...MENUS[1],
      sections: [
        {
          ...MENUS[1].sections[1],
          items: [
            {
              ...MENUS[1].sections[1].items[0],
              name: 'Tarta\u001b@ de\u001dV0 queso',
              photo: null,
              extraOptions: JSON.stringify([{ options: [{ name: 'Nata\u001b@', extraPrice: 0 }] }]),
            },
          ],
        },
      ],
    };
    await withTable({ menus: [tarta] }, async (s) => {
      await s.page.locator('.tpv-products .product-btn').click();
      await s.page.locator('.extra-item').click();
      await s.page.getByRole('button', { name: 'Añadir al pedido' }).click();
      await send(s);
      const [body] = await printedBodies(s, 1);
      expect(body).toEqual(kitchenBody('kitchen-escape.json', '127.0.0.41'));
    });
  });

  it('the sent lines outlive the drawer: the table card shows the total, reopening restores them', async () => {
    await withTable({}, async (s) => {
      await product(s, 'Croquetas').click();
      await product(s, 'Pan').click();
      await send(s);
      await printedBodies(s, 1);
      await product(s, 'Croquetas').click();
      await s.page.locator('.back-button').click();
      await s.page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
      await s.run(2000);
      const card = s.page
        .locator('.table-card')
        .filter({ has: s.page.getByText('Mesa 1', { exact: true }) });
      await expect.poll(() => card.locator('.total-value').innerText()).toBe('7.00 €');
      await openTable(s);
      await s.page.locator('.cart-tab.sent').click();
      expect(await texts(s, '.cart-item .cart-item-name')).toEqual(['Croquetas', 'Pan']);
      await s.page.locator('.cart-tab.pending').click();
      expect(await s.page.locator('.cart-tab').allTextContents()).toEqual(['Pedido', 'Nuevo ']);
      await s.page.getByText('Selecciona productos para enviar').waitFor();
    });
  });

  it('discarding asks first; refused keeps the lines, accepted empties them', async () => {
    await withTable({}, async (s) => {
      await product(s, 'Croquetas').click();
      await s.page.evaluate(() => {
        const w = window as unknown as { asked: string[]; answer: boolean };
        w.asked = [];
        w.answer = false;
        window.confirm = (question?: string) => {
          w.asked.push(String(question));
          return w.answer;
        };
      });
      await s.page.getByRole('button', { name: 'Descartar' }).click();
      expect(await texts(s, '.cart-item .cart-item-name')).toEqual(['Croquetas']);
      await s.page.evaluate(() => ((window as unknown as { answer: boolean }).answer = true));
      await s.page.getByRole('button', { name: 'Descartar' }).click();
      expect(await s.page.locator('.cart-item').count()).toBe(0);
      expect(await s.page.evaluate(() => (window as unknown as { asked: string[] }).asked)).toEqual(
        ['¿Descartar los items pendientes?', '¿Descartar los items pendientes?'],
      );
      expect(await s.page.locator('.btn-send').isDisabled()).toBe(true);
    });
  });

  it('selections, the pro-forma of the selected lines, deleting and the footers', async () => {
    await withTable({}, async (s) => {
      await product(s, 'Croquetas').click();
      await product(s, 'Croquetas').click();
      await product(s, 'Pan').click();
      await send(s);
      await printedBodies(s, 1);
      expect(await texts(s, '.cart-summary-left')).toEqual(['3 Artículos']);
      // Mesa 1 seats 4: 13.00 / 4 = 3.25.
      expect(await texts(s, '.cart-per-person')).toEqual(['Por comensal: 3.25 €']);
      expect(await texts(s, '.cart-total-amount')).toEqual(['13.00€']);
      expect(await texts(s, '.customers-count')).toEqual(['4']);
      const eliminar = s.page.locator('.tpv-action-btn', { hasText: 'Eliminar' });
      expect(await eliminar.isDisabled()).toBe(true);
      await s.page.locator('.cart-item .cart-item-checkbox').nth(1).check();
      expect(await texts(s, '.cart-total-amount')).toEqual(['1.00€']);
      await s.page.locator('.tpv-action-btn', { hasText: 'Proforma' }).click();
      const [, proforma] = await printedBodies(s, 2);
      const elements = (
        proforma as { ticket_data: { type: string; text?: string; orders?: { text: string }[] }[] }
      ).ticket_data;
      const lines = elements.find((e) => e.type === 'listOrders')!.orders!;
      expect(lines.map((l) => l.text)).toEqual(['Pan']);
      // A pro-forma, not a paid ticket: its heading and notice, no payments, no invoice code.
      const printedTexts = elements.map((e) => e.text);
      expect(printedTexts).toContain('*** PROFORMA ***');
      expect(printedTexts).toContain('Este documento no es valido');
      expect(printedTexts).not.toContain('Gracias por su visita');
      expect(printedTexts).not.toContain('Resumen de pagos:');
      expect(elements.some((e) => e.type === 'qrCode')).toBe(false);
      await expect.poll(() => s.console.includes('Proforma impresa correctamente')).toBe(true);
      await s.page.locator('.cart-list-header-checkbox').check();
      expect(await s.page.locator('.cart-item .cart-item-checkbox:checked').count()).toBe(2);
      await eliminar.click();
      await s.page.getByText('No hay items en el pedido').waitFor();
      await expect.poll(() => stored(s)).toBeNull();
      expect(s.console).toContain('🗑️ Limpiando pedido de la base de datos - carrito vacío');
    });
  });
});

describe('combined menus', () => {
  it('N = 2: no post, two cards, the menu price twice plus the supplements', async () => {
    await withTable({}, async (s) => {
      await menuTab(s, 'Menú del día').click();
      await s.page.locator('.combined-diners-btn', { hasText: '+' }).click();
      expect(await texts(s, '.combined-menu-instruction')).toEqual([
        'Selecciona 2 item(s) de cada categoría',
      ]);
      await s.page.locator('.combined-section-btn', { hasText: 'Primeros' }).click();
      expect(await texts(s, '.modal-subtitle')).toEqual(['Seleccionados: 0/2 (faltan 2)']);
      await s.page.locator('.modal-content .product-btn', { hasText: 'Sopa' }).click();
      expect(await texts(s, '.modal-subtitle')).toEqual(['Seleccionados: 1/2 (falta 1)']);
      await s.page.screenshot({ path: SHOTS + 'till-section-picker.png' });
      // An item with extras hands over to the extras dialog; the pick ends the section's turn.
      await s.page.locator('.modal-content .product-btn', { hasText: 'Ensalada' }).click();
      await s.page.locator('.extra-item', { hasText: 'Atún' }).click();
      await s.page.getByRole('button', { name: 'Añadir al pedido' }).click();
      expect(await s.page.locator('.modal-overlay').count()).toBe(0);
      await s.page.locator('.combined-section-btn', { hasText: 'Segundos' }).click();
      await s.page.locator('.modal-content .product-btn', { hasText: 'Pollo' }).click();
      await s.page.locator('.modal-content .product-btn', { hasText: 'Merluza' }).click();
      expect(await s.page.locator('.modal-overlay').count()).toBe(0);
      expect(await texts(s, '.selection-extras-count')).toEqual([
        'Sopa, Ensalada',
        'Pollo, Merluza',
      ]);
      await s.page.screenshot({ path: SHOTS + 'till-combined-picker.png' });
      expect(await contents(s, '.btn-add-combined-menu')).toEqual(['Agregar 2 menú(s) al pedido']);
      await s.page.locator('.btn-add-combined-menu').click();
      // The tab does not change; the lines are in the sent list.
      expect(await s.page.locator('.cart-tab.pending.active').count()).toBe(1);
      await s.page.locator('.cart-tab.sent').click();
      expect(await contents(s, '.combined-menu-name')).toEqual([
        'Menú del día #1',
        'Menú del día #2',
      ]);
      expect(await texts(s, '.combined-menu-subitem')).toEqual([
        '• Sopa',
        '• Pollo',
        '• Ensalada',
        '• Merluza',
      ]);
      // 2 × 12.00 + Ensalada's supplement 2.50 + Atún 1.00.
      expect(await texts(s, '.cart-total-amount')).toEqual(['27.50€']);
      expect(s.printed).toEqual([]);
      const record = JSON.parse((await stored(s))!) as { total: number; pax: number };
      expect(record.total).toBe(27.5);
      expect(record.pax).toBe(4);
      // One line of diner 2 selected brings the whole group.
      await s.page.locator('.combined-menu-item').nth(1).locator('input').check();
      expect(await texts(s, '.cart-total-amount')).toEqual(['15.50€']);
      await s.page.screenshot({ path: SHOTS + 'till-combined-cart.png' });
    });
  });

  it('the add button waits for every section; a menu without sections adds nothing', async () => {
    await withTable(
      {
        menus: [
          MENUS[2],
          { ...MENUS[2], id: 10, externalId: 'vacio', name: 'Vacío', sections: [] },
        ],
      },
      async (s) => {
        await s.page.locator('.combined-diners-btn', { hasText: '+' }).click();
        await s.page.locator('.combined-section-btn', { hasText: 'Primeros' }).click();
        await s.page.locator('.modal-content .product-btn', { hasText: 'Sopa' }).click();
        await s.page.locator('.modal-content .product-btn', { hasText: 'Sopa' }).click();
        expect(await s.page.locator('.btn-add-combined-menu').isDisabled()).toBe(true);
        // A menu without sections has nothing to pick: its add builds no line.
        await menuTab(s, 'Vacío').click();
        await s.page.locator('.btn-add-combined-menu').click();
        await s.page.locator('.cart-tab.sent').click();
        await s.page.getByText('No hay items en el pedido').waitFor();
      },
    );
  });
});

describe('failures', () => {
  it('one printer answering 500: the alert, the warning mark, the other order posted once', async () => {
    await withTable(
      {
        print: [
          { status: 200, json: { status: 'Printed successfully' } },
          { status: 500, json: { status: 'Failed to print: Failed to open network driver' } },
        ],
      },
      async (s) => {
        await fillOrder(s);
        await send(s);
        await printedBodies(s, 2);
        await expect
          .poll(() => alertsOf(s))
          .toEqual(['Error al enviar la comanda: Failed to print: Failed to open network driver']);
        const failed = s.page.locator('.cart-item', { has: s.page.locator('.kitchen-failed') });
        await expect
          .poll(() => texts(s, '.cart-item:has(.kitchen-failed) .cart-item-name'))
          .toEqual(['Caña']);
        expect(await failed.locator('.kitchen-failed').getAttribute('title')).toBe(
          'Comanda no impresa',
        );
        const record = JSON.parse((await stored(s))!) as {
          cart: { name: string; kitchenFailed?: boolean }[];
        };
        expect(record.cart.filter((l) => l.kitchenFailed).map((l) => l.name)).toEqual(['Caña']);
        await s.run(5000);
        expect(s.printed).toHaveLength(2);
      },
    );
  });

  it('a report that comes back after the drawer closed marks the stored lines', async () => {
    await withTable(
      {
        print: [
          { status: 200, json: { status: 'Printed successfully' } },
          {
            status: 500,
            json: { status: 'Failed to print: Failed to open network driver' },
            delayMs: 1500,
          },
        ],
      },
      async (s) => {
        await fillOrder(s);
        await send(s);
        await s.page.locator('.back-button').click();
        await s.page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
        await expect
          .poll(() => alertsOf(s), { timeout: 5000 })
          .toEqual([
            'Error al enviar la comanda: Failed to print: Failed to open network driver\n' +
              'Mesa 1 · Barra: Caña',
          ]);
        await expect
          .poll(async () => {
            const record = JSON.parse((await stored(s))!) as {
              cart: { name: string; kitchenFailed?: boolean }[];
            };
            return record.cart.filter((l) => l.kitchenFailed).map((l) => l.name);
          })
          .toEqual(['Caña']);
        await openTable(s);
        await s.page.locator('.cart-tab.sent').click();
        await expect
          .poll(() => texts(s, '.cart-item:has(.kitchen-failed) .cart-item-name'))
          .toEqual(['Caña']);
      },
    );
  });

  it('a line that no printer takes: the alert names it', async () => {
    await withTable({}, async (s) => {
      await product(s, 'Croquetas').click();
      await product(s, 'Paella terraza').click();
      await send(s);
      const [body] = await printedBodies(s, 1);
      expect(JSON.stringify(body)).not.toContain('Paella');
      await expect.poll(() => alertsOf(s)).toEqual(['Sin impresora para: Paella terraza']);
      await expect
        .poll(() => texts(s, '.cart-item:has(.kitchen-failed) .cart-item-name'))
        .toEqual(['Paella terraza']);
    });
  });

  it('the pro-forma failing shows the route status text', async () => {
    await withTable(
      {
        print: [
          { status: 200, json: { status: 'Printed successfully' } },
          { status: 500, json: { status: 'Failed to print: Printer name cannot be empty' } },
        ],
      },
      async (s) => {
        await product(s, 'Pan').click();
        await send(s);
        await printedBodies(s, 1);
        await s.page.locator('.tpv-action-btn', { hasText: 'Proforma' }).click();
        await expect
          .poll(() => alertsOf(s))
          .toEqual(['Error al imprimir proforma: Failed to print: Printer name cannot be empty']);
      },
    );
  });

  it('a refused save sends nothing to the kitchen, says so, and shows the notice until a save takes', async () => {
    await withTable({}, async (s) => {
      await s.reject('save_open_order', 'database is locked');
      await product(s, 'Pan').click();
      await send(s);
      await s.page.getByText('No se pudo guardar el pedido en este equipo').waitFor();
      await expect
        .poll(() => alertsOf(s))
        .toEqual([
          'El pedido no se ha guardado y no se ha enviado a cocina. Vuelve a pulsar Enviar.',
        ]);
      expect(s.printed).toEqual([]);
      expect(await stored(s)).toBeNull();
      expect(await s.page.locator('.btn-send').innerText()).toBe('Enviar (1)');
      await s.page.evaluate(() => {
        delete (window as unknown as { __bridge: { reject: Record<string, string> } }).__bridge
          .reject.save_open_order;
      });
      await product(s, 'Pan').click();
      await send(s);
      await s.page.locator('.tpv-save-notice').waitFor({ state: 'detached' });
      expect(JSON.parse((await stored(s))!).pax).toBe(2);
      await printedBodies(s, 1);
    });
  });

  it('opening a table with a stored order never removes it', async () => {
    const line = {
      itemId: 'it-31',
      name: 'Croquetas',
      basePrice: 6,
      vatRate: 10,
      quantity: 1,
      chosenOptions: [],
      totalPrice: 6,
      workSpaces: ['cocina'],
      sent: true,
    };
    const record = {
      tableId: '101',
      tableName: 'Mesa 1',
      openAt: 1,
      pax: 1,
      cart: [line],
      subtotal: 6 / 1.1,
      total: 6,
    };
    await withTable(
      { openOrders: { '101': JSON.stringify(record) }, hold: ['get_menus_with_sections'] },
      async (s) => {
        await s.page.getByText('Cargando carta...').waitFor();
        expect(await stored(s)).toBe(JSON.stringify(record));
        await s.release('get_menus_with_sections');
        await product(s, 'Croquetas').waitFor();
        const after = JSON.parse((await stored(s))!) as typeof record;
        expect(after.cart).toEqual([line]);
        expect(
          s.console.some((l) => l.startsWith('📥 Cargando pedido existente para mesa 101 :')),
        ).toBe(true);
        expect(s.console).not.toContain('🗑️ Limpiando pedido de la base de datos - carrito vacío');
      },
    );
  });
});

describe('screenshots', LONG_FLOW, () => {
  it.each([
    { theme: 'dark' as const, hand: 'right' },
    { theme: 'light' as const, hand: 'left' },
    { theme: 'dark' as const, hand: 'left' },
    { theme: 'light' as const, hand: 'right' },
  ])('the till, $theme theme, cart on the $hand', async ({ theme, hand }) => {
    await withTable({ theme, storage: { 'tpv-hand-mode': hand } }, async (s) => {
      await fillOrder(s);
      await send(s);
      await printedBodies(s, 2);
      await product(s, 'Hamburguesa').waitFor();
      await product(s, 'Croquetas').click();
      const background = await s.page
        .locator('.tpv-container')
        .evaluate((e) => getComputedStyle(e).backgroundColor);
      expect(background).toBe(theme === 'dark' ? 'rgb(10, 25, 41)' : 'rgb(250, 250, 250)');
      await s.page.screenshot({ path: SHOTS + `till-view-${theme}-${hand}.png` });
    });
  });
});

describe('timings (printed)', LONG_FLOW, () => {
  // "Painted": the frame after the change has been produced (a task after its animation
  // frame callback).
  it('a 2,000-product catalogue: answer to first product, tap to row, keystroke to results', async () => {
    await withTable(
      { menus: bigCatalogue(), hold: ['get_menus_with_sections'], clock: false },
      async (s) => {
        await s.page.getByText('Cargando carta...').waitFor();
        const firstProduct = await s.page.evaluate(
          () =>
            new Promise<number>((resolve) => {
              const w = window as unknown as {
                __bridge: { release(cmd: string): void; answeredAt: Record<string, number[]> };
              };
              const observer = new MutationObserver(() => {
                if (!document.querySelector('.tpv-products .product-btn')) return;
                observer.disconnect();
                requestAnimationFrame(() =>
                  setTimeout(() =>
                    resolve(performance.now() - w.__bridge.answeredAt.get_menus_with_sections[0]),
                  ),
                );
              });
              observer.observe(document.body, { childList: true, subtree: true });
              w.__bridge.release('get_menus_with_sections');
            }),
        );
        // Five taps on five products without extras, each adding a row.
        const taps = await s.page.evaluate(async () => {
          const plain = [
            ...document.querySelectorAll<HTMLElement>('.tpv-products .product-btn'),
          ].filter((b) => !b.querySelector('.product-info-icon'));
          const times: number[] = [];
          for (const button of plain.slice(0, 5)) {
            const rows = document.querySelectorAll('.cart-item').length;
            times.push(
              await new Promise<number>((resolve) => {
                const start = performance.now();
                button.click();
                const wait = () =>
                  document.querySelectorAll('.cart-item').length > rows
                    ? setTimeout(() => resolve(performance.now() - start))
                    : requestAnimationFrame(wait);
                requestAnimationFrame(wait);
              }),
            );
          }
          return times;
        });
        const keystroke = (query: string) =>
          s.page.evaluate(
            (q) =>
              new Promise<{ ms: number; results: string }>((resolve) => {
                const input = document.querySelector('.search-input') as HTMLInputElement;
                const setter = Object.getOwnPropertyDescriptor(
                  HTMLInputElement.prototype,
                  'value',
                )!.set!;
                const start = performance.now();
                setter.call(input, q);
                input.dispatchEvent(new Event('input', { bubbles: true }));
                requestAnimationFrame(() =>
                  setTimeout(() =>
                    resolve({
                      ms: performance.now() - start,
                      results: document.querySelector('.search-results-count')?.textContent ?? '',
                    }),
                  ),
                );
              }),
            query,
          );
        const narrow = await keystroke('tortilla de la casa 12');
        const broad = await keystroke('tortilla de la casa 1');
        const sorted = [...taps].sort((a, b) => a - b);
        console.log(
          `till view timings: answer to first product painted ${firstProduct.toFixed(1)} ms ` +
            `(target 300); tap to pending row painted: first ${taps[0].toFixed(1)} ms, median ` +
            `${sorted[2].toFixed(1)} ms (target 50); keystroke to results painted: ` +
            `${narrow.ms.toFixed(1)} ms for ${narrow.results}, ${broad.ms.toFixed(1)} ms for ` +
            `${broad.results} (target 50)`,
        );
        expect(narrow.results).toBe('15 resultados');
        expect(broad.results).toBe('137 resultados');
        expect(await s.page.locator('.cart-item').count()).toBe(5);
      },
    );
  });
});
