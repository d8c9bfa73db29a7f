import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Logger } from '../log';
import {
  CHECK_PERIOD_MS,
  CHECK_TIME_LIMIT_MS,
  ConnectivityChecker,
  HEALTH_CHECK_PATH,
  isHealthyBody,
  startMonitor,
  type MonitorHost,
} from './connectivity';

describe('isHealthyBody', () => {
  const cases: { name: string; body: unknown; healthy: boolean }[] = [
    { name: 'status ok', body: { result: { data: { status: 'ok' } } }, healthy: true },
    { name: 'extra keys', body: { result: { data: { status: 'ok', v: 2 } }, x: 1 }, healthy: true },
    { name: 'other status', body: { result: { data: { status: 'degraded' } } }, healthy: false },
    { name: 'status in capitals', body: { result: { data: { status: 'OK' } } }, healthy: false },
    { name: 'status not text', body: { result: { data: { status: true } } }, healthy: false },
    { name: 'no data', body: { result: { status: 'ok' } }, healthy: false },
    { name: 'no result', body: { data: { status: 'ok' } }, healthy: false },
    { name: 'result is a list', body: { result: [{ data: { status: 'ok' } }] }, healthy: false },
    { name: 'null', body: null, healthy: false },
    { name: 'text', body: 'ok', healthy: false },
  ];
  it.each(cases)('$name', ({ body, healthy }) => {
    expect(isHealthyBody(body)).toBe(healthy);
  });
});

type Line = { level: string; args: unknown[] };

function recorder() {
  const lines: Line[] = [];
  const log: Logger = {
    info: (...args) => lines.push({ level: 'info', args }),
    warn: (...args) => lines.push({ level: 'warn', args }),
    error: (...args) => lines.push({ level: 'error', args }),
  };
  return { lines, log, texts: () => lines.map((l) => l.args[0]) };
}

function jsonResponse(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'content-type': 'application/json' } });
}

// A fetch whose answers the test hands out one by one, honouring the abort signal.
function scriptedFetch() {
  const calls: { url: string; signal: AbortSignal; answer(r: Response): void }[] = [];
  const fetch = (url: string, init: { signal: AbortSignal }) =>
    new Promise<Response>((resolve, reject) => {
      init.signal.addEventListener('abort', () =>
        reject(new DOMException('The operation was aborted.', 'AbortError')),
      );
      calls.push({ url, signal: init.signal, answer: resolve });
    });
  return { calls, fetch };
}

function makeChecker(fetch: (url: string, init: { signal: AbortSignal }) => Promise<Response>) {
  const rec = recorder();
  const state = { online: true, checking: true };
  const checker = new ConnectivityChecker('https://cloud.test', {
    fetch,
    setTimer: (fn, ms) => setTimeout(fn, ms),
    clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
    log: rec.log,
    setOnline: (v) => (state.online = v),
    setChecking: (v) => (state.checking = v),
  });
  return { checker, state, rec };
}

describe('ConnectivityChecker.checkServer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const answers: {
    name: string;
    status: number;
    body: string;
    reachable: boolean;
    line: string;
  }[] = [
    {
      name: 'healthy',
      status: 200,
      body: '{"result":{"data":{"status":"ok"}}}',
      reachable: true,
      line: '🌐 Health check:',
    },
    {
      name: 'last 2xx status, body not ok',
      status: 299,
      body: '{"result":{"data":{"status":"down"}}}',
      reachable: false,
      line: '🌐 Health check:',
    },
    {
      name: 'not JSON',
      status: 200,
      body: '<html>portal</html>',
      reachable: false,
      line: '🌐 Health check error:',
    },
    {
      name: 'service unavailable',
      status: 503,
      body: '{"result":{"data":{"status":"ok"}}}',
      reachable: false,
      line: '🌐 Health check failed - HTTP',
    },
    {
      name: 'redirect-like status',
      status: 300,
      body: '',
      reachable: false,
      line: '🌐 Health check failed - HTTP',
    },
  ];
  it.each(answers)('$name', async ({ status, body, reachable, line }) => {
    const { checker, state, rec } = makeChecker(async () => jsonResponse(status, body));
    state.online = !reachable;
    await expect(checker.checkServer(false)).resolves.toBe(reachable);
    expect(state.online).toBe(reachable);
    expect(rec.texts()).toContain(line);
    expect(state.checking).toBe(true);
  });

  it('asks the health-check path and says whether the check was forced', async () => {
    const seen: string[] = [];
    const { checker, rec } = makeChecker(async (url) => {
      seen.push(url);
      return jsonResponse(200, '{"result":{"data":{"status":"ok"}}}');
    });
    await checker.checkServer(true);
    expect(seen).toEqual(['https://cloud.test' + HEALTH_CHECK_PATH]);
    expect(rec.lines[0].args).toEqual(['🔍 Checking server:', seen[0], '(manual)']);
    expect(rec.texts()).toContain('🏁 Check complete, setting isChecking=false');
  });

  it('logs the status of a failed answer', async () => {
    const { checker, rec } = makeChecker(async () => jsonResponse(503, ''));
    await checker.checkServer(false);
    expect(rec.lines.find((l) => l.args[0] === '🌐 Health check failed - HTTP')?.args[1]).toBe(503);
  });

  it('gives up when no response head arrives within the limit', async () => {
    const f = scriptedFetch();
    const { checker, state, rec } = makeChecker(f.fetch);
    const answer = checker.checkServer(true);
    await vi.advanceTimersByTimeAsync(CHECK_TIME_LIMIT_MS - 1);
    expect(f.calls[0].signal.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(answer).resolves.toBe(false);
    expect(state.online).toBe(false);
    expect(state.checking).toBe(false);
    expect(rec.texts()).toContain('🛑 Check timeout/abortado - sin conexión');
  });

  it('does not cut a slow body once the head has arrived', async () => {
    let push!: (text: string) => void;
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        push = (text) => {
          controller.enqueue(new TextEncoder().encode(text));
          controller.close();
        };
      },
    });
    const { checker, state } = makeChecker(async () => new Response(stream, { status: 200 }));
    state.online = false;
    const answer = checker.checkServer(false);
    await vi.advanceTimersByTimeAsync(CHECK_TIME_LIMIT_MS * 2);
    push('{"result":{"data":{"status":"ok"}}}');
    await expect(answer).resolves.toBe(true);
    expect(state.online).toBe(true);
  });

  it('a forced check cut short by a periodic one answers false and clears isChecking', async () => {
    const f = scriptedFetch();
    const { checker, state, rec } = makeChecker(f.fetch);
    const forced = checker.recheckNow();
    expect(state.checking).toBe(true);
    const periodic = checker.checkServer(false);
    await expect(forced).resolves.toBe(false);
    expect(f.calls[0].signal.aborted).toBe(true);
    expect(state.checking).toBe(false);
    expect(rec.texts()).toContain('🔄 Forzando re-check de conexión');
    f.calls[1].answer(jsonResponse(200, '{"result":{"data":{"status":"ok"}}}'));
    await expect(periodic).resolves.toBe(true);
    expect(state.online).toBe(true);
  });
});

describe('startMonitor', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function host() {
    const listeners = new Map<string, () => void>();
    const h: MonitorHost = {
      addEventListener: (type, fn) => listeners.set(type, fn),
      removeEventListener: (type) => listeners.delete(type),
      setInterval: (fn, ms) => setInterval(fn, ms),
      clearInterval: (t) => clearInterval(t as ReturnType<typeof setInterval>),
    };
    return { h, listeners };
  }

  it('checks at mount, every period and on the online event; offline needs no request', async () => {
    const f = scriptedFetch();
    const { checker, state, rec } = makeChecker(f.fetch);
    const { h, listeners } = host();
    const stop = startMonitor(checker, h, rec.log, (v) => (state.online = v));
    expect(f.calls).toHaveLength(1);
    expect(rec.lines[0].args[2]).toBe('(manual)');
    f.calls[0].answer(jsonResponse(200, '{"result":{"data":{"status":"ok"}}}'));
    await vi.advanceTimersByTimeAsync(0);
    expect(state.checking).toBe(false);

    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS);
    expect(f.calls).toHaveLength(2);
    f.calls[1].answer(jsonResponse(200, '{"result":{"data":{"status":"ok"}}}'));
    await vi.advanceTimersByTimeAsync(0);

    listeners.get('offline')!();
    expect(state.online).toBe(false);
    expect(f.calls).toHaveLength(2);
    expect(rec.texts()).toContain('📵 Evento offline detectado');

    listeners.get('online')!();
    expect(rec.texts()).toContain('📶 Evento online detectado');
    expect(f.calls).toHaveLength(3);
    f.calls[2].answer(jsonResponse(200, '{"result":{"data":{"status":"ok"}}}'));
    await vi.advanceTimersByTimeAsync(0);
    expect(state.online).toBe(true);
    expect(state.checking).toBe(false);

    stop();
    expect(listeners.size).toBe(0);
    await vi.advanceTimersByTimeAsync(CHECK_PERIOD_MS * 3);
    expect(f.calls).toHaveLength(3);
  });

  it('unmounting during a check aborts it', async () => {
    const f = scriptedFetch();
    const { checker, state, rec } = makeChecker(f.fetch);
    const stop = startMonitor(checker, host().h, rec.log, (v) => (state.online = v));
    stop();
    expect(f.calls[0].signal.aborted).toBe(true);
  });
});
