// @vitest-environment happy-dom
// The till view in React's development build under strict mode, which mounts every effect
// twice: opening a table must neither remove nor rewrite its stored order too early, and a send
// reaches the kitchen only once its record is stored.
import { StrictMode, act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../desktop/transport';
import { OpenOrderTransport } from '../testing/openOrderTransport';
import { SEND_NOT_SAVED_ALERT } from './cartTexts';
import { TillView } from './TillView';
import type { CartItem, MenuWithSections, TableRecord } from '../shared/records';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const TABLE: TableRecord = {
  id: 12,
  externalId: null,
  name: 'Mesa 12',
  openAt: null,
  pax: 2,
  paxOnTable: 0,
  billDemanded: false,
  disabled: false,
  zoneId: 1,
};

const LINE: CartItem = {
  itemId: 'i1',
  name: 'Croquetas',
  basePrice: 6,
  vatRate: 10,
  quantity: 2,
  chosenOptions: [],
  totalPrice: 6,
  workSpaces: ['cocina'],
  sent: true,
};

const CATALOGUE: MenuWithSections[] = [
  {
    id: 1,
    externalId: null,
    name: 'Carta',
    disabled: false,
    price: null,
    isCombined: false,
    sections: [
      {
        id: 1,
        externalId: null,
        name: 'Tapas',
        disabled: false,
        sortOrder: 0,
        isForAdmins: false,
        items: [
          {
            id: 1,
            externalId: 'i1',
            name: 'Croquetas',
            description: null,
            price: 6,
            photo: null,
            status: 'active',
            vatRate: 10,
            sortOrder: 0,
            extraOptions: null,
            workSpaces: ['cocina'],
          },
        ],
      },
    ],
  },
];

const STORED = JSON.stringify({
  tableId: '12',
  tableName: 'Mesa 12',
  openAt: 1,
  pax: 2,
  cart: [LINE],
  subtotal: 12 / 1.1,
  total: 12,
});

const KITCHEN = {
  id: 1,
  name: 'Cocina',
  printerType: 'network',
  ipAddress: '127.0.0.2',
  vendorId: null,
  productId: null,
  workSpaces: ['cocina'],
};

let root: Root | null = null;
let calls: string[] = [];
let program: OpenOrderTransport;
let answerMenus: (reply: MenuWithSections[] | string) => void;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  localStorage.clear();
  calls = [];
  program = new OpenOrderTransport();
  const menus = new Promise<MenuWithSections[]>((resolve, reject) => {
    answerMenus = (reply) => (typeof reply === 'string' ? reject(reply) : resolve(reply));
  });
  setTransport({
    invoke: (cmd, args) => {
      calls.push(cmd);
      if (cmd === 'get_menus_with_sections') return menus;
      if (cmd === 'get_available_printers') return Promise.resolve([KITCHEN]);
      if (cmd.includes('open_order')) return program.invoke(cmd, args);
      return Promise.resolve(null);
    },
    listen: () => () => {},
    startDragging: () => {},
  });
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  setTransport(null);
  vi.restoreAllMocks();
});

async function open() {
  const container = document.createElement('div');
  document.body.appendChild(container);
  root = createRoot(container);
  await act(async () => {
    root!.render(
      createElement(
        StrictMode,
        null,
        createElement(TillView, { selectedTable: TABLE, onBack: () => {} }),
      ),
    );
  });
  return container;
}

async function answer(reply: MenuWithSections[] | string) {
  await act(async () => {
    answerMenus(reply);
    await Promise.resolve();
  });
  await settle();
}

// Lets the store's commands and their answers run.
async function settle() {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

describe('opening a table in strict mode', () => {
  it('keeps the stored order while the catalogue loads, then rewrites it with the same lines', async () => {
    program.rows.set('12', STORED);
    const view = await open();
    await settle();
    expect(program.rows.get('12')).toBe(STORED);
    await answer(CATALOGUE);
    const record = program.record('12') as { cart: CartItem[]; total: number };
    expect(record.cart).toEqual([LINE]);
    expect(record.total).toBe(12);
    expect(calls.filter((c) => c === 'get_menus_with_sections')).toHaveLength(1);
    expect(calls.filter((c) => c === 'load_open_order')).toHaveLength(1);
    // One write of the record, not one per run of the effect.
    expect(calls.filter((c) => c === 'save_open_order')).toHaveLength(1);
    await act(async () => {
      [...view.querySelectorAll('button')].find((b) => b.textContent === 'Pedido')!.click();
    });
    expect(view.querySelector('.cart-item-name')?.textContent).toBe('Croquetas');
  });

  it('leaves the stored order as it was when the catalogue fails', async () => {
    program.rows.set('12', STORED);
    const view = await open();
    await answer('no such table: menus');
    expect(program.rows.get('12')).toBe(STORED);
    expect(view.textContent).toContain('No hay menús configurados');
  });

  it('removes a stored record without lines once the catalogue has answered', async () => {
    program.rows.set('12', JSON.stringify({ tableId: '12', tableName: 'Mesa 12' }));
    await open();
    await settle();
    expect(program.rows.has('12')).toBe(true);
    await answer(CATALOGUE);
    expect(program.rows.has('12')).toBe(false);
  });

  it('writes nothing and shows why when the stored order cannot be read', async () => {
    program.rows.set('12', STORED);
    program.failing.set('load_open_order', 'database is locked');
    const view = await open();
    await answer(CATALOGUE);
    expect(view.textContent).toContain('No se pudo cargar el pedido de la mesa');
    expect(view.textContent).toContain('database is locked');
    expect(calls.filter((c) => c === 'save_open_order' || c === 'remove_open_order')).toEqual([]);
    expect(program.rows.get('12')).toBe(STORED);
  });

  it('sends to the kitchen only once the record holding the lines is stored', async () => {
    const posts = vi
      .spyOn(globalThis, 'fetch')
      .mockImplementation(async () => new Response('{"status":"Printed successfully"}'));
    const alerts = vi.spyOn(window, 'alert').mockImplementation(() => {});
    // The product grid draws only the tiles in view, so the page needs a size to have any.
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1024);
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(768);
    const view = await open();
    await answer(CATALOGUE);
    const click = async (selector: string) => {
      await act(async () => (view.querySelector(selector) as HTMLElement).click());
      await settle();
    };

    await click('.product-btn');
    program.hold('save_open_order');
    await click('.btn-send');
    expect(posts).not.toHaveBeenCalled();
    expect(program.rows.has('12')).toBe(false);
    program.release('save_open_order');
    await settle();
    expect((program.record('12') as { cart: CartItem[] }).cart.map((l) => l.sent)).toEqual([true]);
    expect(posts).toHaveBeenCalledTimes(1);

    // A save that fails prints nothing, keeps the lines pending and says so.
    program.failing.set('save_open_order', 'database is locked');
    await click('.product-btn');
    await click('.btn-send');
    expect(posts).toHaveBeenCalledTimes(1);
    expect(alerts.mock.calls).toEqual([[SEND_NOT_SAVED_ALERT]]);
    expect(view.querySelector('.btn-send')?.textContent).toBe('Enviar (1)');
    expect((program.record('12') as { cart: CartItem[] }).cart).toHaveLength(1);
  });
});
