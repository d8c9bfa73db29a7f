// The cart's texts that depend on counts.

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
export const SAVE_FAILED_NOTICE = 'No se pudo guardar el pedido en este equipo';
export const SEND_NOT_SAVED_ALERT =
  'El pedido no se ha guardado y no se ha enviado a cocina. Vuelve a pulsar Enviar.';
export const LOAD_FAILED_TEXT = 'No se pudo cargar el pedido de la mesa';
