// Bill totals of a table's sent list, the totals of a selection of its lines, and the
// per-diner figures of the cart footer. Every figure keeps all its digits; only the screen
// and the printer round.
import { combinedGroupOf, isCombinedLine } from '../shared/combinedLines';
import type { BillTotals, CartItem } from '../shared/records';
import { priceOrZero, type TillMenu } from './catalogue';
import { completeGroups, countCombinedByMenu, findMenu } from './combinedBlocks';

function optionsSum(line: CartItem): number {
  let sum = 0;
  for (const option of line.chosenOptions ?? []) sum += priceOrZero(option.extraPrice);
  return sum;
}

function netOf(amount: number, vatRate: number): number {
  return amount / (1 + vatRate / 100);
}

// The sums are taken in this order (plain lines, menu prices, supplements), so that a stored
// total is the same figure to the last bit wherever it is computed.
export function billTotals(sent: CartItem[], menus: TillMenu[]): BillTotals {
  let plainAmount = 0;
  for (const line of sent)
    if (!isCombinedLine(line)) plainAmount += line.totalPrice * line.quantity;

  const menuParts: { price: number; groups: number; vatRate: number }[] = [];
  for (const { menuId, count } of countCombinedByMenu(sent)) {
    const menu = findMenu(menus, menuId);
    if (!menu || menu.price === null || menu.price === 0) continue;
    const first = sent.find((line) => isCombinedLine(line) && String(line.menuId) === menuId);
    menuParts.push({
      price: menu.price,
      groups: completeGroups(count, menu.sections.length),
      vatRate: first?.vatRate ?? 0,
    });
  }
  let menuAmount = 0;
  for (const part of menuParts) menuAmount += part.price * part.groups;

  let supplementAmount = 0;
  for (const line of sent)
    if (isCombinedLine(line)) supplementAmount += optionsSum(line) * line.quantity;

  const total = plainAmount + menuAmount + supplementAmount;

  let subtotal = 0;
  for (const line of sent) subtotal += netOf(line.totalPrice * line.quantity, line.vatRate);
  for (const part of menuParts) subtotal += netOf(part.price, part.vatRate) * part.groups;
  for (const line of sent) {
    if (isCombinedLine(line)) subtotal += netOf(optionsSum(line), line.vatRate) * line.quantity;
  }
  return { subtotal, iva: total - subtotal, total };
}

// The totals of the selected lines. A selected combined line brings its whole diner group:
// the group's menu price once, plus every option price of the group's lines, all taxed at the
// rate of the group's first line. A group whose first line has no menu price still brings its
// options, as the bill totals count them, so that a selection never costs less than the same
// lines in the bill.
export function selectionTotals(
  sent: CartItem[],
  selection: ReadonlySet<number>,
  menus: TillMenu[],
): BillTotals {
  if (selection.size === 0) return billTotals(sent, menus);
  let plainPart = 0;
  let subtotal = 0;
  const groupIds: string[] = [];
  sent.forEach((line, index) => {
    if (!selection.has(index)) return;
    if (!isCombinedLine(line)) {
      plainPart += line.totalPrice * line.quantity;
      subtotal += netOf(line.totalPrice * line.quantity, line.vatRate);
    } else {
      const group = combinedGroupOf(line);
      if (group !== undefined && !groupIds.includes(group)) groupIds.push(group);
    }
  });
  let menuPart = 0;
  for (const groupId of groupIds) {
    const lines = sent.filter((line) => line.menuGroupId === groupId);
    const first = lines[0];
    const menuPrice = first.menuPrice ? first.menuPrice : 0;
    menuPart += menuPrice;
    subtotal += netOf(menuPrice, first.vatRate);
    for (const line of lines) {
      for (const option of line.chosenOptions ?? []) {
        const price = priceOrZero(option.extraPrice);
        menuPart += price;
        subtotal += netOf(price, first.vatRate);
      }
    }
  }
  const total = plainPart + menuPart;
  return { subtotal, iva: total - subtotal, total };
}

// "Por comensal": the bill shared by the table's diners, a table without diners counting one.
export function perDiner(total: number, pax: number): number {
  return total / (pax === 0 ? 1 : pax);
}

// The footer's diner count: a table without diners shows 2.
export function dinerCount(pax: number): number {
  return pax === 0 ? 2 : pax;
}

export function unitCount(lines: CartItem[]): number {
  let units = 0;
  for (const line of lines) units += line.quantity;
  return units;
}
