// The till's only way to print: the enabled printers and the venue from the desktop commands,
// the chosen printer kept in local storage, and one POST to the local API per job; a pure
// core with injected calls, and the hook that gives each screen its own instance.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';

import { invoke } from '../desktop/core';
import { errorText } from '../desktop/transport';
import { pageStorage } from '../shared/pageStorage';
import type {
  AvailablePrinter,
  EstablishmentRecord,
  PaymentHistoryItem,
  RegisterRecord,
  StoredRegister,
  CartItem,
} from '../shared/records';
import { buildCustomerTicket, type CustomerTicketInput } from './customerTicket';
import { sendKitchenOrder, type KitchenReport, type KitchenRequest } from './kitchenRouting';
import type { TicketElement } from './ticketElements';

export const PRINT_URL = 'http://localhost:5173/print';
export const SELECTED_PRINTER_KEY = 'selected-printer-id';

export const NO_PRINTER_TICKET = 'No se ha seleccionado ninguna impresora';
export const TICKET_FALLBACK = 'Error desconocido al imprimir';
export const NO_PRINTER_REPRINT = 'Por favor, selecciona una impresora primero';
export const REPRINT_FALLBACK = 'Error desconocido al reimprimir';

export type PostFn = (
  url: string,
  init: { method: 'POST'; headers: Record<string, string>; body: string },
) => Promise<{ status: number; text(): Promise<string> }>;

export type InvokeFn = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

// The selected printer's id as stored: a base-10 integer read like parseInt (so "abc" gives
// NaN), or null when nothing is stored.
export function readStoredPrinterId(storage: Storage | null): number | null {
  try {
    const text = storage?.getItem(SELECTED_PRINTER_KEY) ?? null;
    if (text === null || text === '') return null;
    return parseInt(text, 10);
  } catch {
    return null;
  }
}

// NaN has no decimal text: whatever is stored then stays until a printer is chosen.
export function storePrinterId(storage: Storage | null, id: number | null): void {
  try {
    if (id === null) storage?.removeItem(SELECTED_PRINTER_KEY);
    else if (Number.isFinite(id)) storage?.setItem(SELECTED_PRINTER_KEY, String(id));
  } catch {
    // A refused write only costs the choice at the next start.
  }
}

// After a load: the first printer when none is chosen (null, 0 or not a number); a chosen id
// that names no listed printer stays.
export function selectionAfterLoad(
  printers: AvailablePrinter[],
  selected: number | null,
): number | null {
  const none = selected === null || selected === 0 || Number.isNaN(selected);
  return none && printers.length > 0 ? printers[0].id : selected;
}

export function findPrinter(
  printers: AvailablePrinter[],
  id: number | null,
): AvailablePrinter | undefined {
  return id === null ? undefined : printers.find((p) => p.id === id);
}

// The PrintRequest's JSON text: ticket_data, connection_type, then the address of a network
// printer or the USB ids of any other. max_length is left to the route.
export function printRequestBody(printer: AvailablePrinter, elements: TicketElement[]): string {
  const request: Record<string, unknown> = {
    ticket_data: elements,
    connection_type: printer.printerType,
  };
  if (printer.printerType === 'network') {
    request.ip_address = printer.ipAddress ?? null;
  } else {
    request.vendor_id = printer.vendorId ?? null;
    request.product_id = printer.productId ?? null;
  }
  return JSON.stringify(request);
}

// The text of a failed reply: the StatusReply's status, the plain-text reason the local API
// gives for a refused request, or the operation's own text when neither says anything.
export function failureText(body: string, fallback: string): string {
  let reply: unknown;
  try {
    reply = JSON.parse(body);
  } catch {
    return body !== '' ? body : fallback;
  }
  const status = (reply as { status?: unknown } | null)?.status;
  return typeof status === 'string' && status !== '' ? status : fallback;
}

const asError = (error: unknown) => (error instanceof Error ? error : new Error(errorText(error)));

// One job: one POST with the Content-Type header alone (the only one the local API's preflight
// allows). A 2xx reply is printed and its body is not read.
export async function postPrintJob(
  post: PostFn,
  printer: AvailablePrinter,
  elements: TicketElement[],
  fallback: string,
): Promise<void> {
  let reply: Awaited<ReturnType<PostFn>>;
  let body: string;
  try {
    reply = await post(PRINT_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: printRequestBody(printer, elements),
    });
    if (reply.status >= 200 && reply.status < 300) return;
    body = await reply.text();
  } catch (error) {
    throw asError(error);
  }
  throw new Error(failureText(body, fallback));
}

export type PrintTicketRequest = {
  cart: CartItem[];
  tableName: string;
  paymentHistory: PaymentHistoryItem[];
  total: number;
  ordersHash: string;
  isProforma?: boolean;
  // Carried by the callers; the ticket does not print them.
  baseImponible?: number;
  iva?: number;
};

// The desktop command that answers every order record of one stored bill.
export const REGISTER_ORDERS_COMMAND = 'get_register_orders';

// A copy of a stored bill as it was paid. The program keeps one record per combined menu and
// one for the other lines, and the history's entry holds only the first; the bill's total and
// payments are in every record, its lines are spread over them.
export function storedBillTicket(
  entry: Pick<StoredRegister, 'data'>,
  orders: Partial<RegisterRecord>[] | null,
): Omit<CustomerTicketInput, 'establishment' | 'isProforma'> {
  const data: Partial<RegisterRecord> = entry.data ?? {};
  const items =
    Array.isArray(orders) && orders.length > 0
      ? orders.flatMap((record) => record.items ?? [])
      : (data.items ?? []);
  return {
    items,
    tableName: data.tableName ?? '',
    paymentHistory: data.paymentHistory ?? [],
    total: data.total ?? 0,
    ordersHash: data.ordersHash ?? '',
  };
}

export type PrinterServiceState = {
  availablePrinters: AvailablePrinter[];
  selectedPrinterId: number | null;
  isLoadingPrinters: boolean;
  establishment: EstablishmentRecord | null;
};

export type PrinterServiceDeps = {
  invoke: InvokeFn;
  post: PostFn;
  storage: Storage | null;
  clock?: () => Date;
};

// One instance per screen. The hook below holds it; jobs built elsewhere (kitchen orders) use
// whenLoaded, getState and postJob as printTicket does.
export class PrinterService {
  private state: PrinterServiceState;
  private readonly listeners = new Set<() => void>();
  private firstLoads: Promise<void> | null = null;

  constructor(private readonly deps: PrinterServiceDeps) {
    this.state = {
      availablePrinters: [],
      selectedPrinterId: readStoredPrinterId(deps.storage),
      isLoadingPrinters: false,
      establishment: null,
    };
    storePrinterId(deps.storage, this.state.selectedPrinterId);
  }

  getState = (): PrinterServiceState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(patch: Partial<PrinterServiceState>) {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  // Starts the printer and establishment loads once, both at once.
  start = (): Promise<void> => {
    if (!this.firstLoads) {
      this.firstLoads = Promise.all([this.loadPrinters(), this.loadEstablishment()]).then(
        () => undefined,
      );
    }
    return this.firstLoads;
  };

  // Settles when the first loads have: a job started as the screen opens must not print
  // without the venue, or miss a printer that is chosen but not listed yet.
  whenLoaded = (): Promise<void> => this.start();

  setSelectedPrinterId = (id: number | null): void => {
    if (id === this.state.selectedPrinterId) {
      storePrinterId(this.deps.storage, id);
      return;
    }
    this.update({ selectedPrinterId: id });
    storePrinterId(this.deps.storage, id);
  };

  loadPrinters = async (): Promise<void> => {
    this.update({ isLoadingPrinters: true });
    try {
      const printers = await this.deps.invoke<AvailablePrinter[]>('get_available_printers');
      this.update({ availablePrinters: printers });
      const selected = selectionAfterLoad(printers, this.state.selectedPrinterId);
      if (selected !== this.state.selectedPrinterId) this.setSelectedPrinterId(selected);
    } catch (error) {
      console.error('Error cargando impresoras:', error);
    } finally {
      this.update({ isLoadingPrinters: false });
    }
  };

  private loadEstablishment = async (): Promise<void> => {
    try {
      const establishment = await this.deps.invoke<EstablishmentRecord | null>('get_establishment');
      this.update({ establishment: establishment ?? null });
    } catch (error) {
      console.error('Error cargando establecimiento:', error);
    }
  };

  // The posting step every job shares, on this instance's post.
  postJob = (printer: AvailablePrinter, elements: TicketElement[], fallback: string) =>
    postPrintJob(this.deps.post, printer, elements, fallback);

  printTicket = async (request: PrintTicketRequest): Promise<void> => {
    await this.whenLoaded();
    const { availablePrinters, selectedPrinterId, establishment } = this.state;
    const printer = findPrinter(availablePrinters, selectedPrinterId);
    if (!printer) throw new Error(NO_PRINTER_TICKET);
    const elements = buildCustomerTicket(
      {
        items: request.cart,
        tableName: request.tableName,
        paymentHistory: request.paymentHistory,
        total: request.total,
        establishment,
        ordersHash: request.ordersHash,
        isProforma: request.isProforma === true,
      },
      this.deps.clock,
    );
    await this.postJob(printer, elements, TICKET_FALLBACK);
  };

  // Kitchen orders, routed by work space (see kitchenRouting); completes with the report of
  // lines that no printer took, or fails with a KitchenOrderError carrying the same report.
  printOrder = async (request: KitchenRequest): Promise<KitchenReport> => {
    await this.whenLoaded();
    const { availablePrinters, selectedPrinterId } = this.state;
    return sendKitchenOrder(
      request,
      availablePrinters,
      selectedPrinterId,
      (printer, elements, fallback) => postPrintJob(this.deps.post, printer, elements, fallback),
      this.deps.clock,
    );
  };

  reprintTicket = async (entry: StoredRegister): Promise<void> => {
    await this.whenLoaded();
    const { availablePrinters, selectedPrinterId, establishment } = this.state;
    const printer = findPrinter(availablePrinters, selectedPrinterId);
    if (!printer) throw new Error(NO_PRINTER_REPRINT);
    const orders = await this.deps.invoke<Partial<RegisterRecord>[] | null>(
      REGISTER_ORDERS_COMMAND,
      { registerId: entry.id },
    );
    const elements = buildCustomerTicket(
      { ...storedBillTicket(entry, orders), establishment, isProforma: false },
      this.deps.clock,
    );
    await this.postJob(printer, elements, REPRINT_FALLBACK);
  };
}

export type PrinterServiceHandle = PrinterServiceState & {
  setSelectedPrinterId: (id: number | null) => void;
  loadPrinters: () => Promise<void>;
  printTicket: (request: PrintTicketRequest) => Promise<void>;
  printOrder: (request: KitchenRequest) => Promise<KitchenReport>;
  reprintTicket: (entry: StoredRegister) => Promise<void>;
  service: PrinterService;
};

export function pageDeps(): PrinterServiceDeps {
  return {
    invoke: (cmd, args) => invoke(cmd, args),
    post: (url, init) => fetch(url, init),
    storage: pageStorage(),
  };
}

// One instance for the screen that calls it, loading as soon as the screen is shown.
export function usePrinterService(
  makeDeps: () => PrinterServiceDeps = pageDeps,
): PrinterServiceHandle {
  const [service] = useState(() => new PrinterService(makeDeps()));
  useEffect(() => {
    void service.start();
  }, [service]);
  const state = useSyncExternalStore(service.subscribe, service.getState);
  return useMemo(
    () => ({
      ...state,
      setSelectedPrinterId: service.setSelectedPrinterId,
      loadPrinters: service.loadPrinters,
      printTicket: service.printTicket,
      printOrder: service.printOrder,
      reprintTicket: service.reprintTicket,
      service,
    }),
    [state, service],
  );
}
