// The extras dialog's choice: extras toggled by name, and their price labels.
import { money } from '../shared/money';
import type { ItemExtra } from './catalogue';

// A tap on an extra whose name is chosen takes every chosen extra of that name away (two
// groups may offer the same name); otherwise the tapped extra is appended.
export function toggleExtra(chosen: ItemExtra[], extra: ItemExtra): ItemExtra[] {
  if (chosen.some((c) => c.name === extra.name)) return chosen.filter((c) => c.name !== extra.name);
  return [...chosen, extra];
}

export function isChosen(chosen: ItemExtra[], extra: ItemExtra): boolean {
  return chosen.some((c) => c.name === extra.name);
}

export function extraPriceLabel(price: number): string {
  return price > 0 ? `+${money(price)}` : 'Gratis';
}
