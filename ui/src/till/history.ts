// The ticket history's decisions: the six filters, the grouping by local day and shift, the
// texts of a bill's card, and the load of the bills and of every record each was stored as.
import { splitCombinedGroups } from '../print/customerTicket';
import { storedBillTicket } from '../print/printerService';
import { money, moneySpaced } from '../shared/money';
import { METHOD_NAMES } from '../shared/paymentMethods';
import type {
  CartItem,
  PaymentHistoryItem,
  RegisterRecord,
  StoredRegister,
} from '../shared/records';
import { dayText } from './dates';
import type { TillCommands } from './tillCommands';

export type HistoryFilters = {
  method: string;
  from: string;
  to: string;
  table: string;
  minAmount: string;
  maxAmount: string;
};

export const NO_FILTERS: HistoryFilters = {
  method: '',
  from: '',
  to: '',
  table: '',
  minAmount: '',
  maxAmount: '',
};

// A date-and-time field's value ("2026-03-02T18:30") is local time at second 0.
function localMinute(value: string): number {
  return new Date(value).getTime();
}

export function passesFilters(bill: StoredRegister, filters: HistoryFilters): boolean {
  const data = bill.data ?? ({} as Partial<StoredRegister['data']>);
  if (filters.method !== '') {
    const payments = data.paymentHistory;
    if (Array.isArray(payments) && !payments.some((p) => p.type === filters.method)) return false;
  }
  if (filters.from !== '') {
    const from = localMinute(filters.from);
    if (!Number.isNaN(from) && bill.createdAt < from) return false;
  }
  if (filters.to !== '') {
    const to = localMinute(filters.to);
    if (!Number.isNaN(to) && bill.createdAt > to) return false;
  }
  if (filters.table !== '') {
    const name = data.tableName;
    if (typeof name !== 'string' || !name.toLowerCase().includes(filters.table.toLowerCase())) {
      return false;
    }
  }
  const total = data.total;
  if (filters.minAmount !== '' && typeof total === 'number') {
    const min = parseFloat(filters.minAmount);
    if (!Number.isNaN(min) && total < min) return false;
  }
  if (filters.maxAmount !== '' && typeof total === 'number') {
    const max = parseFloat(filters.maxAmount);
    if (!Number.isNaN(max) && total > max) return false;
  }
  return true;
}

export type ShiftName = 'Mañana' | 'Tarde' | 'Noche';

export const SHIFT_LABELS: Record<ShiftName, string> = {
  Mañana: 'Mañana (6:00 - 14:00)',
  Tarde: 'Tarde (14:00 - 22:00)',
  Noche: 'Noche (22:00 - 6:00)',
};

const SHIFT_ORDER: ShiftName[] = ['Mañana', 'Tarde', 'Noche'];

export function shiftOf(hour: number): ShiftName {
  if (hour >= 6 && hour < 14) return 'Mañana';
  if (hour >= 14 && hour < 22) return 'Tarde';
  return 'Noche';
}

export type ShiftGroup = { shift: ShiftName; bills: StoredRegister[] };
export type DayGroup = { key: string; text: string; shifts: ShiftGroup[] };

const pad = (n: number, width = 2) => String(n).padStart(width, '0');
const dayKey = (d: Date) =>
  `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

// The bills that pass the filters, newest first, by local calendar day (newest first) and,
// within a day, by shift in the fixed order. A night does not carry over midnight. Only the
// `limit` newest of them, when given.
export function groupBills(
  bills: StoredRegister[],
  filters: HistoryFilters,
  limit = Infinity,
): DayGroup[] {
  const shown = bills
    .filter((bill) => passesFilters(bill, filters))
    .sort((a, b) => b.createdAt - a.createdAt)
    .slice(0, limit);
  const days = new Map<string, { text: string; shifts: Record<ShiftName, StoredRegister[]> }>();
  for (const bill of shown) {
    const date = new Date(bill.createdAt);
    const key = dayKey(date);
    let day = days.get(key);
    if (!day) {
      day = { text: dayText(date), shifts: { Mañana: [], Tarde: [], Noche: [] } };
      days.set(key, day);
    }
    day.shifts[shiftOf(date.getHours())].push(bill);
  }
  return [...days.entries()]
    .sort(([a], [b]) => (a < b ? 1 : a > b ? -1 : 0))
    .map(([key, day]) => ({
      key,
      text: day.text,
      shifts: SHIFT_ORDER.filter((shift) => day.shifts[shift].length > 0).map((shift) => ({
        shift,
        bills: day.shifts[shift],
      })),
    }));
}

export const ticketCount = (n: number) => `(${n} ${n === 1 ? 'ticket' : 'tickets'})`;

export const ticketNumber = (id: number) => String(id).padStart(7, '0');

// Only cash and card are named; any other type shows as it is stored.
const paymentsLabel = (type: string) =>
  type === 'cash' || type === 'card' ? METHOD_NAMES[type] : type;

export function paymentsText(payments: PaymentHistoryItem[]): string {
  return payments.map((p) => `${paymentsLabel(p.type)}: ${money(p.amount)}`).join(' + ');
}

export type CardRow = {
  kind: 'menu' | 'sub' | 'plain';
  quantity: string;
  name: string;
  options: string | null;
  price: string;
  total: string;
};

const optionsText = (line: CartItem) =>
  line.chosenOptions && line.chosenOptions.length > 0
    ? `+ ${line.chosenOptions.map((o) => o.name).join(', ')}`
    : null;

// Combined-menu groups first, each a header at the menu's price and its lines without
// prices; then the plain lines at their base price (options are neither shown nor counted).
export function cardRows(items: CartItem[]): CardRow[] {
  const { groups, plain } = splitCombinedGroups(items);
  const rows: CardRow[] = [];
  for (const group of groups) {
    const first = group[0];
    const price = moneySpaced(first.menuPrice ?? 0);
    rows.push({
      kind: 'menu',
      quantity: '1',
      name: first.menuName ? first.menuName : 'Menú Combinado',
      options: null,
      price,
      total: price,
    });
    for (const line of group) {
      rows.push({
        kind: 'sub',
        quantity: String(line.quantity),
        name: `· ${line.name}`,
        options: optionsText(line),
        price: '-',
        total: '-',
      });
    }
  }
  for (const line of plain) {
    rows.push({
      kind: 'plain',
      quantity: String(line.quantity),
      name: line.name,
      options: optionsText(line),
      price: moneySpaced(line.basePrice),
      total: moneySpaced(line.basePrice * line.quantity),
    });
  }
  return rows;
}

// Every order record of a bill, or null when they could not be read.
export type BillOrders = Partial<RegisterRecord>[] | null;

// The command answers a JSON text of {count, registers}.
function registersOf(answer: unknown): StoredRegister[] {
  const reply = (typeof answer === 'string' ? JSON.parse(answer) : answer) as {
    registers?: StoredRegister[];
  } | null;
  return reply?.registers ?? [];
}

// The listing, to be shown at once, then each listed bill's records handed to `onOrders` as
// they come: the listing holds only a bill's first record (one diner's menu of a bill with
// several), and no card waits for another's records. A bill whose records cannot be read (one a
// sync client collected in between) gets null and keeps that first record.
export async function loadBills(
  commands: Pick<TillCommands, 'allRegisters' | 'registerOrders'>,
  onOrders: (registerId: number, orders: BillOrders) => void,
): Promise<StoredRegister[]> {
  const bills = registersOf(await commands.allRegisters());
  for (const bill of bills) {
    commands.registerOrders(bill.id).then(
      (orders) => onOrders(bill.id, orders as BillOrders),
      () => onOrders(bill.id, null),
    );
  }
  return bills;
}

export type BillCardView = {
  rows: CardRow[];
  total: string;
  payments: PaymentHistoryItem[];
};

// A card shows what the reprint prints: the lines of every record, the bill's total and
// payments.
export function billCard(bill: StoredRegister, orders: BillOrders): BillCardView {
  const ticket = storedBillTicket(bill, orders);
  return {
    rows: cardRows(ticket.items),
    total: moneySpaced(ticket.total),
    payments: ticket.paymentHistory,
  };
}
