// Stands in for the desktop layer inside the browser: answers the page's desktop commands
// the way the program does (the six granted plugin commands, the rest refused), and shows a
// created child web view as an iframe at the requested place so screenshots show it.
// Runs in the page, so it must not use anything from this module's scope.

export type BridgeCall = { kind: string; cmd?: string; args?: Record<string, unknown> };

export function installFakeBridge() {
  type Reply = { id: number; ok: boolean; payload: unknown };
  type Host = Window & {
    __tavNative?: { reply(r: Reply): void; event(e: { event: string; payload: unknown }): void };
    __bridge: { calls: BridgeCall[]; webviews: Record<string, HTMLIFrameElement> };
    webkit: { messageHandlers: Record<string, { postMessage(text: string): void }> };
  };
  const host = window as unknown as Host;
  const GRANTED = new Set([
    'plugin:window|create',
    'plugin:window|close',
    'plugin:webview|create_webview',
    'plugin:webview|webview_close',
    'plugin:webview|create_webview_window',
    'plugin:window|minimize',
  ]);
  host.__bridge = { calls: [], webviews: {} };

  const answer = (cmd: string, args: Record<string, unknown>): [boolean, unknown] => {
    if (cmd.startsWith('plugin:') && !GRANTED.has(cmd)) {
      return [false, `${cmd.slice(7).replace('|', '.')} not allowed. Command not found`];
    }
    if (cmd === 'plugin:webview|create_webview') {
      const options = args.options as {
        label: string;
        url: string;
        x: number;
        y: number;
        width: number;
        height: number;
      };
      if (host.__bridge.webviews[options.label]) {
        return [false, `a webview with label \`${options.label}\` already exists`];
      }
      const frame = document.createElement('iframe');
      frame.dataset.webview = options.label;
      frame.src = options.url;
      Object.assign(frame.style, {
        position: 'fixed',
        left: `${options.x}px`,
        top: `${options.y}px`,
        width: `${options.width}px`,
        height: `${options.height}px`,
        border: '0',
        zIndex: '2147483647',
        background: 'white',
      });
      document.body.appendChild(frame);
      host.__bridge.webviews[options.label] = frame;
      return [true, null];
    }
    if (cmd === 'plugin:webview|webview_close') {
      const label = args.label as string;
      const frame = host.__bridge.webviews[label];
      if (!frame) return [false, `webview not found`];
      frame.remove();
      delete host.__bridge.webviews[label];
      return [true, null];
    }
    if (cmd.startsWith('plugin:')) return [true, null];
    return [false, `command ${cmd} not found`];
  };

  host.webkit = {
    messageHandlers: {
      tav: {
        postMessage(text: string) {
          const message = JSON.parse(text) as {
            kind: string;
            id?: number;
            cmd?: string;
            args?: Record<string, unknown>;
          };
          host.__bridge.calls.push({ kind: message.kind, cmd: message.cmd, args: message.args });
          if (message.kind !== 'invoke') return;
          const [ok, payload] = answer(message.cmd!, message.args ?? {});
          // Native answers arrive later, never inside the call; not through setTimeout,
          // which the page clock holds.
          queueMicrotask(() => host.__tavNative?.reply({ id: message.id!, ok, payload }));
        },
      },
    },
  };
}
