// Open orders of the offline till: one record per table, kept by the program in its database.
// Every operation answers once the program has committed or refused it, catches its own
// failure and writes one console line.
import { pageStorage } from '../shared/pageStorage';
import type { OpenOrderMap, OpenTableOrder } from '../shared/records';
import { markedLines, type KitchenMarks } from './kitchenMarks';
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

// The page is the one writer of every table's record (the program keeps the text it is given),
// and every write passes here, in the line above, so a line's decided kitchen mark is kept
// where the writes run rather than where they are asked for: each record is written with
// every mark this page has been told of for its table by then. A write asked for with an
// older copy of the lines (the view's, whose render follows a mark by a frame, or a payment's)
// then never puts a printed or not printed line back to awaiting, whichever runs first.
const decided = new Map<string, { printed: Set<string>; notPrinted: Set<string> }>();

// What the program holds for each table as this page last wrote or read it (null: no record),
// so that a mark is written in one command, without reading the record first. A table whose
// last write failed is not known. Kept by the commands object, which a test replaces.
const known = new WeakMap<TillCommands, Map<string, OpenTableOrder | null>>();

function knownRecords(commands: TillCommands): Map<string, OpenTableOrder | null> {
  let records = known.get(commands);
  if (!records) {
    records = new Map();
    known.set(commands, records);
  }
  return records;
}

// The record with every decided mark of its table, or the record itself when none applies.
function withDecidedMarks(record: OpenTableOrder): OpenTableOrder {
  const marks = decided.get(String(record.tableId));
  if (!marks || !Array.isArray(record.cart)) return record;
  const cart = markedLines(record.cart, {
    printed: [...marks.printed],
    notPrinted: [...marks.notPrinted],
  });
  return cart ? { ...record, cart } : record;
}

// Writes the record, as it stands with the decided marks when its turn comes.
async function writeRecord(
  commands: TillCommands,
  tableId: string,
  order: OpenTableOrder,
): Promise<void> {
  const records = knownRecords(commands);
  const record = withDecidedMarks(order);
  try {
    await commands.saveOpenOrder(tableId, openOrderText(record));
  } catch (error) {
    records.delete(tableId);
    throw error;
  }
  records.set(tableId, record);
}

// Writes the record; false when the program refused it, in which case any earlier record of
// the table stays.
export async function saveOpenOrder(order: OpenTableOrder): Promise<boolean> {
  try {
    await inTurn(() => writeRecord(tillCommands(), String(order.tableId), order));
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
    return await inTurn(async () => {
      const commands = tillCommands();
      const record = await commands.loadOpenOrder(tableId);
      knownRecords(commands).set(tableId, record);
      return record;
    });
  } catch (error) {
    console.error('Error leyendo pedido de la base de datos:', error);
    throw error;
  }
}

// The table's marks go with its record: a table opened again has lines of new sends only.
function forget(commands: TillCommands, tableId: string): void {
  knownRecords(commands).set(tableId, null);
  decided.delete(tableId);
}

export async function removeOpenOrder(tableId: string): Promise<boolean> {
  try {
    await inTurn(async () => {
      const commands = tillCommands();
      try {
        await commands.removeOpenOrder(tableId);
      } catch (error) {
        knownRecords(commands).delete(tableId);
        throw error;
      }
      forget(commands, tableId);
    });
    return true;
  } catch (error) {
    console.error('Error eliminando pedido de la base de datos:', error);
    return false;
  }
}

// Takes the marks of a printer's answer as decided for the table and writes them into its
// record at once, in one command when this page knows the record, with no read before it.
// Answers whether the record was rewritten: false when no line of it awaits those tickets.
export async function markOpenOrder(tableId: string, marks: KitchenMarks): Promise<boolean> {
  let table = decided.get(tableId);
  if (!table) {
    table = { printed: new Set(), notPrinted: new Set() };
    decided.set(tableId, table);
  }
  for (const token of marks.printed) table.printed.add(token);
  for (const token of marks.notPrinted) table.notPrinted.add(token);
  try {
    return await inTurn(async () => {
      const commands = tillCommands();
      const records = knownRecords(commands);
      const record = records.has(tableId)
        ? records.get(tableId)!
        : await commands.loadOpenOrder(tableId);
      if (!record) return false;
      const next = withDecidedMarks(record);
      if (next === record) return false;
      await writeRecord(commands, tableId, next);
      return true;
    });
  } catch (error) {
    console.error('Error guardando pedido en la base de datos:', error);
    return false;
  }
}

// Stores a paid bill with what it leaves of its table's record (`settleTableId`, and
// `remainingOrder`: the record's text, or null for none), that record too written with the
// marks decided by the time the bill's turn comes.
export function saveSettlingBill<T>(
  args: Record<string, unknown>,
  save: (args: Record<string, unknown>) => Promise<T>,
): Promise<T> {
  return inTurn(async () => {
    const commands = tillCommands();
    const tableId = args.settleTableId;
    if (typeof tableId !== 'string') return save(args);
    const asked =
      typeof args.remainingOrder === 'string'
        ? (JSON.parse(args.remainingOrder) as OpenTableOrder)
        : null;
    const remaining = asked && withDecidedMarks(asked);
    let answer: T;
    try {
      answer = await save(
        remaining === asked ? args : { ...args, remainingOrder: openOrderText(remaining!) },
      );
    } catch (error) {
      knownRecords(commands).delete(tableId);
      throw error;
    }
    if (remaining === null) forget(commands, tableId);
    else knownRecords(commands).set(tableId, remaining);
    return answer;
  });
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
