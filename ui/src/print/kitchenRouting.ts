// Sending new lines to the kitchen: which printer prints which line (by work space, else the
// selected printer), one kitchen order posted per printer, all posts under way together, the
// lines each answer decides as it comes, and a report of the lines that did not print.
import { errorText } from '../desktop/transport';
import type { AvailablePrinter, CartItem } from '../shared/records';
import { buildKitchenOrder } from './kitchenOrder';
import type { TicketElement } from './ticketElements';

// The lines whose fate an answer decided: a line has printed once every printer it went to
// took its ticket, and has not as soon as one of them failed or when no printer takes it.
export type KitchenProgress = { printed: CartItem[]; failed: CartItem[] };

export type KitchenRequest = {
  items: CartItem[];
  tableName: string;
  total?: number;
  // Told of the lines that each printer's answer decides, as it comes: one printer that does
  // not answer holds back no other printer's lines.
  onSettled?: (progress: KitchenProgress) => void;
};

// Posts one job to the local API for the printer; fails with the reply's status text, or with
// `fallback` when the reply gives none.
export type KitchenPost = (
  printer: AvailablePrinter,
  ticketData: TicketElement[],
  fallback: string,
) => Promise<void>;

// What did not print in one send: the lines of every printer whose post failed (all lines
// when the order could not be routed at all), the same by printer, in routing order, and the
// lines that no listed printer took.
export type KitchenReport = {
  failed: CartItem[];
  byPrinter: { printer: string; lines: CartItem[] }[];
  unrouted: CartItem[];
};

// The report of a send that failed before any printer was asked.
export const noneTaken = (failed: CartItem[]): KitchenReport => ({
  failed,
  byPrinter: [],
  unrouted: [],
});

// The send's failure, with the text of the first failure to arrive, carrying the same run's
// report.
export class KitchenOrderError extends Error {
  readonly report: KitchenReport;
  constructor(message: string, report: KitchenReport) {
    super(message);
    this.name = 'KitchenOrderError';
    this.report = report;
  }
}

export const NO_ITEMS = 'No hay items para enviar';
export const NO_PRINTERS = 'No hay impresoras configuradas';
export const NO_ROUTE = 'No se encontraron impresoras para los items';

export function hasSelectedPrinter(id: number | null): id is number {
  return id !== null && id !== 0 && !Number.isNaN(id);
}

const quoted = (name: string) => `"${name}"`;

// Printer id to its lines. A Map, because it keeps insertion order: printers come in the
// order in which each first received a line. A plain object would put integer ids first in
// ascending order, so do not replace it by one.
export function routeKitchenLines(
  items: CartItem[],
  printers: AvailablePrinter[],
  selectedPrinterId: number | null,
): Map<number, CartItem[]> {
  const routing = new Map<number, CartItem[]>();
  const give = (id: number, line: CartItem) => {
    const lines = routing.get(id);
    if (lines) lines.push(line);
    else routing.set(id, [line]);
  };
  for (const line of items) {
    const spaces = line.workSpaces ?? [];
    console.log(`🔍 [printOrder] Item ${quoted(line.name)} tiene workSpaces:`, spaces);
    if (spaces.length === 0) {
      console.warn(
        `⚠️ [printOrder] Item ${quoted(line.name)} sin workSpaces, usando impresora por defecto:`,
        selectedPrinterId,
      );
      if (hasSelectedPrinter(selectedPrinterId)) give(selectedPrinterId, line);
      continue;
    }
    for (const printer of printers) {
      const printerSpaces = printer.workSpaces ?? [];
      const match = spaces.some((space) => printerSpaces.includes(space));
      console.log(
        `🔍 [printOrder] Comparando item ${quoted(line.name)} (${spaces.join(',')}) con impresora ` +
          `${quoted(printer.name)} (${printerSpaces.join(',')}): match=${match}`,
      );
      if (match) give(printer.id, line);
    }
  }
  if (routing.size === 0 && hasSelectedPrinter(selectedPrinterId)) {
    routing.set(selectedPrinterId, [...items]);
  }
  return routing;
}

function inOrder(items: CartItem[], chosen: Set<CartItem>): CartItem[] {
  return items.filter((line) => chosen.has(line));
}

// Completes when every post has succeeded, with the report of lines that no printer took;
// otherwise fails with a KitchenOrderError. It settles once every post has answered, so that
// the report names the lines of every failed printer.
export async function sendKitchenOrder(
  request: KitchenRequest,
  printers: AvailablePrinter[],
  selectedPrinterId: number | null,
  post: KitchenPost,
  now: () => Date = () => new Date(),
): Promise<KitchenReport> {
  const items = request.items ?? [];
  if (items.length === 0) throw new KitchenOrderError(NO_ITEMS, noneTaken([]));
  if (printers.length === 0) throw new KitchenOrderError(NO_PRINTERS, noneTaken([...items]));
  console.log(
    '🔍 [printOrder] Items recibidos:',
    items.map((line) => ({ name: line.name, workSpaces: line.workSpaces })),
  );
  console.log(
    '🔍 [printOrder] Impresoras disponibles:',
    printers.map((p) => ({ id: p.id, name: p.name, workSpaces: p.workSpaces })),
  );
  const routing = routeKitchenLines(items, printers, selectedPrinterId);
  if (routing.size === 0) {
    throw new KitchenOrderError(NO_ROUTE, noneTaken([...items]));
  }

  const taken = new Set<CartItem>();
  const failed = new Set<CartItem>();
  // Each line's posts that have not answered yet.
  const waiting = new Map<CartItem, number>();
  const decide = (lines: CartItem[], ok: boolean) => {
    const progress: KitchenProgress = { printed: [], failed: [] };
    for (const line of lines) {
      const left = waiting.get(line)! - 1;
      waiting.set(line, left);
      if (failed.has(line)) continue;
      if (!ok) progress.failed.push(line);
      else if (left === 0) progress.printed.push(line);
    }
    if (progress.printed.length + progress.failed.length > 0) request.onSettled?.(progress);
  };
  // By position in the routing, whatever order the failures come in.
  const byPrinter: (KitchenReport['byPrinter'][number] | undefined)[] = [];
  let firstFailure: unknown = null;
  let anyFailure = false;
  const posts: Promise<void>[] = [];
  for (const [id, lines] of routing) {
    // An id that names no listed printer is passed over; its lines count as taken by no one.
    const printer = printers.find((p) => p.id === id);
    if (!printer) continue;
    for (const line of lines) {
      taken.add(line);
      waiting.set(line, (waiting.get(line) ?? 0) + 1);
    }
    const ticketData = buildKitchenOrder(lines, request.tableName, now());
    console.log(`🖨️ Enviando ${lines.length} items a ${printer.name}`);
    const place = posts.length;
    posts.push(
      post(printer, ticketData, `Error en ${printer.name}`).then(
        () => {
          console.log(`✅ Comanda (${lines.length} items) impresa en ${printer.name}`);
          decide(lines, true);
        },
        (error: unknown) => {
          if (!anyFailure) firstFailure = error;
          anyFailure = true;
          decide(lines, false);
          for (const line of lines) failed.add(line);
          byPrinter[place] = { printer: printer.name, lines };
        },
      ),
    );
  }
  const unrouted = items.filter((line) => !taken.has(line));
  if (unrouted.length > 0) request.onSettled?.({ printed: [], failed: unrouted });
  await Promise.all(posts);

  const report = {
    failed: inOrder(items, failed),
    byPrinter: byPrinter.filter((entry) => entry !== undefined),
    unrouted,
  };
  if (anyFailure) throw new KitchenOrderError(errorText(firstFailure), report);
  console.log(`📄 Comanda enviada a ${routing.size} impresora(s) para mesa: ${request.tableName}`);
  return report;
}

// The till's alert for a send whose report is not clean, or null when everything printed.
export function kitchenAlert(error: string | null, report: KitchenReport): string | null {
  const parts: string[] = [];
  if (error !== null) parts.push('Error al enviar la comanda: ' + error);
  if (report.unrouted.length > 0) {
    parts.push('Sin impresora para: ' + report.unrouted.map((line) => line.name).join(', '));
  }
  return parts.length > 0 ? parts.join('\n') : null;
}
