// The catalogue, printers, venue and stored bills that the till's browser tests answer from,
// shaped as the program's commands answer them.
import type { TableRecord } from '../../src/shared/records';
import type { BridgeFixtures } from './fakeBridge';

const table = (
  zoneId: number,
  id: number,
  name: string,
  pax = 4,
  disabled = false,
): TableRecord => ({
  id,
  // Never the key of an open order: it differs from the local id on purpose.
  externalId: `ext-${id + 1000}`,
  name,
  openAt: null,
  pax,
  paxOnTable: 0,
  billDemanded: false,
  disabled,
  zoneId,
});

// In an order the program never answers (it sorts by sort_order, then name), so that the
// selector's own stable sort shows.
export const ZONES = [
  {
    id: 3,
    externalId: 'z3',
    name: 'Terraza',
    disabled: false,
    sortOrder: 10,
    tables: [table(3, 301, 'T1'), table(3, 302, 'T2')],
  },
  {
    id: 1,
    externalId: 'z1',
    name: 'Salón',
    disabled: true,
    sortOrder: 2,
    tables: [
      table(1, 101, 'Mesa 1'),
      table(1, 110, 'Mesa 10', 0),
      table(1, 102, 'Mesa 2', 6),
      table(1, 103, 'Mesa 3', 4, true),
      table(1, 104, 'Mesa con un nombre demasiado largo para su tarjeta', 2),
    ],
  },
  {
    id: 2,
    externalId: null,
    name: 'Barra',
    disabled: false,
    sortOrder: 2,
    tables: [table(2, 201, 'Barra 1', 1), table(2, 202, 'Barra 2', 1)],
  },
  {
    id: 4,
    externalId: 'z4',
    name: 'Cerrada',
    disabled: false,
    sortOrder: 11,
    tables: [table(4, 401, 'C1', 4, true)],
  },
];

export const PRINTERS = [
  {
    id: 3,
    name: 'Cocina',
    printerType: 'network',
    ipAddress: '127.0.0.21',
    vendorId: null,
    productId: null,
    workSpaces: ['cocina'],
  },
  {
    id: 5,
    name: 'Caja USB',
    printerType: 'usb',
    ipAddress: null,
    vendorId: 1208,
    productId: 3624,
    workSpaces: [],
  },
  {
    id: 6,
    name: 'Barra',
    printerType: 'network',
    ipAddress: '192.168.1.50',
    vendorId: null,
    productId: null,
    workSpaces: ['barra'],
  },
];

export const ESTABLISHMENT = {
  id: 1,
  external_id: 'est-1',
  name: 'Bar Niño',
  slug_name: 'bar-nino',
  cif: 'B12345678',
  address: 'Calle Mayor 1, Logroño',
  invoice_address: null,
  business: null,
  currency: 'EUR',
  created_at: 1767225600000,
  updated_at: 1767225600000,
  synced: 1,
};

// Madrid is one hour ahead of UTC in March.
const madrid = (iso: string) => new Date(`${iso}+01:00`).getTime();

// Stored records come back with their keys in ascending byte order.
function record(fields: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(fields).sort(([a], [b]) => (a < b ? -1 : 1)));
}

const line = (fields: Record<string, unknown>) => record(fields);

function bill(
  id: number,
  createdAt: number,
  synced: boolean,
  data: Record<string, unknown>,
): Record<string, unknown> {
  return {
    createdAt,
    data: record({
      closedAt: createdAt,
      openAt: createdAt,
      concept: null,
      paxOnTable: 2,
      registerBy: null,
      tableId: '1',
      tip: null,
      type: 'order',
      ...data,
    }),
    id,
    localId: `local-${id}`,
    synced,
  };
}

export const BILLS = [
  bill(43, madrid('2026-03-02T23:30:00'), true, {
    tableName: 'Barra 1',
    // The first record of a bill with one diner's combined menu: only that group's lines,
    // with the whole bill's amounts and payments.
    items: [
      line({
        basePrice: 6,
        chosenOptions: [record({ extraPrice: 1, name: 'Atún' })],
        isFromCombinedMenu: true,
        itemId: 'it-ens',
        menuGroupId: 'g1',
        menuId: 'm1',
        menuName: 'Menú del día',
        menuPrice: 15,
        name: 'Ensalada',
        quantity: 1,
        sectionId: 's1',
        sectionName: 'Primeros',
        totalPrice: 0,
        vatRate: 10,
      }),
      line({
        basePrice: 12,
        chosenOptions: [],
        isFromCombinedMenu: true,
        itemId: 'it-ent',
        menuGroupId: 'g1',
        menuId: 'm1',
        menuName: 'Menú del día',
        menuPrice: 15,
        name: 'Entrecot',
        quantity: 1,
        sectionId: 's2',
        sectionName: 'Segundos',
        totalPrice: 0,
        vatRate: 10,
      }),
    ],
    paymentHistory: [record({ amount: 31, type: 'invitation' })],
    subtotal: 28.18,
    iva: 2.82,
    total: 31,
    ordersHash: 'cXV4/+==',
  }),
  bill(42, madrid('2026-03-02T09:00:00'), false, {
    tableName: 'Terraza 2',
    items: [
      line({
        basePrice: 1.5,
        chosenOptions: [],
        itemId: 'it-cafe',
        name: 'Café con leche',
        quantity: 2,
        totalPrice: 1.5,
        vatRate: 10,
      }),
      line({
        basePrice: 12.5,
        chosenOptions: [record({ extraPrice: 1.5, name: 'Queso' })],
        itemId: 'it-burger',
        name: 'Hamburguesa',
        quantity: 1,
        totalPrice: 14,
        vatRate: 10,
      }),
    ],
    paymentHistory: [record({ amount: 10, type: 'cash' }), record({ amount: 7, type: 'card' })],
    subtotal: 15.45,
    iva: 1.55,
    total: 17,
    ordersHash: 'Zm9v+YmFy/YmF6==',
  }),
  bill(44, madrid('2026-03-02T01:00:00'), false, {
    tableName: 'Terraza 1',
    items: [],
    paymentHistory: [record({ amount: 4.5, type: 'cash' })],
    subtotal: 4.09,
    iva: 0.41,
    total: 4.5,
    ordersHash: 'YQ==',
  }),
  bill(45, madrid('2026-03-01T15:00:00'), false, {
    tableName: 'Mesa 2',
    items: [],
    paymentHistory: [],
    subtotal: 0,
    iva: 0,
    total: 0,
    ordersHash: '',
  }),
  bill(12345678, madrid('2026-02-27T22:30:00'), true, {
    tableName: 'TERRAZA 3',
    items: [],
    subtotal: 7.27,
    iva: 0.73,
    total: 8,
    ordersHash: 'Yg==',
  }),
];

export const registersAnswer = (bills: unknown[]) =>
  JSON.stringify({ count: bills.length, registers: bills });

export function tillFixtures(over: Partial<BridgeFixtures> = {}): BridgeFixtures {
  return {
    answers: {
      get_zones_with_tables: ZONES,
      get_available_printers: PRINTERS,
      get_establishment: ESTABLISHMENT,
      get_all_registers: registersAnswer(BILLS),
      ...over.answers,
    },
    reject: over.reject,
    hold: over.hold,
  };
}

// An open order as the till stores it.
export function openOrder(tableId: string, total: unknown): string {
  return JSON.stringify({
    tableId,
    tableName: `Mesa ${tableId}`,
    openAt: madrid('2026-03-02T12:30:00'),
    pax: 2,
    cart: [],
    subtotal: typeof total === 'number' ? total / 1.1 : 0,
    total,
  });
}
