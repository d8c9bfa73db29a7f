// Stands in for the desktop layer inside the browser, speaking its primitive: the page posts
// the JSON text of {cmd, args} to the "tav" message handler and gets a promise of an
// envelope. It answers the six granted plugin commands the way the program does, refuses
// other plugin commands, and shows a created child web view as an iframe at the requested
// place so screenshots show it. Runs in the page: nothing from this module's scope is used.

export type BridgeCall = { cmd: string; args: Record<string, unknown> };

export function installFakeBridge() {
  type Envelope = { ok: true; value: unknown } | { ok: false; error: string };
  type Host = Window & {
    __bridge: { calls: BridgeCall[]; webviews: Record<string, HTMLIFrameElement> };
    webkit: { messageHandlers: Record<string, { postMessage(text: string): Promise<Envelope> }> };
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

  const answer = (cmd: string, args: Record<string, unknown>): Envelope => {
    if (cmd.startsWith('plugin:') && !GRANTED.has(cmd)) {
      return { ok: false, error: `${cmd} not allowed on window "main"` };
    }
    if (cmd === 'plugin:webview|create_webview') {
      const o = args as {
        label: string;
        url: string;
        x: number;
        y: number;
        width: number;
        height: number;
      };
      if (host.__bridge.webviews[o.label]) {
        return { ok: false, error: `a webview with label \`${o.label}\` already exists` };
      }
      const frame = document.createElement('iframe');
      frame.dataset.webview = o.label;
      frame.src = o.url;
      Object.assign(frame.style, {
        position: 'fixed',
        left: `${o.x}px`,
        top: `${o.y}px`,
        width: `${o.width}px`,
        height: `${o.height}px`,
        border: '0',
        zIndex: '2147483647',
        background: 'white',
      });
      document.body.appendChild(frame);
      host.__bridge.webviews[o.label] = frame;
      return { ok: true, value: null };
    }
    if (cmd === 'plugin:webview|webview_close') {
      const label = args.label as string;
      const frame = host.__bridge.webviews[label];
      if (!frame) return { ok: false, error: `webview \`${label}\` not found` };
      frame.remove();
      delete host.__bridge.webviews[label];
      return { ok: true, value: null };
    }
    if (cmd.startsWith('plugin:') || cmd.startsWith('shell:')) return { ok: true, value: null };
    return { ok: false, error: `command ${cmd} not found` };
  };

  host.webkit = {
    messageHandlers: {
      tav: {
        // The answer always comes on a later turn, never inside the call; not through
        // setTimeout, which the page clock holds.
        async postMessage(text: string) {
          const message = JSON.parse(text) as { cmd: string; args?: Record<string, unknown> };
          host.__bridge.calls.push({ cmd: message.cmd, args: message.args ?? {} });
          await Promise.resolve();
          return answer(message.cmd, message.args ?? {});
        },
      },
    },
  };
}
