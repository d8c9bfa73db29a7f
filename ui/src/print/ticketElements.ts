// The ticket elements the pages post to the local API's print route, and their key orders.

export type StyleWord = 'bold' | 'underline' | 'center' | 'left' | 'right';

// Text, heading and separator elements, written with the keys type, text, format.
export type TextElement = {
  type: 'text' | 'heading1';
  text: string;
  format?: StyleWord[];
};

// One line of a "listOrders" element; the last two keys are the pages' own and the printer
// ignores them.
export type OrderLine = {
  text: string;
  quantity: number;
  price: number;
  total: number;
  description: string[];
  isCombinedMenuHeader?: true;
  isSubItem?: true;
};

export type ListOrdersElement = { type: 'listOrders'; orders: OrderLine[] };
export type QrCodeElement = { type: 'qrCode'; content: string };
export type NewLineElement = { type: 'newLine'; text: '' };

export type TicketElement = TextElement | ListOrdersElement | QrCodeElement | NewLineElement;

export function text(value: string, format: StyleWord[] = []): TextElement {
  return { type: 'text', text: value, format };
}

export function heading(value: string, format: StyleWord[] = []): TextElement {
  return { type: 'heading1', text: value, format };
}

export const newLine = (): NewLineElement => ({ type: 'newLine', text: '' });
