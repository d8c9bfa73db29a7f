import { describe, expect, it } from 'vitest';

import type { CartItem, PaymentHistoryItem, SaveOrderResult } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { ALERT_NO_PAYMENT, mismatchAlert } from './payment';
import { confirmPayment, type ConfirmInput, type ConfirmResult } from './paymentConfirm';
import type { Bill, BillOutcome } from './paymentFlow';

const CANAS = cartLine('Caña', 2.5, { sent: true });
const PAN = cartLine('Pan', 1, { sent: true });
const TABLE = { id: 101, externalId: null, name: 'Mesa 1', paxOnTable: 0 };
const RESULT: SaveOrderResult = { registerId: 1, localId: 'l1', ordersHash: 'h' };

const input = (
  selection: number[],
  payments: PaymentHistoryItem[],
  total: number,
): ConfirmInput => ({
  table: TABLE,
  sent: [CANAS, PAN],
  selection: new Set(selection),
  payments,
  totals: { subtotal: total / 1.1, iva: total - total / 1.1, total },
  menus: [],
});

type Answer = (bill: Bill) => BillOutcome;
const stored: Answer = (bill) => ({
  stored: true,
  result: RESULT,
  remaining: [CANAS, PAN].filter((l) => !bill.paid.includes(l)),
});
const refused: Answer = () => ({ stored: false, failure: 'disco lleno' });

function run(values: ConfirmInput, answer: Answer, { mounted = true, busy = false } = {}) {
  const events: string[] = [];
  const bills: Bill[] = [];
  const deps = {
    busy: { current: busy },
    storeBill: (bill: Bill) => {
      bills.push(bill);
      events.push('store');
      return Promise.resolve(answer(bill));
    },
    alert: (text: string) => events.push(`alert ${text}`),
    onSaving: (saving: boolean) => events.push(`saving ${saving}`),
    mounted: () => mounted,
    onPaid: (paid: CartItem[]) => events.push(`paid ${paid.map((l) => l.name).join(',')}`),
    onBack: () => events.push('back'),
  };
  return { done: confirmPayment(values, deps), deps, events, bills };
}

const cash = (amount: number): PaymentHistoryItem[] => [{ type: 'cash', amount }];

describe('"Confirmar Pago"', () => {
  it.each<
    [string, ConfirmInput, Answer, { mounted?: boolean; busy?: boolean }, ConfirmResult, string[]]
  >([
    [
      'the whole bill paid: stored, closed, the till left',
      input([], cash(3.5), 3.5),
      stored,
      {},
      'paid',
      ['saving true', 'store', 'saving false', 'paid Caña,Pan', 'back'],
    ],
    [
      'a selection paid: the rest stays and so does the till',
      input([1], cash(1), 1),
      stored,
      {},
      'paid',
      ['saving true', 'store', 'saving false', 'paid Pan'],
    ],
    [
      'payments short of the total: told, nothing stored',
      input([], cash(2), 3.5),
      stored,
      {},
      'refused',
      [`alert ${mismatchAlert(2, 3.5)}`],
    ],
    [
      'no payment: told, nothing stored',
      input([], [], 0),
      stored,
      {},
      'refused',
      [`alert ${ALERT_NO_PAYMENT}`],
    ],
    [
      'a bill the command refuses: the dialog stays open',
      input([], cash(3.5), 3.5),
      refused,
      {},
      'not stored',
      ['saving true', 'store', 'saving false'],
    ],
    [
      'the dialog gone before the answer: nothing more is done on it',
      input([], cash(3.5), 3.5),
      stored,
      { mounted: false },
      'gone',
      ['saving true', 'store'],
    ],
    [
      'a press while a bill is being stored: nothing',
      input([], cash(3.5), 3.5),
      stored,
      { busy: true },
      'busy',
      [],
    ],
  ])('%s', async (_name, values, answer, options, result, events) => {
    const run1 = run(values, answer, options);
    await expect(run1.done).resolves.toBe(result);
    expect(run1.events).toEqual(events);
    expect(run1.deps.busy.current).toBe(options.busy === true);
  });

  it('two presses in one task store one bill', async () => {
    const first = run(input([], cash(3.5), 3.5), stored);
    const second = confirmPayment(input([], cash(3.5), 3.5), first.deps);
    await expect(second).resolves.toBe('busy');
    await expect(first.done).resolves.toBe('paid');
    expect(first.bills).toHaveLength(1);
  });

  it('the stored bill carries the paid lines of the press, the selection left out', async () => {
    const { done, bills } = run(input([0], cash(2.5), 2.5), stored);
    await done;
    expect(bills).toEqual([
      {
        table: TABLE,
        sent: [CANAS, PAN],
        paid: [CANAS],
        payments: cash(2.5),
        totals: { subtotal: 2.5 / 1.1, iva: 2.5 - 2.5 / 1.1, total: 2.5 },
        menus: [],
      },
    ]);
  });

  it('a store that throws frees the next press', async () => {
    const deps = run(input([], cash(3.5), 3.5), stored).deps;
    await run(input([], cash(3.5), 3.5), stored).done;
    const failing = { ...deps, storeBill: () => Promise.reject(new Error('bridge gone')) };
    await expect(confirmPayment(input([], cash(3.5), 3.5), failing)).rejects.toThrow('bridge gone');
    expect(failing.busy.current).toBe(false);
  });
});
