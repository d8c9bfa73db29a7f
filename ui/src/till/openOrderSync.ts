// The till's side of the open-order store: the sent list restored when a table opens, and the
// record rewritten or removed after every change of the sent list or the catalogue.
import { useCallback, useEffect, useRef, useState } from 'react';
import { flushSync } from 'react-dom';

import { errorText } from '../desktop/transport';
import type { CartItem, TableRecord } from '../shared/records';
import type { TillMenu } from './catalogue';
import type { KitchenMarks } from './kitchenMarks';
import { loadOpenOrder, markOpenOrder, removeOpenOrder, saveOpenOrder } from './openOrders';
import { openOrderRecord } from './tillRecord';
import { billTotals } from './totals';

export type StoredOrder =
  | { status: 'loading' }
  | { status: 'ready'; sent: CartItem[] }
  | { status: 'failed'; error: string };

// The table's sent list as the program keeps it. One read per opened view, even where strict
// mode runs effects twice: the answer is shared by both runs. It is rendered as it comes, like
// the catalogue's, so that the products are not held back a frame behind it.
export function useStoredOrder(tableId: string): StoredOrder {
  const [stored, setStored] = useState<StoredOrder>({ status: 'loading' });
  const request = useRef<{ tableId: string; sent: Promise<CartItem[]> } | null>(null);
  useEffect(() => {
    if (request.current?.tableId !== tableId) {
      const sent = loadOpenOrder(tableId).then((record) => {
        console.log('📥 Cargando pedido existente para mesa', tableId, ':', record);
        return record && Array.isArray(record.cart) ? record.cart : [];
      });
      request.current = { tableId, sent };
    }
    let live = true;
    request.current.sent.then(
      (sent) => {
        if (live) flushSync(() => setStored({ status: 'ready', sent }));
      },
      (error: unknown) => {
        if (live) setStored({ status: 'failed', error: errorText(error) });
      },
    );
    return () => {
      live = false;
    };
  }, [tableId]);
  return stored;
}

export type OpenOrderSync = {
  // Whether the latest write of the record failed.
  saveFailed: boolean;
  // Writes the record of `sent` and answers whether the program committed it. A change of the
  // sent list to exactly these lines afterwards writes nothing more.
  commit: (sent: CartItem[]) => Promise<boolean>;
};

// `menus` is null until the catalogue has answered, and `sent` is null until the stored order
// has: a record written before that would store a total without the menu prices, or remove
// the order being opened. While `held` (a payment being stored, which settles the record
// itself, or a send's record) nothing is written; the list as it stands afterwards is, when it
// changed meanwhile.
export function useOpenOrderSync(
  table: Pick<TableRecord, 'id' | 'name'>,
  sent: CartItem[] | null,
  menus: TillMenu[] | null,
  held = false,
): OpenOrderSync {
  const [saveFailed, setSaveFailed] = useState(false);
  const { id, name } = table;
  const tableId = String(id);
  // The content of the last write asked for, and that write's outcome. Writes run in the
  // order asked, so the stored record ends as the last one asked for unless it fails, which
  // clears this. A write of the same content asked for meanwhile answers with that write's
  // outcome, which may yet be a failure.
  const lastAsked = useRef<{ content: string; outcome: Promise<boolean> } | null>(null);

  const write = useCallback(
    (lines: CartItem[], catalogue: TillMenu[]): Promise<boolean> => {
      const totals = billTotals(lines, catalogue);
      const content = lines.length === 0 ? '' : JSON.stringify([lines, totals]);
      if (content === lastAsked.current?.content) return lastAsked.current.outcome;
      let written: Promise<boolean>;
      if (lines.length === 0) {
        console.log('🗑️ Limpiando pedido de la base de datos - carrito vacío');
        written = removeOpenOrder(tableId);
      } else {
        const record = openOrderRecord({ id, name }, lines, totals, Date.now());
        console.log('💾 Guardando pedido en la base de datos:', record);
        written = saveOpenOrder(record);
      }
      const asked = {
        content,
        outcome: written.then((ok) => {
          if (!ok && lastAsked.current === asked) lastAsked.current = null;
          setSaveFailed(!ok);
          return ok;
        }),
      };
      lastAsked.current = asked;
      return asked.outcome;
    },
    [id, name, tableId],
  );

  // The list and catalogue of the last write asked for by a change: the end of a hold writes
  // only what changed during it.
  const seen = useRef<{ sent: CartItem[]; menus: TillMenu[] } | null>(null);
  useEffect(() => {
    if (menus === null || sent === null || held) return;
    if (seen.current?.sent === sent && seen.current.menus === menus) return;
    seen.current = { sent, menus };
    void write(sent, menus);
  }, [sent, menus, held, write]);

  const commit = useCallback(
    (lines: CartItem[]) => (menus === null ? Promise.resolve(false) : write(lines, menus)),
    [menus, write],
  );
  return { saveFailed, commit };
}

// The kitchen's marks of a printer's answer, written into the table's stored order, whichever
// view of the table is on screen, if any, so that the till shows them when the table is opened
// again; every later write of the record keeps them. Answers whether the record was rewritten.
export function markStoredLines(tableId: string, marks: KitchenMarks): Promise<boolean> {
  if (marks.printed.length === 0 && marks.notPrinted.length === 0) return Promise.resolve(false);
  return markOpenOrder(tableId, marks);
}
