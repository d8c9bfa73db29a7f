// Where the program's window run clicks: the same build laid out at the window's size in
// Chromium, answered from the program's own command answers, walked through the same steps.
// For each step it writes the point to click and a probe: a point of the target with the
// colour it shows once the target is ready, which the window run waits for before clicking.
// A step whose name the window run knows as placed (words, a list, a footer) is no click: the
// run reads what the window paints in its box instead. Each scenario of the table at the end
// says which of its steps are placed.
//
//   vite-node e2e/support/windowLayout.ts <plan.json> <steps.json>
//
// The plan holds the scenario's name, the command answers, the table, the two items, the keys
// of the cash amount, the combined menu with each section's picks, and what the page starts
// with (a stored printer, the table's open order).
import { readFileSync, writeFileSync } from 'node:fs';
import type { Locator, Page } from 'playwright-core';

import { KITCHEN_NOT_PRINTED, KITCHEN_SENDING } from '../../src/till/cartTexts';
import { openShell, startHarness, VIEWPORT } from './harness';

type Plan = {
  scenario: ScenarioName;
  answers: Record<string, unknown>;
  table: string;
  items: string[];
  cashKeys: string[];
  // The combined menu's tab, the tab of the items, and each section's two picks.
  menu?: string;
  itemsTab?: string;
  picks?: [string, string[]][];
  // The id the page's storage holds as the selected printer.
  storedPrinter?: string;
  // The JSON text of an open order the program holds for its table.
  openOrder?: string;
};

type Step = {
  name: string;
  x: number;
  y: number;
  px: number;
  py: number;
  rgb: number[];
  box: number[];
};

const [planPath, outPath] = process.argv.slice(2);
const plan = JSON.parse(readFileSync(planPath, 'utf8')) as Plan;

const h = await startHarness();
const openOrders: Record<string, string> = {};
if (plan.openOrder)
  openOrders[(JSON.parse(plan.openOrder) as { tableId: string }).tableId] = plan.openOrder;
// The program's own listing, when the plan holds one, answers the history; otherwise the
// bridge answers it from the bills the layout's page pays.
const listed = typeof plan.answers.get_all_registers === 'string';
const s = await openShell(h, 'down', {
  bridge: {
    answers: plan.answers,
    ...(listed ? {} : { bills: { hash: 'layout', firstId: 1 } }),
    openOrders,
  },
});
const decoder = await s.page.context().newPage();
const steps: Step[] = [];

// The colour the page shows at one point, decoded by the browser itself.
async function pixel(page: Page, x: number, y: number): Promise<number[]> {
  const png = await page.screenshot({ clip: { x, y, width: 1, height: 1 } });
  return decoder.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = 1;
    canvas.height = 1;
    const g = canvas.getContext('2d')!;
    g.drawImage(img, 0, 0);
    return Array.from(g.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, png.toString('base64'));
}

// Transitions (the drawer's slide, hover effects) settled.
async function settled(page: Page) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running'),
  );
}

// `probe`: an element whose colour tells that the target is ready, when the target's own
// colour does not (a white button on a screen that is white while it loads).
async function step(name: string, target: Locator, probe: Locator = target) {
  await place(name, target, probe);
  await s.page.mouse.click(steps[steps.length - 1].x, steps[steps.length - 1].y);
}

// A printer selector: the window run chooses its first printer with the keyboard.
async function choose(name: string, select: Locator) {
  await place(name, select, select);
  const printers = plan.answers.get_available_printers as { id: number }[];
  await select.selectOption(String(printers[0].id));
}

async function place(name: string, target: Locator, probe: Locator) {
  await target.waitFor({ state: 'visible' });
  await settled(s.page);
  await expectEnabled(target, name);
  const box = await target.boundingBox();
  const probeBox = await probe.boundingBox();
  if (!box || !probeBox) throw new Error(`${name}: no box`);
  // A target the window would have to scroll to is no step of a run.
  const view = s.page.viewportSize()!;
  if (
    box.x < 0 ||
    box.y < 0 ||
    box.x + box.width > view.width ||
    box.y + box.height > view.height
  ) {
    throw new Error(`${name}: out of the ${view.width} x ${view.height} page`);
  }
  const x = Math.round(box.x + box.width / 2);
  const y = Math.round(box.y + box.height / 2);
  // Nor one that a scrolling part of the page hides, or anything else covers.
  if (
    !(await target.evaluate((e, [x, y]) => e.contains(document.elementFromPoint(x, y)), [x, y]))
  ) {
    throw new Error(`${name}: hidden at (${x}, ${y})`);
  }
  // Nor one that the combined menu's add band covers in part: a tap on that part presses the
  // add button, and words there do not show.
  const band = await underBand(target);
  if (band) throw new Error(`${name}: under the add band ${band}`);
  // Inside the probe, clear of a centred label and of a rounded corner.
  const px = Math.round(probeBox.x + Math.min(6, probeBox.width / 4));
  const py = Math.round(probeBox.y + probeBox.height / 2);
  const rgb = await pixel(s.page, px, py);
  const edges = [box.x, box.y, box.width, box.height].map(Math.round);
  steps.push({ name, x, y, px, py, rgb, box: edges });
}

// The band's box, when it paints over a part of the target's (tried at the middle of the part
// the two boxes share: a band behind a dialog covers none of it).
function underBand(target: Locator): Promise<string | null> {
  return target.evaluate((e) => {
    const band = document.querySelector('.combined-add-bar');
    if (band === null || band.contains(e)) return null;
    const [t, b] = [e.getBoundingClientRect(), band.getBoundingClientRect()];
    const [left, right] = [Math.max(t.left, b.left), Math.min(t.right, b.right)];
    const [top, bottom] = [Math.max(t.top, b.top), Math.min(t.bottom, b.bottom)];
    if (left >= right || top >= bottom) return null;
    const hit = document.elementFromPoint((left + right) / 2, (top + bottom) / 2);
    if (hit === null || !band.contains(hit)) return null;
    return `(${[b.x, b.y, b.width, b.height].map(Math.round).join(', ')})`;
  });
}

function expectCount(count: number, wanted: number, what: string) {
  if (count !== wanted) throw new Error(`${count} ${what}, not ${wanted}`);
}

// No click: a line's words, probed on their left border.
async function border(name: string, words: Locator) {
  await place(name, words, words);
  const placed = steps[steps.length - 1];
  const box = (await words.boundingBox())!;
  placed.px = Math.round(box.x + 1);
  placed.rgb = await pixel(s.page, placed.px, placed.py);
}

async function expectEnabled(target: Locator, name: string) {
  for (let i = 0; i < 100 && !(await target.isEnabled()); i++) await s.page.waitForTimeout(50);
  if (!(await target.isEnabled())) throw new Error(`${name}: disabled`);
}

const page = s.page;
const noConnection = page.locator('[data-screen="no-connection"]');
const offline = () =>
  step(
    'offline',
    noConnection.getByRole('button', { name: 'TPV Offline' }),
    noConnection.getByRole('button', { name: /Reintentar/ }),
  );
const table = () =>
  step(
    'table',
    page.locator('.table-card').filter({ has: page.getByText(plan.table, { exact: true }) }),
  );

// Names may hold control bytes, which text matching does not see: found by their text node.
async function item(index: number) {
  const buttons = page.locator('.tpv-drawer.open .tpv-products .product-btn');
  await buttons.first().waitFor();
  const names = await buttons.locator('.product-name').allTextContents();
  const at = names.indexOf(plan.items[index]);
  if (at < 0) throw new Error(`no product ${JSON.stringify(plan.items[index])} in ${names}`);
  await step(`item${index}`, buttons.nth(at));
}

// No click: the amount of the tap's new cart row, where the window run watches it paint.
async function row(index: number) {
  const amount = page.locator('.tpv-cart .cart-item').nth(index).locator('.cart-item-total');
  await place(`row${index}`, amount, amount);
}

// No click: the words under each sent line that shows some, by the line's row.
async function notices() {
  const rows = page.locator('.tpv-drawer.open .tpv-cart .cart-items .cart-item');
  await rows.first().waitFor();
  for (let i = 0; i < (await rows.count()); i++) {
    const words = rows.nth(i).locator('.cart-item-notice > span');
    if ((await words.count()) > 0) await place(`notice${i}`, words, words);
  }
}

let answerPrints = () => {};
const printsHeld = new Promise<void>((resolve) => (answerPrints = resolve));

async function send() {
  const before = s.printed.length;
  await step('send', page.locator('.btn-send'));
  await expectPosts(before + 2);
}

async function expectPosts(count: number) {
  for (let i = 0; i < 200 && s.printed.length < count; i++) await page.waitForTimeout(25);
  if (s.printed.length < count) throw new Error(`${s.printed.length} posts, not ${count}`);
}

const charge = () => step('charge', page.locator('.btn-cobrar'));
const key = (k: string) => step(`key${k}`, page.locator(`.payment-keypad [data-key="${k}"]`));
const method = (type: string) => step(type, page.locator(`.payment-modal [data-method="${type}"]`));

async function confirm() {
  await step('confirm', page.locator('.payment-confirm'));
  await page.locator('.payment-modal').waitFor({ state: 'detached' });
}

const tab = (name: string) =>
  step(`tab:${name}`, page.locator('.section-tab').filter({ hasText: name }));

// The combined menu for one or two diners: each section's first picks of the plan's two.
// `placePicks` places each section's line of picks once they are made ("picked:" and the
// section's name), for the window run to read.
async function menus(diners = 2, placePicks = false) {
  await tab(plan.menu!);
  if (diners > 1) await step('diners', page.locator('.combined-diners-btn', { hasText: '+' }));
  for (const [section, items] of plan.picks!) {
    const cell = page.locator('.combined-section-cell', {
      has: page.locator('.combined-section-name', { hasText: section }),
    });
    await step(`section:${section}`, cell.locator('.combined-section-btn'));
    for (const name of items.slice(0, diners)) {
      await step(`pick:${name}`, page.locator('.modal-content .product-btn', { hasText: name }));
    }
    await page.locator('.extras-modal').waitFor({ state: 'detached' });
    const picks = cell.locator('.selection-extras-count');
    if (placePicks) await place(`picked:${section}`, picks, picks);
  }
  await step('add-menus', page.locator('.btn-add-combined-menu'));
}

const history = () => step('history', page.getByTitle('Ver resumen de tickets'));
const theme = (to: 'claro' | 'oscuro') => step('theme', page.getByTitle(`Cambiar a modo ${to}`));
const closeHistory = async () => {
  await step('close', page.locator('.ticket-history').getByRole('button', { name: 'Cerrar' }));
  await page.locator('.ticket-history').waitFor({ state: 'detached' });
};
const methodFilter = async (name: string) => {
  const method = page.locator('.ticket-history').getByLabel('Método de Pago');
  await place(name, method, method);
};
const paymentPrinter = async (name: string) => {
  const select = page.locator('.payment-modal .payment-printer');
  await place(name, select, select);
};

// Reprinted from the ticket history, at the printer the page has chosen. A bill taller than the
// list's room has its button below the fold: the list is scrolled to its end by the wheel turned
// down over it far more than it needs, which leaves both engines at the same end ("wheel" is no
// click but the point the window run turns the wheel at).
async function reprint() {
  const history = page.locator('.ticket-history');
  const button = history.getByRole('button', { name: 'Reimprimir' });
  await button.waitFor();
  const list = history.locator('.modal-body');
  const hidden = await button.evaluate((b) => {
    const [r, list] = [
      b.getBoundingClientRect(),
      b.closest('.modal-body')!.getBoundingClientRect(),
    ];
    return r.top < list.top || r.bottom > list.bottom;
  });
  if (hidden) {
    await place('wheel', history.locator('.history-day-title').first(), list);
    const at = steps[steps.length - 1];
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, 20_000);
    await page.waitForFunction(
      () => {
        const list = document.querySelector('.ticket-history .modal-body')!;
        return list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
      },
      undefined,
      { timeout: 10_000 },
    );
    await settled(page);
  }
  const paid = s.printed.length;
  await step('reprint', button);
  await expectPosts(paid + 1);
}

// The service's order sent, the program started again on the same data (the page loads
// afresh on the same storage), and the table paid with the plan's cash keys and by card.
async function service() {
  await table();
  await item(0);
  await item(1);
  await send();
  await page.reload();
  await offline();
  await table();
  await charge();
  for (const k of plan.cashKeys) await key(k);
  await method('cash');
  await method('card');
  await confirm();
}

// One order paid whole by card, which the window run repeats. Its "row0" and "row1" steps are
// no clicks but the amounts of the cart rows that the two product taps add.
async function round() {
  await table();
  await item(0);
  await row(0);
  await item(1);
  await row(1);
  await send();
  await charge();
  await method('card');
  await confirm();
}

// Two diners of the combined menu and the first item, paid by card, then the bill reprinted
// from the ticket history.
async function menusPaid() {
  await table();
  await menus();
  await tab(plan.itemsTab!);
  await item(0);
  const before = s.printed.length;
  await step('send', page.locator('.btn-send'));
  await expectPosts(before + 1);
  await charge();
  await method('card');
  await confirm();
  await history();
  await reprint();
}

// The stored printer is one no longer listed: one item sent and paid by card after the first
// listed printer is chosen in the payment dialog, then reprinted after it is chosen in the
// ticket history.
async function printers() {
  await table();
  await item(1);
  const before = s.printed.length;
  await step('send', page.locator('.btn-send'));
  await expectPosts(before + 1);
  await charge();
  await choose('payment-printer', page.locator('.payment-modal .payment-printer'));
  await method('card');
  await confirm();
  await history();
  await choose('history-printer', page.locator('.ticket-history .history-printer-select'));
  await reprint();
}

// The table's products searched for "caf" and the search cleared, then back to the tables.
// Its "watch" step is no click but the rectangle, from (x, y) to (px, py), that shows the
// search's results and the grid's first row.
async function search() {
  await table();
  const drawer = page.locator('.tpv-drawer.open');
  await step('search', drawer.locator('.search-input'));
  await page.keyboard.type('c');
  const header = drawer.locator('.search-results-header');
  await header.waitFor();
  await drawer.locator('.product-btn').first().waitFor();
  const area = (await drawer.locator('.tpv-products').boundingBox())!;
  const top = (await header.boundingBox())!;
  const tile = (await drawer.locator('.product-btn').first().boundingBox())!;
  const watch = {
    x: Math.round(area.x),
    y: Math.round(top.y),
    px: Math.round(area.x + area.width),
    py: Math.round(tile.y + tile.height),
  };
  steps.push({
    name: 'watch',
    ...watch,
    rgb: [0, 0, 0],
    box: [watch.x, watch.y, watch.px - watch.x, watch.py - watch.y],
  });
  await page.keyboard.type('af');
  await step('clear', drawer.locator('.search-clear-btn'));
  await drawer.locator('.search-results-header').waitFor({ state: 'detached' });
  await step('back', drawer.locator('.tpv-back-btn'));
  await page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
}

// At 800 x 600: the table's open order, one line of it not printed, whose words
// ("not-printed") are placed, not clicked, then paid by card; "cancel" placed too.
async function small() {
  await table();
  await step('sent', page.locator('.cart-tab.sent'));
  const notice = page.locator('.cart-item-notice > span');
  await place('not-printed', notice, notice);
  await charge();
  await method('card');
  await place('cancel', page.locator('.payment-cancel'), page.locator('.payment-cancel'));
  await confirm();
}

// In the dark theme the ticket history's method filter placed; the combined menu's two diners
// added, each section's picks placed once made ("picked:" and the section's name); the payment
// dialog's printer placed, five payments, the last of them ("payment-last"), their list
// ("payment-list") and the dialog's footer placed, paid by card; then in the light theme the
// same filter and, after one diner's menu, the printer placed.
async function screens() {
  await history();
  await step('filters', page.getByRole('button', { name: '🔍 Filtros Avanzados' }));
  await methodFilter('method-dark');
  await closeHistory();
  await table();
  await menus(2, true);
  await charge();
  await paymentPrinter('payment-printer-dark');
  for (const type of ['cash', 'cash', 'card', 'other']) {
    await key('1');
    await method(type);
  }
  await method('card');
  const entries = page.locator('.payment-entry');
  expectCount(await entries.count(), 5, 'payments');
  await place('payment-last', entries.last(), entries.last());
  const list = page.locator('.payment-list');
  await place('payment-list', list, list);
  const footer = page.locator('.payment-footer');
  await place('footer', footer, footer);
  await confirm();
  await page.locator('.tpv-drawer.open').waitFor({ state: 'detached' });
  await theme('claro');
  // The filters stay open from the last time.
  await history();
  await methodFilter('method-light');
  await closeHistory();
  await table();
  await menus(1);
  await charge();
  await paymentPrinter('payment-printer-light');
}

// The ticket history opened, its "Filtros Avanzados" button placed; its "magnifier" step is no
// click but the box of the button's emoji. When the plan's answers hold the program's listing
// of stored bills, its "card" step is no click but the first card, probed on its sync badge,
// and its "card-filled" step the card's "Reimprimir" once the card holds every record of its
// bill.
async function historyFilters() {
  await history();
  const filters = page.getByRole('button', { name: '🔍 Filtros Avanzados' });
  await place('filters', filters, filters);
  const glyph = await filters.evaluate((button) => {
    const range = document.createRange();
    const text = button.firstChild!;
    range.setStart(text, 0);
    range.setEnd(text, [...(text.textContent ?? '')][0].length);
    const r = range.getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom].map(Math.round);
  });
  const [x, y, px, py] = glyph;
  steps.push({ name: 'magnifier', x, y, px, py, rgb: [0, 0, 0], box: [x, y, px - x, py - y] });
  if (listed) {
    const card = page.locator('.ticket-history .history-card').first();
    await place('card', card.locator('.history-card-top'), card.locator('.history-badge'));
    // Where its button stands once every record of the bill is in the card.
    const button = card.getByRole('button', { name: 'Reimprimir' });
    await place('card-filled', button, button);
  }
}

// The service's order sent while its printers have not answered (they answer when the layout
// ends): the words of each sent line's ticket on its way, "notice0" and "notice1", placed.
async function sending() {
  await table();
  await item(0);
  await item(1);
  const held = { status: 200, json: { status: 'Printed successfully' }, after: printsHeld };
  s.printAnswers.push(held, held);
  await send();
  await notices();
}

// The table's open order as the program holds it, its sent tab, and the words under each line
// that shows some, "notice" followed by the line's row, placed; then the title bar's reload,
// which leaves the till for the no-connection screen.
async function reopened() {
  await table();
  await step('sent', page.locator('.cart-tab.sent'));
  await notices();
  await step('reload', page.getByTitle('Recargar aplicación'));
}

// The two items sent, the second one's printer answering only when the layout says: its
// line's words placed while they say "Enviando a cocina" ("sending") and once they say
// "Comanda no impresa" ("not-printed"), probed on their left border, whose colour tells the
// two apart.
async function kitchen() {
  await table();
  await item(0);
  await item(1);
  let answer = () => {};
  s.printAnswers.push(
    { status: 200, json: { status: 'Printed successfully' } },
    {
      status: 500,
      json: { status: 'Failed to print: Failed to open network driver' },
      after: new Promise((resolve) => (answer = resolve)),
    },
  );
  await send();
  const words = page.locator('.tpv-cart .cart-item').nth(1).locator('.cart-item-notice > span');
  await words.filter({ hasText: KITCHEN_SENDING }).waitFor();
  await border('sending', words);
  answer();
  await words.filter({ hasText: KITCHEN_NOT_PRINTED }).waitFor();
  await border('not-printed', words);
}

const FULL = VIEWPORT;
// The window's own size out of full screen.
const WINDOWED = { width: 800, height: 600 };

// Each scenario by the name the window run asks for, at the size it is laid out at; every one
// starts on the no-connection screen and enters the till from its "TPV Offline".
const SCENARIOS = {
  service: [FULL, service],
  round: [FULL, round],
  menus: [FULL, menusPaid],
  printers: [FULL, printers],
  search: [FULL, search],
  small: [WINDOWED, small],
  screens: [FULL, screens],
  'screens-small': [WINDOWED, screens],
  history: [FULL, historyFilters],
  sending: [FULL, sending],
  reopened: [FULL, reopened],
  kitchen: [FULL, kitchen],
  'kitchen-small': [WINDOWED, kitchen],
} as const satisfies Record<
  string,
  readonly [{ width: number; height: number }, () => Promise<void>]
>;
type ScenarioName = keyof typeof SCENARIOS;

try {
  const scenario = SCENARIOS[plan.scenario];
  if (!scenario) throw new Error(`no scenario ${JSON.stringify(plan.scenario)}`);
  const [size, walk] = scenario;
  await page.setViewportSize(size);
  if (plan.storedPrinter !== undefined) {
    await page.evaluate(
      (id) => localStorage.setItem('selected-printer-id', id),
      plan.storedPrinter,
    );
    await page.reload();
  }
  await offline();
  await walk();
  writeFileSync(outPath, JSON.stringify(steps, null, 1));
} finally {
  answerPrints();
  await s.close();
  await h.close();
}
