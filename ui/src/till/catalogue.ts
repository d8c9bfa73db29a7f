// The till's catalogue: the menus of get_menus_with_sections filtered, ordered and shaped for
// the till view, each item's extras read from its stored option text, and the menu icons.
import type { ItemRecord, MenuWithSections, SectionWithItems } from '../shared/records';

export type ItemExtra = { name: string; price: number };

export type TillItem = {
  id: string;
  name: string;
  price: number;
  vatRate: number;
  photo?: string;
  // Absent when the item offers no extra, never an empty list: an item with a list here
  // always opens the extras dialog.
  extra?: ItemExtra[];
  workSpaces: string[];
};

export type TillSection = { id: string; name: string; items: TillItem[] };

export type MenuIconKind = 'fork-knife' | 'open-book' | 'fork-spoon';

export type TillMenu = {
  id: string;
  name: string;
  icon: MenuIconKind;
  price: number | null;
  isCombined: boolean | null;
  sections: TillSection[];
};

// The catalogue's id of a record: its external id, or its row id when it has none.
export function tillId(externalId: string | null, id: number): string {
  return externalId !== null && externalId !== '' ? externalId : String(id);
}

const PLAIN_DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

// A stored price as a number: numbers as they are, texts that spell a plain decimal number
// converted, and 0 for everything else. Returns null for a value that is neither absent nor a
// number, so that the caller can say it counted 0.
export function priceValue(value: unknown): number | null {
  if (value === undefined || value === null || value === false) return 0;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && PLAIN_DECIMAL.test(value)) return Number(value);
  return null;
}

// A stored price where it must be a number whatever the stored value: a line read back from
// an older open order, say.
export function priceOrZero(value: unknown): number {
  return priceValue(value) ?? 0;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The extras of one item from its stored option groups (a JSON list of groups, each holding
// "options"). A price that is not a number would turn the unit price into a text and the
// bill's totals into NaN, so it is read as a number or counts 0.
export function parseExtras(text: string | null | undefined): ItemExtra[] | undefined {
  if (text === null || text === undefined || text === '') return undefined;
  let groups: unknown;
  try {
    groups = JSON.parse(text);
  } catch (error) {
    console.error('Error parseando extraOptions:', error);
    return undefined;
  }
  if (!Array.isArray(groups)) return undefined;
  const extras: ItemExtra[] = [];
  for (const group of groups) {
    if (!isRecord(group) || !Array.isArray(group.options)) continue;
    for (const option of group.options) {
      if (!isRecord(option) || option.disabled) continue;
      const name = typeof option.name === 'string' ? option.name : String(option.name ?? '');
      let price = priceValue(option.extraPrice);
      if (price === null) {
        console.warn('⚠️ extraPrice no numérico, se cuenta 0:', option.extraPrice);
        price = 0;
      }
      extras.push({ name, price });
    }
  }
  return extras.length > 0 ? extras : undefined;
}

const ICON_WORDS: [string, MenuIconKind][] = [
  ['bebida', 'fork-knife'],
  ['carta', 'open-book'],
  ['entrante', 'fork-spoon'],
  ['principal', 'fork-knife'],
  ['postre', 'fork-spoon'],
  ['desayuno', 'fork-knife'],
  ['menu', 'open-book'],
  ['menú', 'open-book'],
];

export function menuIcon(name: string): MenuIconKind {
  const lower = name.toLowerCase();
  for (const [word, icon] of ICON_WORDS) {
    if (lower.includes(word)) return icon;
  }
  return 'fork-knife';
}

function buildItem(item: ItemRecord): TillItem {
  const built: TillItem = {
    id: tillId(item.externalId, item.id),
    name: item.name,
    price: item.price,
    vatRate: item.vatRate,
    workSpaces: Array.isArray(item.workSpaces) ? item.workSpaces : [],
  };
  if (item.photo !== null && item.photo !== undefined && item.photo !== '') {
    built.photo = item.photo;
  }
  const extra = parseExtras(item.extraOptions);
  if (extra) built.extra = extra;
  return built;
}

function buildSection(section: SectionWithItems): TillSection {
  // Array.prototype.sort is stable, so equal sort orders keep the reply's order.
  const items = section.items
    .filter((item) => item.status === 'active')
    .sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0));
  return {
    id: tillId(section.externalId, section.id),
    name: section.name,
    items: items.map(buildItem),
  };
}

// The reply lists every menu by name with nothing filtered; the till offers them by row id,
// disabled menus included, without the admin-only and disabled sections and the items that
// are not active.
export function buildCatalogue(menus: MenuWithSections[]): TillMenu[] {
  return [...menus]
    .sort((a, b) => a.id - b.id)
    .map((menu) => ({
      id: tillId(menu.externalId, menu.id),
      name: menu.name,
      icon: menuIcon(menu.name),
      price: menu.price,
      isCombined: menu.isCombined,
      sections: menu.sections
        .filter((section) => !section.disabled && !section.isForAdmins)
        .sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0))
        .map(buildSection),
    }));
}
