// Where a kitchen report's marks go: first into the table's stored record, then to the view of
// the table on screen, whichever view that is by then; a view holds them until it can show
// them.
import type { CartItem } from '../shared/records';
import { markedLines, settledLines, type KitchenMarks } from './kitchenMarks';
import { markStoredLines } from './openOrderSync';

// The page's sends whose report has not come back, by the tokens of their lines, and the view
// of each table now on screen. One for the page: a report outlives the view that sent it.
export class KitchenDesk {
  private readonly underWay = new Set<string>();
  private readonly views = new Map<string, (marks: KitchenMarks) => void>();
  private sequence = 0;

  constructor(
    // Writes the marks into the table's stored record; settles once the program answered.
    private readonly markStored: (tableId: string, marks: KitchenMarks) => Promise<unknown>,
    // Tells this page's tokens from those an earlier run of the page left in stored records.
    private readonly run = Date.now().toString(36),
  ) {}

  token = (): string => {
    const token = `${this.run}-${++this.sequence}`;
    this.underWay.add(token);
    return token;
  };

  isUnderWay = (token: string): boolean => this.underWay.has(token);

  // Lines that were never stored: their tokens name no send.
  drop(lines: CartItem[]): void {
    for (const line of lines) if (line.kitchenPending) this.underWay.delete(line.kitchenPending);
  }

  // The table's view takes the marks of every send of the table while it is on screen,
  // those started by an earlier view of it included. Answers the detaching.
  attach(tableId: string, receive: (marks: KitchenMarks) => void): () => void {
    this.views.set(tableId, receive);
    return () => {
      if (this.views.get(tableId) === receive) this.views.delete(tableId);
    };
  }

  // Whether a view of the table is on screen.
  isOnScreen = (tableId: string): boolean => this.views.has(tableId);

  // The stored record is rewritten before anything else, so that the time in which a stop of
  // the program leaves a printed ticket's line awaiting its report is one exchange with the
  // program, not a render of the till and the alert that the report may bring. The sends stay
  // under way until a view has the marks: a view that read the record before the rewrite
  // would otherwise take its lines for ones whose report never comes.
  async settle(tableId: string, marks: KitchenMarks): Promise<void> {
    await this.markStored(tableId, marks);
    this.views.get(tableId)?.(marks);
    for (const token of [...marks.printed, ...marks.notPrinted]) this.underWay.delete(token);
  }
}

export const kitchenDesk = new KitchenDesk(markStoredLines);

// One view's receiver of marks. Marks wait while the view has not restored its stored lines
// (they would be overwritten by them) and while a payment is being stored (a line marked then
// would be a new object, which the paid lines no longer name).
export class KitchenInbox {
  private held: KitchenMarks[] = [];
  private restored = false;
  private paying = false;

  constructor(
    private readonly apply: (marks: KitchenMarks) => void,
    private readonly isUnderWay: (token: string) => boolean,
  ) {}

  receive = (marks: KitchenMarks): void => {
    if (this.restored && !this.paying) this.apply(marks);
    else this.held.push(marks);
  };

  // The stored lines as the view shows them: with the marks that came meanwhile, and a line
  // whose send is no longer under way (the page or the program ended before its report) as
  // unconfirmed.
  restore = (lines: CartItem[]): CartItem[] => {
    let shown = lines;
    for (const marks of this.held) shown = markedLines(shown, marks) ?? shown;
    this.held = [];
    this.restored = true;
    return settledLines(shown, this.isUnderWay);
  };

  setPaying = (paying: boolean): void => {
    this.paying = paying;
    if (paying || !this.restored || this.held.length === 0) return;
    const held = this.held;
    this.held = [];
    // After the paid lines have left the sent list, which the payment's answer does next.
    queueMicrotask(() => {
      for (const marks of held) this.apply(marks);
    });
  };
}
