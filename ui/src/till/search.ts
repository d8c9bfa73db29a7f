// The till's product search: accent-blind substring matching over the plain menus.
import type { TillItem, TillMenu } from './catalogue';

const COMBINING_MARKS = /[\u0300-\u036f]/g;

// Lower case, then canonical decomposition, then the combining marks dropped: "Piña" and
// "pina" meet. Blanks are kept as typed, so a query of one blank finds names holding one.
export function normaliseSearch(text: string): string {
  return text.toLowerCase().normalize('NFD').replace(COMBINING_MARKS, '');
}

// Items of combined menus are never results: they are ordered diner by diner in the picker.
export function searchCatalogue(menus: TillMenu[], query: string): TillItem[] {
  const wanted = normaliseSearch(query);
  const results: TillItem[] = [];
  for (const menu of menus) {
    if (menu.isCombined === true) continue;
    for (const section of menu.sections) {
      for (const item of section.items) {
        if (normaliseSearch(item.name).includes(wanted)) results.push(item);
      }
    }
  }
  return results;
}

export function resultCountText(count: number): string {
  return `${count} resultado${count === 1 ? '' : 's'}`;
}
