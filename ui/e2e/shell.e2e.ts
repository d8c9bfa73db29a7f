// The shell in a real browser: the admin web view, the screens, the till's entry and the
// title bar, driven by the page clock, network events and the routed cloud service.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { LOADING_QUOTES } from '../src/screens/quotes';
import {
  CLOUD,
  VIEWPORT,
  openShell,
  startHarness,
  type Harness,
  type ShellPage,
} from './support/harness';
import { SHOTS } from './support/files';

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

async function withShell(
  health: 'ok' | 'down' | 'hang',
  body: (s: ShellPage) => Promise<void>,
  options: { theme?: 'light' | 'dark' } = {},
) {
  const s = await openShell(h, health, options);
  try {
    await body(s);
  } finally {
    await s.close();
  }
}

const caption = (s: ShellPage) => s.page.locator('[data-role="caption"]').textContent();
const screen = (s: ShellPage, name: string) => s.page.locator(`[data-screen="${name}"]`);
const adminFrame = (s: ShellPage) => s.page.locator('iframe[data-webview="admin-webview"]');

// The first check answers, the creation waits out its 2 s, the admin page comes up.
async function adminShown(s: ShellPage) {
  await screen(s, 'loading').getByText('Cargando Tavolerina...').waitFor();
  await s.run(2000);
  await adminFrame(s).waitFor();
}

async function goOffline(s: ShellPage) {
  s.health.value = 'down';
  await s.page.evaluate(() => window.dispatchEvent(new Event('offline')));
}
async function goOnline(s: ShellPage) {
  s.health.value = 'ok';
  await s.page.evaluate(() => window.dispatchEvent(new Event('online')));
}

describe('online', () => {
  it('shows the loading screen, then the admin page at y = 28 with the viewport size', async () => {
    await withShell('ok', async (s) => {
      await screen(s, 'loading').getByText('Cargando Tavolerina...').waitFor();
      expect(await caption(s)).toBe('Tavolerina ');
      await s.page.screenshot({ path: SHOTS + 'loading.png' });
      await s.run(1999);
      expect(await s.commands('plugin:webview|create_webview')).toHaveLength(0);
      await s.run(1);
      await adminFrame(s).waitFor();
      const [create] = await s.commands('plugin:webview|create_webview');
      const options = create.args;
      expect(options).toMatchObject({
        label: 'admin-webview',
        x: 0,
        y: 28,
        width: VIEWPORT.width,
        height: VIEWPORT.height - 28,
      });
      expect(String(options.url)).toMatch(
        new RegExp(
          `^${CLOUD}/profile\\?isWebview=true&versionApp=1\\.0\\.1&hideScrollbars=true&_t=\\d+$`,
        ),
      );
      const box = await adminFrame(s).boundingBox();
      expect(box).toEqual({ x: 0, y: 28, width: VIEWPORT.width, height: VIEWPORT.height - 28 });
      await s.page
        .frameLocator('iframe[data-webview="admin-webview"]')
        .locator('[data-admin]')
        .waitFor();
      await screen(s, 'loading').waitFor({ state: 'detached' });
      await s.page.screenshot({ path: SHOTS + 'admin.png' });
    });
  });

  it('reload on the admin page closes it and makes a new one with a new time', async () => {
    await withShell('ok', async (s) => {
      await adminShown(s);
      await s.run(1000);
      await s.page.locator('[data-role="reload"]').click();
      await screen(s, 'loading').getByText('Cargando Tavolerina...').waitFor();
      await adminShown(s);
      const creates = await s.commands('plugin:webview|create_webview');
      expect(creates).toHaveLength(2);
      const times = creates.map((c) => String(c.args.url).split('_t=')[1]);
      expect(times[0]).not.toBe(times[1]);
      expect((await s.commands('plugin:webview|webview_close')).length).toBeGreaterThanOrEqual(1);
    });
  });

  it('resizing the web view is refused and only logged', async () => {
    await withShell('ok', async (s) => {
      await adminShown(s);
      await s.page.setViewportSize({ width: 1000, height: 700 });
      await expect
        .poll(() => s.console.some((l) => l.startsWith('SHELL: Error resizing webview:')), {
          timeout: 3000,
        })
        .toBe(true);
      expect(await adminFrame(s).boundingBox()).toMatchObject({ width: VIEWPORT.width });
    });
  });
});

describe('without the service', () => {
  it('shows the no-connection screen and counts retries', async () => {
    await withShell('down', async (s) => {
      const noConnection = screen(s, 'no-connection');
      await noConnection.waitFor();
      expect(await caption(s)).toBe('Tavolerina (Sin conexión)');
      await noConnection.getByText('Sin conexión al servidor').waitFor();
      await noConnection
        .getByText('Parece que hay un problema con tu conexión a internet.')
        .waitFor();
      await noConnection.getByText('Mientras tanto puedes usar el modo offline.').waitFor();
      await noConnection.getByRole('button', { name: 'Reintentar (0/5)' }).waitFor();
      await s.page.screenshot({ path: SHOTS + 'no-connection.png' });
      for (let i = 1; i <= 6; i++) {
        await noConnection.getByRole('button', { name: /Reintentar/ }).click();
        await noConnection.getByRole('button', { name: `Reintentar (${i}/5)` }).waitFor();
      }
      expect(await s.commands('plugin:webview|create_webview')).toHaveLength(0);
    });
  });

  it('a time-out with a silent service shows the no-connection screen after 7 s', async () => {
    await withShell('hang', async (s) => {
      await screen(s, 'loading').getByText('Verificando conexión...').waitFor();
      expect(await s.page.locator('[data-role="reload"]').textContent()).toBe('...');
      await s.run(6500);
      expect(await screen(s, 'no-connection').count()).toBe(0);
      await s.run(1000);
      await screen(s, 'no-connection').waitFor();
      expect(s.console).toContain('SHELL: 🛑 Check timeout/abortado - sin conexión');
    });
  });

  it('the connection dropping closes the admin page; its return creates it once', async () => {
    await withShell('ok', async (s) => {
      await adminShown(s);
      await goOffline(s);
      await screen(s, 'no-connection').waitFor();
      await adminFrame(s).waitFor({ state: 'detached' });
      await goOnline(s);
      await screen(s, 'loading').getByText('Cargando Tavolerina...').waitFor();
      await s.run(5000);
      await adminFrame(s).waitFor();
      expect(await s.commands('plugin:webview|create_webview')).toHaveLength(2);
      expect(s.console.filter((l) => l.includes('❌ Webview error:'))).toHaveLength(0);
    });
  });

  it('a creation still waiting when the connection drops never shows the page', async () => {
    await withShell('ok', async (s) => {
      await screen(s, 'loading').getByText('Cargando Tavolerina...').waitFor();
      await s.run(1000);
      await goOffline(s);
      await screen(s, 'no-connection').waitFor();
      await s.run(3000);
      expect(await s.commands('plugin:webview|create_webview')).toHaveLength(0);
    });
  });
});

describe('offline till', () => {
  it('enters and leaves through the title-bar toggle', async () => {
    await withShell('ok', async (s) => {
      await adminShown(s);
      const toggle = s.page.locator('[data-role="offline-toggle"]');
      expect(await toggle.getAttribute('title')).toBe('Modo TPV Offline');
      await toggle.click();
      await s.page.locator('.offline-tpv-wrapper').waitFor();
      await adminFrame(s).waitFor({ state: 'detached' });
      expect(await caption(s)).toBe('Tavolerina - TPV Offline');
      expect(await toggle.getAttribute('title')).toBe('Volver al modo online');
      await s.page.mouse.move(600, 400);
      await expect
        .poll(() => toggle.evaluate((e) => getComputedStyle(e).backgroundColor), { timeout: 2000 })
        .toBe('rgba(34, 197, 94, 0.3)');
      await s.page.screenshot({ path: SHOTS + 'till.png' });
      // Chosen: the connection coming back does not ask.
      await goOnline(s);
      await s.run(1000);
      expect(await screen(s, 'connection-restored').count()).toBe(0);

      await toggle.click();
      await s.page.locator('.offline-tpv-wrapper').waitFor({ state: 'detached' });
      await screen(s, 'loading').getByText('Cargando Tavolerina...').waitFor();
      await adminShown(s);
    });
  });

  it('entering the till during the wait calls the creation off', async () => {
    await withShell('ok', async (s) => {
      await screen(s, 'loading').getByText('Cargando Tavolerina...').waitFor();
      await s.run(1000);
      await s.page.locator('[data-role="offline-toggle"]').click();
      await s.page.locator('.offline-tpv-wrapper').waitFor();
      await s.run(3000);
      expect(await s.commands('plugin:webview|create_webview')).toHaveLength(0);
      expect(await adminFrame(s).count()).toBe(0);
    });
  });

  it('from the no-connection screen: the restored dialog, then "Ir a Tavolerina"', async () => {
    await withShell('down', async (s) => {
      await screen(s, 'no-connection').getByRole('button', { name: 'TPV Offline' }).click();
      await s.page.locator('.offline-tpv-wrapper').waitFor();
      await goOnline(s);
      const dialog = screen(s, 'connection-restored');
      await dialog.waitFor();
      await dialog.getByText('Conexión restaurada').waitFor();
      await dialog.getByText('¿Qué deseas hacer?').waitFor();
      await dialog.getByText('en la barra superior.').waitFor();
      await s.page.screenshot({ path: SHOTS + 'restored.png' });
      // The title bar stays usable over the dialog.
      await s.page.locator('[data-role="minimize"]').click();
      await dialog.getByRole('button', { name: 'Ir a Tavolerina' }).click();
      await dialog.waitFor({ state: 'detached' });
      await s.page.locator('.offline-tpv-wrapper').waitFor({ state: 'detached' });
      await adminShown(s);
    });
  });

  it('"Seguir Offline" keeps the till and the dialog away', async () => {
    await withShell('down', async (s) => {
      await screen(s, 'no-connection').getByRole('button', { name: 'TPV Offline' }).click();
      await goOnline(s);
      await screen(s, 'connection-restored')
        .getByRole('button', { name: 'Seguir Offline' })
        .click();
      await screen(s, 'connection-restored').waitFor({ state: 'detached' });
      await goOffline(s);
      await s.run(100);
      await goOnline(s);
      await s.run(1000);
      expect(await screen(s, 'connection-restored').count()).toBe(0);
      await s.page.locator('.offline-tpv-wrapper').waitFor();
      expect(await s.commands('plugin:webview|create_webview')).toHaveLength(0);
    });
  });

  it('reload inside the till leaves it for what the connection allows', async () => {
    await withShell('down', async (s) => {
      await screen(s, 'no-connection').getByRole('button', { name: 'TPV Offline' }).click();
      await s.page.locator('.offline-tpv-wrapper').waitFor();
      await s.page.locator('[data-role="reload"]').click();
      await screen(s, 'no-connection').waitFor();
    });
  });
});

describe('screens and title bar', () => {
  it('the loading screen shows one of the quotes in straight quotation marks', async () => {
    await withShell('hang', async (s) => {
      const quote = await screen(s, 'loading').locator('[data-role="quote"]').textContent();
      expect(quote?.startsWith('"') && quote.endsWith('"')).toBe(true);
      expect(LOADING_QUOTES).toContain(quote!.slice(1, -1));
      const logo = screen(s, 'loading').locator('img[alt="Tavolerina"]');
      await expect
        .poll(() => logo.evaluate((i: HTMLImageElement) => i.naturalWidth), { timeout: 3000 })
        .toBeGreaterThan(0);
      expect((await logo.boundingBox())?.width).toBe(100);
    });
  });

  it('title bar: 28 pixels, minimize and close reach the window, drag from empty parts only', async () => {
    await withShell('down', async (s) => {
      const bar = s.page.locator('[data-role="title-bar"]');
      expect(await bar.boundingBox()).toMatchObject({
        x: 0,
        y: 0,
        height: 28,
        width: VIEWPORT.width,
      });
      expect(await bar.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe('rgb(8, 22, 39)');
      await s.page.locator('[data-role="minimize"]').click();
      await s.page.locator('[data-role="close"]').click();
      await expect.poll(() => s.commands('plugin:window|minimize')).toHaveLength(1);
      expect((await s.commands('plugin:window|minimize'))[0].args).toEqual({});
      await expect.poll(() => s.commands('plugin:window|close')).toHaveLength(1);
      expect(await s.commands('shell:start_dragging')).toHaveLength(0);
      await s.page.mouse.move(640, 14);
      await s.page.mouse.down();
      await s.page.mouse.up();
      await expect.poll(() => s.commands('shell:start_dragging')).toHaveLength(1);
    });
  });

  it('the bundled font is used although every outside request fails', async () => {
    await withShell('down', async (s) => {
      await screen(s, 'no-connection').waitFor();
      const loaded = await s.page.evaluate(() =>
        Promise.all(
          [300, 400, 500, 600, 700].map(async (w) => {
            const faces = await document.fonts.load(`${w} 14px "Nunito Sans"`);
            return faces.some((f) => f.status === 'loaded' && f.weight === String(w));
          }),
        ),
      );
      expect(loaded).toEqual([true, true, true, true, true]);
      const family = await s.page
        .locator('[data-role="text"]')
        .evaluate((e) => getComputedStyle(e).fontFamily);
      expect(family.startsWith('"Nunito Sans"')).toBe(true);
    });
  });
});

describe('themes', () => {
  const cases = [
    { theme: 'dark' as const, background: 'rgb(10, 25, 41)', light: false },
    { theme: 'light' as const, background: 'rgb(250, 250, 250)', light: true },
  ];
  it.each(cases)('the till in the $theme theme', async ({ theme, background, light }) => {
    await withShell(
      'down',
      async (s) => {
        await screen(s, 'no-connection').getByRole('button', { name: 'TPV Offline' }).click();
        const container = s.page.locator('.table-selector-container');
        await container.waitFor();
        expect(await container.evaluate((e) => e.classList.contains('light-mode'))).toBe(light);
        expect(await container.evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
          background,
        );
        // The tinted backgrounds keep their light values inside the dark selector.
        expect(
          await container.evaluate((e) =>
            getComputedStyle(e).getPropertyValue('--error-bg').trim(),
          ),
        ).toMatch(/^rgba\(211, ?47, ?47, ?0?\.1\)$/);
        await s.page.screenshot({ path: SHOTS + `till-${theme}.png` });
      },
      { theme },
    );
  });
});
