// Which cart lines belong to a combined menu, and to which diner group: the one reading of the
// line's combined-menu keys for the cart, the totals, the payment and the printed tickets.
import type { CartItem } from './records';

type CombinedKeys = Pick<CartItem, 'isFromCombinedMenu' | 'menuGroupId' | 'menuId'>;

// Only a literal true counts: stored lines may carry any value in the key.
export function isCombinedLine(line: Pick<CombinedKeys, 'isFromCombinedMenu'>): boolean {
  return line.isFromCombinedMenu === true;
}

// The diner group of a combined line; undefined for a plain line and for a combined line
// without a group id, which then joins no group.
export function combinedGroupOf(line: CombinedKeys): string | undefined {
  return isCombinedLine(line) && line.menuGroupId ? line.menuGroupId : undefined;
}

// The menu id of a combined line as a text (ids may be stored as numbers); undefined for a
// plain line and for a combined line without a menu id.
export function combinedMenuOf(line: CombinedKeys): string | undefined {
  return isCombinedLine(line) && line.menuId !== undefined && line.menuId !== null
    ? String(line.menuId)
    : undefined;
}
