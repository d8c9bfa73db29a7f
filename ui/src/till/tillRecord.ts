// The open order that the till stores for its table after every change of the sent list.
import type { BillTotals, CartItem, OpenTableOrder, TableRecord } from '../shared/records';
import { unitCount } from './totals';

// `pax` counts the units of the sent lines, not the diners; the keys stand in this order in
// the stored text.
export function openOrderRecord(
  table: Pick<TableRecord, 'id' | 'name'>,
  sent: CartItem[],
  totals: BillTotals,
  now: number,
): OpenTableOrder {
  return {
    tableId: String(table.id),
    tableName: table.name,
    openAt: now,
    pax: unitCount(sent),
    cart: sent,
    subtotal: totals.subtotal,
    total: totals.total,
  };
}
