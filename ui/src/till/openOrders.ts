// Open orders of the offline till: one record per table in the web view's local storage.
// Every operation is synchronous, catches its own failures and writes one console line.
import { pageStorage } from '../shared/pageStorage';
import type { OpenOrderMap, OpenTableOrder } from '../shared/records';

export const OPEN_ORDER_PREFIX = 'table_';

// Looked up at each call, inside the operation's guard: a page without local storage fails
// the call like a storage that refuses.
function storeOf(storage: Storage | undefined): Storage {
  const store = storage ?? pageStorage();
  if (!store) throw new Error('no local storage');
  return store;
}

const keyOf = (tableId: string) => OPEN_ORDER_PREFIX + tableId;

// A record is a JSON object; `null`, numbers, texts and lists are not.
function parsedRecord(text: string): OpenTableOrder {
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new TypeError(`not an open order: ${text.slice(0, 80)}`);
  }
  return value as OpenTableOrder;
}

// Writes the record, keys in their stored order; false when the storage refused it, in which
// case any earlier record of the table stays.
export function saveOpenOrder(order: OpenTableOrder, storage?: Storage): boolean {
  try {
    const record: OpenTableOrder = {
      tableId: String(order.tableId),
      tableName: order.tableName,
      openAt: order.openAt,
      pax: order.pax,
      cart: order.cart,
      subtotal: order.subtotal,
      total: order.total,
    };
    storeOf(storage).setItem(keyOf(record.tableId), JSON.stringify(record));
    return true;
  } catch (error) {
    console.error('Error guardando pedido en localStorage:', error);
    return false;
  }
}

export function loadOpenOrder(tableId: string, storage?: Storage): OpenTableOrder | null {
  try {
    const text = storeOf(storage).getItem(keyOf(tableId));
    if (text === null || text === '') return null;
    return parsedRecord(text);
  } catch (error) {
    console.error('Error leyendo pedido de localStorage:', error);
    return null;
  }
}

export function removeOpenOrder(tableId: string, storage?: Storage): void {
  try {
    storeOf(storage).removeItem(keyOf(tableId));
  } catch (error) {
    console.error('Error eliminando pedido de localStorage:', error);
  }
}

// The records of the last listing by key, with the text each was parsed from: the selector
// lists every 2 s and most records have not changed since, so their text is compared instead
// of parsed again.
const lastListing = new WeakMap<Storage, Map<string, { text: string; record: OpenTableOrder }>>();

// Every record under a "table_" key, by the record's own tableId. An unreadable record is
// reported and skipped: stopping there would show every later table as free. The records are
// shared with the next listing while their text stays the same, so callers only read them.
export function listOpenOrders(storage?: Storage): OpenOrderMap {
  // No prototype: a stored tableId of "__proto__" is one more key, nothing else.
  const orders = Object.create(null) as OpenOrderMap;
  let store: Storage;
  let count: number;
  try {
    store = storeOf(storage);
    count = store.length;
  } catch (error) {
    console.error('Error leyendo pedidos de localStorage:', error);
    return orders;
  }
  const previous = lastListing.get(store);
  const seen = new Map<string, { text: string; record: OpenTableOrder }>();
  for (let i = 0; i < count; i++) {
    try {
      const key = store.key(i);
      if (key === null || !key.startsWith(OPEN_ORDER_PREFIX)) continue;
      const text = store.getItem(key);
      if (text === null || text === '') continue;
      const known = previous?.get(key);
      const record = known && known.text === text ? known.record : parsedRecord(text);
      seen.set(key, { text, record });
      orders[String(record.tableId)] = record;
    } catch (error) {
      console.error('Error leyendo pedidos de localStorage:', error);
    }
  }
  lastListing.set(store, seen);
  return orders;
}
