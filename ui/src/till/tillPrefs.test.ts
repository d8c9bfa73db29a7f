import { describe, expect, it } from 'vitest';

import { MemoryStorage } from '../testing/memoryStorage';
import { handModeTooltip, readHandMode, readTheme } from './tillPrefs';

describe('stored choices', () => {
  it.each([
    [undefined, 'dark', 'right'],
    ['light', 'light', 'right'],
    ['left', 'dark', 'left'],
    ['LIGHT', 'dark', 'right'],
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

  it('the toggle says where the cart goes', () => {
    expect(handModeTooltip('right')).toBe('Cambiar a modo zurdo (carrito izquierda)');
    expect(handModeTooltip('left')).toBe('Cambiar a modo diestro (carrito derecha)');
  });
});
