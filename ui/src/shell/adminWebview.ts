// The cloud admin page as a child web view over the content area: creation after a short
// wait, closing, resizing, and calling off a creation the user no longer wants.
import { APP_VERSION, TITLE_BAR_HEIGHT } from '../config';
import type { Logger } from '../log';
import type { CreationFailure, WebviewOptions } from '../desktop/webview';
import type { AppWindow } from '../desktop/window';

export const ADMIN_WEBVIEW_LABEL = 'admin-webview';
export const CREATION_DELAY_MS = 2000;
export const LOADING_HOLD_AFTER_FAILURE_MS = 3000;

export type WebviewHandle = {
  readonly label: string;
  once(event: 'creation-failure', handler: (event: CreationFailure) => void): void;
  close(): Promise<void>;
  setSize(size: { width: number; height: number }): Promise<void>;
};

export type AdminWebviewDeps = {
  currentWindow: () => AppWindow;
  createWebview: (window: AppWindow, label: string, options: WebviewOptions) => WebviewHandle;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  later: (fn: () => void, ms: number) => void;
  setLoading: (loading: boolean) => void;
  log: Logger;
};

export function adminPageUrl(base: string, startedAt: number): string {
  const query = new URLSearchParams({
    isWebview: 'true',
    versionApp: APP_VERSION,
    hideScrollbars: 'true',
    _t: String(startedAt),
  });
  return `${base}/profile?${query.toString()}`;
}

export class AdminWebviewController {
  private handle: WebviewHandle | null = null;
  // Bumped to call off a creation that is still waiting; the waiter compares on waking.
  private generation = 0;
  private pendingGeneration: number | null = null;

  constructor(
    private readonly baseUrl: string,
    private readonly deps: AdminWebviewDeps,
  ) {}

  get held(): boolean {
    return this.handle !== null;
  }

  get pending(): boolean {
    return this.pendingGeneration !== null;
  }

  async create(): Promise<void> {
    const { deps } = this;
    // The reaction runs again while the first creation waits; one web view is enough.
    if (this.pendingGeneration !== null) return;
    const generation = ++this.generation;
    this.pendingGeneration = generation;
    deps.log.info('🚀 Creating webview...');
    deps.setLoading(true);
    try {
      const win = deps.currentWindow();
      const url = adminPageUrl(this.baseUrl, deps.now());
      if (this.handle) {
        const previous = this.handle;
        try {
          await previous.close();
        } catch (error) {
          deps.log.warn('Error closing previous webview:', error);
        }
        if (this.handle === previous) this.handle = null;
      }
      const { width, height } = win.innerSize();
      await deps.sleep(CREATION_DELAY_MS);
      if (generation !== this.generation) return;
      this.pendingGeneration = null;
      const webview = deps.createWebview(win, ADMIN_WEBVIEW_LABEL, {
        url,
        x: 0,
        y: TITLE_BAR_HEIGHT,
        width,
        height: height - TITLE_BAR_HEIGHT,
      });
      webview.once('creation-failure', (event) => {
        deps.log.error('❌ Webview error:', event);
        deps.later(() => deps.setLoading(false), LOADING_HOLD_AFTER_FAILURE_MS);
      });
      this.handle = webview;
      deps.setLoading(false);
    } catch (error) {
      if (this.pendingGeneration === generation) this.pendingGeneration = null;
      deps.log.error('Failed to create webview:', error);
      deps.later(() => deps.setLoading(false), LOADING_HOLD_AFTER_FAILURE_MS);
    }
  }

  // Calls off a creation still waiting out its delay, so the admin page never comes up over
  // the till or the no-connection screen the user now sees.
  cancelPending(): void {
    if (this.pendingGeneration === null) return;
    this.generation++;
    this.pendingGeneration = null;
    this.deps.setLoading(false);
  }

  async close(): Promise<void> {
    const webview = this.handle;
    if (!webview) return;
    try {
      await webview.close();
      this.deps.log.info('🗑️ Webview cerrado');
    } catch (error) {
      this.deps.log.warn('Error closing webview:', error);
    }
    if (this.handle === webview) this.handle = null;
  }

  // The access list refuses resizing, so this is only logged; the window is full screen anyway.
  resize(): void {
    const webview = this.handle;
    if (!webview) return;
    const { width, height } = this.deps.currentWindow().innerSize();
    webview
      .setSize({ width, height: height - TITLE_BAR_HEIGHT })
      .catch((error: unknown) => this.deps.log.warn('Error resizing webview:', error));
  }

  cleanup(): void {
    this.deps.log.info('🧹 Cleaning up webview');
    this.cancelPending();
    const webview = this.handle;
    this.handle = null;
    if (!webview) return;
    webview
      .close()
      .catch((error: unknown) => this.deps.log.warn('Error closing webview on cleanup:', error));
  }
}
