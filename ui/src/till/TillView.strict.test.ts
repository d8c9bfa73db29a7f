// @vitest-environment happy-dom
// The till view in React's development build under strict mode, which mounts every effect
// twice: opening a table must neither remove nor rewrite its stored order too early.
import { StrictMode, act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setTransport } from '../desktop/transport';
import type { CartItem, MenuWithSections, TableRecord } from '../shared/records';
import { TillView } from './TillView';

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

let root: Root | null = null;
let calls: string[] = [];
let answerMenus: (reply: MenuWithSections[] | string) => void;

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  localStorage.clear();
  calls = [];
  const menus = new Promise<MenuWithSections[]>((resolve, reject) => {
    answerMenus = (reply) => (typeof reply === 'string' ? reject(reply) : resolve(reply));
  });
  setTransport({
    invoke: (cmd) => {
      calls.push(cmd);
      if (cmd === 'get_menus_with_sections') return menus;
      if (cmd === 'get_available_printers') return Promise.resolve([]);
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
}

describe('opening a table in strict mode', () => {
  it('keeps the stored order while the catalogue loads, then rewrites it with the same lines', async () => {
    localStorage.setItem('table_12', STORED);
    const view = await open();
    expect(localStorage.getItem('table_12')).toBe(STORED);
    await answer(CATALOGUE);
    const record = JSON.parse(localStorage.getItem('table_12')!) as {
      cart: CartItem[];
      total: number;
    };
    expect(record.cart).toEqual([LINE]);
    expect(record.total).toBe(12);
    expect(calls.filter((c) => c === 'get_menus_with_sections')).toHaveLength(1);
    await act(async () => {
      [...view.querySelectorAll('button')].find((b) => b.textContent === 'Pedido')!.click();
    });
    expect(view.querySelector('.cart-item-name')?.textContent).toBe('Croquetas');
  });

  it('leaves the stored order as it was when the catalogue fails', async () => {
    localStorage.setItem('table_12', STORED);
    const view = await open();
    await answer('no such table: menus');
    expect(localStorage.getItem('table_12')).toBe(STORED);
    expect(view.textContent).toContain('No hay menús configurados');
  });

  it('removes a stored record without lines once the catalogue has answered', async () => {
    localStorage.setItem('table_12', JSON.stringify({ tableId: '12', tableName: 'Mesa 12' }));
    await open();
    expect(localStorage.getItem('table_12')).not.toBeNull();
    await answer(CATALOGUE);
    expect(localStorage.getItem('table_12')).toBeNull();
  });
});
