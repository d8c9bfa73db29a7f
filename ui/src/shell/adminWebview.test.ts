import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { CreationFailure, WebviewOptions } from '../desktop/webview';
import type { AppWindow } from '../desktop/window';
import type { Logger } from '../log';
import {
  AdminWebviewController,
  CREATION_DELAY_MS,
  adminPageUrl,
  type WebviewHandle,
} from './adminWebview';

type Created = { label: string; options: WebviewOptions; handle: FakeWebview };

class FakeWebview implements WebviewHandle {
  failure: ((e: CreationFailure) => void) | null = null;
  closes = 0;
  closeError: string | null = null;
  constructor(readonly label: string) {}
  once(_event: 'creation-failure', handler: (e: CreationFailure) => void) {
    this.failure = handler;
  }
  async close() {
    this.closes++;
    if (this.closeError) throw this.closeError;
  }
  async setSize() {
    throw 'Command plugin:webview|set_webview_size not allowed by ACL';
  }
}

function setup(size = { width: 1920, height: 1080 }) {
  const created: Created[] = [];
  const lines: { level: string; args: unknown[] }[] = [];
  const log: Logger = {
    info: (...args) => lines.push({ level: 'info', args }),
    warn: (...args) => lines.push({ level: 'warn', args }),
    error: (...args) => lines.push({ level: 'error', args }),
  };
  const loading: boolean[] = [];
  let clock = 1_700_000_000_000;
  const win: AppWindow = {
    label: null,
    minimize: async () => {},
    close: async () => {},
    innerSize: () => size,
  };
  const controller = new AdminWebviewController('https://cloud.test', {
    currentWindow: () => win,
    createWebview: (_w, label, options) => {
      const handle = new FakeWebview(label);
      created.push({ label, options, handle });
      return handle;
    },
    now: () => clock++,
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    later: (fn, ms) => void setTimeout(fn, ms),
    setLoading: (v) => loading.push(v),
    log,
  });
  return { controller, created, lines, loading, texts: () => lines.map((l) => l.args[0]) };
}

describe('AdminWebviewController', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('creates the admin page under the title bar after the wait', async () => {
    const t = setup();
    const done = t.controller.create();
    expect(t.loading).toEqual([true]);
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS - 1);
    expect(t.created).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(t.created).toHaveLength(1);
    const { label, options } = t.created[0];
    expect(label).toBe('admin-webview');
    expect(options).toMatchObject({ x: 0, y: 28, width: 1920, height: 1052 });
    expect(options.url).toBe(
      'https://cloud.test/profile?isWebview=true&versionApp=1.0.1&hideScrollbars=true&_t=1700000000000',
    );
    expect(t.loading).toEqual([true, false]);
    expect(t.controller.held).toBe(true);
  });

  it('each creation carries the time it started', () => {
    expect(adminPageUrl('https://c', 5)).not.toBe(adminPageUrl('https://c', 6));
  });

  it('a creation already waiting is not started again', async () => {
    const t = setup();
    void t.controller.create();
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS * 2);
    expect(t.created).toHaveLength(1);
    expect(t.texts().filter((x) => x === '🚀 Creating webview...')).toHaveLength(1);
  });

  it('a waiting creation called off never shows the page', async () => {
    const t = setup();
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS / 2);
    t.controller.cancelPending();
    expect(t.loading.at(-1)).toBe(false);
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    expect(t.created).toHaveLength(0);
    // The next creation starts afresh.
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    expect(t.created).toHaveLength(1);
  });

  it('a new creation closes the previous web view first', async () => {
    const t = setup();
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    const first = t.created[0].handle;
    first.closeError = 'already gone';
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    expect(first.closes).toBe(1);
    expect(t.lines.find((l) => l.level === 'warn')?.args).toEqual([
      'Error closing previous webview:',
      'already gone',
    ]);
    expect(t.created).toHaveLength(2);
  });

  it('a refused creation logs and clears loading again 3 s later', async () => {
    const t = setup();
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    t.created[0].handle.failure!({
      label: 'admin-webview',
      payload: 'a webview with label admin-webview already exists',
    });
    expect(t.lines.at(-1)?.level).toBe('error');
    expect(t.lines.at(-1)?.args[0]).toBe('❌ Webview error:');
    const before = t.loading.length;
    await vi.advanceTimersByTimeAsync(3000);
    expect(t.loading.slice(before)).toEqual([false]);
    expect(t.controller.held).toBe(true);
  });

  it('close: nothing held does nothing; a failed close still forgets the handle', async () => {
    const t = setup();
    await t.controller.close();
    expect(t.lines).toHaveLength(0);
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    t.created[0].handle.closeError = 'no such webview';
    await t.controller.close();
    expect(t.lines.at(-1)?.args).toEqual(['Error closing webview:', 'no such webview']);
    expect(t.controller.held).toBe(false);
  });

  it('close success is logged', async () => {
    const t = setup();
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    await t.controller.close();
    expect(t.texts().at(-1)).toBe('🗑️ Webview cerrado');
  });

  it('resizing is refused by the access list and only logged', async () => {
    const t = setup();
    t.controller.resize();
    expect(t.lines).toHaveLength(0);
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    t.controller.resize();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.lines.at(-1)?.level).toBe('warn');
    expect(t.lines.at(-1)?.args[0]).toBe('Error resizing webview:');
  });

  it('cleanup closes without waiting and calls off a waiting creation', async () => {
    const t = setup();
    void t.controller.create();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    const shown = t.created[0].handle;
    void t.controller.create();
    t.controller.cleanup();
    await vi.advanceTimersByTimeAsync(CREATION_DELAY_MS);
    expect(t.texts()).toContain('🧹 Cleaning up webview');
    expect(shown.closes).toBeGreaterThanOrEqual(1);
    expect(t.created).toHaveLength(1);
    expect(t.controller.held).toBe(false);
  });
});
