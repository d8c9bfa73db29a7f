// The till's two stored choices: the theme (the table selector's and the till view's) and the
// side of the cart. Storage that refuses is taken as holding nothing.
export const THEME_KEY = 'tpv-theme';
export const HAND_MODE_KEY = 'tpv-hand-mode';

export type Theme = 'light' | 'dark';
export type HandMode = 'right' | 'left';

function read(storage: Storage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: Storage | null, key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // The choice is only lost for the next opening.
  }
}

export function readTheme(storage: Storage | null): Theme {
  return read(storage, THEME_KEY) === 'light' ? 'light' : 'dark';
}

export function readHandMode(storage: Storage | null): HandMode {
  return read(storage, HAND_MODE_KEY) === 'left' ? 'left' : 'right';
}

export function writeTheme(storage: Storage | null, theme: Theme): void {
  write(storage, THEME_KEY, theme);
}

export function writeHandMode(storage: Storage | null, mode: HandMode): void {
  write(storage, HAND_MODE_KEY, mode);
}

export function handModeTooltip(mode: HandMode): string {
  return mode === 'right'
    ? 'Cambiar a modo zurdo (carrito izquierda)'
    : 'Cambiar a modo diestro (carrito derecha)';
}
