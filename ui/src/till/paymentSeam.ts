// What the till view hands to the payment dialog that "Cobrar mesa" opens.
import type { PrinterServiceHandle } from '../print/printerService';
import type { BillTotals, CartItem, TableRecord } from '../shared/records';
import type { TillMenu } from './catalogue';

export type PaymentDialogProps = {
  open: boolean;
  onClose: () => void;
  table: TableRecord;
  theme: 'light' | 'dark';
  // The table's sent list and the positions ticked in it (grouped mode's line selection).
  sent: CartItem[];
  selection: ReadonlySet<number>;
  billTotals: BillTotals;
  // The totals of the current selection (the bill totals when nothing is selected), as the
  // cart's "Total:" shows them.
  selectionTotals: () => BillTotals;
  printer: PrinterServiceHandle;
  // The catalogue the totals were taken with: the stored order of the lines left after a
  // payment is written with the same totals the view would write.
  menus: TillMenu[];
  // True from the press of "Confirmar Pago" until the bill command answers: the view holds
  // its back button and the drawer's overlay meanwhile.
  onSaving: (saving: boolean) => void;
  // Takes the paid lines (the very objects of `sent`) out of the sent list and empties the
  // selections; the stored order follows the sent list.
  onPaid: (paidLines: CartItem[]) => void;
  // Closes the till view and its drawer.
  onBack: () => void;
};
