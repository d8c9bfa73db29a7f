// The press of "Enviar", from the stored lines to their marks: one send however fast the
// presses come, the record holding the new lines as awaiting their ticket stored before the
// kitchen order starts, the print's report told in one alert, and its marks taken to the
// table wherever it stands by then (its view on screen, or its stored record).
import { useEffect, useRef, useState } from 'react';

import { errorText } from '../desktop/transport';
import {
  KitchenOrderError,
  kitchenAlert,
  type KitchenReport,
  type KitchenRequest,
} from '../print/kitchenRouting';
import type { CartItem, TableRecord } from '../shared/records';
import type { CartAction } from './cart';
import { SEND_NOT_SAVED_ALERT } from './cartTexts';
import {
  awaitingCopies,
  markedLines,
  reportMarks,
  settledLines,
  type KitchenMarks,
} from './kitchenMarks';
import { markStoredLines } from './openOrderSync';

export type KitchenOutcome = { error: string | null; report: KitchenReport };

// The print's report, or what a failure makes of it; the print starts at once (before the
// caller's next step) and this never rejects.
export async function reportKitchenOrder(
  request: KitchenRequest,
  deps: { printOrder: (request: KitchenRequest) => Promise<KitchenReport> },
): Promise<KitchenOutcome> {
  try {
    return { error: null, report: await deps.printOrder(request) };
  } catch (error) {
    // A failure without a report of its own leaves every line of the order unprinted.
    const report =
      error instanceof KitchenOrderError
        ? error.report
        : { failed: [...request.items], unrouted: [] };
    return { error: errorText(error), report };
  }
}

// The page's sends whose report has not come back, by the tokens of their lines, and the view
// of each table now on screen. One for the page: a report outlives the view that sent it.
export class KitchenDesk {
  private readonly underWay = new Set<string>();
  private readonly views = new Map<string, (marks: KitchenMarks) => void>();
  private sequence = 0;

  constructor(
    // Where the marks go when no view of the table is on screen.
    private readonly markStored: (tableId: string, marks: KitchenMarks) => void,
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

  settle(tableId: string, marks: KitchenMarks): void {
    for (const token of [...marks.printed, ...marks.notPrinted]) this.underWay.delete(token);
    const view = this.views.get(tableId);
    if (view) view(marks);
    else this.markStored(tableId, marks);
  }
}

export const kitchenDesk = new KitchenDesk((tableId, marks) => {
  void markStoredLines(tableId, marks);
});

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
  // not printed.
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

export type SendInput = {
  tableId: string;
  tableName: string;
  sent: CartItem[];
  pending: CartItem[];
};

export type SendDeps = {
  // Shared by every press of one view and taken before the first await, so that a second
  // press in the same task finds it taken.
  busy: { current: boolean };
  onSending: (sending: boolean) => void;
  // Whether the view is still on screen when the store answers.
  mounted: () => boolean;
  // Stores the table's record of these sent lines; answers whether the program committed it.
  commit: (sent: CartItem[]) => Promise<boolean>;
  // The stored lines join the sent list, and the pending ones they copy leave theirs.
  onSent: (lines: CartItem[], pending: CartItem[]) => void;
  printOrder: (request: KitchenRequest) => Promise<KitchenReport>;
  alert: (text: string) => void;
  desk: Pick<KitchenDesk, 'token' | 'drop' | 'settle'>;
};

export type SendResult = 'empty' | 'busy' | 'not stored' | 'sent';

// A crash can never leave a printed order that no table holds, nor a stored line shown as
// sent whose ticket never printed. Answers once the report's marks are delivered.
export async function sendToKitchen(input: SendInput, deps: SendDeps): Promise<SendResult> {
  if (input.pending.length === 0) return 'empty';
  if (deps.busy.current) return 'busy';
  deps.busy.current = true;
  deps.onSending(true);
  const lines = awaitingCopies(input.pending, deps.desk.token);
  let saved = false;
  try {
    saved = await deps.commit([...input.sent, ...lines]);
  } finally {
    deps.busy.current = false;
    if (!saved) deps.desk.drop(lines);
  }
  if (deps.mounted()) deps.onSending(false);
  if (!saved) {
    deps.alert(SEND_NOT_SAVED_ALERT);
    return 'not stored';
  }
  deps.onSent(lines, input.pending);
  const outcome = await reportKitchenOrder(
    { items: lines, tableName: input.tableName },
    { printOrder: deps.printOrder },
  );
  deps.desk.settle(input.tableId, reportMarks(lines, outcome.report));
  const alert = kitchenAlert(outcome.error, outcome.report);
  if (alert !== null) deps.alert(alert);
  return 'sent';
}

export type KitchenSend = {
  sending: boolean;
  // The stored lines as the view restores them (KitchenInbox.restore).
  restore: (lines: CartItem[]) => CartItem[];
  setPaying: (paying: boolean) => void;
  send: (sent: CartItem[], pending: CartItem[], commit: SendDeps['commit']) => void;
};

// One view's sends, and its inbox of their marks, attached to the page's desk for as long as
// the view is on screen. Attached before the view asks for its stored order, so that marks
// either reach the store ahead of that read or wait in the inbox for the lines it restores.
export function useKitchenSend(
  table: Pick<TableRecord, 'id' | 'name'>,
  dispatch: (action: CartAction) => void,
  printOrder: SendDeps['printOrder'],
  desk: KitchenDesk = kitchenDesk,
): KitchenSend {
  const tableId = String(table.id);
  const [inbox] = useState(
    () => new KitchenInbox((marks) => dispatch({ type: 'kitchenMarks', marks }), desk.isUnderWay),
  );
  useEffect(() => desk.attach(tableId, inbox.receive), [desk, tableId, inbox]);
  const [sending, setSending] = useState(false);
  const busy = useRef(false);
  // Whether the view is still on screen when a send's record is stored.
  const onScreen = useRef(true);
  useEffect(() => {
    onScreen.current = true;
    return () => {
      onScreen.current = false;
    };
  }, []);
  const send = (sent: CartItem[], pending: CartItem[], commit: SendDeps['commit']) => {
    void sendToKitchen(
      { tableId, tableName: table.name, sent, pending },
      {
        busy,
        onSending: setSending,
        mounted: () => onScreen.current,
        commit,
        onSent: (lines, copied) => dispatch({ type: 'send', lines, pending: copied }),
        printOrder,
        alert: (text) => window.alert(text),
        desk,
      },
    );
  };
  return {
    sending,
    restore: inbox.restore,
    setPaying: inbox.setPaying,
    send,
  };
}
