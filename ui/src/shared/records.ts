// Records of the offline till: the desktop commands' answers as the pages read them, and the
// cart line that the till keeps, stores with an open order and hands to the bill command.

export type TableRecord = {
  id: number;
  externalId: string | null;
  name: string;
  openAt: number | null;
  pax: number;
  paxOnTable: number;
  billDemanded: boolean;
  disabled: boolean;
  zoneId: number;
};

export type ZoneWithTables = {
  id: number;
  externalId: string | null;
  name: string;
  disabled: boolean;
  sortOrder: number;
  tables: TableRecord[];
};

export type AvailablePrinter = {
  id: number;
  name: string;
  printerType: string;
  ipAddress: string | null;
  vendorId: number | null;
  productId: number | null;
  workSpaces: string[];
};

export type ItemRecord = {
  id: number;
  externalId: string | null;
  name: string;
  description: string | null;
  price: number;
  photo: string | null;
  status: string;
  vatRate: number;
  sortOrder: number;
  extraOptions: string | null;
  workSpaces: string[];
};

export type SectionWithItems = {
  id: number;
  externalId: string | null;
  name: string;
  disabled: boolean;
  sortOrder: number | null;
  isForAdmins: boolean;
  items: ItemRecord[];
};

export type MenuWithSections = {
  id: number;
  externalId: string | null;
  name: string;
  disabled: boolean;
  price: number | null;
  isCombined: boolean | null;
  sections: SectionWithItems[];
};

// The venue; the pages read only name, address and slug_name.
export type EstablishmentRecord = {
  name: string;
  address: string;
  slug_name: string;
  [key: string]: unknown;
};

// `description` is read by the customer ticket when an option has one.
export type ChosenOption = { name: string; extraPrice: number; description?: string };

// One order line. `totalPrice` is the unit price (0 on combined-menu lines); the line's amount
// is totalPrice × quantity. `workSpaces`, `sent`, `kitchenPending`, `kitchenFailed` and
// `kitchenUnconfirmed` are the till's own keys: they travel with the stored open order and the
// bill command ignores them. `kitchenPending` stands on a line from the store that precedes its
// kitchen ticket until the ticket's report (see till/kitchenMarks.ts).
export type CartItem = {
  itemId: string;
  name: string;
  basePrice: number;
  vatRate: number;
  quantity: number;
  chosenOptions: ChosenOption[];
  totalPrice: number;
  menuId?: string;
  menuName?: string;
  menuPrice?: number;
  sectionId?: string;
  sectionName?: string;
  menuGroupId?: string;
  isFromCombinedMenu?: boolean;
  workSpaces?: string[];
  sent?: boolean;
  kitchenPending?: string;
  kitchenFailed?: boolean;
  kitchenUnconfirmed?: boolean;
};

// A table's open order as the till stores it; the keys stand in this order in the stored text.
export type OpenTableOrder = {
  tableId: string;
  tableName: string;
  openAt: number;
  pax: number;
  cart: CartItem[];
  subtotal: number;
  total: number;
};

// Open orders by table id.
export type OpenOrderMap = Record<string, OpenTableOrder>;

export type PaymentType = 'card' | 'cash' | 'other' | 'invitation';

export type PaymentHistoryItem = { type: string; amount: number; moneiId?: string };

export type BillTotals = { subtotal: number; iva: number; total: number };

export type SaveOrderResult = { registerId: number; localId: string; ordersHash: string };

// One stored bill's first record, as get_all_registers answers it.
export type RegisterRecord = {
  tableName: string;
  items: CartItem[];
  paymentHistory?: PaymentHistoryItem[];
  subtotal: number;
  iva: number;
  total: number;
  ordersHash: string;
  openAt: number;
  closedAt: number;
  [key: string]: unknown;
};

export type StoredRegister = {
  createdAt: number;
  data: RegisterRecord;
  id: number;
  localId: string;
  synced: boolean;
};
