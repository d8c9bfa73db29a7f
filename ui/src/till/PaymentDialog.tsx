// The payment dialog of the till view: the amount split over the payment methods with the
// keypad, then the bill stored once, its ticket printed and the paid lines taken off the table.
import { useEffect, useRef, useState, type ReactNode } from 'react';

import { Dialog } from '../dialog/Dialog';
import {
  BanknotesIcon,
  CheckIcon,
  CloseIcon,
  CreditCardIcon,
  GiftCardIcon,
  PiggyBankIcon,
} from '../icons/Icon';
import { money, moneySpaced } from '../shared/money';
import type { PaymentHistoryItem, PaymentType } from '../shared/records';
import { saveSettlingBill } from './openOrders';
import {
  addPayment,
  isSettled,
  KEYPAD_KEYS,
  paidSum,
  PAYMENT_METHODS,
  paymentLabel,
  pendingAmount,
  pressKey,
  proposedKeypad,
  removePayment,
  type Keypad,
  type KeypadKey,
} from './payment';
import { confirmPayment } from './paymentConfirm';
import { printerChoice } from './printerChoice';
import { storeBill } from './paymentFlow';
import type { PaymentDialogProps } from './paymentSeam';
import { tillCommands } from './tillCommands';
import { perDiner } from './totals';

import './PaymentDialog.css';

export const EMPTY_CART_ALERT = 'El carrito está vacío';

const TITLE = 'Seleccionar método de pago';

const METHOD_ICONS: Record<PaymentType, (props: { size: number }) => ReactNode> = {
  card: CreditCardIcon,
  cash: BanknotesIcon,
  other: PiggyBankIcon,
  invitation: GiftCardIcon,
};

type Session = { payments: PaymentHistoryItem[]; keypad: Keypad };

export function PaymentDialog(props: PaymentDialogProps) {
  const { open, table, theme, sent, selection, printer } = props;
  const [session, setSession] = useState<Session | null>(null);
  const [saving, setSaving] = useState(false);
  // Set before the command is invoked and read by every press: a second press in the same
  // frame must not store the bill twice.
  const savingRef = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A payment just added is the list's last entry, brought into view: with a few payments the
  // list is taller than the room the dialog leaves it, and scrolls.
  const list = useRef<HTMLDivElement>(null);
  const listed = useRef(0);
  const count = session?.payments.length ?? 0;
  useEffect(() => {
    if (list.current !== null && count > listed.current) {
      list.current.scrollTop = list.current.scrollHeight;
    }
    listed.current = count;
  }, [count]);

  const totals = props.selectionTotals();
  const chosenPrinter = printerChoice(printer.availablePrinters, printer.selectedPrinterId);

  // Every opening starts afresh with the amount proposed; nothing carries over from an
  // earlier payment or another table.
  if (open && session === null && sent.length > 0) {
    setSession({ payments: [], keypad: proposedKeypad(totals.total) });
  } else if (!open && session !== null && !saving) {
    setSession(null);
  }

  useEffect(() => {
    if (open && sent.length === 0 && !savingRef.current) {
      window.alert(EMPTY_CART_ALERT);
      props.onClose();
    }
    // Checked when the dialog opens only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  if (!open || session === null) return null;
  const { payments, keypad } = session;
  const paid = paidSum(payments);
  const pending = pendingAmount(totals.total, payments);
  const settled = isSettled(totals.total, payments);

  const close = () => {
    if (savingRef.current) return;
    props.onClose();
  };

  const cancel = () => {
    if (savingRef.current) return;
    setSession({ payments: [], keypad: { text: '', replace: false } });
    props.onClose();
  };

  const press = (key: KeypadKey) => {
    if (savingRef.current) return;
    setSession({ payments, keypad: pressKey(keypad, key) });
  };

  const add = (type: PaymentType) => {
    if (savingRef.current) return;
    const outcome = addPayment(totals.total, payments, keypad, type);
    if (!outcome.ok) {
      window.alert(outcome.alert);
      return;
    }
    setSession({ payments: outcome.payments, keypad: outcome.keypad });
  };

  const remove = (index: number) => {
    if (savingRef.current) return;
    setSession({ payments: removePayment(payments, index), keypad });
  };

  const confirm = () => {
    const alert = (text: string) => window.alert(text);
    void confirmPayment(
      { table, sent, selection, payments, totals, menus: props.menus },
      {
        busy: savingRef,
        storeBill: (bill) =>
          storeBill(bill, {
            // In turn with the open-order writes, since it settles the table's record too.
            save: (args) => saveSettlingBill(args, (a) => tillCommands().saveOrderAndPayment(a)),
            printTicket: printer.printTicket,
            alert,
            now: () => Date.now(),
          }),
        alert,
        onSaving: (value) => {
          setSaving(value);
          props.onSaving(value);
        },
        mounted: () => mounted.current,
        onPaid: (paid) => {
          setSession(null);
          props.onPaid(paid);
          props.onClose();
        },
        onBack: props.onBack,
      },
    );
  };

  const inert = saving;
  const confirmEnabled = settled && !saving;

  const methodButton = (index: number) => {
    const method = PAYMENT_METHODS[index];
    const Icon = METHOD_ICONS[method.type];
    return (
      <button
        type="button"
        key={method.type}
        className="payment-method"
        data-method={method.type}
        disabled={inert}
        onClick={() => add(method.type)}
      >
        <Icon size={24} />
        <span>{method.label}</span>
      </button>
    );
  };

  const header = (
    <div className="payment-header">
      <h2>{TITLE}</h2>
      <select
        className="payment-printer"
        value={chosenPrinter}
        onChange={(event) => printer.setSelectedPrinterId(Number(event.target.value))}
      >
        {printer.availablePrinters.length === 0 ? (
          <option value="">No hay impresoras</option>
        ) : (
          <>
            {chosenPrinter === '' && <option value="" disabled hidden />}
            {printer.availablePrinters.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </>
        )}
      </select>
    </div>
  );

  return (
    <Dialog
      title={TITLE}
      className={`payment-modal ${theme}`}
      overlayClassName="payment-overlay"
      header={header}
      onClose={close}
    >
      <div className="payment-body">
        <div className="payment-methods">
          <div className="payment-method-row">{[0, 1].map(methodButton)}</div>
          <div className="payment-method-row">{[2, 3].map(methodButton)}</div>
        </div>

        <div className="payment-columns">
          <div className="payment-amount-column">
            <div className="payment-amount-label">Cantidad a abonar:</div>
            <div className="payment-amount">
              {keypad.text !== '' ? keypad.text : totals.total.toFixed(2)}€
            </div>
            <div className="payment-keypad">
              {KEYPAD_KEYS.map((key) => (
                <button
                  key={key}
                  type="button"
                  data-key={key}
                  disabled={inert}
                  onClick={() => press(key)}
                >
                  {key}
                </button>
              ))}
              <button type="button" data-key="C" disabled={inert} onClick={() => press('C')}>
                C
              </button>
            </div>
          </div>

          <div className="payment-summary-column">
            <div className="payment-paid-row">
              <span>Pagado</span>
              <span className="payment-paid">{money(paid)}</span>
            </div>
            <div className="payment-list" ref={list}>
              {payments.map((payment, index) => (
                <div key={index} className="payment-entry">
                  <span className="payment-entry-name">{paymentLabel(payment.type)}</span>
                  <span className="payment-entry-amount">{money(payment.amount)}</span>
                  <button
                    type="button"
                    className="payment-remove"
                    title="Eliminar pago"
                    disabled={inert}
                    onClick={() => remove(index)}
                  >
                    <CloseIcon size={18} />
                  </button>
                </div>
              ))}
            </div>
            <div className="payment-pending-row">
              <span>Pendiente:</span>
              <span className="payment-pending">{money(pending)}</span>
            </div>
            <button
              type="button"
              className="payment-confirm"
              disabled={!confirmEnabled}
              onClick={confirm}
            >
              <CheckIcon size={18} /> Confirmar Pago
            </button>
            <button type="button" className="payment-cancel" disabled={inert} onClick={cancel}>
              Cancelar
            </button>
          </div>
        </div>
      </div>

      <div className="payment-footer">
        {/* The total this dialog charges (the selection's, or the whole bill's), shared by the
            table's diners as the cart shares the bill. */}
        <span>
          Por comensales:{' '}
          <span className="payment-per-diner">
            {moneySpaced(perDiner(totals.total, table.pax))}
          </span>
        </span>
        <span className="payment-footer-total">
          Total: <span className="payment-total">{money(totals.total)}</span>
        </span>
      </div>
    </Dialog>
  );
}
