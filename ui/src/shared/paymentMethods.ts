// The payment methods: the type a payment stores and the name the till gives it on screen.
import type { PaymentType } from './records';

export const METHOD_NAMES: Readonly<Record<PaymentType, string>> = {
  card: 'Tarjeta',
  cash: 'Efectivo',
  other: 'Otro',
  invitation: 'Invitación',
};

export function isPaymentType(type: string): type is PaymentType {
  return Object.prototype.hasOwnProperty.call(METHOD_NAMES, type);
}

// A stored type by its name; a type the till does not know is named as "other".
export function methodName(type: string): string {
  return isPaymentType(type) ? METHOD_NAMES[type] : METHOD_NAMES.other;
}
