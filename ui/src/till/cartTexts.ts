// The cart's texts, and those that depend on counts or on a kitchen report.
import type { KitchenReport } from '../print/kitchenRouting';
import type { CartItem } from '../shared/records';

export function pendingTabText(lines: number): string {
  return lines > 0 ? `Nuevo (${lines})` : 'Nuevo ';
}

export function pendingCountText(lines: number): string {
  const s = lines === 1 ? '' : 's';
  return `${lines} Artículo${s} nuevo${s}`;
}

// The sent footer keeps the plural whatever the count.
export function sentCountText(units: number): string {
  return `${units} Artículos`;
}

export function sendButtonText(lines: number): string {
  return `Enviar (${lines})`;
}

export const DISCARD_QUESTION = '¿Descartar los items pendientes?';
export const KITCHEN_NOT_PRINTED = 'Comanda no impresa';
export const KITCHEN_SENDING = 'Enviando a cocina';
export const KITCHEN_UNCONFIRMED = 'Comanda sin confirmar';
export const KITCHEN_UNCONFIRMED_TIP =
  'Puede que la comanda se haya impreso: la respuesta de la impresora no llegó. ' +
  'Compruébalo con cocina antes de volver a enviarla.';
export const SAVE_FAILED_NOTICE = 'No se pudo guardar el pedido en este equipo';
export const SEND_NOT_SAVED_ALERT =
  'El pedido no se ha guardado y no se ha enviado a cocina. Vuelve a pulsar Enviar.';
export const LOAD_FAILED_TEXT = 'No se pudo cargar el pedido de la mesa';

const lineNames = (lines: CartItem[]) => lines.map((line) => line.name).join(', ');

// The line under a kitchen alert that says where to go: the table, then each printer that
// failed with its lines ("Mesa 4 · Barra: Caña, Agua"), then the lines that failed before any
// printer was asked. Lines that no printer takes are named by the alert itself.
export function kitchenTableLine(tableName: string, report: KitchenReport): string {
  const parts = [tableName];
  for (const { printer, lines } of report.byPrinter) parts.push(`${printer}: ${lineNames(lines)}`);
  const named = new Set(report.byPrinter.flatMap(({ lines }) => lines));
  const unnamed = report.failed.filter((line) => !named.has(line));
  if (unnamed.length > 0) parts.push(lineNames(unnamed));
  return parts.join(' · ');
}
