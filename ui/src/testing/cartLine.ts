// One plain cart line for the tests: one unit at its price with 10 % VAT and no options.
import type { CartItem } from '../shared/records';

export function cartLine(name: string, price = 1, extra: Partial<CartItem> = {}): CartItem {
  return {
    itemId: name,
    name,
    basePrice: price,
    vatRate: 10,
    quantity: 1,
    chosenOptions: [],
    totalPrice: price,
    ...extra,
  };
}
