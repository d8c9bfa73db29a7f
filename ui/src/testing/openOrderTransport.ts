// A desktop transport for tests in node that keeps open orders as the program does: one JSON
// text per table, refused unless it is an object with that table's tableId, listed in the
// order of the table ids, and settled by a paid bill together with storing it.
import type { Transport } from '../desktop/transport';

export type OpenOrderCall = { cmd: string; args: Record<string, unknown> };

export class OpenOrderTransport implements Transport {
  readonly rows = new Map<string, string>();
  readonly calls: OpenOrderCall[] = [];
  readonly bills: Record<string, unknown>[] = [];
  // Commands that fail with this text.
  readonly failing = new Map<string, string>();
  // Commands whose answer waits until release(cmd).
  private readonly held = new Map<string, (() => void)[] | null>();

  constructor(rows: Record<string, string> = {}) {
    for (const [tableId, text] of Object.entries(rows)) this.rows.set(tableId, text);
  }

  hold(cmd: string) {
    this.held.set(cmd, []);
  }
  release(cmd: string) {
    for (const go of this.held.get(cmd) ?? []) go();
    this.held.delete(cmd);
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    await Promise.resolve();
    const waiting = this.held.get(cmd);
    if (waiting) await new Promise<void>((go) => waiting.push(go));
    const failure = this.failing.get(cmd);
    if (failure !== undefined) throw failure;
    const tableId = String(args.tableId);
    switch (cmd) {
      case 'save_open_order':
        this.rows.set(tableId, checked(tableId, args.order));
        return null;
      case 'import_open_order': {
        const text = checked(tableId, args.order);
        if (this.rows.has(tableId)) return false;
        this.rows.set(tableId, text);
        return true;
      }
      case 'load_open_order': {
        const text = this.rows.get(tableId);
        return text === undefined ? null : JSON.parse(text);
      }
      case 'remove_open_order':
        this.rows.delete(tableId);
        return null;
      case 'list_open_orders':
        return [...this.rows.keys()].sort().map((id) => JSON.parse(this.rows.get(id)!));
      case 'save_order_and_payment': {
        if (typeof args.settleTableId === 'string') {
          const remaining = args.remainingOrder;
          const settled =
            typeof remaining === 'string' ? checked(args.settleTableId, remaining) : null;
          if (settled === null) this.rows.delete(args.settleTableId);
          else this.rows.set(args.settleTableId, settled);
        }
        this.bills.push(args);
        const registerId = this.bills.length;
        return { registerId, localId: `local-${registerId}`, ordersHash: `hash${registerId}` };
      }
    }
    throw `command ${cmd} not found`;
  }

  listen(): () => void {
    return () => {};
  }
  startDragging(): void {}

  record(tableId: string): unknown {
    const text = this.rows.get(tableId);
    return text === undefined ? null : JSON.parse(text);
  }
}

function checked(tableId: string, order: unknown): string {
  if (typeof order !== 'string') throw 'invalid args `order`: expected a string';
  const value: unknown = JSON.parse(order);
  if (
    typeof value !== 'object' ||
    value === null ||
    Array.isArray(value) ||
    (value as { tableId?: unknown }).tableId !== tableId
  ) {
    throw `Pedido abierto no válido: su tableId no es "${tableId}"`;
  }
  return order;
}
