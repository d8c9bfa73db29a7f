import { describe, expect, it } from 'vitest';

import type { OpenOrderMap, OpenTableOrder, TableRecord, ZoneWithTables } from '../shared/records';
import {
  cardTotal,
  orphanNotice,
  orphanOrders,
  sameOpenOrders,
  paxShown,
  sortZones,
  zoneCounters,
} from './tables';

const table = (id: number, over: Partial<TableRecord> = {}): TableRecord => ({
  id,
  externalId: `ext-${id + 100}`,
  name: `Mesa ${id}`,
  openAt: null,
  pax: 4,
  paxOnTable: 0,
  billDemanded: false,
  disabled: false,
  zoneId: 1,
  ...over,
});
const zone = (id: number, name: string, sortOrder: number, tables: TableRecord[] = []) =>
  ({ id, externalId: null, name, disabled: false, sortOrder, tables }) as ZoneWithTables;
const orders = (entries: Record<string, unknown>) =>
  Object.fromEntries(
    Object.entries(entries).map(([id, total]) => [id, { tableId: id, total } as OpenTableOrder]),
  ) as OpenOrderMap;

describe('zones', () => {
  it('by sortOrder, equal ones in reply order; a disabled zone keeps its place', () => {
    const zones = [zone(1, 'C', 2), zone(2, 'A', 1), { ...zone(3, 'B', 1), disabled: true }];
    expect(sortZones(zones).map((z) => z.name)).toEqual(['A', 'B', 'C']);
  });

  it('counters: occupied enabled tables, then enabled tables', () => {
    const z = zone(1, 'Sala', 0, [table(1), table(2), table(3, { disabled: true }), table(4)]);
    // An order on the disabled table and one that names no table count nowhere; the external
    // id is never the key.
    expect(zoneCounters(z, orders({ '1': 5, '3': 2, '99': 1, 'ext-101': 1 }))).toEqual({
      occupied: 1,
      enabled: 3,
    });
    const allDisabled = zone(2, 'Cerrada', 0, [table(5, { disabled: true })]);
    expect(zoneCounters(allDisabled, orders({ '5': 1 }))).toEqual({ occupied: 0, enabled: 0 });
  });
});

describe('cards', () => {
  it.each<[number | null | undefined, number]>([
    [0, 4],
    [null, 4],
    [undefined, 4],
    [6, 6],
  ])('pax %s shows %i', (pax, shown) => {
    expect(paxShown(pax)).toBe(shown);
  });

  it.each<[string, unknown, string | null]>([
    ['12.5', 12.5, '12.50 €'],
    ['0 (lines that add nothing)', 0, '0.00 €'],
    ['an exact half goes up', 1.125, '1.13 €'],
    ['null', null, null],
    ['a text', '12.5', null],
    ['Infinity', Infinity, null],
    ['missing', undefined, null],
  ])('total %s', (_name, total, shown) => {
    expect(cardTotal(orders({ '7': total }), table(7))).toBe(shown);
  });

  it('a free table has no total', () => {
    expect(cardTotal(orders({}), table(7))).toBeNull();
  });
});

describe('refreshes', () => {
  it('the same records under the same keys are the same listing', () => {
    const one = { tableId: '1', total: 5 } as OpenTableOrder;
    const two = { tableId: '2', total: 6 } as OpenTableOrder;
    expect(sameOpenOrders({ '1': one, '2': two }, { '2': two, '1': one })).toBe(true);
    expect(sameOpenOrders({}, {})).toBe(true);
    expect(sameOpenOrders({ '1': one }, { '1': { ...one } })).toBe(false);
    expect(sameOpenOrders({ '1': one }, { '1': one, '2': two })).toBe(false);
    expect(sameOpenOrders({ '1': one, '2': two }, { '1': one, '3': two })).toBe(false);
  });
});

describe('orders of tables no longer in the catalogue', () => {
  const named = (id: string, tableName?: unknown) =>
    ({ tableId: id, tableName, total: 1 }) as OpenTableOrder;
  const zones = [zone(1, 'Sala', 0, [table(1), table(2, { disabled: true })]), zone(2, 'T', 1)];
  it.each([
    { name: 'none', listed: { '1': named('1', 'Mesa 1') }, notice: null },
    // A disabled table is still in the catalogue.
    { name: 'a disabled table', listed: { '2': named('2', 'Mesa 2') }, notice: null },
    {
      name: 'one',
      listed: { '1': named('1', 'Mesa 1'), '9': named('9', 'Mesa 9') },
      notice: '1 pedido abierto de una mesa que ya no existe: Mesa 9',
    },
    {
      name: 'two, by the names they were saved with',
      listed: { '9': named('9', 'Mesa 9'), '30': named('30', 'Terraza 3') },
      notice: '2 pedidos abiertos de mesas que ya no existen: Mesa 9, Terraza 3',
    },
    {
      name: 'a record without a name shows its table id',
      listed: { '7': named('7') },
      notice: '1 pedido abierto de una mesa que ya no existe: 7',
    },
  ])('$name', ({ listed, notice }) => {
    expect(orphanNotice(orphanOrders(listed as unknown as OpenOrderMap, zones))).toBe(notice);
  });
});
