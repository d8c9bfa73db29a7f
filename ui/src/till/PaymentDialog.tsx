// The payment dialog of the till view. It takes the props of paymentSeam; until the payment
// is built it shows nothing.
import type { PaymentDialogProps } from './paymentSeam';

export function PaymentDialog(_props: PaymentDialogProps) {
  return null;
}
