// The payment of a table's bill as plain values: the keypad, adding a payment, the checks
// before the bill is stored, the lines it pays and the arguments of the bill command.
import { combinedGroupOf } from '../shared/combinedLines';
import { METHOD_NAMES, methodName } from '../shared/paymentMethods';
import type {
  BillTotals,
  CartItem,
  PaymentHistoryItem,
  PaymentType,
  TableRecord,
} from '../shared/records';

export type PaymentMethod = { type: PaymentType; label: string };

// In the order of their buttons.
export const PAYMENT_METHODS: readonly PaymentMethod[] = (
  ['card', 'cash', 'other', 'invitation'] as const
).map((type) => ({ type, label: METHOD_NAMES[type] }));

// A payment's method as the list of payments names it.
export const paymentLabel = methodName;

// Payments and checks allow one cent either way on the doubles.
export const TOLERANCE = 0.01;

export const ALERT_COMPLETE = 'El pago ya está completo. Haz click en "Confirmar Pago"';
export const ALERT_INVALID_AMOUNT = 'Introduce una cantidad válida';
export const ALERT_NO_PAYMENT = 'Debes especificar al menos un método de pago con cantidad válida';
export const ALERT_INVALID_TOTAL = 'El total del pedido no es válido';

export const excessAlert = (pending: number) =>
  `La cantidad excede el pendiente (${pending.toFixed(2)}€)`;

export const mismatchAlert = (paid: number, total: number) =>
  `El total pagado (${paid.toFixed(2)}€) no coincide con el total del pedido (${total.toFixed(2)}€)`;

// ---------------------------------------------------------------------------------------
// Keypad

export type KeypadKey =
  '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9' | '.' | '--' | 'C';

// The keys in their grid of three columns; "C" stands alone below them.
export const KEYPAD_KEYS: readonly KeypadKey[] = [
  '1',
  '2',
  '3',
  '4',
  '5',
  '6',
  '7',
  '8',
  '9',
  '0',
  '.',
  '--',
];

// `replace`: the next key starts a new amount instead of extending the text (set when the
// dialog proposes an amount).
export type Keypad = { text: string; replace: boolean };

export const EMPTY_KEYPAD: Keypad = { text: '', replace: false };

export function proposedKeypad(amount: number): Keypad {
  return { text: amount.toFixed(2), replace: true };
}

export function pressKey(keypad: Keypad, key: KeypadKey): Keypad {
  if (key === 'C') return { text: '', replace: false };
  if (key === '.') {
    if (keypad.replace) return { text: '0.', replace: false };
    return keypad.text.includes('.') ? keypad : { text: keypad.text + '.', replace: false };
  }
  const digits = key === '--' ? '00' : key;
  return { text: keypad.replace ? digits : keypad.text + digits, replace: false };
}

// ---------------------------------------------------------------------------------------
// Amounts

const LEADING_NUMBER = /^(\d+(\.\d*)?|\.\d+)/;

// The text's longest leading decimal number; 0 when it starts with none. Never NaN: NaN
// passes every "0 or less" and "above pending" test unnoticed.
export function readAmount(text: string): number {
  const match = LEADING_NUMBER.exec(text);
  if (!match) return 0;
  const value = Number(match[0]);
  return Number.isFinite(value) ? value : 0;
}

export function paidSum(payments: readonly PaymentHistoryItem[]): number {
  let sum = 0;
  for (const payment of payments) sum += payment.amount;
  return sum;
}

export function pendingAmount(total: number, payments: readonly PaymentHistoryItem[]): number {
  return total - paidSum(payments);
}

// "Confirmar Pago" is enabled while this holds.
export function isSettled(total: number, payments: readonly PaymentHistoryItem[]): boolean {
  return Math.abs(pendingAmount(total, payments)) < TOLERANCE;
}

// ---------------------------------------------------------------------------------------
// Adding a payment

export type AddOutcome =
  { ok: true; payments: PaymentHistoryItem[]; keypad: Keypad } | { ok: false; alert: string };

export function addPayment(
  total: number,
  payments: readonly PaymentHistoryItem[],
  keypad: Keypad,
  type: PaymentType,
): AddOutcome {
  const pending = pendingAmount(total, payments);
  if (Math.abs(pending) < TOLERANCE) return { ok: false, alert: ALERT_COMPLETE };
  const amount = readAmount(keypad.text);
  if (amount <= 0) return { ok: false, alert: ALERT_INVALID_AMOUNT };
  if (amount > pending + TOLERANCE) return { ok: false, alert: excessAlert(pending) };
  const rest = pending - amount;
  return {
    ok: true,
    payments: [...payments, { type, amount }],
    keypad: { text: rest > TOLERANCE ? rest.toFixed(2) : '0.00', replace: true },
  };
}

export function removePayment(
  payments: readonly PaymentHistoryItem[],
  index: number,
): PaymentHistoryItem[] {
  return payments.filter((_, i) => i !== index);
}

// ---------------------------------------------------------------------------------------
// Confirming

// The alert that refuses the confirmation, or null when the bill may be stored. Totals that
// are not finite never reach the command: the bill would be stored with a null total.
export function confirmRefusal(
  totals: BillTotals,
  payments: readonly PaymentHistoryItem[],
): string | null {
  if (![totals.subtotal, totals.iva, totals.total].every(Number.isFinite)) {
    return ALERT_INVALID_TOTAL;
  }
  const paid = paidSum(payments);
  if (Math.abs(paid - totals.total) > TOLERANCE) return mismatchAlert(paid, totals.total);
  if (payments.length === 0 || payments.some((payment) => !(payment.amount > 0))) {
    return ALERT_NO_PAYMENT;
  }
  return null;
}

// The lines a payment takes, the very objects of the sent list, in its order: the selected
// lines plus the whole diner group of every selected combined line; the whole list without
// a selection.
export function paidLines(sent: readonly CartItem[], selection: ReadonlySet<number>): CartItem[] {
  if (selection.size === 0) return [...sent];
  const groups = new Set<string>();
  sent.forEach((line, index) => {
    const group = combinedGroupOf(line);
    if (selection.has(index) && group !== undefined) groups.add(group);
  });
  return sent.filter((line, index) => {
    const group = combinedGroupOf(line);
    return selection.has(index) || (group !== undefined && groups.has(group));
  });
}

// The lines that stay on the table once `paid` is stored, by identity.
export function remainingLines(sent: readonly CartItem[], paid: readonly CartItem[]): CartItem[] {
  const gone = new Set(paid);
  return sent.filter((line) => !gone.has(line));
}

export type SaveOrderArgs = {
  tableId: string;
  tableName: string;
  cartItems: string;
  paymentHistoryJson: string;
  subtotal: number;
  iva: number;
  total: number;
  tip: null;
  paxOnTable: number | null;
  registerBy: null;
  concept: null;
};

export type PaidTable = Pick<TableRecord, 'id' | 'externalId' | 'name' | 'paxOnTable'>;

// The bill's id for the queue: the cloud's id of the table, or the local one marked as such.
export function billTableId(table: Pick<TableRecord, 'id' | 'externalId'>): string {
  return table.externalId ? table.externalId : `local_${table.id}`;
}

export function saveOrderArgs(
  table: PaidTable,
  lines: readonly CartItem[],
  payments: readonly PaymentHistoryItem[],
  totals: BillTotals,
): SaveOrderArgs {
  return {
    tableId: billTableId(table),
    tableName: table.name,
    cartItems: JSON.stringify(lines),
    paymentHistoryJson: JSON.stringify(
      payments.map((payment) => ({ type: payment.type, amount: payment.amount })),
    ),
    subtotal: totals.subtotal,
    iva: totals.iva,
    total: totals.total,
    tip: null,
    paxOnTable: table.paxOnTable ? table.paxOnTable : null,
    registerBy: null,
    concept: null,
  };
}
