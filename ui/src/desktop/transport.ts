// The one channel between the page and the desktop layer. Everything else in src/desktop is
// built on these three calls, so tests and other hosts replace only this.

export type Transport = {
  // Runs a desktop command; rejects with the command's plain error text.
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // Subscribes to an event broadcast by the program; returns the unsubscribe.
  listen(event: string, handler: (payload: unknown) => void): () => void;
  // Starts moving the window with the pointer (the pointer button is down).
  startDragging(): void;
};

// The plain text of whatever a failed call produced.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

export type NativeHost = Window & {
  webkit?: {
    messageHandlers?: Record<string, { postMessage(text: string): Promise<string | Envelope> }>;
  };
  __TAV_EVENT__?: (event: string, payload: unknown) => void;
};

const HANDLER_NAME = 'tav';

function parseEnvelope(text: string): Envelope {
  try {
    return JSON.parse(text) as Envelope;
  } catch {
    return { ok: false, error: 'the answer is not valid JSON' };
  }
}

// The desktop layer's script message handler: a request goes out as the JSON text of
// {cmd, args} and its promise always resolves with the JSON text of an envelope, parsed here
// so that every object keeps the key order the program wrote (a value built natively would
// reach the page with its keys reordered); events come in through window.__TAV_EVENT__.
export function createNativeTransport(host: NativeHost): Transport {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  host.__TAV_EVENT__ = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler(payload);
  };

  const post = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    const handler = host.webkit?.messageHandlers?.[HANDLER_NAME];
    if (!handler) throw 'desktop bridge unavailable';
    const reply = await handler.postMessage(JSON.stringify({ cmd, args }));
    const envelope = typeof reply === 'string' ? parseEnvelope(reply) : reply;
    if (envelope && envelope.ok) return envelope.value;
    throw errorText(envelope ? envelope.error : 'no answer from the desktop layer');
  };

  return {
    invoke: post,
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    startDragging() {
      post('shell:start_dragging', {}).catch(() => {});
    },
  };
}

let current: Transport | null = null;

export function transport(): Transport {
  if (!current) current = createNativeTransport(window as NativeHost);
  return current;
}

export function setTransport(next: Transport | null): void {
  current = next;
}
