// The customer ticket, the pro-forma and the reprint of a stored bill as ticket elements: the
// column layout is made of spaces on a line of 48 characters.
import { INVOICE_BASE_URL } from '../config';
import { combinedGroupOf, isCombinedLine } from '../shared/combinedLines';
import { money } from '../shared/money';
import { METHOD_NAMES } from '../shared/paymentMethods';
import type { CartItem, EstablishmentRecord, PaymentHistoryItem } from '../shared/records';
import { escapeSpecialChars } from './escape';
import { heading, newLine, text, type OrderLine, type TicketElement } from './ticketElements';

export type CustomerTicketInput = {
  items: CartItem[];
  tableName: string;
  paymentHistory: PaymentHistoryItem[];
  total: number;
  establishment: EstablishmentRecord | null;
  ordersHash: string;
  isProforma?: boolean;
};

export const COLUMN_HEADING = 'UND NOMBRE                          PVP    IMP ';
const SEPARATOR = '-'.repeat(48);
const COMBINED_MENU_NAME = 'Menú Combinado';

// The ticket names the invitation without its accent; any type it does not name is "other".
const PRINTED_METHOD_NAMES: ReadonlyMap<string, string> = new Map([
  ['cash', METHOD_NAMES.cash],
  ['card', METHOD_NAMES.card],
  ['invitation', 'Invitacion'],
]);

// A label, blanks, the amount's figures and the euro sign, `width` characters in all; an amount
// too long for its line gets no blanks and the line grows.
function paddedLine(label: string, amount: number, width: number): string {
  const figures = amount.toFixed(2);
  return label + ' '.repeat(Math.max(0, width - label.length - figures.length - 1)) + `${figures}€`;
}

export function baseLine(base: number): string {
  return paddedLine('Base imponible', base, 48);
}

export function taxLine(rateKey: string, tax: number): string {
  return paddedLine(`IVA ${rateKey}%`, tax, 48);
}

// A heading prints at double width: 24 characters fill the 48 columns.
export function totalLine(total: number): string {
  return paddedLine('Total', total, 24);
}

export function paymentLine(payment: PaymentHistoryItem): string {
  return paddedLine(
    PRINTED_METHOD_NAMES.get(payment.type) ?? METHOD_NAMES.other,
    payment.amount,
    48,
  );
}

const two = (n: number) => String(n).padStart(2, '0');

export function dateLine(now: Date): string {
  return (
    `${two(now.getDate())}/${two(now.getMonth() + 1)}/${now.getFullYear()} - ` +
    `${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}`
  );
}

export function invoiceAddress(slug: string, ordersHash: string): string {
  // The hash is standard base64 and goes in as it is, "+", "/" and "=" included.
  return `${INVOICE_BASE_URL}/establecimiento/${slug}/ticket?ordersHash=${ordersHash}`;
}

const priceSuffix = (extraPrice: number | undefined) =>
  extraPrice !== undefined && extraPrice > 0 ? ` (+${money(extraPrice)})` : '';

// Combined-menu lines by their group, groups in the order of their first line; the rest apart.
export function splitCombinedGroups(items: CartItem[]): {
  groups: CartItem[][];
  plain: CartItem[];
} {
  const groups = new Map<string, CartItem[]>();
  const plain: CartItem[] = [];
  for (const line of items) {
    const id = combinedGroupOf(line);
    if (id !== undefined) {
      const group = groups.get(id);
      if (group) group.push(line);
      else groups.set(id, [line]);
    } else {
      plain.push(line);
    }
  }
  return { groups: [...groups.values()], plain };
}

function orderLines(items: CartItem[]): OrderLine[] {
  const { groups, plain } = splitCombinedGroups(items);
  const lines: OrderLine[] = [];
  for (const group of groups) {
    const first = group[0];
    const menuPrice = first.menuPrice ?? 0;
    lines.push({
      text: escapeSpecialChars(first.menuName ? first.menuName : COMBINED_MENU_NAME),
      quantity: 1,
      price: menuPrice,
      total: menuPrice,
      description: [],
      isCombinedMenuHeader: true,
    });
    for (const line of group) {
      lines.push({
        text: `  · ${escapeSpecialChars(line.name)}`,
        quantity: line.quantity,
        price: 0,
        total: 0,
        description: (line.chosenOptions ?? []).map(
          (option) => `+ ${escapeSpecialChars(option.name)}${priceSuffix(option.extraPrice)}`,
        ),
        isSubItem: true,
      });
    }
  }
  for (const line of plain) {
    lines.push({
      text: escapeSpecialChars(line.name),
      quantity: line.quantity,
      price: line.totalPrice,
      total: line.totalPrice * line.quantity,
      description: (line.chosenOptions ?? []).map(
        (option) =>
          `${escapeSpecialChars(option.name)}: ` +
          escapeSpecialChars(option.description ? option.description : option.name) +
          priceSuffix(option.extraPrice),
      ),
    });
  }
  return lines;
}

export type VatEntry = { rate: string; base: number; tax: number };

// Base and tax per rate, lowest rate first. A combined menu's price is taxed at the rate of its
// group's first line and each option price at its own line's rate, as the bill's totals do, so
// the printed bases and taxes add up to the printed total.
export function vatBreakdown(items: CartItem[]): VatEntry[] {
  const entries = new Map<string, VatEntry>();
  const add = (vatRate: number, amount: number) => {
    const rate = String(vatRate);
    let entry = entries.get(rate);
    if (!entry) entries.set(rate, (entry = { rate, base: 0, tax: 0 }));
    const base = amount / (1 + vatRate / 100);
    entry.base += base;
    entry.tax += amount - base;
  };
  for (const line of items) {
    add(line.vatRate, line.totalPrice * line.quantity);
    if (isCombinedLine(line)) {
      const options = (line.chosenOptions ?? []).reduce((sum, o) => sum + (o.extraPrice ?? 0), 0);
      if (options !== 0) add(line.vatRate, options * line.quantity);
    }
  }
  for (const group of splitCombinedGroups(items).groups) {
    const menuPrice = group[0].menuPrice ?? 0;
    if (menuPrice !== 0) add(group[0].vatRate, menuPrice);
  }
  return [...entries.values()].sort((a, b) => Number(a.rate) - Number(b.rate));
}

export function buildCustomerTicket(
  input: CustomerTicketInput,
  clock: () => Date = () => new Date(),
): TicketElement[] {
  const { items, tableName, paymentHistory, total, establishment, ordersHash } = input;
  const isProforma = input.isProforma === true;
  const elements: TicketElement[] = [text(''), text('')];
  elements.push(
    heading(establishment?.name ? escapeSpecialChars(establishment.name) : 'Establecimiento', [
      'center',
    ]),
  );
  if (isProforma) elements.push(heading('*** PROFORMA ***', ['center', 'bold']));
  if (establishment) elements.push(text(escapeSpecialChars(establishment.address), ['center']));
  elements.push(text(dateLine(clock()), ['center']));
  elements.push(text(`Mesa: ${escapeSpecialChars(tableName)}`, ['center']));
  elements.push(text(COLUMN_HEADING, ['underline', 'bold']));
  elements.push({ type: 'listOrders', orders: orderLines(items) });
  elements.push(text(SEPARATOR, ['center']));
  for (const entry of vatBreakdown(items)) {
    elements.push(text(baseLine(entry.base), ['right']));
    elements.push(text(taxLine(entry.rate, entry.tax), ['right']));
  }
  elements.push(heading(totalLine(total), ['right']));
  if (paymentHistory.length > 0) {
    elements.push(text('Resumen de pagos:', ['center', 'bold', 'underline']));
    for (const payment of paymentHistory) {
      elements.push({ type: 'text', text: paymentLine(payment) });
    }
  }
  elements.push(text(SEPARATOR, ['center']));
  const slug = establishment?.slug_name ?? '';
  if (!isProforma && slug !== '' && ordersHash !== '') {
    elements.push({ type: 'qrCode', content: invoiceAddress(slug, ordersHash) });
    elements.push(newLine());
    elements.push(text('Escanea para ver tu factura online', ['center']));
    elements.push(newLine());
  }
  if (isProforma) {
    elements.push(text('Este documento no es valido', ['center']));
    elements.push(text('como factura', ['center']));
  } else {
    elements.push(heading('Gracias por su visita', ['center']));
  }
  elements.push(text(''), text(''));
  return elements;
}
