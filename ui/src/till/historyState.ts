// The ticket history's listing as the dialog shows it: waiting for the program's answer,
// answered (its bills and each bill's records as they come) or failed, and the one line the
// dialog shows instead of the cards.
import type { StoredRegister } from '../shared/records';
import type { BillOrders } from './history';

export type Listing =
  | { kind: 'pending' }
  | { kind: 'answered'; bills: StoredRegister[] }
  | { kind: 'failed'; reason: string };

export type HistoryState = {
  // Counts the dialog's closings: an answer to an earlier opening is no answer to this one.
  opening: number;
  listing: Listing;
  // Whether every listed card is drawn, or only the first ones (see FIRST_CARDS).
  whole: boolean;
  // A stored bill's records never change: those already read stay across openings, but only
  // for the bills still listed.
  orders: Map<number, BillOrders>;
};

export type HistoryAction =
  | { type: 'closed' }
  | { type: 'listed'; opening: number; bills: StoredRegister[] }
  | { type: 'drawn'; opening: number }
  | { type: 'failed'; opening: number; reason: string }
  | { type: 'read'; opening: number; registerId: number; orders: BillOrders };

// Pending from the start: the dialog's first paint, before its effect has asked anything,
// already says the listing is on its way.
export const initialHistory: HistoryState = {
  opening: 0,
  listing: { kind: 'pending' },
  whole: false,
  orders: new Map(),
};

export function historyReducer(state: HistoryState, action: HistoryAction): HistoryState {
  if (action.type === 'closed') {
    // The next opening waits for its own listing rather than show this one's and replace it.
    return { ...state, opening: state.opening + 1, listing: { kind: 'pending' } };
  }
  if (action.opening !== state.opening) return state;
  switch (action.type) {
    case 'listed': {
      const listed = new Set(action.bills.map((bill) => bill.id));
      return {
        ...state,
        listing: { kind: 'answered', bills: action.bills },
        whole: false,
        orders: new Map([...state.orders].filter(([id]) => listed.has(id))),
      };
    }
    case 'drawn':
      return { ...state, whole: true };
    case 'failed':
      return { ...state, listing: { kind: 'failed', reason: action.reason } };
    case 'read':
      return { ...state, orders: new Map(state.orders).set(action.registerId, action.orders) };
  }
}

export const LOADING_TEXT = 'Cargando tickets...';
export const NO_TICKETS_TEXT = 'No hay tickets guardados';
export const LOAD_FAILED = 'Error cargando tickets: ';

export type HistoryNote = { text: string; failed: boolean };

// What shows in place of the cards, or null when the cards show.
export function historyNote(listing: Listing): HistoryNote | null {
  switch (listing.kind) {
    case 'pending':
      return { text: LOADING_TEXT, failed: false };
    case 'failed':
      return { text: LOAD_FAILED + listing.reason, failed: true };
    case 'answered':
      return listing.bills.length === 0 ? { text: NO_TICKETS_TEXT, failed: false } : null;
  }
}

export const listedBills = (listing: Listing): StoredRegister[] =>
  listing.kind === 'answered' ? listing.bills : [];

// More than a full screen holds, at any width the till runs at. Fifty cards drawn in one go
// held the first one back (its paint came 200 ms and more after the listing in the program's
// window); the others follow, out of sight, once the first ones show.
export const FIRST_CARDS = 12;

export const cardLimit = (state: HistoryState): number => (state.whole ? Infinity : FIRST_CARDS);
