// The till view's pure work at the sizes of a large venue: building the catalogue, one search
// keystroke, adding a line, and the totals of a 100-line bill.
import { bench, describe } from 'vitest';

import { bigBill, bigCatalogue } from '../src/testing/bigCatalogue';
import { cartReducer, initialCart } from '../src/till/cart';
import { buildCatalogue } from '../src/till/catalogue';
import { searchCatalogue } from '../src/till/search';
import { billTotals, selectionTotals } from '../src/till/totals';

const reply = bigCatalogue();
const menus = buildCatalogue(reply);
const items = menus.flatMap((m) => m.sections.flatMap((s) => s.items));
const bill = bigBill(100);
const selection = new Set([0, 4, 8, 30, 31, 50, 77, 99]);
let cart = initialCart([]);
for (let i = 0; i < 20; i++) cart = cartReducer(cart, { type: 'add', item: items[i], extras: [] });

describe('catalogue (target: under 20 ms)', () => {
  bench('build 2,000 products, a third with extras', () => {
    buildCatalogue(reply);
  });
});

describe('search keystroke (target: under 3 ms)', () => {
  bench('"croq" over 2,000 items', () => {
    searchCatalogue(menus, 'croq');
  });
  bench('"piña de la casa 1" over 2,000 items', () => {
    searchCatalogue(menus, 'piña de la casa 1');
  });
});

describe('adding a line (target: under 0.1 ms)', () => {
  bench('new line after 20 pending lines', () => {
    cartReducer(cart, { type: 'add', item: items[500], extras: [] });
  });
  bench('merge with extras', () => {
    cartReducer(cart, { type: 'add', item: items[19], extras: [] });
  });
});

describe('totals of a 100-line bill with 10 combined groups (target: under 0.5 ms)', () => {
  bench('bill totals', () => {
    billTotals(bill, menus);
  });
  bench('selection totals', () => {
    selectionTotals(bill, selection, menus);
  });
});
