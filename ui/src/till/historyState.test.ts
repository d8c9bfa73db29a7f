import { describe, expect, it } from 'vitest';

import type { RegisterRecord, StoredRegister } from '../shared/records';
import type { BillOrders } from './history';
import {
  FIRST_CARDS,
  cardLimit,
  historyNote,
  historyReducer,
  initialHistory,
  listedBills,
  type HistoryAction,
  type HistoryState,
} from './historyState';

const bill = (id: number): StoredRegister => ({
  createdAt: 1_700_000_000_000 + id,
  data: { tableName: `Mesa ${id}`, items: [], total: 10 } as unknown as RegisterRecord,
  id,
  localId: `l${id}`,
  synced: false,
});
const records = (id: number): BillOrders => [{ tableName: `Mesa ${id}` }];

const closed: HistoryAction = { type: 'closed' };
const listed = (opening: number, ...ids: number[]): HistoryAction => ({
  type: 'listed',
  opening,
  bills: ids.map(bill),
});
const failed = (opening: number, reason: string): HistoryAction => ({
  type: 'failed',
  opening,
  reason,
});
const read = (opening: number, registerId: number): HistoryAction => ({
  type: 'read',
  opening,
  registerId,
  orders: records(registerId),
});

const drawn = (opening: number): HistoryAction => ({ type: 'drawn', opening });

const run = (...actions: HistoryAction[]): HistoryState =>
  actions.reduce(historyReducer, initialHistory);

// What the dialog's body shows: its note, or the ids of the cards.
const shown = (state: HistoryState) =>
  historyNote(state.listing)?.text ?? listedBills(state.listing).map((b) => b.id);

describe('what the history shows', () => {
  // The dialog mounts closed (its effect says so) and opens at opening 1.
  it.each<[string, HistoryAction[], string | number[]]>([
    ['before anything is asked', [], 'Cargando tickets...'],
    ['opened, the listing not yet answered', [closed], 'Cargando tickets...'],
    ['a listing of two bills', [closed, listed(1, 7, 6)], [7, 6]],
    ['a listing that answered empty', [closed, listed(1)], 'No hay tickets guardados'],
    [
      'a listing that failed',
      [closed, failed(1, 'database is locked')],
      'Error cargando tickets: database is locked',
    ],
    [
      'reopened: the earlier listing is gone until the new one answers',
      [closed, listed(1, 7), closed],
      'Cargando tickets...',
    ],
    ['reopened after a failure', [closed, failed(1, 'x'), closed], 'Cargando tickets...'],
    ['reopened and answered', [closed, listed(1, 7), closed, listed(2, 8, 7)], [8, 7]],
    [
      "an earlier opening's late listing is not this one's",
      [closed, closed, listed(1, 7)],
      'Cargando tickets...',
    ],
    [
      "an earlier opening's late failure is not this one's",
      [closed, closed, listed(2), failed(1, 'x')],
      'No hay tickets guardados',
    ],
  ])('%s', (_, actions, expected) => {
    expect(shown(run(...actions))).toEqual(expected);
  });

  it('marks only a failure as one', () => {
    expect(historyNote(run(closed, failed(1, 'x')).listing)?.failed).toBe(true);
    expect(historyNote(run(closed).listing)?.failed).toBe(false);
    expect(historyNote(run(closed, listed(1)).listing)?.failed).toBe(false);
  });
});

describe("the bills' records", () => {
  it.each<[string, HistoryAction[], number[]]>([
    ['read as they come', [closed, listed(1, 7, 6), read(1, 6)], [6]],
    ['read before the listing was taken in', [closed, read(1, 7), listed(1, 7)], [7]],
    [
      'kept across a reopen for the bills still listed',
      [closed, listed(1, 7, 6), read(1, 7), read(1, 6), closed, listed(2, 8, 7)],
      [7],
    ],
    [
      "not taken from an earlier opening's late read",
      [closed, listed(1, 7), closed, read(1, 7)],
      [],
    ],
  ])('%s', (_, actions, expected) => {
    expect([...run(...actions).orders.keys()]).toEqual(expected);
  });
});

describe('how many cards are drawn', () => {
  it.each<[string, HistoryAction[], number]>([
    ['the first ones of a listing', [closed, listed(1, 7, 6)], FIRST_CARDS],
    ['all once the first ones are drawn', [closed, listed(1, 7, 6), drawn(1)], Infinity],
    [
      'the first ones again for the next listing',
      [closed, listed(1, 7), drawn(1), closed, listed(2, 8)],
      FIRST_CARDS,
    ],
    [
      "not all on an earlier opening's word",
      [closed, listed(1, 7), closed, listed(2, 8), drawn(1)],
      FIRST_CARDS,
    ],
  ])('%s', (_, actions, expected) => {
    expect(cardLimit(run(...actions))).toBe(expected);
  });
});
