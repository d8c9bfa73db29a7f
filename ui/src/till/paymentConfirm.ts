// The press of "Confirmar Pago", from its checks to the closed dialog: one bill however fast the
// presses come, a refusal told, the bill stored, the paid lines taken off the table and the
// till left once nothing remains on it.
import type { CartItem } from '../shared/records';
import { confirmRefusal, paidLines } from './payment';
import type { Bill, BillOutcome } from './paymentFlow';

export type ConfirmInput = Omit<Bill, 'paid'> & { selection: ReadonlySet<number> };

export type ConfirmDeps = {
  // Shared by every press of one dialog and taken before the first await, so that a second
  // press in the same task finds it taken.
  busy: { current: boolean };
  storeBill: (bill: Bill) => Promise<BillOutcome>;
  alert: (text: string) => void;
  onSaving: (saving: boolean) => void;
  // Whether the dialog is still on screen when the bill's answer comes back.
  mounted: () => boolean;
  // The bill is stored: the dialog closes and the paid lines leave the table.
  onPaid: (paid: CartItem[]) => void;
  onBack: () => void;
};

export type ConfirmResult = 'busy' | 'refused' | 'not stored' | 'paid' | 'gone';

export async function confirmPayment(
  input: ConfirmInput,
  deps: ConfirmDeps,
): Promise<ConfirmResult> {
  if (deps.busy.current) return 'busy';
  const refusal = confirmRefusal(input.totals, input.payments);
  if (refusal !== null) {
    deps.alert(refusal);
    return 'refused';
  }
  const { selection, ...bill } = input;
  const paid = paidLines(bill.sent, selection);
  deps.busy.current = true;
  deps.onSaving(true);
  let outcome: BillOutcome;
  try {
    outcome = await deps.storeBill({ ...bill, paid });
  } finally {
    deps.busy.current = false;
  }
  if (!deps.mounted()) return 'gone';
  deps.onSaving(false);
  if (!outcome.stored) return 'not stored';
  deps.onPaid(paid);
  if (outcome.remaining.length === 0) deps.onBack();
  return 'paid';
}
