// The offline till's first screen in a real browser: zones and tables with their open orders,
// the theme, the printer picker and the ticket history with its reprint, against the fake
// bridge and the routed print route.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import {
  openShell,
  startHarness,
  type Harness,
  type ShellOptions,
  type ShellPage,
} from './support/harness';
import { SHOTS, golden } from './support/files';
import { BILLS, PRINTERS, openOrder, registersAnswer, tillFixtures } from './support/tillFixtures';
import { MENUS } from './support/catalogueFixtures';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

// Enters the till from the no-connection screen and waits for the zones.
async function withTill(options: ShellOptions, body: (s: ShellPage) => Promise<void>) {
  const s = await openShell(h, 'down', { bridge: tillFixtures(), ...options });
  try {
    await s.page
      .locator('[data-screen="no-connection"]')
      .getByRole('button', { name: 'TPV Offline' })
      .click();
    await s.page.locator('.table-selector-container').waitFor();
    await body(s);
  } finally {
    await s.close();
  }
}

const texts = (s: ShellPage, selector: string) => s.page.locator(selector).allInnerTexts();
const card = (s: ShellPage, name: string) =>
  s.page.locator('.table-card').filter({ has: s.page.getByText(name, { exact: true }) });
const tab = (s: ShellPage, name: string) => s.page.locator('.zone-tab', { hasText: name });

// The web view's storage as an older program left it, which the till moves into the program's
// database at its start.
const SEEDED = {
  // Met before the others: a bad record must not hold them back.
  table_000: '{not json',
  table_101: openOrder('101', 12.5),
  table_202: openOrder('202', null),
  // Names no table: counts nowhere, and the selector says so once.
  table_999: openOrder('999', 3),
};

describe('table selector', () => {
  it('zones by sortOrder, the first selected; chips, enabled tables in reply order, pax', async () => {
    await withTill({ storage: SEEDED }, async (s) => {
      await s.page.locator('.table-card').first().waitFor();
      // The move meets the bad record before Mesa 1's: the readable ones are in the program,
      // their keys gone; the bad one is left where it was.
      await expect
        .poll(() =>
          s.page.evaluate(() =>
            Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).filter((k) =>
              k?.startsWith('table_'),
            ),
          ),
        )
        .toEqual(['table_000']);
      expect(await s.openOrder('101')).toBe(SEEDED.table_101);
      expect(await s.openOrder('999')).toBe(SEEDED.table_999);
      const notice = s.page.locator('.orphan-orders-notice');
      expect(await notice.locator('span').innerText()).toBe(
        '1 pedido abierto de una mesa que ya no existe: Mesa 999',
      );
      expect(await texts(s, '.zone-name')).toEqual(['Salón', 'Barra', 'Terraza', 'Cerrada']);
      expect(await texts(s, '.zone-tab.active .zone-name')).toEqual(['Salón']);
      expect(await texts(s, '.zone-chip.occupied')).toEqual(['1', '1', '0', '0']);
      expect(await texts(s, '.zone-chip.total')).toEqual(['4', '2', '2', '0']);
      expect(await texts(s, '.zone-title')).toEqual(['SALÓN']);
      expect(await texts(s, '.table-name')).toEqual([
        'Mesa 1',
        'Mesa 10',
        'Mesa 2',
        'Mesa con un nombre demasiado largo para su tarjeta',
      ]);
      expect(await texts(s, '.pax-number')).toEqual(['4', '4', '6', '2']);
      expect(await card(s, 'Mesa 1').getAttribute('class')).toBe('table-card has-orders');
      expect(await card(s, 'Mesa 1').locator('.total-value').innerText()).toBe('12.50 €');
      expect(await s.page.locator('.table-card.no-orders').count()).toBe(3);
      expect(await s.page.locator('.table-total-row').count()).toBe(1);
      // The long name is cut with an ellipsis inside its card.
      const name = card(s, 'Mesa con un nombre demasiado largo para su tarjeta').locator(
        '.table-name',
      );
      expect(await name.evaluate((e) => e.scrollWidth > e.clientWidth)).toBe(true);
      expect(await s.page.locator('.header-time').innerText()).toBe('13:01');
      expect(
        await s.page
          .locator('.header-icon-button')
          .evaluateAll((b) => b.map((e) => e.getAttribute('title'))),
      ).toEqual(['Seleccionar impresora', 'Ver resumen de tickets', 'Cambiar a modo claro']);
      expect(
        s.console.filter((l) => l.startsWith('Error leyendo pedidos de localStorage:')),
      ).toEqual([expect.stringMatching(/^Error leyendo pedidos de localStorage: SyntaxError: /)]);
      expect(s.console.some((l) => l.startsWith('📦 Pedidos activos en la base de datos:'))).toBe(
        true,
      );
      // One notice, not one per listing; closed, it stays closed while it says the same.
      await s.run(4000);
      expect(s.console.filter((l) => l.includes('mesa que ya no existe'))).toHaveLength(1);
      await notice.getByRole('button', { name: 'Entendido' }).click();
      await s.run(4000);
      expect(await notice.count()).toBe(0);
      await s.page.screenshot({ path: SHOTS + 'selector-dark.png' });

      // A stored total of null: occupied, without the total row.
      await tab(s, 'Barra').click();
      expect(await texts(s, '.zone-title')).toEqual(['BARRA']);
      expect(await card(s, 'Barra 2').getAttribute('class')).toBe('table-card has-orders');
      expect(await card(s, 'Barra 2').locator('.table-total-row').count()).toBe(0);

      await tab(s, 'Cerrada').click();
      expect(await s.page.locator('.table-card').count()).toBe(0);
      await s.page.getByText('No hay mesas disponibles en esta zona').waitFor();
    });
  });

  it('open orders are read again every 2000 ms', async () => {
    await withTill({ storage: SEEDED }, async (s) => {
      await card(s, 'Mesa 1').locator('.total-value').waitFor();
      await s.setOpenOrders({
        '101': null,
        '102': JSON.stringify({
          tableId: '102',
          tableName: 'Mesa 2',
          openAt: 0,
          pax: 1,
          cart: [],
          subtotal: 0,
          total: 0,
        }),
      });
      await s.run(1900);
      expect(await card(s, 'Mesa 1').getAttribute('class')).toBe('table-card has-orders');
      await s.run(100);
      await expect.poll(() => card(s, 'Mesa 1').getAttribute('class')).toBe('table-card no-orders');
      expect(await card(s, 'Mesa 2').locator('.total-value').innerText()).toBe('0.00 €');
      expect(await texts(s, '.zone-chip.occupied')).toEqual(['1', '1', '0', '0']);
      // The clock follows the page's time.
      await s.run(60_000);
      expect(await s.page.locator('.header-time').innerText()).toBe('13:02');

      // Leaving the till stops both timers.
      await s.page.locator('[data-role="offline-toggle"]').click();
      await s.page.locator('.offline-tpv-wrapper').waitFor({ state: 'detached' });
      const listings = s.console.filter((l) => l.startsWith('📦')).length;
      await s.run(10_000);
      expect(s.console.filter((l) => l.startsWith('📦')).length).toBe(listings);
    });
  });

  it('the first load shows only its text; clicking a table opens its drawer', async () => {
    const bridge = tillFixtures({
      hold: ['get_zones_with_tables'],
      // The till view shows its header once the catalogue has answered.
      answers: { get_menus_with_sections: MENUS },
    });
    await withTill({ bridge }, async (s) => {
      const container = s.page.locator('.table-selector-container');
      await container.getByText('Cargando zonas y mesas...').waitFor();
      expect(await container.locator('.app-header').count()).toBe(0);
      expect(await container.locator('.modal-overlay').count()).toBe(0);
      await s.release('get_zones_with_tables');
      await card(s, 'Mesa 2').click();
      await s.page.locator('.tpv-drawer.open .tpv-header-title', { hasText: 'Mesa 2' }).waitFor();
    });
  });

  it('the zone command failing: its line, the header and the empty states', async () => {
    await withTill(
      { bridge: tillFixtures({ reject: { get_zones_with_tables: 'no such table: zones' } }) },
      async (s) => {
        await s.page.locator('.app-header').waitFor();
        expect(s.console).toContain('Error cargando zonas y mesas: no such table: zones');
        expect(await s.page.locator('.zone-tab').count()).toBe(0);
        expect(await texts(s, '.zone-title')).toEqual(['']);
        await s.page.getByText('No hay mesas disponibles en esta zona').waitFor();
        expect(await s.commands('get_zones_with_tables')).toHaveLength(1);
      },
    );
  });

  it('the theme switch is written to storage at once', async () => {
    await withTill({}, async (s) => {
      const container = s.page.locator('.table-selector-container');
      await s.page.locator('.table-card').first().waitFor();
      await s.page.getByTitle('Cambiar a modo claro').click();
      expect(await container.getAttribute('class')).toBe('table-selector-container light-mode');
      expect(await s.page.evaluate(() => localStorage.getItem('tpv-theme'))).toBe('light');
      expect(await container.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
        'rgb(250, 250, 250)',
      );
      await s.page.screenshot({ path: SHOTS + 'selector-light.png' });
      await s.page.getByTitle('Cambiar a modo oscuro').click();
      expect(await s.page.evaluate(() => localStorage.getItem('tpv-theme'))).toBe('dark');
      expect(await container.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
        'rgb(10, 25, 41)',
      );
    });
  });
});

describe('printer picker', () => {
  const picker = (s: ShellPage) => s.page.getByRole('dialog', { name: 'Seleccionar Impresora' });

  it('a stale stored id marks no entry; choosing the USB entry stores it and closes', async () => {
    await withTill({ storage: { 'selected-printer-id': '7' } }, async (s) => {
      await s.page.getByTitle('Seleccionar impresora').click();
      const dialog = picker(s);
      await dialog.locator('.printer-entry').first().waitFor();
      expect(await dialog.locator('.printer-entry-name').allInnerTexts()).toEqual([
        'Cocina',
        'Caja USB',
        'Barra',
      ]);
      expect(await dialog.locator('.printer-entry-detail').allInnerTexts()).toEqual([
        'IP: 127.0.0.21',
        'USB',
        'IP: 192.168.1.50',
      ]);
      expect(
        await dialog
          .locator('.printer-entry-tile svg')
          .evaluateAll((e) => e.map((i) => i.dataset.icon)),
      ).toEqual(['network', 'usb', 'network']);
      expect(await dialog.locator('.printer-entry.selected').count()).toBe(0);
      expect(await dialog.locator('.printer-entry-check').count()).toBe(0);
      expect(await s.page.evaluate(() => localStorage.getItem('selected-printer-id'))).toBe('7');
      await dialog.locator('.printer-entry', { hasText: 'Caja USB' }).click();
      await dialog.waitFor({ state: 'detached' });
      expect(await s.page.evaluate(() => localStorage.getItem('selected-printer-id'))).toBe('5');

      await s.page.getByTitle('Seleccionar impresora').click();
      expect(
        await picker(s).locator('.printer-entry.selected .printer-entry-name').allInnerTexts(),
      ).toEqual(['Caja USB']);
      expect(await picker(s).locator('.printer-entry-check').count()).toBe(1);
      // The selected entry again: kept, and the picker closes.
      await picker(s).locator('.printer-entry.selected').click();
      await picker(s).waitFor({ state: 'detached' });
      expect(await s.page.evaluate(() => localStorage.getItem('selected-printer-id'))).toBe('5');
      await s.page.getByTitle('Seleccionar impresora').click();
      // Clicks inside the panel keep it; the backdrop closes it.
      await picker(s)
        .locator('.printer-picker-body')
        .click({ position: { x: 5, y: 5 } });
      expect(await picker(s).count()).toBe(1);
      await s.page.locator('.modal-overlay').click({ position: { x: 5, y: 300 } });
      await picker(s).waitFor({ state: 'detached' });
    });
  });

  it('opened, it holds the focus; Escape closes it and the focus is back on its button', async () => {
    await withTill({}, async (s) => {
      const button = s.page.getByTitle('Seleccionar impresora');
      await button.click();
      await picker(s).locator('.printer-entry').first().waitFor();
      expect(await picker(s).evaluate((e) => e.contains(document.activeElement))).toBe(true);
      await s.page.keyboard.press('Escape');
      await picker(s).waitFor({ state: 'detached' });
      expect(await button.evaluate((e) => e === document.activeElement)).toBe(true);
    });
  });

  it('nothing stored: the first printer is chosen and stored; the colours of both themes', async () => {
    await withTill({ theme: 'light' }, async (s) => {
      await s.page.getByTitle('Seleccionar impresora').click();
      const dialog = picker(s);
      const selected = dialog.locator('.printer-entry.selected');
      await selected.waitFor();
      expect(await selected.locator('.printer-entry-name').innerText()).toBe('Cocina');
      expect(await s.page.evaluate(() => localStorage.getItem('selected-printer-id'))).toBe('3');
      const style = (sel: string, prop: string) =>
        dialog
          .locator(sel)
          .first()
          .evaluate((e, p) => getComputedStyle(e).getPropertyValue(p), prop);
      expect(await style('.printer-picker-header', 'background-color')).toBe('rgb(22, 160, 133)');
      expect(await dialog.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
        'rgb(255, 255, 255)',
      );
      expect(await style('.printer-entry.selected', 'background-color')).toBe('rgb(236, 253, 245)');
      expect(await style('.printer-entry:not(.selected)', 'border-top-color')).toBe(
        'rgb(229, 231, 235)',
      );
      expect(await style('.printer-picker-done', 'background-color')).toBe('rgb(20, 184, 166)');
      await s.page.screenshot({ path: SHOTS + 'picker-light.png' });
      await dialog.getByRole('button', { name: 'Cerrar' }).last().click();
      await s.page.getByTitle('Cambiar a modo oscuro').click();
      await s.page.getByTitle('Seleccionar impresora').click();
      expect(await picker(s).evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
        'rgb(42, 42, 42)',
      );
      expect(await style('.printer-entry.selected', 'background-color')).toBe('rgb(6, 78, 59)');
      expect(await style('.printer-entry:not(.selected)', 'background-color')).toBe(
        'rgb(31, 41, 55)',
      );
      await s.page.screenshot({ path: SHOTS + 'picker-dark.png' });
    });
  });

  it('while loading, and with no printers', async () => {
    await withTill({ bridge: tillFixtures({ hold: ['get_available_printers'] }) }, async (s) => {
      await s.page.getByTitle('Seleccionar impresora').click();
      await picker(s).getByText('Cargando impresoras...').waitFor();
      await s.answer('get_available_printers', []);
      await s.release('get_available_printers');
      await picker(s).getByText('No hay impresoras disponibles').waitFor();
      await picker(s)
        .getByText('Conecta una impresora USB o configura una impresora de red')
        .waitFor();
      expect(await s.page.evaluate(() => localStorage.getItem('selected-printer-id'))).toBeNull();
    });
  });
});

describe('ticket history', () => {
  const history = (s: ShellPage) => s.page.getByRole('dialog', { name: 'Historial de Tickets' });
  const openHistory = async (s: ShellPage) => {
    await s.page.getByTitle('Ver resumen de tickets').click();
    await history(s).waitFor();
  };
  const cardOf = (s: ShellPage, id: number) =>
    history(s).locator(`.history-card[data-bill-id="${id}"]`);
  const cells = (c: ReturnType<typeof cardOf>) =>
    c
      .locator('tbody tr')
      .evaluateAll((rows) =>
        rows.map((r) => [...(r as HTMLTableRowElement).cells].map((cell) => cell.innerText)),
      );
  const shownIds = async (s: ShellPage) =>
    (
      await history(s)
        .locator('.history-card')
        .evaluateAll((c) => c.map((e) => e.getAttribute('data-bill-id')))
    ).map(Number);

  it('headings, counts and cards by day and shift', async () => {
    await withTill({ theme: 'light' }, async (s) => {
      await openHistory(s);
      await cardOf(s, 42).waitFor();
      expect(await history(s).locator('.history-day-title').allInnerTexts()).toEqual([
        'Lunes, 2 De Marzo De 2026',
        'Domingo, 1 De Marzo De 2026',
        'Viernes, 27 De Febrero De 2026',
      ]);
      expect(await history(s).locator('.history-shift-title > span').allInnerTexts()).toEqual([
        'Mañana (6:00 - 14:00)',
        '(1 ticket)',
        'Noche (22:00 - 6:00)',
        '(2 tickets)',
        'Tarde (14:00 - 22:00)',
        '(1 ticket)',
        'Noche (22:00 - 6:00)',
        '(1 ticket)',
      ]);
      expect(
        await history(s)
          .locator('.history-shift-title svg')
          .evaluateAll((e) => e.map((i) => i.dataset.icon)),
      ).toEqual(['sun', 'moon', 'sun', 'moon']);
      expect(await shownIds(s)).toEqual([42, 43, 44, 45, 12345678]);

      const c42 = cardOf(s, 42);
      expect(await c42.locator('.history-card-number').innerText()).toBe('Nº de Ticket: 0000042');
      expect(await c42.locator('.history-card-table').innerText()).toBe('Mesa: Terraza 2');
      expect(await c42.locator('.history-badge').innerText()).toBe('Sin sincronizar');
      expect(await c42.locator('.history-card-times').innerText()).toBe(
        'Apertura: 02 de marzo de 2026, 09:00\nCierre: 02 de marzo de 2026, 09:00',
      );
      expect(await c42.locator('thead th').allInnerTexts()).toEqual([
        'Cantidad',
        'Nombre',
        'Precio',
        'Total',
      ]);
      expect(await cells(c42)).toEqual([
        ['2', 'Café con leche', '1.50 €', '3.00 €'],
        ['1', 'Hamburguesa\n+ Queso', '12.50 €', '12.50 €'],
      ]);
      expect(await c42.locator('.history-card-total').innerText()).toBe('Total:\n17.00 €');
      expect(await c42.locator('.history-payments').innerText()).toBe(
        'Efectivo: 10.00€ + Tarjeta: 7.00€',
      );

      const c43 = cardOf(s, 43);
      expect(await c43.locator('.history-badge').innerText()).toBe('Sincronizado');
      expect(await c43.locator('.history-badge svg').getAttribute('data-icon')).toBe('check');
      expect(await cells(c43)).toEqual([
        ['1', 'Menú del día', '15.00 €', '15.00 €'],
        ['1', '· Ensalada\n+ Atún', '-', '-'],
        ['1', '· Entrecot', '-', '-'],
      ]);
      expect(await c43.locator('.history-payments').innerText()).toBe('invitation: 31.00€');
      expect(await cardOf(s, 12345678).locator('.history-card-number').innerText()).toBe(
        'Nº de Ticket: 12345678',
      );
      // No payment bar on an empty list, nor without one.
      expect(await cardOf(s, 45).locator('.history-payments').count()).toBe(0);
      expect(await cardOf(s, 12345678).locator('.history-payments').count()).toBe(0);
      expect(await history(s).locator('.history-printer-select option').allInnerTexts()).toEqual([
        '📄 Cocina (127.0.0.21)',
        '📄 Caja USB (USB)',
        '📄 Barra (192.168.1.50)',
      ]);
      await s.page.screenshot({ path: SHOTS + 'history-light.png' });
      await history(s).getByRole('button', { name: 'Cerrar' }).click();
      await history(s).waitFor({ state: 'detached' });
    });
  });

  it('filters survive closing and reopening, which loads the bills again', async () => {
    await withTill({}, async (s) => {
      await openHistory(s);
      await cardOf(s, 42).waitFor();
      await history(s).getByRole('button', { name: '🔍 Filtros Avanzados' }).click();
      await history(s).getByPlaceholder('Nombre de mesa...').fill('terr');
      expect(await shownIds(s)).toEqual([42, 44, 12345678]);
      await s.page.screenshot({ path: SHOTS + 'history-dark-filters.png' });
      // The backdrop closes it; a click in the panel does not.
      await history(s)
        .locator('.modal-body')
        .click({ position: { x: 5, y: 5 } });
      expect(await history(s).count()).toBe(1);
      await s.page.locator('.modal-overlay').click({ position: { x: 5, y: 5 } });
      await history(s).waitFor({ state: 'detached' });

      await s.answer('get_all_registers', registersAnswer(BILLS.slice(1)));
      await openHistory(s);
      await expect.poll(() => shownIds(s)).toEqual([42, 44, 12345678]);
      expect(await history(s).getByPlaceholder('Nombre de mesa...').inputValue()).toBe('terr');
      expect(await s.commands('get_all_registers')).toHaveLength(2);

      const method = history(s).getByLabel('Método de Pago');
      await history(s).getByPlaceholder('Nombre de mesa...').fill('');
      await method.selectOption('cash');
      // No payment list passes; an empty one fails.
      expect(await shownIds(s)).toEqual([42, 44, 12345678]);
      await method.selectOption('invitation');
      expect(await shownIds(s)).toEqual([12345678]);
      await history(s).getByLabel('Importe Mínimo').fill('9');
      await history(s).getByLabel('Importe Máximo').fill('8');
      expect(await shownIds(s)).toEqual([]);
      expect(await history(s).locator('.modal-body').innerText()).toBe('');
      await history(s).getByLabel('Fecha y hora de fin').fill('2026-03-02T09:00');
      await history(s).getByRole('button', { name: 'Limpiar Filtros' }).click();
      expect(await shownIds(s)).toEqual([42, 44, 45, 12345678]);
      expect(await method.inputValue()).toBe('');
      await history(s).getByLabel('Fecha y hora de fin').fill('2026-03-02T09:00');
      expect(await shownIds(s)).toEqual([42, 44, 45, 12345678]);
      await history(s).getByLabel('Fecha y hora de inicio').fill('2026-03-02T01:01');
      expect(await shownIds(s)).toEqual([42]);
    });
  });

  // What the dialog's body shows at each change of the page, from the tap on: its note, or
  // the ids of its cards. Recorded at every change, which is finer than every paint.
  const watchBody = (s: ShellPage) =>
    s.page.evaluate(() => {
      type Watched = Window & { __shown: string[]; __watch?: MutationObserver };
      const w = window as unknown as Watched;
      w.__shown = [];
      const now = () => {
        const body = document.querySelector('.ticket-history .modal-body');
        if (!body) return 'closed';
        const ids = [...body.querySelectorAll('.history-card')].map((c) =>
          c.getAttribute('data-bill-id'),
        );
        return ids.length > 0 ? `cards ${ids.join(' ')}` : (body as HTMLElement).innerText;
      };
      const note = () => {
        const state = now();
        if (w.__shown[w.__shown.length - 1] !== state) w.__shown.push(state);
      };
      w.__watch?.disconnect();
      w.__watch = new MutationObserver(note);
      w.__watch.observe(document.body, { childList: true, subtree: true, characterData: true });
      note();
    });
  const shownSince = (s: ShellPage) =>
    s.page.evaluate(() => (window as unknown as { __shown: string[] }).__shown.slice(1));
  const closeHistory = async (s: ShellPage) => {
    await history(s).getByRole('button', { name: 'Cerrar' }).click();
    await history(s).waitFor({ state: 'detached' });
  };

  it('"Cargando tickets..." until the listing answers, each opening its own', async () => {
    await withTill(
      { bridge: tillFixtures({ answers: { get_all_registers: registersAnswer([]) } }) },
      async (s) => {
        const listings = async () => (await s.commands('get_all_registers')).length;
        const heldOpen = async (asked: number) => {
          await s.hold('get_all_registers');
          await watchBody(s);
          await openHistory(s);
          await expect.poll(listings).toBe(asked);
          // Held a while, as a slow listing would be, with the page left to run meanwhile.
          await s.page.waitForTimeout(200);
          expect(await shownSince(s)).toEqual(['Cargando tickets...']);
        };
        await heldOpen(1);
        await s.release('get_all_registers');
        await history(s).getByText('No hay tickets guardados').waitFor();
        expect(await shownSince(s)).toEqual(['Cargando tickets...', 'No hay tickets guardados']);
        await closeHistory(s);

        await s.answer('get_all_registers', registersAnswer(BILLS));
        await heldOpen(2);
        await s.release('get_all_registers');
        await cardOf(s, 42).waitFor();
        expect(await shownSince(s)).toEqual(['Cargando tickets...', 'cards 42 43 44 45 12345678']);
        await closeHistory(s);

        // A reopen waits for its own listing: it never shows the cards of the last one.
        await s.answer('get_all_registers', registersAnswer(BILLS.slice(1)));
        await heldOpen(3);
        await s.release('get_all_registers');
        await expect.poll(() => shownIds(s)).toEqual([42, 44, 45, 12345678]);
        expect(await shownSince(s)).toEqual(['Cargando tickets...', 'cards 42 44 45 12345678']);
      },
    );
  });

  it('a listing that fails says so, in place of the cards, until one answers', async () => {
    await withTill(
      { bridge: tillFixtures({ reject: { get_all_registers: 'Error preparando query: x' } }) },
      async (s) => {
        await openHistory(s);
        const failed = history(s).getByRole('alert');
        await failed.waitFor();
        expect(await failed.innerText()).toBe('Error cargando tickets: Error preparando query: x');
        expect(await history(s).getByText('No hay tickets guardados').count()).toBe(0);
        expect(s.console).toContain('Error cargando tickets: Error preparando query: x');
        await closeHistory(s);
        await s.answer('get_all_registers', registersAnswer(BILLS));
        await openHistory(s);
        await cardOf(s, 42).waitFor();
        expect(await failed.count()).toBe(0);
        await closeHistory(s);
        await s.reject('get_all_registers', 'poisoned lock: another task failed inside');
        await openHistory(s);
        await failed.waitFor();
        expect(await failed.innerText()).toBe(
          'Error cargando tickets: poisoned lock: another task failed inside',
        );
        expect(await shownIds(s)).toEqual([]);
      },
    );
  });

  it('a bill stored as several records: the card, its total and the reprint show them all', async () => {
    const first = BILLS[0].data as Record<string, unknown>;
    const menu = (name: string, itemId: string) => ({
      ...(first.items as Record<string, unknown>[])[1],
      chosenOptions: [],
      itemId,
      menuGroupId: 'g2',
      name,
    });
    const second = { ...first, items: [menu('Sopa', 'it-sopa'), menu('Merluza', 'it-merluza')] };
    await withTill({}, async (s) => {
      // Bill 43's records; the others' cannot be read (collected meanwhile) and keep their
      // listed record.
      await s.answer('get_register_orders', { 43: [first, second] });
      await openHistory(s);
      const c43 = cardOf(s, 43);
      await c43.waitFor();
      expect(await cells(c43)).toEqual([
        ['1', 'Menú del día', '15.00 €', '15.00 €'],
        ['1', '· Ensalada\n+ Atún', '-', '-'],
        ['1', '· Entrecot', '-', '-'],
        ['1', 'Menú del día', '15.00 €', '15.00 €'],
        ['1', '· Sopa', '-', '-'],
        ['1', '· Merluza', '-', '-'],
      ]);
      expect(await c43.locator('.history-card-total').innerText()).toBe('Total:\n31.00 €');
      expect(await cells(cardOf(s, 42))).toHaveLength(2);
      await c43.getByRole('button', { name: 'Reimprimir' }).click();
      await expect.poll(() => s.printed.length).toBe(1);
      const printed = s.printed[0].body;
      for (const name of ['Ensalada', 'Entrecot', 'Sopa', 'Merluza', '31.00']) {
        expect(printed).toContain(name);
      }
    });
  });

  it('50 bills: every record is asked for at once, and the list shows before they answer', async () => {
    const many = Array.from({ length: 50 }, (_, i) => ({ ...BILLS[1], id: 1000 + i }));
    await withTill(
      { bridge: tillFixtures({ answers: { get_all_registers: registersAnswer(many) } }) },
      async (s) => {
        await s.hold('get_register_orders');
        await openHistory(s);
        // One round trip, not fifty in a row.
        await expect.poll(async () => (await s.commands('get_register_orders')).length).toBe(50);
        await expect.poll(async () => (await shownIds(s)).length).toBe(50);
        expect(await history(s).getByText('Cargando tickets...').count()).toBe(0);
        await s.release('get_register_orders');
      },
    );
  });

  it('each card fills in as its own records come; one whose records never come holds none back', async () => {
    // Bill 43 stored as two records, one per diner's menu.
    const first = BILLS[0].data as Record<string, unknown>;
    const second = {
      ...first,
      items: [
        { ...(first.items as Record<string, unknown>[])[1], name: 'Sopa', menuGroupId: 'g2' },
      ],
    };
    await withTill({}, async (s) => {
      await s.answer('get_register_orders', { 42: [BILLS[1].data], 43: [first, second] });
      // Bill 42's records never come; 43's come when the test says.
      await s.hold('get_register_orders', { registerId: 42 });
      await s.hold('get_register_orders', { registerId: 43 });
      await openHistory(s);
      await expect.poll(() => shownIds(s)).toEqual([42, 43, 44, 45, 12345678]);
      // Meanwhile each card shows the record the listing holds.
      expect(await cells(cardOf(s, 42))).toHaveLength(2);
      expect(await cells(cardOf(s, 43))).toHaveLength(3);
      await s.release('get_register_orders', { registerId: 43 });
      await expect
        .poll(async () => (await cells(cardOf(s, 43))).map((row) => row[1]))
        .toEqual(['Menú del día', '· Ensalada\n+ Atún', '· Entrecot', 'Menú del día', '· Sopa']);
      expect(await cells(cardOf(s, 42))).toHaveLength(2);
      expect(await history(s).getByText('Cargando tickets...').count()).toBe(0);
    });
  });

  it('"Reimprimir" posts one body equal to the golden of its bill', async () => {
    await withTill({}, async (s) => {
      await openHistory(s);
      await cardOf(s, 42).getByRole('button', { name: 'Reimprimir' }).click();
      await expect.poll(() => s.printed.length).toBe(1);
      const expected = (bill: string, printer: string) =>
        `{"ticket_data":${JSON.stringify(golden(bill))},"connection_type":"network","ip_address":"${printer}"}`;
      expect(s.printed[0].body).toBe(expected('reprint-42.json', '127.0.0.21'));
      expect(s.printed[0].contentType).toBe('application/json');
      await cardOf(s, 43).getByRole('button', { name: 'Reimprimir' }).click();
      await expect.poll(() => s.printed.length).toBe(2);
      expect(s.printed[1].body).toBe(expected('reprint-43.json', '127.0.0.21'));

      // The history's own printer selector: the USB printer by its ids.
      await history(s).locator('.history-printer-select').selectOption('5');
      expect(await s.page.evaluate(() => localStorage.getItem('selected-printer-id'))).toBe('5');
      await cardOf(s, 42).getByRole('button', { name: 'Reimprimir' }).click();
      await expect.poll(() => s.printed.length).toBe(3);
      const body = JSON.parse(s.printed[2].body) as Record<string, unknown>;
      expect(Object.keys(body)).toEqual([
        'ticket_data',
        'connection_type',
        'vendor_id',
        'product_id',
      ]);
      expect(body).toMatchObject({ connection_type: 'usb', vendor_id: 1208, product_id: 3624 });
      expect(s.alerts).toEqual([]);
    });
  });

  it('a stored printer that is not listed shows no choice; choosing the first one takes', async () => {
    await withTill({ storage: { 'selected-printer-id': '7' } }, async (s) => {
      await openHistory(s);
      const select = history(s).locator('.history-printer-select');
      await expect.poll(() => select.isDisabled()).toBe(false);
      const shown = () =>
        select.evaluate((e: HTMLSelectElement) => [e.value, e.selectedOptions[0]?.text ?? '']);
      expect(await shown()).toEqual(['', '']);
      await cardOf(s, 42).getByRole('button', { name: 'Reimprimir' }).click();
      await expect
        .poll(() => s.alerts)
        .toEqual(['Error al reimprimir el ticket: Por favor, selecciona una impresora primero']);
      // The first printer, which a browser would have shown as chosen, is a real change.
      await select.selectOption('3');
      expect(await s.page.evaluate(() => localStorage.getItem('selected-printer-id'))).toBe('3');
      expect(await shown()).toEqual(['3', '📄 Cocina (127.0.0.21)']);
      await cardOf(s, 42).getByRole('button', { name: 'Reimprimir' }).click();
      await expect.poll(() => s.printed.length).toBe(1);
      expect(JSON.parse(s.printed[0].body)).toMatchObject({ ip_address: '127.0.0.21' });
    });
  });

  it('a failing reprint shows the alert with the failure', async () => {
    const answers = [
      { status: 500, json: { status: 'Failed to print: Failed to open network driver' } },
      { status: 500, json: { status: '' } },
      { status: 400, text: 'Request body deserialize error: invalid value: integer `70000`' },
      'no-answer' as const,
    ];
    await withTill({ print: answers }, async (s) => {
      await openHistory(s);
      const reprint = cardOf(s, 44).getByRole('button', { name: 'Reimprimir' });
      for (let i = 1; i <= 4; i++) {
        await reprint.click();
        await expect.poll(() => s.alerts.length).toBe(i);
      }
      expect(s.alerts).toEqual([
        'Error al reimprimir el ticket: Failed to print: Failed to open network driver',
        'Error al reimprimir el ticket: Error desconocido al reimprimir',
        'Error al reimprimir el ticket: Request body deserialize error: invalid value: integer `70000`',
        'Error al reimprimir el ticket: Failed to fetch',
      ]);
      expect(s.printed).toHaveLength(4);
    });
  });

  it('without a printer the reprint posts nothing and says so', async () => {
    await withTill(
      { bridge: tillFixtures({ answers: { get_available_printers: [] } }) },
      async (s) => {
        await openHistory(s);
        const select = history(s).locator('.history-printer-select');
        expect(await select.isDisabled()).toBe(true);
        expect(await select.locator('option').allInnerTexts()).toEqual(['No hay impresoras']);
        await cardOf(s, 42).getByRole('button', { name: 'Reimprimir' }).click();
        await expect
          .poll(() => s.alerts)
          .toEqual(['Error al reimprimir el ticket: Por favor, selecciona una impresora primero']);
        expect(s.printed).toHaveLength(0);
      },
    );
  });

  it('the dark theme', async () => {
    await withTill({}, async (s) => {
      await openHistory(s);
      await cardOf(s, 42).waitFor();
      const panel = history(s);
      expect(await panel.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
        'rgb(10, 25, 41)',
      );
      expect(await cardOf(s, 42).evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
        'rgb(19, 47, 76)',
      );
      expect(
        await panel
          .locator('.history-day-title')
          .first()
          .evaluate((e) => getComputedStyle(e).borderBottomColor),
      ).toBe('rgb(6, 214, 160)');
      expect(
        await cardOf(s, 42)
          .locator('.history-reprint')
          .evaluate((e) => getComputedStyle(e).backgroundColor),
      ).toBe('rgb(217, 119, 6)');
      await s.page.screenshot({ path: SHOTS + 'history-dark.png' });
      expect(PRINTERS).toHaveLength(3);
    });
  });
});
