// The kitchen order of one printer: quantities, names, options and menu names of its lines,
// without prices.
import { isCombinedLine } from '../shared/combinedLines';
import type { CartItem } from '../shared/records';
import { escapeSpecialChars } from './escape';
import { heading, text, type TicketElement } from './ticketElements';

const SEPARATOR = '-'.repeat(32);

const two = (value: number) => String(value).padStart(2, '0');

// "05/03 09:07", in local time.
export function kitchenTime(now: Date): string {
  return `${two(now.getDate())}/${two(now.getMonth() + 1)} ${two(now.getHours())}:${two(now.getMinutes())}`;
}

export function buildKitchenOrder(
  lines: CartItem[],
  tableName: string,
  now: Date = new Date(),
): TicketElement[] {
  const elements: TicketElement[] = [
    text(''),
    text(''),
    heading('*** COMANDA ***', ['center', 'bold']),
    text(SEPARATOR, ['center']),
    heading('Mesa: ' + escapeSpecialChars(tableName), ['left', 'bold']),
    text(kitchenTime(now), ['left']),
    text(SEPARATOR, ['center']),
  ];
  let units = 0;
  for (const line of lines) {
    units += line.quantity;
    elements.push(heading(`${line.quantity}x ${escapeSpecialChars(line.name)}`, ['left', 'bold']));
    for (const option of line.chosenOptions ?? []) {
      elements.push(text(`   + ${escapeSpecialChars(option.name)}`, ['left']));
    }
    if (isCombinedLine(line) && line.menuName) {
      elements.push(text(`   (${escapeSpecialChars(line.menuName)})`, ['left']));
    }
  }
  elements.push(
    text(SEPARATOR, ['center']),
    text(`Total items: ${units}`, ['center']),
    text(''),
    text(''),
  );
  return elements;
}
