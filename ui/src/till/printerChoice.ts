// The value a printer selector shows. A stored choice that names no listed printer (one
// disabled in the admin since) shows as no choice: a browser would otherwise show the first
// printer as chosen while nothing prints on it, and choosing that printer would change nothing.
import type { AvailablePrinter } from '../shared/records';

export function printerChoice(printers: AvailablePrinter[], selectedId: number | null): string {
  return printers.some((p) => p.id === selectedId) ? String(selectedId) : '';
}
