// One headless Chromium per test file, a fresh page per test with the fake bridge, the page
// clock and the cloud service answered by request routing.
import { chromium, type Browser, type Page, type Route } from 'playwright-core';

import { installFakeBridge, type BridgeCall } from './fakeBridge';
import { startServer } from './server';

const settings = (await import('../../../config/build-settings.json', { with: { type: 'json' } }))
  .default as { PRODUCTION: string };

export const CLOUD = settings.PRODUCTION;
export const VIEWPORT = { width: 1280, height: 800 };
export const START_TIME = new Date('2026-03-02T12:00:00Z').getTime();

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
  health: { value: Health; requests: number };
  calls(): Promise<BridgeCall[]>;
  commands(cmd: string): Promise<BridgeCall[]>;
  run(ms: number): Promise<void>;
  close(): Promise<void>;
};

const ADMIN_PAGE = `<!doctype html><html><head><meta charset="utf-8"></head><body style="margin:0;font:24px sans-serif;
background:#eef6f5;display:flex;align-items:center;justify-content:center;height:100vh">
<h1 data-admin>Panel de administración</h1></body></html>`;

export async function openShell(
  h: Harness,
  health: Health,
  options: { theme?: 'light' | 'dark' } = {},
): Promise<ShellPage> {
  const context = await h.browser.newContext({ viewport: VIEWPORT });
  const page = await context.newPage();
  // Bounded, with room for a loaded CI machine.
  page.setDefaultTimeout(10_000);
  const lines: string[] = [];
  page.on('console', (message) => lines.push(message.text()));
  const state = { value: health, requests: 0 };
  const hanging: Route[] = [];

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
    return route.abort('internetdisconnected');
  });

  await page.addInitScript(installFakeBridge);
  if (options.theme) {
    await page.addInitScript((theme) => localStorage.setItem('tpv-theme', theme), options.theme);
  }
  await page.clock.install({ time: START_TIME });
  // Time moves only when a test says so (paused well ahead, as real time runs until then).
  await page.clock.pauseAt(START_TIME + 60_000);
  await page.goto(h.origin + '/');

  const calls = () =>
    page.evaluate(
      () => (window as unknown as { __bridge: { calls: BridgeCall[] } }).__bridge.calls,
    );
  return {
    page,
    console: lines,
    health: state,
    calls,
    commands: async (cmd) => (await calls()).filter((c) => c.cmd === cmd),
    run: (ms) => page.clock.runFor(ms),
    async close() {
      for (const route of hanging) await route.abort().catch(() => {});
      await context.close();
    },
  };
}
