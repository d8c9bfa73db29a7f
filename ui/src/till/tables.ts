// The table selector's decisions: zone order, counters, and what a table card shows.
import { moneySpaced } from '../shared/money';
import type { OpenOrderMap, OpenTableOrder, TableRecord, ZoneWithTables } from '../shared/records';

// By sortOrder; equal ones keep the reply's order (by name).
export function sortZones(zones: ZoneWithTables[]): ZoneWithTables[] {
  return [...zones].sort((a, b) => a.sortOrder - b.sortOrder);
}

export const enabledTables = (zone: ZoneWithTables): TableRecord[] =>
  zone.tables.filter((t) => !t.disabled);

export const hasOpenOrder = (orders: OpenOrderMap, table: TableRecord): boolean =>
  Object.prototype.hasOwnProperty.call(orders, String(table.id));

export function zoneCounters(
  zone: ZoneWithTables,
  orders: OpenOrderMap,
): { occupied: number; enabled: number } {
  const enabled = enabledTables(zone);
  return {
    occupied: enabled.filter((t) => hasOpenOrder(orders, t)).length,
    enabled: enabled.length,
  };
}

export const paxShown = (pax: number | null | undefined) => (pax ? pax : 4);

// A card's total, or null when the stored figure is not a finite number: the card then stays
// occupied without its total row.
export function cardTotal(orders: OpenOrderMap, table: TableRecord): string | null {
  if (!hasOpenOrder(orders, table)) return null;
  const total: unknown = orders[String(table.id)]?.total;
  return typeof total === 'number' && Number.isFinite(total) ? moneySpaced(total) : null;
}

// Whether a new listing holds exactly the records of the last one (the store hands back the
// same record while its text is unchanged): the screen then keeps what it shows.
export function sameOpenOrders(a: OpenOrderMap, b: OpenOrderMap): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.prototype.hasOwnProperty.call(b, key) && a[key] === b[key]);
}

// The open orders whose table no longer stands in the catalogue (a catalogue push removed
// it), in the listing's order. They are kept: they have not been paid.
export function orphanOrders(orders: OpenOrderMap, zones: ZoneWithTables[]): OpenTableOrder[] {
  const known = new Set<string>();
  for (const zone of zones) for (const table of zone.tables) known.add(String(table.id));
  return Object.keys(orders)
    .filter((tableId) => !known.has(tableId))
    .map((tableId) => orders[tableId]);
}

// The selector's one notice of them, with the table names the records were saved with; null
// when there is none.
export function orphanNotice(orphans: OpenTableOrder[]): string | null {
  if (orphans.length === 0) return null;
  const names = orphans
    .map((o) => (typeof o.tableName === 'string' && o.tableName !== '' ? o.tableName : o.tableId))
    .join(', ');
  return orphans.length === 1
    ? `1 pedido abierto de una mesa que ya no existe: ${names}`
    : `${orphans.length} pedidos abiertos de mesas que ya no existen: ${names}`;
}
