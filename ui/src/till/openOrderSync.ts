// The till's side of the open-order store: the sent list restored when a table opens, and the
// record rewritten or removed after every change of the sent list or the catalogue.
import { useEffect, useState } from 'react';

import type { CartItem, TableRecord } from '../shared/records';
import type { TillMenu } from './catalogue';
import { loadOpenOrder, removeOpenOrder, saveOpenOrder } from './openOrders';
import { openOrderRecord } from './tillRecord';
import { billTotals } from './totals';

// Read once, by the cart's initialiser, before any save or remove can run: an effect would
// come after the first write and remove the stored order of the table being opened.
export function restoredSentList(tableId: string): CartItem[] {
  const record = loadOpenOrder(tableId);
  console.log('📥 Cargando pedido existente para mesa', tableId, ':', record);
  return record && Array.isArray(record.cart) ? record.cart : [];
}

// `menus` is null until the catalogue has answered: a record written before that would store
// a total without the menu prices, and keep it if the load then failed. Returns whether the
// latest save of the record failed.
export function useOpenOrderSync(
  table: Pick<TableRecord, 'id' | 'name'>,
  sent: CartItem[],
  menus: TillMenu[] | null,
): boolean {
  const [saveFailed, setSaveFailed] = useState(false);
  const { id, name } = table;
  useEffect(() => {
    const tableId = String(id);
    if (menus === null) return;
    if (sent.length === 0) {
      console.log('🗑️ Limpiando localStorage - carrito vacío');
      removeOpenOrder(tableId);
      // Nothing is left to keep, so no save is pending any more.
      setSaveFailed(false);
      return;
    }
    const record = openOrderRecord({ id, name }, sent, billTotals(sent, menus), Date.now());
    console.log('💾 Guardando pedido en localStorage:', record);
    setSaveFailed(!saveOpenOrder(record));
  }, [id, name, sent, menus]);
  return saveFailed;
}

const withoutMark = (line: CartItem) => JSON.stringify({ ...line, kitchenFailed: undefined });

// A kitchen report that comes back after the table's view has closed: its lines are marked in
// the stored order, so the till shows them as not printed when the table is opened again.
// The stored lines are copies, so they are matched by content, one stored line per reported
// line, from the end of the list, where a send appends its lines. Returns whether a record
// was rewritten.
export function markStoredKitchenFailed(
  tableId: string,
  lines: CartItem[],
  storage?: Storage,
): boolean {
  const record = loadOpenOrder(tableId, storage);
  if (!record || !Array.isArray(record.cart) || lines.length === 0) return false;
  const cart = [...record.cart];
  let marked = false;
  for (const line of lines) {
    const wanted = withoutMark(line);
    for (let i = cart.length - 1; i >= 0; i--) {
      if (cart[i].kitchenFailed !== true && withoutMark(cart[i]) === wanted) {
        cart[i] = { ...cart[i], kitchenFailed: true };
        marked = true;
        break;
      }
    }
  }
  return marked && saveOpenOrder({ ...record, cart }, storage);
}
