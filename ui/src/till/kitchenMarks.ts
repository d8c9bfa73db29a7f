// The kitchen's marks on sent lines: a line stored while its ticket is still being printed
// carries `kitchenPending`, which goes once a printer took the whole ticket, or turns into
// `kitchenFailed` when none did. A line still pending when no send of this page is under way
// for it (the program or the page ended between the store and the report) never learnt what
// became of its ticket: it turns into `kitchenUnconfirmed`, since its printer may well have
// printed it.
import type { KitchenProgress, KitchenReport } from '../print/kitchenRouting';
import type { CartItem } from '../shared/records';

// The tokens of one send's lines: those printed whole, and those that did not print.
export type KitchenMarks = { printed: string[]; notPrinted: string[] };

// What a sent line shows of its kitchen ticket.
export type KitchenState = 'printed' | 'sending' | 'notPrinted' | 'unconfirmed';

export function kitchenState(line: CartItem): KitchenState {
  if (line.kitchenPending !== undefined) return 'sending';
  if (line.kitchenFailed === true) return 'notPrinted';
  if (line.kitchenUnconfirmed === true) return 'unconfirmed';
  return 'printed';
}

// The copies a send appends to the sent list, stores and prints, each with a token of its own,
// so that its report finds it wherever it stands: in the view's lists, in the stored record or
// in a view of the table opened again. The caller makes them, so that the report names the
// very lines that stand in the sent list.
export function awaitingCopies(pending: CartItem[], token: () => string): CartItem[] {
  return pending.map((line) => ({ ...line, sent: true, kitchenPending: token() }));
}

function tokensOf(lines: CartItem[]): string[] {
  const tokens: string[] = [];
  for (const line of lines) if (line.kitchenPending !== undefined) tokens.push(line.kitchenPending);
  return tokens;
}

// What a send's report says of its lines: any line the report names did not print.
export function reportMarks(lines: CartItem[], report: KitchenReport): KitchenMarks {
  const missed = new Set([...report.failed, ...report.unrouted]);
  return {
    printed: tokensOf(lines.filter((line) => !missed.has(line))),
    notPrinted: tokensOf(lines.filter((line) => missed.has(line))),
  };
}

// What the answers of a send's printers so far decided of its lines.
export function progressMarks(progress: KitchenProgress): KitchenMarks {
  return { printed: tokensOf(progress.printed), notPrinted: tokensOf(progress.failed) };
}

function withoutPending(line: CartItem): CartItem {
  const rest = { ...line };
  delete rest.kitchenPending;
  return rest;
}

// The lines with the marks applied, or null when no line carries one of their tokens. A
// printed line is left exactly as it was before it was sent for printing.
export function markedLines(lines: CartItem[], marks: KitchenMarks): CartItem[] | null {
  const printed = new Set(marks.printed);
  const notPrinted = new Set(marks.notPrinted);
  let changed = false;
  const next = lines.map((line) => {
    const token = line.kitchenPending;
    if (token === undefined) return line;
    if (printed.has(token)) {
      changed = true;
      return withoutPending(line);
    }
    if (notPrinted.has(token)) {
      changed = true;
      return { ...withoutPending(line), kitchenFailed: true };
    }
    return line;
  });
  return changed ? next : null;
}

// The lines as a table opened now shows them: a pending line whose send is not under way any
// more never got its report, so it is shown, and stored, as unconfirmed. Neither printed nor
// not printed would be true: its printer may have taken the whole ticket just before the end.
export function settledLines(lines: CartItem[], underWay: (token: string) => boolean): CartItem[] {
  if (!tokensOf(lines).some((token) => !underWay(token))) return lines;
  return lines.map((line) =>
    line.kitchenPending === undefined || underWay(line.kitchenPending)
      ? line
      : { ...withoutPending(line), kitchenUnconfirmed: true },
  );
}
