import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AvailablePrinter, CartItem } from '../shared/records';
import { MemoryStorage } from '../testing/memoryStorage';
import { buildKitchenOrder } from './kitchenOrder';
import { KitchenOrderError, noneTaken } from './kitchenRouting';
import { PrinterService, type PostFn } from './printerService';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const clock = () => new Date(2026, 2, 5, 9, 7, 2);
const kitchen: AvailablePrinter = {
  id: 1,
  name: 'Cocina',
  printerType: 'network',
  ipAddress: '127.0.0.7',
  vendorId: null,
  productId: null,
  workSpaces: ['cocina'],
};
const bar: AvailablePrinter = {
  id: 2,
  name: 'Caja USB',
  printerType: 'usb',
  ipAddress: null,
  vendorId: 1208,
  productId: 3624,
  workSpaces: ['barra'],
};
const line = (name: string, workSpaces: string[]): CartItem => ({
  itemId: name,
  name,
  basePrice: 2,
  vatRate: 10,
  quantity: 1,
  chosenOptions: [],
  totalPrice: 2,
  workSpaces,
  sent: true,
});

function instance(status: Record<string, { status: number; body: string }>) {
  const sent: { body: string; headers: Record<string, string> }[] = [];
  const post: PostFn = async (_url, init) => {
    sent.push({ body: init.body, headers: init.headers });
    const ip = (JSON.parse(init.body) as { ip_address?: string }).ip_address ?? 'usb';
    const reply = status[ip] ?? { status: 200, body: '' };
    return { status: reply.status, text: async () => reply.body };
  };
  const service = new PrinterService({
    invoke: async <T>(cmd: string) =>
      (cmd === 'get_available_printers' ? [kitchen, bar] : null) as T,
    post,
    storage: new MemoryStorage({ 'selected-printer-id': '2' }),
    clock,
  });
  return { service, sent };
}

describe('printOrder through the printer service', () => {
  it('waits for the printer list, then posts one kitchen order per printer', async () => {
    const { service, sent } = instance({});
    const A = line('Croquetas', ['cocina']);
    const B = line('Caña', ['barra']);
    const report = await service.printOrder({ items: [A, B], tableName: 'Mesa 3' });
    expect(report).toEqual(noneTaken([]));
    expect(sent.map((s) => s.body)).toEqual([
      JSON.stringify({
        ticket_data: buildKitchenOrder([A], 'Mesa 3', clock()),
        connection_type: 'network',
        ip_address: '127.0.0.7',
      }),
      JSON.stringify({
        ticket_data: buildKitchenOrder([B], 'Mesa 3', clock()),
        connection_type: 'usb',
        vendor_id: 1208,
        product_id: 3624,
      }),
    ]);
    expect(sent[0].headers).toEqual({ 'Content-Type': 'application/json' });
  });

  it('a failed reply without status fails with the printer fallback and reports its lines', async () => {
    const { service } = instance({ usb: { status: 500, body: '{"status":""}' } });
    const A = line('Croquetas', ['cocina']);
    const B = line('Caña', ['barra']);
    const error = await service.printOrder({ items: [A, B], tableName: 'Mesa 3' }).catch((e) => e);
    expect(error).toBeInstanceOf(KitchenOrderError);
    expect((error as KitchenOrderError).message).toBe('Error en Caja USB');
    expect((error as KitchenOrderError).report).toEqual({
      failed: [B],
      byPrinter: [{ printer: 'Caja USB', lines: [B] }],
      unrouted: [],
    });
  });
});
