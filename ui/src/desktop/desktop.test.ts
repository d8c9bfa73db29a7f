import { afterEach, describe, expect, it } from 'vitest';

import { invoke, listen } from './core';
import { createNativeTransport, setTransport, type NativeHost } from './transport';
import { Webview } from './webview';

type Sent = { cmd: string; args: Record<string, unknown> };

// A host whose message handler answers like the desktop layer: a promise of the JSON text of
// an envelope (an answer given as text goes out as it is).
function host(answer: (sent: Sent) => { ok: boolean; value?: unknown; error?: unknown } | string) {
  const sent: Sent[] = [];
  const h = {
    webkit: {
      messageHandlers: {
        tav: {
          postMessage: async (text: string) => {
            const message = JSON.parse(text) as Sent;
            sent.push(message);
            const a = answer(message);
            return typeof a === 'string' ? a : JSON.stringify(a);
          },
        },
      },
    },
  } as unknown as NativeHost;
  return { h, sent };
}

afterEach(() => setTransport(null));

describe('page-side desktop interface', () => {
  it('invoke sends {cmd, args} and answers the value', async () => {
    const { h, sent } = host(() => ({ ok: true, value: { version: '1.0.1' } }));
    setTransport(createNativeTransport(h));
    await expect(invoke('get_app_version')).resolves.toEqual({ version: '1.0.1' });
    expect(sent).toEqual([{ cmd: 'get_app_version', args: {} }]);
  });

  it('records keep the key order the program wrote', async () => {
    const { h } = host(
      () =>
        '{"ok":true,"value":[{"id":3,"externalId":null,"name":"Mesa 1","openAt":null,"pax":4,' +
        '"paxOnTable":0,"billDemanded":false,"disabled":false,"zoneId":1}]}',
    );
    setTransport(createNativeTransport(h));
    const tables = (await invoke('get_zones_with_tables')) as object[];
    expect(Object.keys(tables[0])).toEqual([
      'id',
      'externalId',
      'name',
      'openAt',
      'pax',
      'paxOnTable',
      'billDemanded',
      'disabled',
      'zoneId',
    ]);
  });

  it('an answer that is not JSON is a rejection, not a crash', async () => {
    const { h } = host(() => '{"ok":true,"value":');
    setTransport(createNativeTransport(h));
    await expect(invoke('get_printers')).rejects.toBe('the answer is not valid JSON');
  });

  it('invoke rejects with the plain text of the error', async () => {
    const { h } = host(() => ({ ok: false, error: 'Error parseando items: expected value' }));
    setTransport(createNativeTransport(h));
    await expect(invoke('save_order_and_payment', { cartItems: '[' })).rejects.toBe(
      'Error parseando items: expected value',
    );
  });

  it('without the desktop layer every call is refused, none is lost', async () => {
    setTransport(createNativeTransport({} as NativeHost));
    await expect(invoke('get_app_version')).rejects.toBe('desktop bridge unavailable');
  });

  it('events reach the listeners of their name until they stop listening', () => {
    const h = {} as NativeHost;
    setTransport(createNativeTransport(h));
    const got: unknown[] = [];
    const stop = listen('download-progress', (p) => got.push(p));
    h.__TAV_EVENT__!('download-progress', { percent: 10 });
    h.__TAV_EVENT__!('update-started', {});
    stop();
    h.__TAV_EVENT__!('download-progress', { percent: 20 });
    expect(got).toEqual([{ percent: 10 }]);
  });

  it('a refused web view creation reaches its handler, even one registered late', async () => {
    const { h, sent } = host(() => ({
      ok: false,
      error: 'a webview with label `x` already exists',
    }));
    setTransport(createNativeTransport(h));
    const view = new Webview(
      {
        label: null,
        minimize: async () => {},
        close: async () => {},
        innerSize: () => ({ width: 1, height: 1 }),
      },
      'x',
      {
        url: 'https://cloud.test/profile',
        x: 0,
        y: 28,
        width: 100,
        height: 72,
      },
    );
    await new Promise((r) => setTimeout(r, 0));
    const failures: string[] = [];
    view.once('creation-failure', (e) => failures.push(e.payload));
    expect(failures).toEqual(['a webview with label `x` already exists']);
    expect(sent[0]).toEqual({
      cmd: 'plugin:webview|create_webview',
      args: { label: 'x', url: 'https://cloud.test/profile', x: 0, y: 28, width: 100, height: 72 },
    });
  });
});
