// Open orders of the offline till: one record per table, kept by the program in its database.
// Every operation answers once the program has committed or refused it, catches its own
// failure and writes one console line.
import { pageStorage } from '../shared/pageStorage';
import type { OpenOrderMap, OpenTableOrder } from '../shared/records';
import { tillCommands, type TillCommands } from './tillCommands';

// The keys under which an older program kept the records in the web view's storage.
export const OPEN_ORDER_PREFIX = 'table_';

// The record's JSON text, keys in their stored order whatever order the caller gave them in.
export function openOrderText(order: OpenTableOrder): string {
  const record: OpenTableOrder = {
    tableId: String(order.tableId),
    tableName: order.tableName,
    openAt: order.openAt,
    pax: order.pax,
    cart: order.cart,
    subtotal: order.subtotal,
    total: order.total,
  };
  return JSON.stringify(record);
}

// Every command of the store, and the paid bill that settles a table, runs after the one asked
// for before it has answered: the program may run database commands side by side, and a save
// overtaken by an older one would leave the older record; a load overtaking a save would
// restore the lines as they were before it.
let line: Promise<unknown> = Promise.resolve();
// Operations asked for whose promise has not settled yet.
let unsettled = 0;
let moved = false;

export function inTurn<T>(operation: () => Promise<T>): Promise<T> {
  if (!moved) {
    // The first operation of the page waits for the records of an older program.
    moved = true;
    const storage = pageStorage();
    if (storage) enqueue(() => moveStoredOpenOrders(storage));
  }
  return enqueue(operation);
}

// With nothing in line the operation starts in the caller's own task: a press that stores the
// table's record sends its command before React renders what the press changed, rather than
// after it (a render of the till took 5 to 12 ms on a busy machine, before every kitchen order
// and customer ticket).
function enqueue<T>(operation: () => Promise<T>): Promise<T> {
  const run = unsettled === 0 ? startNow(operation) : line.then(operation, operation);
  unsettled++;
  line = run.then(
    () => {
      unsettled--;
    },
    () => {
      unsettled--;
    },
  );
  return run;
}

function startNow<T>(operation: () => Promise<T>): Promise<T> {
  try {
    return operation();
  } catch (error) {
    return Promise.reject(error);
  }
}

// Writes the record; false when the program refused it, in which case any earlier record of
// the table stays.
export async function saveOpenOrder(order: OpenTableOrder): Promise<boolean> {
  const text = openOrderText(order);
  try {
    await inTurn(() => tillCommands().saveOpenOrder(String(order.tableId), text));
    return true;
  } catch (error) {
    console.error('Error guardando pedido en la base de datos:', error);
    return false;
  }
}

// The table's record, or null when it has none. A failed read rejects: a caller that took it
// for an empty table would write that over the stored lines.
export async function loadOpenOrder(tableId: string): Promise<OpenTableOrder | null> {
  try {
    return await inTurn(() => tillCommands().loadOpenOrder(tableId));
  } catch (error) {
    console.error('Error leyendo pedido de la base de datos:', error);
    throw error;
  }
}

export async function removeOpenOrder(tableId: string): Promise<boolean> {
  try {
    await inTurn(() => tillCommands().removeOpenOrder(tableId));
    return true;
  } catch (error) {
    console.error('Error eliminando pedido de la base de datos:', error);
    return false;
  }
}

// Reads the table's record and writes back what `change` makes of it, with no other command
// of the store in between; nothing is written when `change` answers null. Answers whether a
// record was written.
export async function updateOpenOrder(
  tableId: string,
  change: (record: OpenTableOrder) => OpenTableOrder | null,
): Promise<boolean> {
  try {
    return await inTurn(async () => {
      const commands = tillCommands();
      const record = await commands.loadOpenOrder(tableId);
      const next = record ? change(record) : null;
      if (!next) return false;
      await commands.saveOpenOrder(tableId, openOrderText(next));
      return true;
    });
  } catch (error) {
    console.error('Error guardando pedido en la base de datos:', error);
    return false;
  }
}

// The records of the last listing, by table id, with the text each was compared by: the
// selector lists every 2 s and most records have not changed since, so an unchanged record is
// the same object as before and the selector need not draw it again.
let lastListing = new Map<string, { text: string; record: OpenTableOrder }>();

// Every record, by its own tableId. A failed listing rejects: the selector then keeps showing
// the tables as it last knew them rather than all free.
export async function listOpenOrders(): Promise<OpenOrderMap> {
  let records: OpenTableOrder[];
  try {
    records = await inTurn(() => tillCommands().listOpenOrders());
  } catch (error) {
    console.error('Error leyendo pedidos de la base de datos:', error);
    throw error;
  }
  // No prototype: a stored tableId of "__proto__" is one more key, nothing else.
  const orders = Object.create(null) as OpenOrderMap;
  const seen = new Map<string, { text: string; record: OpenTableOrder }>();
  for (const fresh of records) {
    const tableId = String(fresh.tableId);
    const text = JSON.stringify(fresh);
    const known = lastListing.get(tableId);
    const record = known && known.text === text ? known.record : fresh;
    seen.set(tableId, { text, record });
    orders[tableId] = record;
  }
  lastListing = seen;
  return orders;
}

// A record is a JSON object; `null`, numbers, texts and lists are not.
function parsedRecord(text: string): OpenTableOrder {
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new TypeError(`not an open order: ${text.slice(0, 80)}`);
  }
  return value as OpenTableOrder;
}

// The records an older program kept under "table_" keys of the web view's storage move into
// the database, each where its table has none yet, as the text that was stored; a key is
// removed once the program has answered for it. A value that cannot be read, or that the
// program refuses, is reported and left where it is. Returns how many keys were removed.
export async function moveStoredOpenOrders(
  storage: Storage,
  commands: Pick<TillCommands, 'importOpenOrder'> = tillCommands(),
): Promise<number> {
  let keys: string[];
  try {
    keys = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null && key.startsWith(OPEN_ORDER_PREFIX)) keys.push(key);
    }
  } catch (error) {
    console.error('Error leyendo pedidos de localStorage:', error);
    return 0;
  }
  let removed = 0;
  for (const key of keys) {
    let text: string | null;
    let record: OpenTableOrder;
    try {
      text = storage.getItem(key);
      if (text === null || text === '') continue;
      record = parsedRecord(text);
    } catch (error) {
      console.error('Error leyendo pedidos de localStorage:', error);
      continue;
    }
    try {
      const stored = await commands.importOpenOrder(String(record.tableId), text);
      console.log(
        stored
          ? '📦 Pedido movido de localStorage a la base de datos:'
          : '📦 Pedido de localStorage ya guardado en la base de datos:',
        key,
      );
      storage.removeItem(key);
      removed++;
    } catch (error) {
      console.error('Error moviendo pedido a la base de datos:', key, error);
    }
  }
  return removed;
}
