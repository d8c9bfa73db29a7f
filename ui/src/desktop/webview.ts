// Child web views inside a window, addressed by label.
import { invoke } from './core';
import { errorText } from './transport';
import type { AppWindow } from './window';

export type WebviewOptions = { url: string; x: number; y: number; width: number; height: number };
export type CreationFailure = { label: string; payload: string };

export const CREATION_FAILURE = 'creation-failure';

export class Webview {
  private failureHandlers: ((event: CreationFailure) => void)[] = [];
  private undelivered: CreationFailure | null = null;

  // The creation is requested at once; its refusal arrives later as the creation-failure event.
  constructor(
    readonly window: AppWindow,
    readonly label: string,
    options: WebviewOptions,
  ) {
    const target = window.label === null ? {} : { windowLabel: window.label };
    invoke('plugin:webview|create_webview', { ...target, label, ...options }).catch(
      (error: unknown) => this.fail(errorText(error)),
    );
  }

  once(event: typeof CREATION_FAILURE, handler: (event: CreationFailure) => void): void {
    if (event !== CREATION_FAILURE) return;
    if (this.undelivered) {
      const failure = this.undelivered;
      this.undelivered = null;
      handler(failure);
      return;
    }
    this.failureHandlers.push(handler);
  }

  close(): Promise<void> {
    return invoke<void>('plugin:webview|webview_close', { label: this.label });
  }

  setSize(size: { width: number; height: number }): Promise<void> {
    return invoke<void>('plugin:webview|set_webview_size', { label: this.label, ...size });
  }

  private fail(payload: string): void {
    const failure = { label: this.label, payload };
    const handlers = this.failureHandlers;
    this.failureHandlers = [];
    // A refusal that comes before anyone listens is kept for the first listener.
    if (handlers.length === 0) this.undelivered = failure;
    for (const handler of handlers) handler(failure);
  }
}
