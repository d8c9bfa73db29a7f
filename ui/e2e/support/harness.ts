// One headless Chromium per test file, a fresh page per test with the fake bridge, the page
// clock, and the cloud service and the local API's print route answered by request routing.
import { chromium, type Browser, type Page, type Route } from 'playwright-core';

import {
  installFakeBridge,
  type BridgeCall,
  type BridgeFixtures,
  type BridgeState,
} from './fakeBridge';
import { startServer } from './server';

const settings = (await import('../../../config/build-settings.json', { with: { type: 'json' } }))
  .default as { PRODUCTION: string };

export const CLOUD = settings.PRODUCTION;
export const VIEWPORT = { width: 1280, height: 800 };
export const START_TIME = new Date('2026-03-02T12:00:00Z').getTime();
// The till's own: every date and time the pages show is local.
export const TIME_ZONE = 'Europe/Madrid';
export const LOCALE = 'es-ES';
export const PRINT_URL = 'http://localhost:5173/print';
// For groups of whole flows of many steps: alone they take a fraction of this, but on a small
// or busy machine every step of the browser slows down alike, so they get more than the
// file's limit.
export const LONG_FLOW = { timeout: 120_000 };

// One scripted answer of the print route: a status with a JSON or plain-text body, or no
// answer at all (the post fails as with nothing listening).
// `delayMs` holds the answer back for that long in real time (the page clock does not move it),
// `after` until the test settles it.
export type PrintAnswer =
  | { status: number; json?: unknown; text?: string; delayMs?: number; after?: Promise<void> }
  | 'no-answer';

export type PrintCall = { body: string; contentType: string | undefined };

export type Health = 'ok' | 'down' | 'hang';

export type Harness = {
  browser: Browser;
  origin: string;
  close(): Promise<void>;
};

export async function startHarness(): Promise<Harness> {
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 20_000,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    browser,
    origin: server.origin,
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

export type ShellPage = {
  page: Page;
  console: string[];
  // The texts of the alerts the page showed (each accepted at once).
  alerts: string[];
  health: { value: Health; requests: number };
  // Each post to the print route, in order, and the answers still scripted for the next.
  printed: PrintCall[];
  printAnswers: PrintAnswer[];
  calls(): Promise<BridgeCall[]>;
  commands(cmd: string): Promise<BridgeCall[]>;
  // Changes what a command answers from now on.
  answer(cmd: string, value: unknown): Promise<void>;
  reject(cmd: string, text: string): Promise<void>;
  // Holds a command's next answers back until release; with `args`, only those of the calls
  // that carry these argument values.
  hold(cmd: string, args?: Record<string, unknown>): Promise<void>;
  release(cmd: string, args?: Record<string, unknown>): Promise<void>;
  run(ms: number): Promise<void>;
  // The JSON text of the table's open order as the program holds it, or null.
  openOrder(tableId: string): Promise<string | null>;
  // Changes the program's open orders: a text stores it, null removes it.
  setOpenOrders(orders: Record<string, string | null>): Promise<void>;
  close(): Promise<void>;
};

export type ShellOptions = {
  theme?: 'light' | 'dark';
  bridge?: BridgeFixtures;
  // Local storage as the page finds it at its start.
  storage?: Record<string, string>;
  print?: PrintAnswer[];
  // Without it the page runs on real time (benchmarks measure with it).
  clock?: boolean;
};

const ADMIN_PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0;font:24px sans-serif;
background:#eef6f5;display:flex;align-items:center;justify-content:center;height:100vh">
<h1 data-admin>Panel de administración</h1></body></html>`;

export async function openShell(
  h: Harness,
  health: Health,
  options: ShellOptions = {},
): Promise<ShellPage> {
  const context = await h.browser.newContext({
    viewport: VIEWPORT,
    locale: LOCALE,
    timezoneId: TIME_ZONE,
  });
  const page = await context.newPage();
  // Bounded, with room for a loaded CI machine.
  page.setDefaultTimeout(10_000);
  const lines: string[] = [];
  page.on('console', (message) => lines.push(message.text()));
  const alerts: string[] = [];
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept().catch(() => {});
  });
  const state = { value: health, requests: 0 };
  const hanging: Route[] = [];
  const printed: PrintCall[] = [];
  const printAnswers: PrintAnswer[] = [...(options.print ?? [])];

  // Only the test server and the routed cloud service exist: anything else (a web-font
  // service, say) is refused, as it is on a till without internet.
  await context.route('**/*', async (route) => {
    const url = route.request().url();
    if (url.startsWith(h.origin)) return route.continue();
    if (url.startsWith(CLOUD + '/trpc/appSettingsRouter.healthCheck')) {
      state.requests++;
      if (state.value === 'hang') {
        hanging.push(route);
        return;
      }
      return route.fulfill({
        status: state.value === 'ok' ? 200 : 503,
        contentType: 'application/json',
        headers: { 'access-control-allow-origin': '*' },
        body: JSON.stringify({
          result: { data: { status: state.value === 'ok' ? 'ok' : 'down' } },
        }),
      });
    }
    if (url.startsWith(CLOUD + '/profile')) {
      return route.fulfill({ status: 200, contentType: 'text/html', body: ADMIN_PAGE });
    }
    if (url === PRINT_URL) return answerPrint(route, printed, printAnswers);
    return route.abort('internetdisconnected');
  });

  await page.addInitScript(installFakeBridge, options.bridge ?? {});
  const storage = { ...(options.theme ? { 'tpv-theme': options.theme } : {}), ...options.storage };
  if (Object.keys(storage).length > 0) {
    await page.addInitScript((entries) => {
      // Only the first load: a reload finds what the page itself left.
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
  }
  if (options.clock !== false) {
    await page.clock.install({ time: START_TIME });
    // Time moves only when a test says so (paused well ahead, as real time runs until then).
    await page.clock.pauseAt(START_TIME + 60_000);
  }
  await page.goto(h.origin + '/');

  type BridgeWindow = { __bridge: BridgeState };
  const calls = () =>
    page.evaluate(() => (window as unknown as BridgeWindow).__bridge.calls as BridgeCall[]);
  return {
    page,
    console: lines,
    alerts,
    health: state,
    printed,
    printAnswers,
    calls,
    commands: async (cmd) => (await calls()).filter((c) => c.cmd === cmd),
    answer: async (cmd, value) => {
      await page.evaluate(
        ({ cmd, value }) => {
          const b = (window as unknown as BridgeWindow).__bridge;
          delete b.reject[cmd];
          b.answers[cmd] = value;
        },
        { cmd, value },
      );
    },
    reject: async (cmd, text) => {
      await page.evaluate(
        ({ cmd, text }) => {
          (window as unknown as BridgeWindow).__bridge.reject[cmd] = text;
        },
        { cmd, text },
      );
    },
    hold: async (cmd, args) => {
      await page.evaluate(
        ({ cmd, args }) => (window as unknown as BridgeWindow).__bridge.hold(cmd, args),
        { cmd, args },
      );
    },
    release: async (cmd, args) => {
      await page.evaluate(
        ({ cmd, args }) => (window as unknown as BridgeWindow).__bridge.release(cmd, args),
        { cmd, args },
      );
    },
    run: (ms) => page.clock.runFor(ms),
    openOrder: (tableId) =>
      page.evaluate(
        (id) => (window as unknown as BridgeWindow).__bridge.openOrders[id] ?? null,
        tableId,
      ),
    setOpenOrders: async (orders) => {
      await page.evaluate((changes) => {
        const kept = (window as unknown as BridgeWindow).__bridge.openOrders;
        for (const [id, text] of Object.entries(changes)) {
          if (text === null) delete kept[id];
          else kept[id] = text;
        }
      }, orders);
    },
    async close() {
      for (const route of hanging) await route.abort().catch(() => {});
      await context.close();
    },
  };
}

// The print route as the local API answers it, CORS included, since the page's origin is
// not the program's.
async function answerPrint(route: Route, printed: PrintCall[], answers: PrintAnswer[]) {
  const request = route.request();
  const cors = {
    'access-control-allow-origin': '*',
    'access-control-allow-methods': 'POST, OPTIONS',
    'access-control-allow-headers': 'content-type',
  };
  if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
  printed.push({ body: request.postData() ?? '', contentType: request.headers()['content-type'] });
  const next = answers.shift() ?? { status: 200, json: { status: 'Printed successfully' } };
  if (next === 'no-answer') return route.abort('connectionrefused');
  if (next.delayMs) await new Promise((resolve) => setTimeout(resolve, next.delayMs));
  if (next.after) await next.after;
  if (next.text !== undefined) {
    return route.fulfill({
      status: next.status,
      headers: { ...cors, 'content-type': 'text/plain; charset=utf-8' },
      body: next.text,
    });
  }
  return route.fulfill({
    status: next.status,
    headers: { ...cors, 'content-type': 'application/json' },
    body: JSON.stringify(next.json ?? {}),
  });
}

// Until nothing eases on the page any more, for at most 5 s. The page's clock may be held, and
// its own timers with it: this polls in real time, from the test.
export async function untilStill(page: Page): Promise<void> {
  for (let i = 0; i < 100; i++) {
    if ((await page.evaluate(() => document.getAnimations().length)) === 0) return;
    await page.waitForTimeout(50);
  }
}
