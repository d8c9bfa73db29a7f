// The desktop commands the offline till calls, behind one object: the page's own, unless a
// test has put another in its place. The names of the commands live here only.
import { invoke } from '../desktop/core';
import { transport, type Transport } from '../desktop/transport';
import { REGISTER_ORDERS_COMMAND } from '../print/printerService';
import type {
  MenuWithSections,
  OpenTableOrder,
  SaveOrderResult,
  ZoneWithTables,
} from '../shared/records';

export type TillCommands = {
  zonesWithTables(): Promise<ZoneWithTables[]>;
  menusWithSections(): Promise<MenuWithSections[]>;
  // Stores the bill and settles the table's open order in one transaction.
  saveOrderAndPayment(args: Record<string, unknown>): Promise<SaveOrderResult>;
  // Every stored bill, as the program answers them (read by the ticket history).
  allRegisters(): Promise<unknown>;
  // Every record of one stored bill (its card in the history shows them all).
  registerOrders(registerId: number): Promise<unknown>;
  saveOpenOrder(tableId: string, order: string): Promise<unknown>;
  loadOpenOrder(tableId: string): Promise<OpenTableOrder | null>;
  removeOpenOrder(tableId: string): Promise<unknown>;
  listOpenOrders(): Promise<OpenTableOrder[]>;
  // Stores the record only where the table has none yet; answers whether it did.
  importOpenOrder(tableId: string, order: string): Promise<boolean>;
};

export function pageCommands(): TillCommands {
  return {
    zonesWithTables: () => invoke('get_zones_with_tables'),
    menusWithSections: () => invoke('get_menus_with_sections'),
    saveOrderAndPayment: (args) => invoke('save_order_and_payment', args),
    allRegisters: () => invoke('get_all_registers'),
    registerOrders: (registerId) => invoke(REGISTER_ORDERS_COMMAND, { registerId }),
    saveOpenOrder: (tableId, order) => invoke('save_open_order', { tableId, order }),
    loadOpenOrder: (tableId) => invoke('load_open_order', { tableId }),
    removeOpenOrder: (tableId) => invoke('remove_open_order', { tableId }),
    listOpenOrders: () => invoke('list_open_orders'),
    importOpenOrder: (tableId, order) => invoke('import_open_order', { tableId, order }),
  };
}

let replaced: TillCommands | null = null;
// The page's commands, one object for each transport they go through, so that what a caller
// keeps by the commands object (the open orders this page knows the program to hold) belongs
// to the program behind that transport, also where a test puts another transport in place.
const pages = new WeakMap<Transport, TillCommands>();

export function tillCommands(): TillCommands {
  if (replaced) return replaced;
  const via = transport();
  let commands = pages.get(via);
  if (!commands) {
    commands = pageCommands();
    pages.set(via, commands);
  }
  return commands;
}

// A test's commands in place of the page's; null puts the page's back.
export function setTillCommands(commands: TillCommands | null): void {
  replaced = commands;
}
