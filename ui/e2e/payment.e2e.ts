// The payment in a real browser: a whole service from the no-connection screen to the paid
// ticket and its reprint, the ways a payment can fail, and the dialog's look in both themes.
import { writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import type { CartItem } from '../src/shared/records';
import { buildCatalogue } from '../src/till/catalogue';
import { selectionTotals } from '../src/till/totals';
import { KITCHEN_PRINTERS, MENUS } from './support/catalogueFixtures';
import type { BridgeFixtures, BridgeState } from './support/fakeBridge';
import { SHOTS, goldenFile, golden as readGolden } from './support/files';
import {
  openShell,
  startHarness,
  type Harness,
  type PrintAnswer,
  type ShellPage,
  LONG_FLOW,
} from './support/harness';
import { ESTABLISHMENT, ZONES, registersAnswer } from './support/tillFixtures';

// TAV_WRITE_GOLDEN=1 writes what the page posted (then run prettier on it), to be read line by
// line before it is kept.
const golden = (name: string, actual: unknown): unknown => {
  if (process.env.TAV_WRITE_GOLDEN === '1')
    writeFileSync(goldenFile(name), JSON.stringify(actual, null, 2) + '\n');
  return readGolden(name);
};

// Standard base64 with "+", "/" and "=": the ticket's address must carry it as it is.
const HASH = 'Qm+/lsA';
const TILL_MENUS = buildCatalogue(MENUS);

// A table with three plain lines already sent, worth 16.50.
const seededLine = (name: string, price: number, quantity: number): CartItem => ({
  itemId: name,
  name,
  basePrice: price,
  vatRate: 10,
  quantity,
  chosenOptions: [],
  totalPrice: price,
  workSpaces: ['cocina'],
  sent: true,
});
const SEEDED_CART = [
  seededLine('Croquetas', 6, 2),
  seededLine('Pan', 1, 1),
  seededLine('Flan', 3.5, 1),
];
const SEEDED_ORDER = JSON.stringify({
  tableId: '101',
  tableName: 'Mesa 1',
  openAt: 1,
  pax: 4,
  cart: SEEDED_CART,
  subtotal: 16.5 / 1.1,
  total: 16.5,
});

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

type Options = {
  bridge?: Partial<BridgeFixtures>;
  print?: PrintAnswer[];
  storage?: Record<string, string>;
  theme?: 'light' | 'dark';
};

// The open order of Mesa 1 (local id 101) as the program holds it.
const OPEN_101 = '101';

function fixtures(over: Partial<BridgeFixtures> = {}): BridgeFixtures {
  return {
    answers: {
      get_zones_with_tables: ZONES,
      get_available_printers: KITCHEN_PRINTERS,
      get_establishment: ESTABLISHMENT,
      get_menus_with_sections: MENUS,
      get_all_registers: registersAnswer([]),
      ...over.answers,
    },
    reject: over.reject,
    hold: over.hold,
    bills: { hash: HASH, firstId: 501 },
    openOrders: over.openOrders,
  };
}

async function withTill(options: Options, body: (s: ShellPage) => Promise<void>) {
  const s = await openShell(h, 'down', {
    bridge: fixtures(options.bridge),
    print: options.print,
    storage: options.storage,
    theme: options.theme,
  });
  try {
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

const card = (s: ShellPage, name: string) =>
  s.page.locator('.table-card').filter({ has: s.page.getByText(name, { exact: true }) });
const product = (s: ShellPage, name: string) =>
  s.page.locator('.tpv-products .product-btn').filter({ hasText: name });
const dialog = (s: ShellPage) => s.page.locator('.payment-modal');
const bills = (s: ShellPage) =>
  s.page.evaluate(() => (window as unknown as { __bridge: BridgeState }).__bridge.bills);
const stored = (s: ShellPage, key: string) => s.page.evaluate((k) => localStorage.getItem(k), key);
const storedCart = async (s: ShellPage, tableId: string): Promise<CartItem[]> =>
  (JSON.parse((await s.openOrder(tableId)) ?? 'null') as { cart: CartItem[] }).cart;
// Counts the page's fetches that have their answer, from now on; printsAnswered reads it.
const countAnswers = (s: ShellPage) =>
  s.page.evaluate(() => {
    const w = window as unknown as { fetch: typeof fetch; __answered: number };
    const real = w.fetch;
    w.__answered = 0;
    w.fetch = (...args) => real(...args).finally(() => w.__answered++);
  });
const printsAnswered = (s: ShellPage) =>
  s.page.evaluate(() => (window as unknown as { __answered: number }).__answered);
const printedTickets = (s: ShellPage) =>
  s.printed.map((p) => JSON.parse(p.body) as { ticket_data: unknown[] });

async function openTable(s: ShellPage, name: string) {
  await card(s, name).click();
  await s.page.locator('.tpv-drawer.open .tpv-products .product-btn').first().waitFor();
}

async function addWithExtras(s: ShellPage, name: string, extras: string[]) {
  await product(s, name).click();
  for (const extra of extras) {
    await s.page.locator('.extras-modal .extra-item').filter({ hasText: extra }).click();
  }
  await s.page.getByRole('button', { name: 'Añadir al pedido' }).click();
}

const menuTab = (s: ShellPage, name: string) =>
  s.page.locator('.section-tab').filter({ hasText: name }).click();

// Two diners of "Menú del día": Ensalada with Atún (and its supplement) and Pollo; Sopa and
// Merluza.
async function addTwoDiners(s: ShellPage) {
  await menuTab(s, 'Menú del día');
  await s.page.locator('.combined-diners-btn').nth(1).click();
  const section = (name: string) =>
    s.page.locator('.combined-section-btn').filter({ hasText: name }).click();
  const pick = (name: string) =>
    s.page.locator('.section-picker-grid .product-btn').filter({ hasText: name }).click();
  await section('Primeros');
  await pick('Ensalada');
  await s.page.locator('.extras-modal .extra-item').filter({ hasText: 'Atún' }).click();
  await s.page.getByRole('button', { name: 'Añadir al pedido' }).click();
  await section('Primeros');
  await pick('Sopa');
  await section('Segundos');
  await pick('Pollo');
  await pick('Merluza');
  await s.page.locator('.btn-add-combined-menu').click();
}

// Hamburguesa with two extras and two Cañas, sent; then two diners' menus.
async function orderService(s: ShellPage) {
  await addWithExtras(s, 'Hamburguesa', ['Queso', 'Bacon']);
  await menuTab(s, 'Bebidas');
  await product(s, 'Caña').click();
  await product(s, 'Caña').click();
  await s.page.locator('.btn-send').click();
  await expect.poll(() => s.printed.length).toBe(2);
  await addTwoDiners(s);
}

async function closeDrawer(s: ShellPage) {
  await s.page.mouse.click(20, 400);
  await s.page.locator('.tpv-drawer:not(.open)').waitFor({ state: 'attached' });
}

async function charge(s: ShellPage) {
  await s.page.locator('.btn-cobrar').click();
  await dialog(s).waitFor();
}

const key = (s: ShellPage, k: string) =>
  s.page.locator(`.payment-keypad [data-key="${k}"]`).click();
const method = (s: ShellPage, type: string) =>
  s.page.locator(`.payment-modal [data-method="${type}"]`).click();
const confirm = (s: ShellPage) => s.page.locator('.payment-confirm').click();

async function payCashThenCard(s: ShellPage) {
  await key(s, '2');
  await key(s, '0');
  await method(s, 'cash');
  await method(s, 'card');
}

describe('one service', LONG_FLOW, () => {
  it('orders, kitchen orders, the table card, a split payment, the ticket and its reprint', async () => {
    await withTill({}, async (s) => {
      await openTable(s, 'Mesa 1');
      await orderService(s);
      // One kitchen order for each printer, by work space.
      const kitchen = s.printed.map((p) => JSON.parse(p.body) as { ip_address: string });
      expect(kitchen.map((k) => k.ip_address).sort()).toEqual(['127.0.0.41', '127.0.0.42']);
      const byPrinter = (ip: string) => kitchen.find((k) => k.ip_address === ip);
      expect(byPrinter('127.0.0.41')).toEqual(
        golden('payment-kitchen-cocina.json', byPrinter('127.0.0.41')),
      );
      expect(byPrinter('127.0.0.42')).toEqual(
        golden('payment-kitchen-barra.json', byPrinter('127.0.0.42')),
      );

      await closeDrawer(s);
      await s.run(2000);
      await expect
        .poll(() => card(s, 'Mesa 1').locator('.total-value').innerText())
        .toBe('44.00 €');
      await openTable(s, 'Mesa 1');

      const sent = await storedCart(s, OPEN_101);
      expect(sent).toHaveLength(6);
      const oracle = selectionTotals(sent, new Set(), TILL_MENUS);
      expect(oracle.total).toBe(44);

      await charge(s);
      await expect(dialog(s).locator('.payment-amount').innerText()).resolves.toBe('44.00€');
      await payCashThenCard(s);
      await confirm(s);
      await dialog(s).waitFor({ state: 'detached' });

      const saved = await bills(s);
      expect(saved).toHaveLength(1);
      const args = saved[0].args;
      expect(Object.keys(args)).toEqual([
        'tableId',
        'tableName',
        'cartItems',
        'paymentHistoryJson',
        'subtotal',
        'iva',
        'total',
        'tip',
        'paxOnTable',
        'registerBy',
        'concept',
        'settleTableId',
        'remainingOrder',
      ]);
      // The whole bill: the program removes the table's open order with it.
      expect([args.settleTableId, args.remainingOrder]).toEqual(['101', null]);
      expect(args.tableId).toBe('ext-1101');
      expect(args.tableName).toBe('Mesa 1');
      expect(JSON.parse(String(args.cartItems))).toEqual(sent);
      expect(JSON.parse(String(args.paymentHistoryJson))).toEqual([
        { type: 'cash', amount: 20 },
        { type: 'card', amount: 24 },
      ]);
      expect(Object.is(args.subtotal, oracle.subtotal)).toBe(true);
      expect(Object.is(args.iva, oracle.iva)).toBe(true);
      expect(Object.is(args.total, oracle.total)).toBe(true);
      expect([args.tip, args.paxOnTable, args.registerBy, args.concept]).toEqual([
        null,
        null,
        null,
        null,
      ]);
      expect(await s.commands('save_order_and_payment')).toHaveLength(1);

      await expect.poll(() => s.printed.length).toBe(3);
      const receipt = printedTickets(s)[2];
      expect(receipt).toEqual(golden('payment-ticket.json', receipt));
      const elements = receipt.ticket_data as { type: string; text?: string; content?: string }[];
      const qr = elements.find((e) => e.type === 'qrCode');
      expect(qr?.content?.endsWith(`/ticket?ordersHash=${HASH}501==`)).toBe(true);
      // The printed bases and taxes add up to the printed total.
      const figures = elements
        .filter((e) => /^(Base imponible|IVA \d+%)/.test(e.text ?? ''))
        .map((e) => Math.round(parseFloat((e.text ?? '').slice(-8)) * 100));
      expect(figures).toHaveLength(4);
      expect(figures.reduce((a, b) => a + b, 0)).toBe(4400);

      expect(await s.openOrder(OPEN_101)).toBeNull();
      await s.page.locator('.tpv-drawer:not(.open)').waitFor({ state: 'attached' });
      await s.run(2000);
      await expect.poll(() => card(s, 'Mesa 1').getAttribute('class')).toContain('no-orders');
      expect(s.alerts).toEqual([]);
      expect(s.console).toContain(
        `Pedido guardado con ID: 501 LocalId: local-501 OrdersHash: ${HASH}501==`,
      );
      expect(s.console).toContain(
        '🗑️ Eliminando pedido de la base de datos (pago exitoso, sin items restantes) - Mesa: 101',
      );
      expect(s.console).toContain('Ticket impreso correctamente');

      // The history lists the bill; its reprint posts the same ticket again.
      await s.page.getByTitle('Ver resumen de tickets').click();
      const reprint = s.page.locator('.ticket-history').getByRole('button', { name: 'Reimprimir' });
      await expect.poll(() => reprint.count()).toBe(1);
      await reprint.click();
      await expect.poll(() => s.printed.length).toBe(4);
      // The same ticket, printed with the time of the reprint.
      const again = printedTickets(s)[3];
      expect(JSON.stringify(again).replace('13:01:04', '13:01:02')).toBe(JSON.stringify(receipt));
    });
  });
});

describe('failure paths', () => {
  const seeded = { [OPEN_101]: SEEDED_ORDER };
  const cart = SEEDED_CART;

  async function payAll(s: ShellPage) {
    await openTable(s, 'Mesa 1');
    await charge(s);
    await method(s, 'card');
  }

  it('a rejected save: the alert, payments kept, cart unchanged, nothing posted', async () => {
    await withTill(
      {
        bridge: {
          openOrders: seeded,
          reject: { save_order_and_payment: 'Error parseando items: x' },
        },
      },
      async (s) => {
        await payAll(s);
        await confirm(s);
        await expect
          .poll(() => s.alerts)
          .toEqual(['Error al procesar el pago:\nError parseando items: x']);
        await expect(dialog(s).locator('.payment-entry').allInnerTexts()).resolves.toEqual([
          'Tarjeta\n16.50€',
        ]);
        expect(await storedCart(s, OPEN_101)).toEqual(cart);
        expect(s.printed).toEqual([]);
        expect(s.console).toContain('Error procesando el pago: Error parseando items: x');
        // The same payments can be stored once the command answers.
        await s.answer('save_order_and_payment', null);
        await confirm(s);
        await dialog(s).waitFor({ state: 'detached' });
        expect(await bills(s)).toHaveLength(1);
      },
    );
  });

  it('no printer selected: the bill is stored, the lines leave, then the alert', async () => {
    await withTill(
      { storage: { 'selected-printer-id': '99' }, bridge: { openOrders: seeded } },
      async (s) => {
        await payAll(s);
        await confirm(s);
        await dialog(s).waitFor({ state: 'detached' });
        await expect
          .poll(() => s.alerts)
          .toEqual([
            'Pedido guardado correctamente pero hubo un error al imprimir:\nError: No se ha seleccionado ninguna impresora',
          ]);
        expect(await bills(s)).toHaveLength(1);
        expect(await s.openOrder(OPEN_101)).toBeNull();
        expect(s.printed).toEqual([]);
      },
    );
  });

  it('the receipt refused by the route: the same alert with its status', async () => {
    await withTill(
      {
        bridge: { openOrders: seeded },
        print: [
          { status: 500, json: { status: 'Failed to print: Failed to open network driver' } },
        ],
      },
      async (s) => {
        await payAll(s);
        await confirm(s);
        await expect
          .poll(() => s.alerts)
          .toEqual([
            'Pedido guardado correctamente pero hubo un error al imprimir:\nError: Failed to print: Failed to open network driver',
          ]);
        expect(await bills(s)).toHaveLength(1);
        expect(s.printed).toHaveLength(1);
      },
    );
  });

  it('a double click on "Confirmar Pago" stores one bill', async () => {
    await withTill({ bridge: { openOrders: seeded } }, async (s) => {
      await payAll(s);
      await s.page.locator('.payment-confirm').dblclick();
      await dialog(s).waitFor({ state: 'detached' });
      expect(await s.commands('save_order_and_payment')).toHaveLength(1);
      expect(await bills(s)).toHaveLength(1);
    });
  });

  it('two presses of "Confirmar Pago" in one task store one bill', async () => {
    await withTill({ bridge: { openOrders: seeded } }, async (s) => {
      await payAll(s);
      // Both in one task: the page cannot repaint the button disabled between them.
      await s.page.evaluate(() => {
        const button = document.querySelector<HTMLButtonElement>('.payment-confirm')!;
        button.click();
        button.click();
      });
      await dialog(s).waitFor({ state: 'detached' });
      expect(await s.commands('save_order_and_payment')).toHaveLength(1);
      expect(await bills(s)).toHaveLength(1);
    });
  });

  it('Escape closes the dialog as the backdrop does, and not while the bill is being stored', async () => {
    await withTill(
      { bridge: { openOrders: seeded, hold: ['save_order_and_payment'] } },
      async (s) => {
        await payAll(s);
        await s.page.keyboard.press('Escape');
        await dialog(s).waitFor({ state: 'detached' });
        expect(
          await s.page.locator('.btn-cobrar').evaluate((e) => e === document.activeElement),
        ).toBe(true);
        await charge(s);
        await method(s, 'card');
        await confirm(s);
        await expect.poll(async () => (await s.commands('save_order_and_payment')).length).toBe(1);
        await s.page.keyboard.press('Escape');
        await s.run(200);
        expect(await dialog(s).count()).toBe(1);
        await s.release('save_order_and_payment');
        await dialog(s).waitFor({ state: 'detached' });
        expect(await bills(s)).toHaveLength(1);
      },
    );
  });

  it('a hanging save holds the backdrop, the overlay and "Volver" until it answers', async () => {
    await withTill(
      { bridge: { openOrders: seeded, hold: ['save_order_and_payment'] } },
      async (s) => {
        await payAll(s);
        await confirm(s);
        await expect.poll(async () => (await s.commands('save_order_and_payment')).length).toBe(1);
        await expect(s.page.locator('.payment-confirm').isDisabled()).resolves.toBe(true);
        await expect(
          s.page.locator('.payment-modal [data-method="cash"]').isDisabled(),
        ).resolves.toBe(true);
        // The backdrop, around the box.
        await s.page.locator('.payment-overlay').click({ position: { x: 10, y: 10 } });
        // The drawer's overlay, left of the drawer.
        await s.page.mouse.click(20, 400);
        await s.page.locator('.tpv-back-btn').click({ force: true });
        await s.run(500);
        expect(await dialog(s).count()).toBe(1);
        expect(await s.page.locator('.tpv-drawer.open').count()).toBe(1);
        await s.release('save_order_and_payment');
        await dialog(s).waitFor({ state: 'detached' });
        await s.page.locator('.tpv-drawer:not(.open)').waitFor({ state: 'attached' });
        expect(await bills(s)).toHaveLength(1);
      },
    );
  });

  it('leaving the till through the title bar while the save hangs still settles the table', async () => {
    await withTill(
      { bridge: { openOrders: seeded, hold: ['save_order_and_payment'] } },
      async (s) => {
        await payAll(s);
        await confirm(s);
        await expect.poll(async () => (await s.commands('save_order_and_payment')).length).toBe(1);
        await s.page.locator('[data-role="offline-toggle"]').click();
        await s.page.locator('.offline-tpv-wrapper').waitFor({ state: 'detached' });
        expect(await s.openOrder(OPEN_101)).not.toBeNull();
        await s.release('save_order_and_payment');
        await expect.poll(() => s.openOrder(OPEN_101)).toBeNull();
        expect(await bills(s)).toHaveLength(1);
      },
    );
  });

  it('a kitchen report that comes while a payment is stored marks what the payment leaves', async () => {
    let barAnswers = () => {};
    const barFails: PrintAnswer = {
      status: 500,
      json: { status: 'Failed to print: Failed to open network driver' },
      // Once the payment below is under way.
      after: new Promise((resolve) => (barAnswers = resolve)),
    };
    await withTill(
      {
        bridge: { hold: ['save_order_and_payment'] },
        print: [{ status: 200, json: { status: 'Printed successfully' } }, barFails],
      },
      async (s) => {
        await openTable(s, 'Mesa 1');
        await addWithExtras(s, 'Hamburguesa', ['Queso', 'Bacon']);
        await menuTab(s, 'Bebidas');
        await product(s, 'Caña').click();
        await countAnswers(s);
        await s.page.locator('.btn-send').click();
        // The kitchen's printer took its ticket at once.
        await s.page
          .locator('.cart-item', { hasText: 'Hamburguesa' })
          .locator('[data-icon="check"]')
          .waitFor();
        // The Hamburguesa paid while the bar's ticket is still being printed.
        await s.page.locator('.cart-item .cart-item-checkbox').first().check();
        await charge(s);
        await method(s, 'cash');
        await confirm(s);
        await expect.poll(async () => (await s.commands('save_order_and_payment')).length).toBe(1);
        expect(s.alerts).toEqual([]);
        barAnswers();
        // The report's marks are stored before its alert, after the bill in line before them.
        await expect.poll(() => printsAnswered(s)).toBe(2);
        await s.release('save_order_and_payment');
        await expect
          .poll(async () => {
            await s.run(50);
            return s.alerts;
          })
          .toEqual(['Error al enviar la comanda: Failed to print: Failed to open network driver']);
        await dialog(s).waitFor({ state: 'detached' });
        const paid = JSON.parse(String((await bills(s))[0].args.cartItems)) as CartItem[];
        expect(paid.map((l) => l.name)).toEqual(['Hamburguesa']);
        // The paid line is gone; the one left shows, and is stored, as not printed.
        await expect
          .poll(() =>
            s.page.locator('.cart-item:has(.kitchen-failed) .cart-item-name').allInnerTexts(),
          )
          .toEqual(['Caña']);
        expect(await s.page.locator('.cart-item .cart-item-name').allInnerTexts()).toEqual([
          'Caña',
        ]);
        await expect
          .poll(async () => (await storedCart(s, OPEN_101)).map((l) => [l.name, l.kitchenFailed]))
          .toEqual([['Caña', true]]);
        expect((await storedCart(s, OPEN_101)).some((l) => 'kitchenPending' in l)).toBe(false);
      },
    );
  });

  it("paying one diner's menu pays the group whole; the rest stays and the drawer stays open", async () => {
    await withTill({}, async (s) => {
      await openTable(s, 'Mesa 1');
      await orderService(s);
      const sent = await storedCart(s, OPEN_101);
      // Diner #1: Ensalada (Atún and its supplement) and Pollo.
      await s.page.locator('.combined-menu-item').first().locator('input[type="checkbox"]').click();
      const selected = new Set(
        sent.flatMap((l, i) => (l.menuGroupId === sent[2].menuGroupId ? [i] : [])),
      );
      const oracle = selectionTotals(sent, selected, TILL_MENUS);
      expect(oracle.total).toBe(15.5);
      await charge(s);
      await expect(dialog(s).locator('.payment-total').innerText()).resolves.toBe('15.50€');
      await method(s, 'cash');
      await confirm(s);
      await dialog(s).waitFor({ state: 'detached' });

      const saved = await bills(s);
      expect(JSON.parse(String(saved[0].args.cartItems))).toEqual([sent[2], sent[3]]);
      expect(Object.is(saved[0].args.total, oracle.total)).toBe(true);
      const left = [sent[0], sent[1], sent[4], sent[5]];
      expect(await storedCart(s, OPEN_101)).toEqual(left);
      const record = JSON.parse((await s.openOrder(OPEN_101)) ?? '{}') as { total: number };
      expect(record.total).toBe(44 - 15.5);
      expect(await s.page.locator('.tpv-drawer.open').count()).toBe(1);
      expect(s.console).toContain('💾 Items restantes en carrito - Mesa: 101');
    });
  });
});

describe('the dialog', LONG_FLOW, () => {
  it.each(['dark', 'light'] as const)(
    '%s theme, with payments and a pending amount',
    async (theme) => {
      await withTill({ theme }, async (s) => {
        await openTable(s, 'Mesa 1');
        await orderService(s);
        await charge(s);
        // 44.00 over the table's four diners, as the cart shares it.
        await expect(dialog(s).locator('.payment-per-diner').innerText()).resolves.toBe('11.00 €');
        await s.page.screenshot({ path: `${SHOTS}payment-${theme}-open.png` });
        await key(s, '2');
        await key(s, '0');
        await method(s, 'cash');
        await key(s, '5');
        await method(s, 'other');
        await expect(dialog(s).locator('.payment-pending').innerText()).resolves.toBe('19.00€');
        await expect(dialog(s).locator('.payment-paid').innerText()).resolves.toBe('25.00€');
        await expect(dialog(s).locator('.payment-amount').innerText()).resolves.toBe('19.00€');
        await expect(s.page.locator('.payment-confirm').isDisabled()).resolves.toBe(true);
        await s.page.screenshot({ path: `${SHOTS}payment-${theme}-pending.png` });
        // Removing a payment keeps the proposed amount.
        await dialog(s).locator('.payment-remove').nth(1).click();
        await expect(dialog(s).locator('.payment-pending').innerText()).resolves.toBe('24.00€');
        await expect(dialog(s).locator('.payment-amount').innerText()).resolves.toBe('19.00€');
        await key(s, '2');
        await key(s, '4');
        await method(s, 'invitation');
        await expect(s.page.locator('.payment-confirm').isDisabled()).resolves.toBe(false);
        await s.page.screenshot({ path: `${SHOTS}payment-${theme}-paid.png` });
        // Cancel empties the payments; the next opening proposes the amount again.
        await s.page.locator('.payment-cancel').click();
        await charge(s);
        expect(await dialog(s).locator('.payment-entry').count()).toBe(0);
        await expect(dialog(s).locator('.payment-amount').innerText()).resolves.toBe('44.00€');
      });
    },
  );

  it('the printer selector chooses and stores the receipt printer', async () => {
    await withTill({}, async (s) => {
      await openTable(s, 'Mesa 1');
      await addWithExtras(s, 'Hamburguesa', []);
      await s.page.locator('.btn-send').click();
      await charge(s);
      const select = dialog(s).locator('.payment-printer');
      await expect(select.inputValue()).resolves.toBe('11');
      await select.selectOption('12');
      expect(await stored(s, 'selected-printer-id')).toBe('12');
      await method(s, 'card');
      await confirm(s);
      await expect.poll(() => s.printed.length).toBe(2);
      expect((JSON.parse(s.printed[1].body) as { ip_address: string }).ip_address).toBe(
        '127.0.0.42',
      );
    });
  });

  it('a stored printer that is not listed shows no choice; the first printer can be chosen', async () => {
    await withTill({ storage: { 'selected-printer-id': '7' } }, async (s) => {
      await openTable(s, 'Mesa 1');
      await addWithExtras(s, 'Hamburguesa', []);
      await s.page.locator('.btn-send').click();
      await expect.poll(() => s.printed.length).toBe(1);
      await charge(s);
      const select = dialog(s).locator('.payment-printer');
      const shown = () =>
        select.evaluate((e: HTMLSelectElement) => [e.value, e.selectedOptions[0]?.text ?? '']);
      expect(await shown()).toEqual(['', '']);
      await select.selectOption('11');
      expect(await stored(s, 'selected-printer-id')).toBe('11');
      expect(await shown()).toEqual(['11', 'Cocina']);
      await method(s, 'card');
      await confirm(s);
      await expect.poll(() => s.printed.length).toBe(2);
      expect((JSON.parse(s.printed[1].body) as { ip_address: string }).ip_address).toBe(
        '127.0.0.41',
      );
      expect(s.alerts).toEqual([]);
    });
  });
});

describe('timing', LONG_FLOW, () => {
  it('from the press of "Confirmar Pago" to the dialog closed (target: under 100 ms)', async () => {
    const s = await openShell(h, 'down', { bridge: fixtures(), clock: false });
    try {
      await s.page
        .locator('[data-screen="no-connection"]')
        .getByRole('button', { name: 'TPV Offline' })
        .click();
      const times: number[] = [];
      for (let round = 0; round < 10; round++) {
        await s.setOpenOrders({ [OPEN_101]: SEEDED_ORDER });
        await openTable(s, 'Mesa 1');
        await charge(s);
        await method(s, 'card');
        await s.page.evaluate(() => {
          const w = window as unknown as { __pressAt: number; __closedAt: number };
          w.__pressAt = 0;
          w.__closedAt = 0;
          document.addEventListener(
            'pointerdown',
            (event) => {
              if ((event.target as Element).closest('.payment-confirm')) {
                w.__pressAt = performance.now();
              }
            },
            { capture: true },
          );
          // Closed once the frame without the dialog is painted.
          new MutationObserver((_, observer) => {
            if (document.querySelector('.payment-modal')) return;
            observer.disconnect();
            requestAnimationFrame(() => (w.__closedAt = performance.now()));
          }).observe(document.body, { childList: true, subtree: true });
        });
        await confirm(s);
        await expect
          .poll(() =>
            s.page.evaluate(() => (window as unknown as { __closedAt: number }).__closedAt),
          )
          .toBeGreaterThan(0);
        times.push(
          await s.page.evaluate(() => {
            const w = window as unknown as { __pressAt: number; __closedAt: number };
            return w.__closedAt - w.__pressAt;
          }),
        );
        await s.page.locator('.tpv-drawer:not(.open)').waitFor({ state: 'attached' });
      }
      times.sort((a, b) => a - b);
      const median = (times[4] + times[5]) / 2;
      console.log(
        `Confirmar Pago -> dialog closed: median ${median.toFixed(1)} ms, ` +
          `max ${times[9].toFixed(1)} ms, 10 runs (target: under 100 ms)`,
      );
      expect(await bills(s)).toHaveLength(10);
    } finally {
      await s.close();
    }
  });
});
