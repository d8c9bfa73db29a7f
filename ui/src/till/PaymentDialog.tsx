// The payment dialog of the till view: the amount split over the payment methods with the
// keypad, then the bill stored once, its ticket printed and the paid lines taken off the table.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';

import { invoke } from '../desktop/core';
import {
  BanknotesIcon,
  CheckIcon,
  CloseIcon,
  CreditCardIcon,
  GiftCardIcon,
  PiggyBankIcon,
} from '../icons/Icon';
import { HoverButton } from '../screens/HoverButton';
import { money, moneySpaced } from '../shared/money';
import type { PaymentHistoryItem, PaymentType, SaveOrderResult } from '../shared/records';
import {
  addPayment,
  confirmRefusal,
  isSettled,
  KEYPAD_KEYS,
  paidLines,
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
import { storeBill } from './paymentFlow';
import type { PaymentDialogProps } from './paymentSeam';

export const EMPTY_CART_ALERT = 'El carrito está vacío';

type Colours = {
  modalBg: string;
  contentBg: string;
  border: string;
  textPrimary: string;
  textSecondary: string;
  primary: string;
  secondary: string;
  buttonBg: string;
  buttonHover: string;
  clearBg: string;
  clearColor: string;
  disabledBg: string;
  disabledColor: string;
};

const LIGHT: Colours = {
  modalBg: '#FFFFFF',
  contentBg: '#FFFFFF',
  border: '#E0E0E0',
  textPrimary: '#1F2937',
  textSecondary: '#6B7280',
  primary: '#2A9D8F',
  secondary: '#C2185B',
  buttonBg: '#FFFFFF',
  buttonHover: '#f0fdfa',
  clearBg: '#e5e7eb',
  clearColor: '#6b7280',
  disabledBg: '#e5e7eb',
  disabledColor: '#9ca3af',
};

const DARK: Colours = {
  modalBg: '#132f4c',
  contentBg: '#0a1929',
  border: 'rgba(255, 255, 255, 0.12)',
  textPrimary: 'rgba(255, 255, 255, 0.95)',
  textSecondary: 'rgba(255, 255, 255, 0.7)',
  primary: '#2A9D8F',
  secondary: '#C2185B',
  buttonBg: '#1e3a5f',
  buttonHover: '#132f4c',
  clearBg: '#374151',
  clearColor: 'rgba(255, 255, 255, 0.7)',
  disabledBg: '#374151',
  disabledColor: 'rgba(255, 255, 255, 0.4)',
};

const RED = '#ef4444';

const METHOD_ICONS: Record<PaymentType, (props: { size: number }) => ReactNode> = {
  card: CreditCardIcon,
  cash: BanknotesIcon,
  other: PiggyBankIcon,
  invitation: GiftCardIcon,
};

type Session = { payments: PaymentHistoryItem[]; keypad: Keypad };

export function PaymentDialog(props: PaymentDialogProps) {
  const { open, table, theme, sent, selection, printer } = props;
  const c = theme === 'light' ? LIGHT : DARK;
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

  const totals = props.selectionTotals();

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
    if (savingRef.current) return;
    const refusal = confirmRefusal(totals, payments);
    if (refusal !== null) {
      window.alert(refusal);
      return;
    }
    const paidNow = paidLines(sent, selection);
    savingRef.current = true;
    setSaving(true);
    props.onSaving(true);
    void storeBill(
      { table, sent, paid: paidNow, payments, totals, menus: props.menus },
      {
        save: (args) => invoke<SaveOrderResult>('save_order_and_payment', args),
        printTicket: printer.printTicket,
        alert: (text) => window.alert(text),
        now: () => Date.now(),
      },
    ).then((outcome) => {
      savingRef.current = false;
      if (!mounted.current) return;
      setSaving(false);
      props.onSaving(false);
      if (!outcome.stored) return;
      setSession(null);
      props.onPaid(paidNow);
      props.onClose();
      if (outcome.remaining.length === 0) props.onBack();
    });
  };

  const inert = saving;
  const methodStyle: CSSProperties = {
    flex: 1,
    display: 'flex',
    flexDirection: 'column',
    alignItems: 'center',
    gap: 6,
    padding: '14px 10px',
    background: c.buttonBg,
    color: c.primary,
    border: `2px solid ${c.primary}`,
    borderRadius: 12,
    fontSize: 14,
    fontWeight: 600,
    cursor: inert ? 'default' : 'pointer',
  };
  const keyStyle = (key: KeypadKey): CSSProperties => {
    const base: CSSProperties = {
      height: 48,
      borderRadius: 8,
      fontSize: 20,
      fontWeight: 600,
      cursor: inert ? 'default' : 'pointer',
      border: 'none',
    };
    if (key === '--') {
      return {
        ...base,
        background: c.buttonBg,
        color: c.primary,
        border: `2px solid ${c.primary}`,
      };
    }
    if (key === 'C') return { ...base, background: c.clearBg, color: c.clearColor };
    return { ...base, background: c.primary, color: 'white' };
  };
  const confirmEnabled = settled && !saving;

  const methodButton = (index: number) => {
    const method = PAYMENT_METHODS[index];
    const Icon = METHOD_ICONS[method.type];
    return (
      <HoverButton
        key={method.type}
        data-method={method.type}
        disabled={inert}
        style={methodStyle}
        hoverStyle={inert ? {} : { background: c.buttonHover }}
        onClick={() => add(method.type)}
      >
        <Icon size={24} />
        <span>{method.label}</span>
      </HoverButton>
    );
  };

  return (
    <div
      className="modal-overlay payment-overlay"
      onClick={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        className="modal-content payment-modal"
        role="dialog"
        aria-label="Seleccionar método de pago"
        style={{
          width: '95%',
          maxWidth: 700,
          maxHeight: '95vh',
          borderRadius: 12,
          padding: 0,
          overflowY: 'auto',
          background: c.modalBg,
          color: c.textPrimary,
          display: 'flex',
          flexDirection: 'column',
        }}
        onClick={(event) => event.stopPropagation()}
      >
        <div
          className="payment-header"
          style={{
            background: c.primary,
            color: 'white',
            display: 'flex',
            alignItems: 'center',
            justifyContent: 'space-between',
            gap: 12,
            padding: '14px 20px',
          }}
        >
          <h2 style={{ fontSize: 18, fontWeight: 600, margin: 0 }}>Seleccionar método de pago</h2>
          <select
            className="payment-printer"
            value={printer.selectedPrinterId ?? ''}
            onChange={(event) => printer.setSelectedPrinterId(Number(event.target.value))}
            style={{
              minWidth: 180,
              padding: '6px 10px',
              borderRadius: 6,
              border: 'none',
              background: 'white',
              color: '#1F2937',
              fontSize: 14,
            }}
          >
            {printer.availablePrinters.length === 0 ? (
              <option value="">No hay impresoras</option>
            ) : (
              printer.availablePrinters.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))
            )}
          </select>
        </div>

        <div className="payment-body" style={{ background: c.contentBg, padding: 20 }}>
          <div style={{ display: 'flex', flexDirection: 'column', gap: 12, marginBottom: 20 }}>
            <div style={{ display: 'flex', gap: 12 }}>{[0, 1].map(methodButton)}</div>
            <div style={{ display: 'flex', gap: 12 }}>{[2, 3].map(methodButton)}</div>
          </div>

          <div style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 32 }}>
            <div className="payment-amount-column">
              <div style={{ fontSize: 14, color: c.textSecondary }}>Cantidad a abonar:</div>
              <div
                className="payment-amount"
                style={{ fontSize: 36, fontWeight: 700, color: c.textPrimary, marginBottom: 12 }}
              >
                {keypad.text !== '' ? keypad.text : totals.total.toFixed(2)}€
              </div>
              <div
                className="payment-keypad"
                style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 1fr)', gap: 8 }}
              >
                {KEYPAD_KEYS.map((key) => (
                  <button
                    key={key}
                    type="button"
                    data-key={key}
                    disabled={inert}
                    style={keyStyle(key)}
                    onClick={() => press(key)}
                  >
                    {key}
                  </button>
                ))}
                <button
                  type="button"
                  data-key="C"
                  disabled={inert}
                  style={{ ...keyStyle('C'), gridColumn: '2' }}
                  onClick={() => press('C')}
                >
                  C
                </button>
              </div>
            </div>

            <div
              className="payment-summary-column"
              style={{ display: 'flex', flexDirection: 'column', gap: 10 }}
            >
              <div style={{ display: 'flex', justifyContent: 'space-between', fontSize: 16 }}>
                <span style={{ fontWeight: 600 }}>Pagado</span>
                <span className="payment-paid" style={{ fontWeight: 700 }}>
                  {money(paid)}
                </span>
              </div>
              <div
                className="payment-list"
                style={{ display: 'flex', flexDirection: 'column', gap: 6, flex: 1 }}
              >
                {payments.map((payment, index) => (
                  <div
                    key={index}
                    className="payment-entry"
                    style={{
                      display: 'flex',
                      alignItems: 'center',
                      gap: 8,
                      padding: '8px 10px',
                      borderRadius: 8,
                      border: `1px solid ${c.border}`,
                      fontSize: 14,
                    }}
                  >
                    <span style={{ flex: 1 }}>{paymentLabel(payment.type)}</span>
                    <span style={{ fontWeight: 600 }}>{money(payment.amount)}</span>
                    <button
                      type="button"
                      className="payment-remove"
                      title="Eliminar pago"
                      disabled={inert}
                      onClick={() => remove(index)}
                      style={{
                        display: 'inline-flex',
                        background: 'transparent',
                        border: 'none',
                        color: RED,
                        cursor: inert ? 'default' : 'pointer',
                        padding: 2,
                      }}
                    >
                      <CloseIcon size={18} />
                    </button>
                  </div>
                ))}
              </div>
              <div
                style={{
                  display: 'flex',
                  justifyContent: 'space-between',
                  fontSize: 16,
                  fontWeight: 700,
                  color: c.secondary,
                }}
              >
                <span>Pendiente:</span>
                <span className="payment-pending">{money(pending)}</span>
              </div>
              <button
                type="button"
                className="payment-confirm"
                disabled={!confirmEnabled}
                onClick={confirm}
                style={{
                  width: '100%',
                  display: 'flex',
                  alignItems: 'center',
                  justifyContent: 'center',
                  padding: '14px 16px',
                  borderRadius: 8,
                  border: 'none',
                  fontSize: 15,
                  fontWeight: 600,
                  background: confirmEnabled ? c.primary : c.disabledBg,
                  color: confirmEnabled ? 'white' : c.disabledColor,
                  cursor: confirmEnabled ? 'pointer' : 'not-allowed',
                }}
              >
                <CheckIcon size={18} /> Confirmar Pago
              </button>
              <button
                type="button"
                className="payment-cancel"
                disabled={inert}
                onClick={cancel}
                style={{
                  width: '100%',
                  padding: '12px 16px',
                  borderRadius: 8,
                  border: `2px solid ${RED}`,
                  background: c.buttonBg,
                  color: RED,
                  fontSize: 15,
                  fontWeight: 600,
                  cursor: inert ? 'default' : 'pointer',
                }}
              >
                Cancelar
              </button>
            </div>
          </div>
        </div>

        <div
          className="payment-footer"
          style={{
            background: c.modalBg,
            borderTop: `1px solid ${c.border}`,
            display: 'flex',
            justifyContent: 'space-between',
            alignItems: 'center',
            padding: '14px 20px',
            fontSize: 15,
          }}
        >
          <span>
            Por comensales:{' '}
            <span className="payment-per-diner" style={{ color: c.primary, fontWeight: 600 }}>
              {moneySpaced(totals.total / 2)}
            </span>
          </span>
          <span style={{ fontWeight: 700 }}>
            Total: <span className="payment-total">{money(totals.total)}</span>
          </span>
        </div>
      </div>
    </div>
  );
}
