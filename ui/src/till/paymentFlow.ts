// What "Confirmar Pago" sets off once its checks pass: the bill stored with the desktop
// command, which settles the table's open order in the same transaction, and the customer
// ticket started without waiting for it.
import { errorText } from '../desktop/transport';
import type { PrintTicketRequest } from '../print/printerService';
import type { BillTotals, CartItem, PaymentHistoryItem, SaveOrderResult } from '../shared/records';
import type { TillMenu } from './catalogue';
import { openOrderText } from './openOrders';
import { remainingLines, saveOrderArgs, type PaidTable } from './payment';
import { openOrderRecord } from './tillRecord';
import { billTotals } from './totals';

export const SAVE_FAILED_ALERT = 'Error al procesar el pago:';
export const PRINT_FAILED_ALERT = 'Pedido guardado correctamente pero hubo un error al imprimir:';

// Everything the press captured: later changes of the view cannot reach the stored bill or
// the lines it removes.
export type Bill = {
  table: PaidTable;
  sent: readonly CartItem[];
  paid: readonly CartItem[];
  payments: readonly PaymentHistoryItem[];
  totals: BillTotals;
  menus: TillMenu[];
};

export type BillDeps = {
  save: (args: Record<string, unknown>) => Promise<SaveOrderResult>;
  printTicket: (request: PrintTicketRequest) => Promise<void>;
  alert: (text: string) => void;
  now: () => number;
};

export type BillOutcome =
  | { stored: true; result: SaveOrderResult; remaining: CartItem[] }
  | { stored: false; failure: string };

// The bill command's arguments with what the payment leaves of the table's open order: the
// record of the lines still to pay, or none, which removes it. The program stores both or
// neither, so a crash right after the bill is stored can never leave its lines on the table
// to be paid again.
export function settlingArgs(bill: Bill, remaining: CartItem[], now: number) {
  const record =
    remaining.length > 0
      ? openOrderText(
          openOrderRecord(bill.table, remaining, billTotals(remaining, bill.menus), now),
        )
      : null;
  return {
    ...saveOrderArgs(bill.table, bill.paid, bill.payments, bill.totals),
    settleTableId: String(bill.table.id),
    remainingOrder: record,
  };
}

export async function storeBill(bill: Bill, deps: BillDeps): Promise<BillOutcome> {
  const remaining = remainingLines(bill.sent, bill.paid);
  let result: SaveOrderResult;
  try {
    result = await deps.save(settlingArgs(bill, remaining, deps.now()));
  } catch (error) {
    console.error('Error procesando el pago:', error);
    const failure = errorText(error);
    deps.alert(`${SAVE_FAILED_ALERT}\n${failure}`);
    return { stored: false, failure };
  }
  console.log(
    'Pedido guardado con ID:',
    result.registerId,
    'LocalId:',
    result.localId,
    'OrdersHash:',
    result.ordersHash,
  );
  if (remaining.length > 0) {
    console.log('💾 Items restantes en carrito - Mesa:', bill.table.id);
  } else {
    console.log(
      '🗑️ Eliminando pedido de la base de datos (pago exitoso, sin items restantes) - Mesa:',
      bill.table.id,
    );
  }

  // The ticket history can reprint a ticket that failed; the bill is stored either way.
  deps
    .printTicket({
      cart: [...bill.paid],
      tableName: bill.table.name,
      paymentHistory: [...bill.payments],
      baseImponible: bill.totals.subtotal,
      iva: bill.totals.iva,
      total: bill.totals.total,
      ordersHash: result.ordersHash,
      isProforma: false,
    })
    .then(
      () => console.log('Ticket impreso correctamente'),
      (error: unknown) => {
        console.error('Error al imprimir ticket:', error);
        deps.alert(`${PRINT_FAILED_ALERT}\n${String(error)}`);
      },
    );
  return { stored: true, result, remaining };
}
