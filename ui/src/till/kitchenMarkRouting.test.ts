import { describe, expect, it } from 'vitest';

import type { CartItem } from '../shared/records';
import { cartLine } from '../testing/cartLine';
import { KitchenDesk, KitchenInbox } from './kitchenMarkRouting';
import { kitchenState, type KitchenMarks, type KitchenState } from './kitchenMarks';

const OLDER = cartLine('Pan', 1, { sent: true });
const awaiting = (name: string, token: string) =>
  cartLine(name, 1, { sent: true, kitchenPending: token });

describe('the state a sent line shows', () => {
  it.each<[string, Partial<CartItem>, KitchenState]>([
    ['no mark: printed', {}, 'printed'],
    ['awaiting its report', { kitchenPending: 'a' }, 'sending'],
    ['reported not printed', { kitchenFailed: true }, 'notPrinted'],
    ['its report never came', { kitchenUnconfirmed: true }, 'unconfirmed'],
  ])('%s', (_name, marks, state) => {
    expect(kitchenState(cartLine('Caña', 1, { sent: true, ...marks }))).toBe(state);
  });
});

describe('the marks of a send', () => {
  it('are stored first, then reach the view of the table on screen, if any', async () => {
    const steps: string[] = [];
    let stored!: () => void;
    const desk = new KitchenDesk((tableId, marks) => {
      steps.push(`store ${tableId} ${marks.printed.join()}${marks.notPrinted.join()}`);
      return new Promise<void>((resolve) => (stored = resolve));
    }, 'run');
    const token = desk.token();
    const detach = desk.attach('7', (marks) => steps.push(`view ${marks.printed.join()}`));
    // A view of another table, or one that has gone, takes nothing.
    desk.attach('8', () => steps.push('wrong view'))();
    expect([desk.isOnScreen('7'), desk.isOnScreen('8')]).toEqual([true, false]);
    const settled = desk.settle('7', { printed: [token], notPrinted: [] });
    expect(steps).toEqual(['store 7 run-1']);
    // Under way until the view has the marks: a view restoring meanwhile keeps the line
    // awaiting them.
    await Promise.resolve();
    expect(desk.isUnderWay(token)).toBe(true);
    stored();
    await settled;
    expect(steps).toEqual(['store 7 run-1', 'view run-1']);
    expect(desk.isUnderWay(token)).toBe(false);
    detach();
    expect(desk.isOnScreen('7')).toBe(false);
    const away = desk.settle('7', { printed: [], notPrinted: ['run-2'] });
    stored();
    await away;
    expect(steps.slice(2)).toEqual(['store 7 run-2']);
  });

  it('wait in the view for its restored lines and for a payment being stored', async () => {
    const applied: KitchenMarks[] = [];
    const inbox = new KitchenInbox(
      (marks) => applied.push(marks),
      (token) => token === 'live',
    );
    inbox.receive({ printed: ['a'], notPrinted: ['b'] });
    expect(applied).toEqual([]);
    const shown = inbox.restore([
      awaiting('Caña', 'a'),
      awaiting('Flan', 'b'),
      awaiting('Pan', 'live'),
      awaiting('Vino', 'gone'),
      OLDER,
    ]);
    // The marks that came before the lines; a send of an earlier page, whose report never
    // came: unconfirmed.
    expect(shown).toEqual([
      cartLine('Caña', 1, { sent: true }),
      cartLine('Flan', 1, { sent: true, kitchenFailed: true }),
      awaiting('Pan', 'live'),
      cartLine('Vino', 1, { sent: true, kitchenUnconfirmed: true }),
      OLDER,
    ]);
    inbox.receive({ printed: ['c'], notPrinted: [] });
    inbox.setPaying(true);
    inbox.receive({ printed: [], notPrinted: ['live'] });
    expect(applied).toEqual([{ printed: ['c'], notPrinted: [] }]);
    inbox.setPaying(false);
    expect(applied).toHaveLength(1);
    await Promise.resolve();
    expect(applied).toEqual([
      { printed: ['c'], notPrinted: [] },
      { printed: [], notPrinted: ['live'] },
    ]);
  });

  it('restore every line as it was when no send is stale', () => {
    const inbox = new KitchenInbox(
      () => {},
      () => true,
    );
    const lines = [awaiting('Caña', 'a'), OLDER, cartLine('Flan', 1, { kitchenFailed: true })];
    expect(inbox.restore(lines)).toBe(lines);
  });
});
