// Amounts as the till shows and prints them: two decimals and a point, rounded from the exact
// double (toFixed rounds the exact binary value, so an exact half goes away from zero).

export function money(amount: number): string {
  return `${amount.toFixed(2)}€`;
}

// Table cards and history cards put a blank before the sign.
export function moneySpaced(amount: number): string {
  return `${amount.toFixed(2)} €`;
}
