import { describe, expect, it } from 'vitest';

import { money, moneySpaced } from './money';

describe('amounts', () => {
  it.each([
    [12.5, '12.50€', '12.50 €'],
    [0, '0.00€', '0.00 €'],
    [1234567.891, '1234567.89€', '1234567.89 €'],
    // 1.005 is stored just below the half, 1.125 is an exact half: away from zero.
    [1.005, '1.00€', '1.00 €'],
    [1.125, '1.13€', '1.13 €'],
    [-0.125, '-0.13€', '-0.13 €'],
    [4.5 / 4, '1.13€', '1.13 €'],
  ])('%s', (amount, plain, spaced) => {
    expect(money(amount)).toBe(plain);
    expect(moneySpaced(amount)).toBe(spaced);
  });
});
