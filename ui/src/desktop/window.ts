// The window the page runs in: its label, size, minimize and close.
import { invoke } from './core';

type LabelledHost = Window & { __TAV_WINDOW_LABEL__?: string };

export type AppWindow = {
  readonly label: string;
  minimize(): Promise<void>;
  close(): Promise<void>;
  // The window's inner size in logical (CSS) pixels.
  innerSize(): { width: number; height: number };
};

export function getCurrentWindow(): AppWindow {
  const label = (window as LabelledHost).__TAV_WINDOW_LABEL__ ?? 'main';
  return {
    label,
    minimize: () => invoke<void>('plugin:window|minimize', { label }),
    close: () => invoke<void>('plugin:window|close', { label }),
    innerSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
  };
}
