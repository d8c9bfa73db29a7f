import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { PrintTicketRequest } from '../print/printerService';
import { paidLines } from './payment';
import { storeBill, type Bill, type BillDeps } from './paymentFlow';
import { billTotals, selectionTotals } from './totals';
import type { CartItem, SaveOrderResult } from '../shared/records';
import { cartLine } from '../testing/cartLine';

// A sent line, as the payment finds it.
const line = (name: string, price: number, extra?: Partial<CartItem>): CartItem =>
  cartLine(name, price, { workSpaces: [], sent: true, ...extra });

const guest = (n: number, name: string, extraPrice: number): CartItem =>
  line(name, 0, {
    menuId: 'm',
    menuName: 'Menú',
    menuPrice: 12,
    menuGroupId: `m_guest${n}_1`,
    isFromCombinedMenu: true,
    chosenOptions: extraPrice ? [{ name: 'suplemento', extraPrice }] : [],
  });

const table = { id: 7, externalId: null, name: 'Mesa 7', paxOnTable: 2 };
const answer: SaveOrderResult = { registerId: 41, localId: 'L-41', ordersHash: 'ab+/cd==' };
const NOW = 1_772_452_800_000;

let logs: string[];
beforeEach(() => {
  logs = [];
  vi.spyOn(console, 'log').mockImplementation((...parts) => logs.push(parts.join(' ')));
  vi.spyOn(console, 'error').mockImplementation((...parts) => logs.push(parts.join(' ')));
});
afterEach(() => vi.restoreAllMocks());

function deps(over: Partial<BillDeps> = {}) {
  const events: string[] = [];
  const printed: PrintTicketRequest[] = [];
  const alerts: string[] = [];
  const saved: Record<string, unknown>[] = [];
  const d: BillDeps = {
    save: async (args) => {
      events.push('save');
      saved.push(args);
      return answer;
    },
    printTicket: async (request) => {
      events.push('print');
      printed.push(request);
    },
    alert: (text) => alerts.push(text),
    now: () => NOW,
    ...over,
  };
  return { d, events, printed, alerts, saved };
}

function bill(sent: CartItem[], selection: number[]): Bill {
  const selected = new Set(selection);
  return {
    table,
    sent,
    paid: paidLines(sent, selected),
    payments: [
      { type: 'cash', amount: 10 },
      { type: 'card', amount: 1 },
    ],
    totals: selectionTotals(sent, selected, []),
    menus: [],
  };
}

describe('storing a bill', () => {
  it('a whole bill: the command removes the record with the bill, then the ticket starts', async () => {
    const sent = [line('Caña', 2.5), line('Tortilla', 8.5)];
    const { d, events, printed, saved } = deps();
    const outcome = await storeBill(bill(sent, []), d);
    expect(outcome).toEqual({ stored: true, result: answer, remaining: [] });
    expect(events).toEqual(['save', 'print']);
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({
      tableId: 'local_7',
      settleTableId: '7',
      remainingOrder: null,
    });
    expect(JSON.parse(String(saved[0].cartItems))).toEqual(sent);
    expect(printed).toEqual([
      {
        cart: sent,
        tableName: 'Mesa 7',
        paymentHistory: [
          { type: 'cash', amount: 10 },
          { type: 'card', amount: 1 },
        ],
        baseImponible: 2.5 / 1.1 + 8.5 / 1.1,
        iva: 11 - (2.5 / 1.1 + 8.5 / 1.1),
        total: 11,
        ordersHash: 'ab+/cd==',
        isProforma: false,
      },
    ]);
    await Promise.resolve();
    expect(logs).toEqual([
      'Pedido guardado con ID: 41 LocalId: L-41 OrdersHash: ab+/cd==',
      '🗑️ Eliminando pedido de la base de datos (pago exitoso, sin items restantes) - Mesa: 7',
      'Ticket impreso correctamente',
    ]);
  });

  it("one diner's group: the command rewrites the record with the other lines and their totals", async () => {
    const a = guest(0, 'Sopa', 1);
    const b = guest(0, 'Pollo', 0);
    const c = guest(1, 'Sopa', 0);
    const d2 = guest(1, 'Pescado', 0);
    const cana = line('Caña', 2.5);
    const sent = [cana, a, b, c, d2];
    const { d, events, saved } = deps();
    const outcome = await storeBill(bill(sent, [2]), d);
    expect(outcome.stored && outcome.remaining).toEqual([cana, c, d2]);
    expect(events).toEqual(['save', 'print']);
    expect(saved[0].settleTableId).toBe('7');
    expect(JSON.parse(String(saved[0].cartItems))).toEqual([a, b]);
    const text = String(saved[0].remainingOrder);
    // The keys in the record's order, as the store writes them.
    expect(Object.keys(JSON.parse(text))).toEqual([
      'tableId',
      'tableName',
      'openAt',
      'pax',
      'cart',
      'subtotal',
      'total',
    ]);
    const record = JSON.parse(text);
    const totals = billTotals([cana, c, d2], []);
    expect(record).toEqual({
      tableId: '7',
      tableName: 'Mesa 7',
      openAt: NOW,
      pax: 3,
      cart: [cana, c, d2],
      subtotal: totals.subtotal,
      total: totals.total,
    });
    expect(logs[1]).toBe('💾 Items restantes en carrito - Mesa: 7');
  });

  it('a failing save prints nothing and says why', async () => {
    const { d, events, alerts } = deps({
      save: () => Promise.reject('Error parseando items: x'),
    });
    const outcome = await storeBill(bill([line('Caña', 2.5)], []), d);
    expect(outcome).toEqual({ stored: false, failure: 'Error parseando items: x' });
    expect(events).toEqual([]);
    expect(alerts).toEqual(['Error al procesar el pago:\nError parseando items: x']);
    expect(logs).toEqual(['Error procesando el pago: Error parseando items: x']);
  });

  it.each([
    [
      'no printer',
      new Error('No se ha seleccionado ninguna impresora'),
      'Error: No se ha seleccionado ninguna impresora',
    ],
    [
      'the route refusing',
      new Error('Failed to print: Failed to open network driver'),
      'Error: Failed to print: Failed to open network driver',
    ],
    ['a failed fetch', new TypeError('Failed to fetch'), 'TypeError: Failed to fetch'],
  ])('a failing ticket after a stored bill: %s', async (_name, error, shown) => {
    const { d, alerts } = deps({ printTicket: () => Promise.reject(error) });
    const outcome = await storeBill(bill([line('Caña', 2.5)], []), d);
    expect(outcome.stored).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(alerts).toEqual([
      `Pedido guardado correctamente pero hubo un error al imprimir:\n${shown}`,
    ]);
  });
});
