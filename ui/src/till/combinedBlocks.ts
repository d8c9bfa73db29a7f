// Combined-menu lines of the sent list, counted per menu and cut into diner groups of one
// line per section, in the order the cart shows them.
import { combinedMenuOf } from '../shared/combinedLines';
import type { CartItem } from '../shared/records';
import type { TillMenu } from './catalogue';

export type MenuCount = { menuId: string; count: number };

// Lines per menu id, in block order. The order is that of a plain object's keys: ids that are
// canonical array indices ("0" to "4294967294", no leading zero) come first in ascending
// numeric order, then the other ids in the order their first line stands in the sent list.
// The object is what gives that order; do not replace it by a Map.
export function countCombinedByMenu(sent: CartItem[]): MenuCount[] {
  const counts: Record<string, number> = {};
  for (const line of sent) {
    const id = combinedMenuOf(line);
    if (id !== undefined) counts[id] = (counts[id] ?? 0) + 1;
  }
  return Object.keys(counts).map((menuId) => ({ menuId, count: counts[menuId] }));
}

// Complete groups of a menu holding `count` lines. A menu without sections has none: its
// lines can form no group, and the division by zero must not reach the totals.
export function completeGroups(count: number, sections: number): number {
  return sections > 0 ? Math.floor(count / sections) : 0;
}

export type CombinedGroup = {
  number: number;
  // Positions in the sent list, with the lines they hold.
  indices: number[];
  lines: CartItem[];
};

export type CombinedBlock = { menu: TillMenu; groups: CombinedGroup[] };

export function findMenu(menus: TillMenu[], id: string): TillMenu | undefined {
  return menus.find((menu) => menu.id === id);
}

// One block per counted menu that the catalogue still has; lines after the last complete run
// are not shown (their supplements still count in the totals).
export function combinedBlocks(sent: CartItem[], menus: TillMenu[]): CombinedBlock[] {
  const blocks: CombinedBlock[] = [];
  for (const { menuId, count } of countCombinedByMenu(sent)) {
    const menu = findMenu(menus, menuId);
    if (!menu) continue;
    const k = menu.sections.length;
    const groupCount = completeGroups(count, k);
    const positions: number[] = [];
    sent.forEach((line, index) => {
      if (combinedMenuOf(line) === menuId) positions.push(index);
    });
    const groups: CombinedGroup[] = [];
    for (let j = 0; j < groupCount; j++) {
      const indices = positions.slice(j * k, (j + 1) * k);
      groups.push({ number: j + 1, indices, lines: indices.map((index) => sent[index]) });
    }
    blocks.push({ menu, groups });
  }
  return blocks;
}
