// Stands in for the desktop layer inside the browser, speaking its primitive: the page posts
// the JSON text of {cmd, args} to the "tav" message handler and gets a promise of an
// envelope. It answers the six granted plugin commands the way the program does, refuses
// other plugin commands, shows a created child web view as an iframe at the requested place
// so screenshots show it, keeps the till's open orders in memory as the program keeps them in
// its database, and answers any other command from the fixtures it is given. Runs in the
// page: nothing from this module's scope is used.

export type BridgeCall = { cmd: string; args: Record<string, unknown> };

export type BridgeFixtures = {
  // A command's answer, as the program would give it (get_all_registers: a JSON text).
  answers?: Record<string, unknown>;
  // A command that fails with this text.
  reject?: Record<string, string>;
  // Commands whose answer waits until the test calls __bridge.release(cmd).
  hold?: string[];
  // Keeps the bills save_order_and_payment is asked to store, answers it with their ids
  // and an orders hash made from `hash` (standard base64 may hold "+", "/" and "="), and
  // answers get_all_registers from them, newest first.
  bills?: { hash: string; firstId: number };
  // The open orders the program holds at the start, by table id: each record's JSON text.
  openOrders?: Record<string, string>;
};

// A bill the fake bridge stored: the command's arguments as they came, and its answer.
export type StoredBill = {
  args: Record<string, unknown>;
  answer: { registerId: number; localId: string; ordersHash: string };
  createdAt: number;
};

// What a test reads and changes in the page as window.__bridge.
export type BridgeState = {
  calls: BridgeCall[];
  webviews: Record<string, HTMLIFrameElement>;
  answers: Record<string, unknown>;
  reject: Record<string, string>;
  // performance.now() of each answer given, by command, in order.
  answeredAt: Record<string, number[]>;
  bills: StoredBill[];
  // The open orders as the program holds them, by table id: each record's JSON text. Kept
  // across a reload of the page, as the program's database is.
  openOrders: Record<string, string>;
  // Holds back the command's answers, or with `args` only those of the calls that carry these
  // argument values; release lifts the holds that its own `args` (or none) cover.
  hold(cmd: string, args?: Record<string, unknown>): void;
  release(cmd: string, args?: Record<string, unknown>): void;
};

export function installFakeBridge(fixtures: BridgeFixtures = {}) {
  type Envelope = { ok: true; value: unknown } | { ok: false; error: string };
  type Host = Window & {
    __bridge: BridgeState;
    webkit: { messageHandlers: Record<string, { postMessage(text: string): Promise<Envelope> }> };
  };
  const host = window as unknown as Host;
  const GRANTED = new Set([
    'plugin:window|create',
    'plugin:window|close',
    'plugin:webview|create_webview',
    'plugin:webview|webview_close',
    'plugin:webview|create_webview_window',
    'plugin:window|minimize',
  ]);
  type Hold = { cmd: string; args: Record<string, unknown> };
  const holds: Hold[] = (fixtures.hold ?? []).map((cmd) => ({ cmd, args: {} }));
  const covers = (hold: Hold, cmd: string, args: Record<string, unknown>) =>
    hold.cmd === cmd && Object.entries(hold.args).every(([key, value]) => args[key] === value);
  const isHeld = (cmd: string, args: Record<string, unknown>) =>
    holds.some((hold) => covers(hold, cmd, args));
  const waiting: { cmd: string; args: Record<string, unknown>; go: () => void }[] = [];
  host.__bridge = {
    calls: [],
    webviews: {},
    answers: { ...(fixtures.answers ?? {}) },
    reject: { ...(fixtures.reject ?? {}) },
    answeredAt: {},
    bills: [],
    openOrders: loadOpenOrders(),
    hold(cmd: string, args: Record<string, unknown> = {}) {
      holds.push({ cmd, args });
    },
    release(cmd: string, args: Record<string, unknown> = {}) {
      const lifted: Hold = { cmd, args };
      for (let i = holds.length - 1; i >= 0; i--) {
        if (covers(lifted, holds[i].cmd, holds[i].args)) holds.splice(i, 1);
      }
      for (const call of [...waiting]) {
        if (isHeld(call.cmd, call.args)) continue;
        waiting.splice(waiting.indexOf(call), 1);
        call.go();
      }
    },
  };
  const heldBack = (cmd: string, args: Record<string, unknown>) =>
    isHeld(cmd, args)
      ? new Promise<void>((go) => waiting.push({ cmd, args, go }))
      : Promise.resolve();

  // The program's database outlives a reload of the page; sessionStorage does too.
  function loadOpenOrders(): Record<string, string> {
    const kept = sessionStorage.getItem('__bridge_open_orders');
    return kept !== null
      ? (JSON.parse(kept) as Record<string, string>)
      : { ...(fixtures.openOrders ?? {}) };
  }
  const keepOpenOrders = () =>
    sessionStorage.setItem('__bridge_open_orders', JSON.stringify(host.__bridge.openOrders));

  // A record the program accepts: a JSON object whose tableId is the table's id.
  const checkedRecord = (tableId: unknown, order: unknown): string => {
    if (typeof tableId !== 'string' || typeof order !== 'string') {
      throw 'invalid args: tableId and order must be strings';
    }
    let value: unknown;
    try {
      value = JSON.parse(order);
    } catch (error) {
      throw `Pedido abierto no válido: ${String(error)}`;
    }
    if (typeof value !== 'object' || value === null || Array.isArray(value)) {
      throw 'Pedido abierto no válido: no es un objeto JSON';
    }
    if ((value as { tableId?: unknown }).tableId !== tableId) {
      throw `Pedido abierto no válido: su tableId no es "${tableId}"`;
    }
    return order;
  };

  const OPEN_ORDER_COMMANDS = new Set([
    'save_open_order',
    'load_open_order',
    'remove_open_order',
    'list_open_orders',
    'import_open_order',
  ]);
  const openOrderCommand = (cmd: string, args: Record<string, unknown>): unknown => {
    const orders = host.__bridge.openOrders;
    const tableId = args.tableId;
    switch (cmd) {
      case 'save_open_order':
        orders[tableId as string] = checkedRecord(tableId, args.order);
        return null;
      case 'import_open_order': {
        const text = checkedRecord(tableId, args.order);
        if (Object.prototype.hasOwnProperty.call(orders, tableId as string)) return false;
        orders[tableId as string] = text;
        return true;
      }
      case 'load_open_order':
        return Object.prototype.hasOwnProperty.call(orders, String(tableId))
          ? JSON.parse(orders[String(tableId)])
          : null;
      case 'remove_open_order':
        delete orders[String(tableId)];
        return null;
      default:
        // In the order of the table ids, as the program lists them.
        return Object.keys(orders)
          .sort()
          .map((id) => JSON.parse(orders[id]) as unknown);
    }
  };

  // What a paid bill does to its table's open order, in the same step as storing it.
  const settle = (args: Record<string, unknown>) => {
    if (typeof args.settleTableId !== 'string') return;
    if (typeof args.remainingOrder === 'string') {
      host.__bridge.openOrders[args.settleTableId] = checkedRecord(
        args.settleTableId,
        args.remainingOrder,
      );
    } else {
      delete host.__bridge.openOrders[args.settleTableId];
    }
  };

  const answer = (cmd: string, args: Record<string, unknown>): Envelope => {
    if (cmd.startsWith('plugin:') && !GRANTED.has(cmd)) {
      return { ok: false, error: `${cmd} not allowed on window "main"` };
    }
    if (cmd === 'plugin:webview|create_webview') {
      const o = args as {
        label: string;
        url: string;
        x: number;
        y: number;
        width: number;
        height: number;
      };
      if (host.__bridge.webviews[o.label]) {
        return { ok: false, error: `a webview with label \`${o.label}\` already exists` };
      }
      const frame = document.createElement('iframe');
      frame.dataset.webview = o.label;
      frame.src = o.url;
      Object.assign(frame.style, {
        position: 'fixed',
        left: `${o.x}px`,
        top: `${o.y}px`,
        width: `${o.width}px`,
        height: `${o.height}px`,
        border: '0',
        zIndex: '2147483647',
        background: 'white',
      });
      document.body.appendChild(frame);
      host.__bridge.webviews[o.label] = frame;
      return { ok: true, value: null };
    }
    if (cmd === 'plugin:webview|webview_close') {
      const label = args.label as string;
      const frame = host.__bridge.webviews[label];
      if (!frame) return { ok: false, error: `webview \`${label}\` not found` };
      frame.remove();
      delete host.__bridge.webviews[label];
      return { ok: true, value: null };
    }
    if (cmd.startsWith('plugin:') || cmd.startsWith('shell:')) return { ok: true, value: null };
    const { answers, reject } = host.__bridge;
    if (Object.prototype.hasOwnProperty.call(reject, cmd)) return { ok: false, error: reject[cmd] };
    if (OPEN_ORDER_COMMANDS.has(cmd)) {
      try {
        const value = openOrderCommand(cmd, args);
        keepOpenOrders();
        return { ok: true, value };
      } catch (error) {
        return { ok: false, error: String(error) };
      }
    }
    if (
      cmd === 'save_order_and_payment' &&
      (fixtures.bills || 'save_order_and_payment' in answers)
    ) {
      try {
        settle(args);
      } catch (error) {
        return { ok: false, error: String(error) };
      }
      keepOpenOrders();
    }
    if (fixtures.bills && cmd === 'save_order_and_payment') return storeBill(args);
    if (fixtures.bills && cmd === 'get_all_registers') return { ok: true, value: listBills() };
    if (cmd === 'get_register_orders') return registerOrders(args);
    if (Object.prototype.hasOwnProperty.call(answers, cmd)) {
      // A copy each time, as each answer of the program is a fresh value.
      return { ok: true, value: JSON.parse(JSON.stringify(answers[cmd])) };
    }
    return { ok: false, error: `command ${cmd} not found` };
  };

  // As the program stores them: the record's keys in ascending byte order.
  const sorted = (fields: Record<string, unknown>) =>
    Object.fromEntries(Object.entries(fields).sort(([a], [b]) => (a < b ? -1 : 1)));
  const storeBill = (args: Record<string, unknown>): Envelope => {
    const { hash, firstId } = fixtures.bills!;
    const registerId = firstId + host.__bridge.bills.length;
    const answer = {
      registerId,
      localId: `local-${registerId}`,
      ordersHash: `${hash}${registerId}==`,
    };
    host.__bridge.bills.push({ args, answer, createdAt: Date.now() });
    return { ok: true, value: answer };
  };
  // One stored bill's record holding `items`, as the program writes each of its records.
  const recordOf = ({ args, answer, createdAt }: StoredBill, items: Record<string, unknown>[]) =>
    sorted({
      closedAt: createdAt,
      concept: args.concept,
      iva: args.iva,
      items: items.map(sorted),
      openAt: createdAt,
      ordersHash: answer.ordersHash,
      paxOnTable: args.paxOnTable,
      paymentHistory: (
        JSON.parse(String(args.paymentHistoryJson)) as Record<string, unknown>[]
      ).map(sorted),
      registerBy: args.registerBy,
      subtotal: args.subtotal,
      tableId: args.tableId,
      tableName: args.tableName,
      tip: args.tip,
      total: args.total,
      type: 'order',
    });
  // The program's records of a bill: one per menu group, in the order of each group's first
  // line, the lines without a group together; a bill without lines is one record.
  const recordsOf = (bill: StoredBill) => {
    const groups = new Map<string, Record<string, unknown>[]>();
    for (const line of JSON.parse(String(bill.args.cartItems)) as Record<string, unknown>[]) {
      const key = typeof line.menuGroupId === 'string' ? line.menuGroupId : '\0individual';
      groups.set(key, [...(groups.get(key) ?? []), line]);
    }
    const lists = groups.size === 0 ? [[]] : [...groups.values()];
    return lists.map((items) => recordOf(bill, items));
  };
  const listBills = () => {
    const registers = [...host.__bridge.bills].reverse().map((bill) => ({
      createdAt: bill.createdAt,
      data: recordsOf(bill)[0],
      id: bill.answer.registerId,
      localId: bill.answer.localId,
      synced: false,
    }));
    return JSON.stringify({ count: registers.length, registers });
  };
  // get_register_orders: the stored bill's records; from fixed answers by id; or, for a
  // listing given as a fixture, the one record its entry holds.
  const registerOrders = (args: Record<string, unknown>): Envelope => {
    const id = args.registerId;
    const gone: Envelope = { ok: false, error: `No existe el ticket ${String(id)}` };
    const { answers } = host.__bridge;
    if (Object.prototype.hasOwnProperty.call(answers, 'get_register_orders')) {
      const byId = answers.get_register_orders as Record<string, unknown>;
      const records = byId[String(id)];
      return records === undefined
        ? gone
        : { ok: true, value: JSON.parse(JSON.stringify(records)) };
    }
    if (fixtures.bills) {
      const bill = host.__bridge.bills.find((b) => b.answer.registerId === id);
      return bill ? { ok: true, value: recordsOf(bill) } : gone;
    }
    const listing = answers.get_all_registers;
    if (typeof listing !== 'string') return gone;
    const entry = (
      JSON.parse(listing) as { registers?: { id: number; data: unknown }[] }
    ).registers?.find((r) => r.id === id);
    return entry ? { ok: true, value: [entry.data] } : gone;
  };

  host.webkit = {
    messageHandlers: {
      tav: {
        // The answer always comes on a later turn, never inside the call; not through
        // setTimeout, which the page clock holds.
        async postMessage(text: string) {
          const message = JSON.parse(text) as { cmd: string; args?: Record<string, unknown> };
          host.__bridge.calls.push({ cmd: message.cmd, args: message.args ?? {} });
          await Promise.resolve();
          await heldBack(message.cmd, message.args ?? {});
          const envelope = answer(message.cmd, message.args ?? {});
          (host.__bridge.answeredAt[message.cmd] ??= []).push(performance.now());
          return envelope;
        },
      },
    },
  };
}
