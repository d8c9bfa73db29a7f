import { describe, expect, it } from 'vitest';

import { LOADING_QUOTES, quoteIndex } from './quotes';

describe('loading quotes', () => {
  it('holds the 24 quotes, three full stops instead of an ellipsis', () => {
    expect(LOADING_QUOTES).toHaveLength(24);
    expect(LOADING_QUOTES[0]).toBe('Volveré... con tu pedido');
    expect(LOADING_QUOTES[23]).toBe('Imprimiendo éxito, una comanda a la vez.');
    expect(LOADING_QUOTES.some((q) => q.includes('…'))).toBe(false);
  });

  it.each([
    [0, 0],
    [0.5, 12],
    [1 / 24 - 1e-12, 0],
    [1 / 24, 1],
    [0.999999999, 23],
  ])('a draw of %f picks quote %i', (fraction, index) => {
    expect(quoteIndex(fraction)).toBe(index);
  });
});
