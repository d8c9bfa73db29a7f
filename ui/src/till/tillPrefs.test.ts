import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../testing/memoryStorage';
import { handModeTooltip, readHandMode, readTheme, writeHandMode, writeTheme } from './tillPrefs';

describe('stored choices', () => {
  it.each([
    [undefined, 'dark', 'right'],
    ['light', 'light', 'right'],
    ['left', 'dark', 'left'],
    ['LIGHT', 'dark', 'right'],
    ['dark', 'dark', 'right'],
    ['Light', 'dark', 'right'],
    ['', 'dark', 'right'],
  ])('%j', (value, theme, hand) => {
    const storage = new MemoryStorage(
      value === undefined ? {} : { 'tpv-theme': value, 'tpv-hand-mode': value },
    );
    expect(readTheme(storage)).toBe(theme);
    expect(readHandMode(storage)).toBe(hand);
  });

  it('a storage that refuses reads as nothing stored', () => {
    const storage = new MemoryStorage({ 'tpv-theme': 'light', 'tpv-hand-mode': 'left' });
    storage.failing.add('getItem');
    expect([readTheme(storage), readHandMode(storage)]).toEqual(['dark', 'right']);
  });

  it('each choice is written as the text it is read from', () => {
    const storage = new MemoryStorage();
    for (const theme of ['light', 'dark'] as const) {
      writeTheme(storage, theme);
      expect([storage.getItem('tpv-theme'), readTheme(storage)]).toEqual([theme, theme]);
    }
    for (const mode of ['left', 'right'] as const) {
      writeHandMode(storage, mode);
      expect([storage.getItem('tpv-hand-mode'), readHandMode(storage)]).toEqual([mode, mode]);
    }
  });

  it('a storage that refuses a write leaves the page running', () => {
    const storage = new MemoryStorage();
    storage.failing.add('setItem');
    expect(() => writeTheme(storage, 'light')).not.toThrow();
    expect(() => writeTheme(null, 'light')).not.toThrow();
  });

  it('the toggle says where the cart goes', () => {
    expect(handModeTooltip('right')).toBe('Cambiar a modo zurdo (carrito izquierda)');
    expect(handModeTooltip('left')).toBe('Cambiar a modo diestro (carrito derecha)');
  });
});
