import { afterEach, describe, expect, it, vi } from 'vitest';

import type {
  AvailablePrinter,
  CartItem,
  EstablishmentRecord,
  RegisterRecord,
  StoredRegister,
} from '../shared/records';
import { MemoryStorage } from '../testing/memoryStorage';
import { buildCustomerTicket, vatBreakdown } from './customerTicket';
import {
  PrinterService,
  storedBillTicket,
  postPrintJob,
  printRequestBody,
  type PostFn,
  type PrintTicketRequest,
} from './printerService';
import { text } from './ticketElements';

afterEach(() => vi.restoreAllMocks());

const network = (id: number, ipAddress: string | null = '127.0.0.9'): AvailablePrinter => ({
  id,
  name: `Red ${id}`,
  printerType: 'network',
  ipAddress,
  vendorId: null,
  productId: null,
  workSpaces: [],
});
const usb: AvailablePrinter = {
  id: 8,
  name: 'Caja USB',
  printerType: 'usb',
  ipAddress: null,
  vendorId: 1208,
  productId: 3624,
  workSpaces: ['barra'],
};
const venue: EstablishmentRecord = { name: 'Bar', address: 'Calle 1', slug_name: 'bar' };
const clock = () => new Date(2026, 2, 5, 9, 7, 2);

type Reply = { status: number; body?: string } | Error;

// A post that records each request and answers the scripted replies in turn (200 after them).
function fakePost(replies: Reply[] = []) {
  const sent: { url: string; headers: Record<string, string>; body: string }[] = [];
  let read = 0;
  const post: PostFn = async (url, init) => {
    sent.push({ url, headers: init.headers, body: init.body });
    const reply = replies.shift() ?? { status: 200, body: '{"status":"Printed successfully"}' };
    if (reply instanceof Error) throw reply;
    return {
      status: reply.status,
      text: async () => {
        read++;
        return reply.body ?? '';
      },
    };
  };
  return { post, sent, reads: () => read };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function service(
  options: {
    printers?: AvailablePrinter[] | Error;
    establishment?: EstablishmentRecord | null | Error;
    stored?: string;
    replies?: Reply[];
    orders?: unknown;
  } = {},
) {
  const storage = new MemoryStorage(
    options.stored === undefined ? {} : { 'selected-printer-id': options.stored },
  );
  const post = fakePost(options.replies);
  const answers: Record<string, unknown> = {
    get_available_printers: options.printers ?? [network(3), network(5)],
    get_establishment: options.establishment === undefined ? venue : options.establishment,
    get_register_orders: options.orders,
  };
  const invoked: string[] = [];
  const invokedArgs: Record<string, unknown>[] = [];
  const invoke = async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    invoked.push(cmd);
    invokedArgs.push(args);
    const answer = answers[cmd];
    if (answer instanceof Error) throw answer.message;
    return answer as T;
  };
  const s = new PrinterService({ invoke, post: post.post, storage, clock });
  return { s, storage, post, invoked, invokedArgs };
}

const ticket: PrintTicketRequest = {
  cart: [
    {
      itemId: 'a',
      name: 'Caña',
      basePrice: 2,
      vatRate: 10,
      quantity: 2,
      chosenOptions: [],
      totalPrice: 2,
    },
  ],
  tableName: 'Mesa 1',
  paymentHistory: [{ type: 'cash', amount: 4 }],
  total: 4,
  ordersHash: 'h+/=',
};

describe('the selected printer', () => {
  it.each<[string, string | undefined, AvailablePrinter[], number | null, string | undefined]>([
    ['nothing stored, printers 3 and 5', undefined, [network(3), network(5)], 3, '3'],
    ['a stored 7 stays', '7', [network(3), network(5)], 7, '7'],
    ['"abc" gives the first printer', 'abc', [network(3), network(5)], 3, '3'],
    ['"0" gives the first printer', '0', [network(3), network(5)], 3, '3'],
    ['" 5x" reads as 5', ' 5x', [network(3), network(5)], 5, '5'],
    ['no printer: nothing chosen', undefined, [], null, undefined],
    ['no printer: a stored 4 stays', '4', [], 4, '4'],
  ])('%s', async (_name, stored, printers, selected, storedAfter) => {
    const { s, storage } = service({ stored, printers });
    await s.start();
    expect(s.getState().selectedPrinterId).toBe(selected);
    expect(storage.getItem('selected-printer-id') ?? undefined).toBe(storedAfter);
    expect(s.getState().availablePrinters).toEqual(printers);
  });

  it('the stored text is written back at creation as the number read', () => {
    const { storage } = service({ stored: '12abc' });
    expect(storage.getItem('selected-printer-id')).toBe('12');
  });

  it('a stored 7 stays selected and printTicket fails without posting', async () => {
    const { s, post } = service({ stored: '7' });
    await expect(s.printTicket(ticket)).rejects.toThrow('No se ha seleccionado ninguna impresora');
    await expect(s.reprintTicket({ data: {} } as StoredRegister)).rejects.toThrow(
      'Por favor, selecciona una impresora primero',
    );
    expect(post.sent).toHaveLength(0);
  });

  it('with no printer printTicket fails without posting', async () => {
    const { s, post } = service({ printers: [] });
    await expect(s.printTicket(ticket)).rejects.toThrow('No se ha seleccionado ninguna impresora');
    expect(post.sent).toHaveLength(0);
  });

  it('a choice is stored at once; null removes the key', () => {
    const { s, storage } = service();
    const seen: (number | null)[] = [];
    s.subscribe(() => seen.push(s.getState().selectedPrinterId));
    s.setSelectedPrinterId(5);
    expect(storage.getItem('selected-printer-id')).toBe('5');
    s.setSelectedPrinterId(null);
    expect(storage.getItem('selected-printer-id')).toBeNull();
    expect(seen).toEqual([5, null]);
  });

  it('load failures are console lines; the list stays and loading ends', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { s } = service({
      printers: new Error('Error preparando query de impresoras: no such table'),
      establishment: new Error('database is locked'),
    });
    const loading: boolean[] = [];
    s.subscribe(() => loading.push(s.getState().isLoadingPrinters));
    await s.start();
    expect(error.mock.calls).toEqual(
      expect.arrayContaining([
        ['Error cargando impresoras:', 'Error preparando query de impresoras: no such table'],
        ['Error cargando establecimiento:', 'database is locked'],
      ]),
    );
    expect(s.getState()).toMatchObject({
      availablePrinters: [],
      isLoadingPrinters: false,
      establishment: null,
    });
    expect(loading[0]).toBe(true);
  });

  it('the loads run once per instance however often it is started', async () => {
    const { s, invoked } = service();
    await Promise.all([s.start(), s.start(), s.whenLoaded()]);
    expect(invoked.sort()).toEqual(['get_available_printers', 'get_establishment']);
  });
});

describe('request bodies', () => {
  const elements = [text('Hola', ['center'])];
  it.each<[string, AvailablePrinter, string]>([
    [
      'a network printer with an address',
      network(3, '127.0.0.9'),
      '{"ticket_data":[{"type":"text","text":"Hola","format":["center"]}],' +
        '"connection_type":"network","ip_address":"127.0.0.9"}',
    ],
    [
      'a network printer without one',
      network(3, null),
      '{"ticket_data":[{"type":"text","text":"Hola","format":["center"]}],' +
        '"connection_type":"network","ip_address":null}',
    ],
    [
      'a USB printer',
      usb,
      '{"ticket_data":[{"type":"text","text":"Hola","format":["center"]}],' +
        '"connection_type":"usb","vendor_id":1208,"product_id":3624}',
    ],
    [
      'a USB printer without ids',
      { ...usb, vendorId: null, productId: null },
      '{"ticket_data":[{"type":"text","text":"Hola","format":["center"]}],' +
        '"connection_type":"usb","vendor_id":null,"product_id":null}',
    ],
    [
      'a type other than exactly "network"',
      { ...network(3), printerType: 'Network', vendorId: 1, productId: 2 },
      '{"ticket_data":[{"type":"text","text":"Hola","format":["center"]}],' +
        '"connection_type":"Network","vendor_id":1,"product_id":2}',
    ],
  ])('%s', (_name, printer, body) => {
    expect(printRequestBody(printer, elements)).toBe(body);
  });

  it('one POST to the local API with the single Content-Type header', async () => {
    const post = fakePost();
    await postPrintJob(post.post, network(3), elements, 'x');
    expect(post.sent).toEqual([
      {
        url: 'http://localhost:5173/print',
        headers: { 'Content-Type': 'application/json' },
        body: printRequestBody(network(3), elements),
      },
    ]);
  });
});

describe('replies', () => {
  it.each<[string, Reply, string | null]>([
    [
      '200 with any body is printed',
      { status: 200, body: '{"status":"Failed to print: x"}' },
      null,
    ],
    ['204 without a body is printed', { status: 204 }, null],
    [
      '500 with a status',
      { status: 500, body: '{"status":"Failed to print: Failed to open network driver"}' },
      'Failed to print: Failed to open network driver',
    ],
    [
      '500 with an empty status',
      { status: 500, body: '{"status":""}' },
      'Error desconocido al imprimir',
    ],
    ['500 without a status', { status: 500, body: '{}' }, 'Error desconocido al imprimir'],
    ['500 with a JSON null', { status: 500, body: 'null' }, 'Error desconocido al imprimir'],
    [
      '400 in plain text',
      { status: 400, body: 'Request body deserialize error: invalid value: integer `70000`' },
      'Request body deserialize error: invalid value: integer `70000`',
    ],
    ['403 with an empty body', { status: 403, body: '' }, 'Error desconocido al imprimir'],
    ['a network failure', new TypeError('Failed to fetch'), 'Failed to fetch'],
  ])('%s', async (_name, reply, failure) => {
    const { s, post } = service({ replies: [reply] });
    const job = s.printTicket(ticket);
    if (failure === null) await expect(job).resolves.toBeUndefined();
    else await expect(job).rejects.toMatchObject({ message: failure });
    expect(post.sent).toHaveLength(1);
    if (!(reply instanceof Error) && reply.status < 300) expect(post.reads()).toBe(0);
  });

  it('the reprint has its own fallback text', async () => {
    const { s } = service({ replies: [{ status: 500, body: '{"status":""}' }] });
    await expect(s.reprintTicket({ data: {} } as StoredRegister)).rejects.toThrow(
      'Error desconocido al reimprimir',
    );
  });
});

describe('jobs', () => {
  it('printTicket posts the customer ticket of the request on the selected printer', async () => {
    const { s, post } = service({ stored: '5' });
    await s.printTicket(ticket);
    const expected = buildCustomerTicket(
      {
        items: ticket.cart,
        tableName: 'Mesa 1',
        paymentHistory: ticket.paymentHistory,
        total: 4,
        establishment: venue,
        ordersHash: 'h+/=',
      },
      clock,
    );
    expect(post.sent[0].body).toBe(printRequestBody(network(5), expected));
  });

  it('reprintTicket builds a paid ticket from the stored record, missing fields empty', async () => {
    const { s, post } = service();
    await s.reprintTicket({
      id: 1,
      localId: 'l',
      createdAt: 0,
      synced: false,
      data: { tableName: 'Barra', total: 7.5 },
    } as unknown as StoredRegister);
    const body = JSON.parse(post.sent[0].body) as { ticket_data: unknown };
    expect(body.ticket_data).toEqual(
      buildCustomerTicket(
        {
          items: [],
          tableName: 'Barra',
          paymentHistory: [],
          total: 7.5,
          establishment: venue,
          ordersHash: '',
        },
        clock,
      ),
    );
  });

  it('a job started before the loads have settled waits for them', async () => {
    const printers = deferred<AvailablePrinter[]>();
    const establishment = deferred<EstablishmentRecord | null>();
    const post = fakePost();
    const storage = new MemoryStorage({ 'selected-printer-id': '5' });
    const s = new PrinterService({
      invoke: <T>(cmd: string) =>
        (cmd === 'get_available_printers' ? printers.promise : establishment.promise) as Promise<T>,
      post: post.post,
      storage,
      clock,
    });
    s.start();
    const job = s.printTicket(ticket);
    await Promise.resolve();
    printers.resolve([network(3), network(5)]);
    await new Promise((r) => setTimeout(r, 0));
    // The printer is known, the venue is not yet: still nothing posted.
    expect(post.sent).toHaveLength(0);
    establishment.resolve(venue);
    await job;
    expect(post.sent).toHaveLength(1);
    const body = JSON.parse(post.sent[0].body) as {
      ticket_data: { type: string; text?: string }[];
    };
    expect(body.ticket_data[2]).toEqual({ type: 'heading1', text: 'Bar', format: ['center'] });
    expect(body.ticket_data.some((e) => e.type === 'qrCode')).toBe(true);
  });

  it('a job on an instance not yet started starts its loads', async () => {
    const { s, post, invoked } = service();
    await s.printTicket(ticket);
    expect(invoked.sort()).toEqual(['get_available_printers', 'get_establishment']);
    expect(post.sent).toHaveLength(1);
  });

  it('a failed load lets the job go on with what is known', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { s, post } = service({ establishment: new Error('x') });
    await s.printTicket(ticket);
    const body = JSON.parse(post.sent[0].body) as { ticket_data: { text?: string }[] };
    expect(body.ticket_data[2].text).toBe('Establecimiento');
  });
});

describe('a copy of a stored bill', () => {
  // Two diners' combined menus at 16.75 and 14.00 of plain lines, stored as the program
  // stores them: one record per menu group and one for the plain lines, the bill's totals in
  // each, the history's entry holding the first record only.
  const menuLine = (group: string, name: string, extra = 0): CartItem => ({
    itemId: name,
    name,
    basePrice: 0,
    vatRate: 10,
    quantity: 1,
    chosenOptions: extra ? [{ name: 'Queso', extraPrice: extra }] : [],
    totalPrice: 0,
    menuId: 'm1',
    menuName: 'Menú del día',
    menuPrice: 16.75,
    menuGroupId: group,
    isFromCombinedMenu: true,
  });
  const plain = (name: string, price: number, quantity: number, vatRate: number): CartItem => ({
    itemId: name,
    name,
    basePrice: price,
    vatRate,
    quantity,
    chosenOptions: [],
    totalPrice: price,
  });
  const bill = { total: 47.5, paymentHistory: [{ type: 'card', amount: 47.5 }], ordersHash: 'h' };
  const records = [
    { ...bill, tableName: 'Mesa 1', items: [menuLine('g1', 'Sopa'), menuLine('g1', 'Filete')] },
    { ...bill, tableName: 'Mesa 1', items: [plain('Caña', 2.5, 2, 21), plain('Vino', 9, 1, 10)] },
    { ...bill, tableName: 'Mesa 1', items: [menuLine('g2', 'Ensalada'), menuLine('g2', 'Pollo')] },
  ] as unknown as RegisterRecord[];
  const entry = { id: 7, data: records[0] } as unknown as StoredRegister;

  it.each([
    ['every record', records, ['Sopa', 'Filete', 'Caña', 'Vino', 'Ensalada', 'Pollo']],
    ['no records answered: the entry', [], ['Sopa', 'Filete']],
    ['no answer: the entry', null, ['Sopa', 'Filete']],
  ])('lines from %s', (_, orders, names) => {
    const input = storedBillTicket(entry, orders as RegisterRecord[] | null);
    expect(input.items.map((line) => line.name)).toEqual(names);
    expect(input).toMatchObject({ tableName: 'Mesa 1', total: 47.5, ordersHash: 'h' });
    expect(input.paymentHistory).toEqual(bill.paymentHistory);
  });

  it('the copy lists both menus and its VAT lines add up to the total', () => {
    const input = storedBillTicket(entry, records);
    const vat = vatBreakdown(input.items);
    expect(vat.reduce((sum, e) => sum + e.base + e.tax, 0)).toBeCloseTo(47.5, 9);
    const ticket = buildCustomerTicket({ ...input, establishment: venue }, clock);
    const list = ticket.find((e) => e.type === 'listOrders') as { orders: { text: string }[] };
    expect(list.orders.map((o) => o.text)).toEqual([
      'Menu del dia',
      '  · Sopa',
      '  · Filete',
      'Menu del dia',
      '  · Ensalada',
      '  · Pollo',
      'Cana',
      'Vino',
    ]);
  });

  it('reprintTicket reads the bill by its id and prints every line', async () => {
    const { s, post, invoked, invokedArgs } = service({ orders: records });
    await s.reprintTicket(entry);
    const at = invoked.indexOf('get_register_orders');
    expect(invokedArgs[at]).toEqual({ registerId: 7 });
    const body = JSON.parse(post.sent[0].body) as { ticket_data: unknown };
    expect(body.ticket_data).toEqual(
      buildCustomerTicket(
        { ...storedBillTicket(entry, records), establishment: venue, isProforma: false },
        clock,
      ),
    );
  });

  it('a bill the program cannot read fails the reprint with its text', async () => {
    const { s, post } = service({ orders: new Error('No existe el ticket 7') });
    await expect(s.reprintTicket(entry)).rejects.toBe('No existe el ticket 7');
    expect(post.sent).toHaveLength(0);
  });
});
