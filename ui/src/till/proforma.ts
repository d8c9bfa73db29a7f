// The pro-forma of a table: the selected sent lines (every sent line without a selection)
// printed as a ticket that says it is no invoice, with the totals the cart shows and no
// payments; a failure is told in one alert.
import { errorText } from '../desktop/transport';
import type { PrintTicketRequest } from '../print/printerService';
import type { BillTotals, CartItem } from '../shared/records';

export const PROFORMA_FAILED = 'Error al imprimir proforma: ';

export type Proforma = {
  tableName: string;
  sent: readonly CartItem[];
  selection: ReadonlySet<number>;
  // The totals of the selection, or of the bill without one.
  totals: BillTotals;
};

export type ProformaDeps = {
  printTicket: (request: PrintTicketRequest) => Promise<void>;
  alert: (text: string) => void;
};

export function proformaRequest({
  tableName,
  sent,
  selection,
  totals,
}: Proforma): PrintTicketRequest {
  const cart = selection.size > 0 ? sent.filter((_, index) => selection.has(index)) : [...sent];
  return {
    cart,
    tableName,
    paymentHistory: [],
    baseImponible: totals.subtotal,
    iva: totals.iva,
    total: totals.total,
    ordersHash: '',
    isProforma: true,
  };
}

// Resolves once the print has answered, true when it printed; never rejects.
export async function printProforma(proforma: Proforma, deps: ProformaDeps): Promise<boolean> {
  try {
    await deps.printTicket(proformaRequest(proforma));
  } catch (error) {
    console.error('Error al imprimir proforma:', error);
    deps.alert(PROFORMA_FAILED + errorText(error));
    return false;
  }
  console.log('Proforma impresa correctamente');
  return true;
}
