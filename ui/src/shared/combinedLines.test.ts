import { describe, expect, it } from 'vitest';

import { combinedGroupOf, combinedMenuOf, isCombinedLine } from './combinedLines';
import type { CartItem } from './records';

// Stored lines come back from JSON, so the keys may hold values of any kind.
const line = (keys: Record<string, unknown>) => keys as unknown as CartItem;

describe('combined-menu lines', () => {
  it.each([
    [
      'a combined line with its group and menu',
      { isFromCombinedMenu: true, menuGroupId: 'm_guest1_5', menuId: 'm' },
      true,
      'm_guest1_5',
      'm',
    ],
    [
      'a numeric menu id, read as text',
      { isFromCombinedMenu: true, menuGroupId: 'g', menuId: 7 },
      true,
      'g',
      '7',
    ],
    ['menu id 0 is a menu', { isFromCombinedMenu: true, menuId: 0 }, true, undefined, '0'],
    [
      'an empty group id joins no group',
      { isFromCombinedMenu: true, menuGroupId: '', menuId: null },
      true,
      undefined,
      undefined,
    ],
    [
      'a plain line with left-over keys',
      { menuGroupId: 'g', menuId: 'm' },
      false,
      undefined,
      undefined,
    ],
    [
      'the text "true" is not true',
      { isFromCombinedMenu: 'true', menuGroupId: 'g', menuId: 'm' },
      false,
      undefined,
      undefined,
    ],
    [
      '1 is not true',
      { isFromCombinedMenu: 1, menuGroupId: 'g', menuId: 'm' },
      false,
      undefined,
      undefined,
    ],
  ])('%s', (_name, keys, combined, group, menu) => {
    expect(isCombinedLine(line(keys))).toBe(combined);
    expect(combinedGroupOf(line(keys))).toBe(group);
    expect(combinedMenuOf(line(keys))).toBe(menu);
  });
});
