// The window the page runs in: its label, size, minimize and close.
import { invoke } from './core';

export type AppWindow = {
  // Commands that name no window address the one the page runs in.
  readonly label: string | null;
  minimize(): Promise<void>;
  close(): Promise<void>;
  // The window's inner size in logical (CSS) pixels.
  innerSize(): { width: number; height: number };
};

export function getCurrentWindow(): AppWindow {
  return {
    label: null,
    minimize: () => invoke<void>('plugin:window|minimize', {}),
    close: () => invoke<void>('plugin:window|close', {}),
    innerSize: () => ({ width: window.innerWidth, height: window.innerHeight }),
  };
}
