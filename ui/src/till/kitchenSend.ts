// The press of "Enviar", from the stored lines to their marks: one send however fast the
// presses come, the record holding the new lines as awaiting their ticket stored before the
// kitchen order starts, and the print's report told in one alert once its marks are stored
// and shown, naming the table when its view is no longer on screen.
import { useEffect, useRef, useState } from 'react';

import { errorText } from '../desktop/transport';
import {
  KitchenOrderError,
  kitchenAlert,
  noneTaken,
  type KitchenReport,
  type KitchenRequest,
} from '../print/kitchenRouting';
import type { CartItem, TableRecord } from '../shared/records';
import type { CartAction } from './cart';
import { SEND_NOT_SAVED_ALERT, kitchenTableLine } from './cartTexts';
import { KitchenInbox, kitchenDesk, type KitchenDesk } from './kitchenMarkRouting';
import { awaitingCopies, progressMarks, reportMarks, type KitchenMarks } from './kitchenMarks';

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
      error instanceof KitchenOrderError ? error.report : noneTaken([...request.items]);
    return { error: errorText(error), report };
  }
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
  desk: Pick<KitchenDesk, 'token' | 'drop' | 'settle' | 'isOnScreen'>;
};

export type SendResult = 'empty' | 'busy' | 'not stored' | 'sent';

// A crash can never leave a printed order that no table holds, nor a stored line shown as
// sent whose ticket never printed: the lines are stored as awaiting their ticket before it
// starts. Answers once the marks of every printer's answer are stored and delivered, and the
// report's alert asked for.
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
  // Each printer's answer marks the lines it decided at once; the end of the send marks the
  // lines left (all of them when it failed before any printer was asked).
  const decided = new Set<string>();
  const settling: Promise<void>[] = [];
  const settle = (marks: KitchenMarks) => {
    const fresh = (tokens: string[]) => tokens.filter((token) => !decided.has(token));
    const news = { printed: fresh(marks.printed), notPrinted: fresh(marks.notPrinted) };
    if (news.printed.length + news.notPrinted.length === 0) return;
    for (const token of [...news.printed, ...news.notPrinted]) decided.add(token);
    settling.push(deps.desk.settle(input.tableId, news));
  };
  const outcome = await reportKitchenOrder(
    {
      items: lines,
      tableName: input.tableName,
      onSettled: (progress) => settle(progressMarks(progress)),
    },
    { printOrder: deps.printOrder },
  );
  settle(reportMarks(lines, outcome.report));
  await Promise.all(settling);
  const alert = kitchenAlert(outcome.error, outcome.report);
  if (alert === null) return 'sent';
  // Whatever screen the waiter is on by now, the alert says where to go.
  deps.alert(
    deps.desk.isOnScreen(input.tableId)
      ? alert
      : `${alert}\n${kitchenTableLine(input.tableName, outcome.report)}`,
  );
  return 'sent';
}

// The alert holds the page until it is answered, and nothing the page changed just before it
// is painted meanwhile: the marks it reports are shown first, on the frame after the next one.
// A page that does not paint (its window minimised) alerts after a while all the same.
function afterPaint(show: () => void): void {
  let shown = false;
  const once = () => {
    if (shown) return;
    shown = true;
    show();
  };
  requestAnimationFrame(() => requestAnimationFrame(once));
  setTimeout(once, 500);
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
        alert: (text) => afterPaint(() => window.alert(text)),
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
