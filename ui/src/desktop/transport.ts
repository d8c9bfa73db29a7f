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

type NativeReply = { id: number; ok: boolean; payload: unknown };
type NativeEvent = { event: string; payload: unknown };

type NativeHost = Window & {
  webkit?: { messageHandlers?: Record<string, { postMessage(text: string): void }> };
  __tavNative?: { reply(reply: NativeReply): void; event(event: NativeEvent): void };
};

const HANDLER_NAME = 'tav';

// The web view's script message handler: requests go out as JSON text; answers and events
// come back through window.__tavNative, which the desktop layer calls.
function createNativeTransport(host: NativeHost): Transport {
  let nextId = 1;
  const pending = new Map<number, { resolve(v: unknown): void; reject(e: unknown): void }>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  const post = (message: Record<string, unknown>): boolean => {
    const handler = host.webkit?.messageHandlers?.[HANDLER_NAME];
    if (!handler) return false;
    handler.postMessage(JSON.stringify(message));
    return true;
  };

  host.__tavNative = {
    reply({ id, ok, payload }) {
      const entry = pending.get(id);
      if (!entry) return;
      pending.delete(id);
      if (ok) entry.resolve(payload);
      else entry.reject(errorText(payload));
    },
    event({ event, payload }) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
  };

  return {
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        if (!post({ kind: 'invoke', id, cmd, args })) {
          pending.delete(id);
          reject('desktop bridge unavailable');
        }
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    startDragging() {
      post({ kind: 'drag' });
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
