import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { AvailablePrinter, CartItem } from '../shared/records';
import { buildKitchenOrder } from './kitchenOrder';
import {
  KitchenOrderError,
  kitchenAlert,
  noneTaken,
  sendKitchenOrder,
  type KitchenPost,
} from './kitchenRouting';
import type { TextElement } from './ticketElements';

// 5 March 2026, 09:07 in Madrid.
const NOW = new Date('2026-03-05T08:07:30Z');

function line(name: string, quantity: number, extra: Partial<CartItem> = {}): CartItem {
  return {
    itemId: name,
    name,
    basePrice: 1,
    vatRate: 10,
    quantity,
    chosenOptions: [],
    totalPrice: 1,
    workSpaces: [],
    ...extra,
  };
}

const SEP = { type: 'text', text: '-'.repeat(32), format: ['center'] };
const BLANK = { type: 'text', text: '', format: [] };

function golden(table: string, body: object[], units: number): object[] {
  return [
    BLANK,
    BLANK,
    { type: 'heading1', text: '*** COMANDA ***', format: ['center', 'bold'] },
    SEP,
    { type: 'heading1', text: `Mesa: ${table}`, format: ['left', 'bold'] },
    { type: 'text', text: '05/03 09:07', format: ['left'] },
    SEP,
    ...body,
    SEP,
    { type: 'text', text: `Total items: ${units}`, format: ['center'] },
    BLANK,
    BLANK,
  ];
}

describe('buildKitchenOrder', () => {
  it('lines with their options and menu names, no prices, the unit count', () => {
    const elements = buildKitchenOrder(
      [
        line('Hamburguesa', 2, {
          chosenOptions: [
            { name: 'Queso', extraPrice: 1 },
            { name: 'Bacon', extraPrice: 1.5 },
          ],
          totalPrice: 11.5,
        }),
        line('Ensalada', 3, { isFromCombinedMenu: true, menuName: 'Menú del día' }),
      ],
      'Terraza 4',
      NOW,
    );
    const expected = golden(
      'Terraza 4',
      [
        { type: 'heading1', text: '2x Hamburguesa', format: ['left', 'bold'] },
        { type: 'text', text: '   + Queso', format: ['left'] },
        { type: 'text', text: '   + Bacon', format: ['left'] },
        { type: 'heading1', text: '3x Ensalada', format: ['left', 'bold'] },
        { type: 'text', text: '   (Menu del dia)', format: ['left'] },
      ],
      5,
    );
    // As text, so that the key order counts.
    expect(JSON.stringify(elements)).toBe(JSON.stringify(expected));
  });

  it('cleans data texts and leaves out an empty or plain-line menu name', () => {
    const elements = buildKitchenOrder(
      [
        line('Caña 🍺\u001b@', 1, { chosenOptions: [{ name: 'Limón\u001dV', extraPrice: 0 }] }),
        line('Agua', 1, { menuName: 'Carta' }),
        line('Sopa', 1, { isFromCombinedMenu: true, menuName: '' }),
      ],
      'Mesa Ñ ☀',
      NOW,
    );
    expect(elements.map((e) => (e as { text: string }).text)).toEqual([
      '',
      '',
      '*** COMANDA ***',
      '-'.repeat(32),
      'Mesa: Mesa N',
      '05/03 09:07',
      '-'.repeat(32),
      '1x Cana @',
      '   + LimonV',
      '1x Agua',
      '1x Sopa',
      '-'.repeat(32),
      'Total items: 3',
      '',
      '',
    ]);
  });

  it('pads day, month, hours and minutes', () => {
    const [, , , , , date] = buildKitchenOrder([], 'M', new Date(2026, 0, 2, 3, 4));
    expect(date).toEqual({ type: 'text', text: '02/01 03:04', format: ['left'] });
  });
});

function printer(id: number, name: string, workSpaces: string[]): AvailablePrinter {
  return {
    id,
    name,
    printerType: 'network',
    ipAddress: `127.0.0.${id}`,
    vendorId: null,
    productId: null,
    workSpaces,
  };
}

type Posted = { printer: number; lines: string[]; fallback: string };

// Records each post as it starts and answers as the case says; `hold` keeps every answer
// back until all posts have started.
function recorder(fail: Record<number, string> = {}) {
  const posted: Posted[] = [];
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const post: KitchenPost = async (p, ticketData, fallback) => {
    posted.push({
      printer: p.id,
      lines: ticketData
        .filter((e): e is TextElement => e.type === 'heading1')
        .map((e) => e.text)
        .filter((t) => /^\d+x /.test(t)),
      fallback,
    });
    await gate;
    if (fail[p.id] !== undefined) throw new Error(fail[p.id]);
  };
  return { posted, post, release };
}

describe('kitchen routing', () => {
  let logs: string[];
  beforeEach(() => {
    logs = [];
    const keep = (...args: unknown[]) =>
      logs.push(args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' '));
    vi.spyOn(console, 'log').mockImplementation(keep);
    vi.spyOn(console, 'warn').mockImplementation(keep);
  });
  afterEach(() => vi.restoreAllMocks());

  const A = line('A', 1, { workSpaces: ['cocina'] });
  const B = line('B', 1, { workSpaces: ['barra'] });
  const C = line('C', 1);
  const T = line('T', 1, { workSpaces: ['terraza'] });
  const P1 = printer(1, 'Cocina', ['cocina']);
  const P2 = printer(2, 'Barra', ['barra', 'cocina']);

  type Case = {
    name: string;
    items: CartItem[];
    printers: AvailablePrinter[];
    selected: number | null;
    fail?: Record<number, string>;
    posted: [number, string[]][];
    error: string | null;
    failed: string[];
    // The failed printers by name, each with its lines, in routing order.
    byPrinter?: [string, string[]][];
    unrouted: string[];
    // The lines each answer decided, as they came: printed, then failed.
    progress: [string[], string[]][];
  };
  const cases: Case[] = [
    {
      name: 'A (cocina), B (barra), C (none), printer 2 selected',
      items: [A, B, C],
      printers: [P1, P2],
      selected: 2,
      posted: [
        [1, ['1x A']],
        [2, ['1x A', '1x B', '1x C']],
      ],
      error: null,
      failed: [],
      unrouted: [],
      progress: [[['A', 'B', 'C'], []]],
    },
    {
      name: 'the terraza line prints nowhere and is reported',
      items: [A, T],
      printers: [P1, P2],
      selected: 2,
      posted: [
        [1, ['1x A']],
        [2, ['1x A']],
      ],
      error: null,
      failed: [],
      unrouted: ['T'],
      progress: [
        [[], ['T']],
        [['A'], []],
      ],
    },
    {
      name: 'all lines unmatched with printer 2 selected: printer 2 gets them all',
      items: [T, line('U', 2, { workSpaces: ['patio'] })],
      printers: [P1, P2],
      selected: 2,
      posted: [[2, ['1x T', '2x U']]],
      error: null,
      failed: [],
      unrouted: [],
      progress: [[['T', 'U'], []]],
    },
    {
      name: 'no printer selected and no work spaces',
      items: [C],
      printers: [P1, P2],
      selected: null,
      posted: [],
      error: 'No se encontraron impresoras para los items',
      failed: ['C'],
      unrouted: [],
      progress: [],
    },
    {
      name: 'a selection of 0 or NaN counts as none',
      items: [C],
      printers: [P1],
      selected: Number.NaN,
      posted: [],
      error: 'No se encontraron impresoras para los items',
      failed: ['C'],
      unrouted: [],
      progress: [],
    },
    {
      name: 'selected id 9 not listed: nothing posted, completes, every line reported',
      items: [C, line('D', 1)],
      printers: [P1, P2],
      selected: 9,
      posted: [],
      error: null,
      failed: [],
      unrouted: ['C', 'D'],
      progress: [[[], ['C', 'D']]],
    },
    {
      name: 'a line without work spaces and no selection, next to a matched line',
      items: [A, C],
      printers: [P1],
      selected: null,
      posted: [[1, ['1x A']]],
      error: null,
      failed: [],
      unrouted: ['C'],
      progress: [
        [[], ['C']],
        [['A'], []],
      ],
    },
    {
      name: 'one post fails while another succeeds',
      items: [A, B, C],
      printers: [P1, P2],
      selected: 1,
      fail: { 2: 'Failed to print: Failed to open network driver' },
      posted: [
        [1, ['1x A', '1x C']],
        [2, ['1x A', '1x B']],
      ],
      error: 'Failed to print: Failed to open network driver',
      failed: ['A', 'B'],
      byPrinter: [['Barra', ['A', 'B']]],
      unrouted: [],
      progress: [
        [['C'], []],
        [[], ['A', 'B']],
      ],
    },
    {
      name: 'both posts fail: each printer with its own lines, in routing order',
      items: [A, B, C],
      printers: [P1, P2],
      selected: 1,
      fail: { 1: 'Error en Cocina', 2: 'Failed to print: Failed to open network driver' },
      posted: [
        [1, ['1x A', '1x C']],
        [2, ['1x A', '1x B']],
      ],
      error: 'Error en Cocina',
      failed: ['A', 'B', 'C'],
      byPrinter: [
        ['Cocina', ['A', 'C']],
        ['Barra', ['A', 'B']],
      ],
      unrouted: [],
      progress: [
        [[], ['A', 'C']],
        [[], ['B']],
      ],
    },
    {
      name: 'no items',
      items: [],
      printers: [P1],
      selected: 1,
      posted: [],
      error: 'No hay items para enviar',
      failed: [],
      unrouted: [],
      progress: [],
    },
    {
      name: 'no printers',
      items: [A],
      printers: [],
      selected: 1,
      posted: [],
      error: 'No hay impresoras configuradas',
      failed: ['A'],
      unrouted: [],
      progress: [],
    },
  ];

  it.each(cases)('$name', async (c) => {
    const { posted, post, release } = recorder(c.fail);
    const progress: [string[], string[]][] = [];
    const names = (lines: CartItem[]) => lines.map((l) => l.name);
    const run = sendKitchenOrder(
      {
        items: c.items,
        tableName: 'Mesa 1',
        onSettled: ({ printed, failed }) => progress.push([names(printed), names(failed)]),
      },
      c.printers,
      c.selected,
      post,
      () => NOW,
    );
    // Every post has started before any answer is given.
    await Promise.resolve();
    expect(posted.map((p) => [p.printer, p.lines])).toEqual(c.posted);
    release();
    const outcome = await run.then(
      (report) => ({ error: null, report }),
      (error: KitchenOrderError) => ({ error: error.message, report: error.report }),
    );
    expect(outcome.error).toBe(c.error);
    expect(outcome.report.failed.map((l) => l.name)).toEqual(c.failed);
    expect(outcome.report.unrouted.map((l) => l.name)).toEqual(c.unrouted);
    expect(progress).toEqual(c.progress);
    expect(
      outcome.report.byPrinter.map(({ printer, lines }) => [printer, lines.map((l) => l.name)]),
    ).toEqual(c.byPrinter ?? []);
    for (const p of posted) {
      expect(p.fallback).toBe(`Error en ${c.printers.find((x) => x.id === p.printer)!.name}`);
    }
  });

  it('the first failure to arrive wins, and every post runs to its end', async () => {
    const order: string[] = [];
    const answers: Record<number, () => void> = {};
    const post: KitchenPost = (p) =>
      new Promise<void>((resolve, reject) => {
        order.push(`start ${p.id}`);
        answers[p.id] = () => {
          order.push(`end ${p.id}`);
          if (p.id === 3) resolve();
          else reject(new Error(`fallo ${p.id}`));
        };
      });
    const printers = [
      printer(1, 'Uno', ['a']),
      printer(2, 'Dos', ['a']),
      printer(3, 'Tres', ['a']),
    ];
    const run = sendKitchenOrder(
      { items: [line('X', 1, { workSpaces: ['a'] })], tableName: 'M' },
      printers,
      null,
      post,
      () => NOW,
    );
    await Promise.resolve();
    expect(order).toEqual(['start 1', 'start 2', 'start 3']);
    answers[2]();
    answers[1]();
    answers[3]();
    await expect(run).rejects.toThrow('fallo 2');
    expect(order.slice(3)).toEqual(['end 2', 'end 1', 'end 3']);
  });

  it('writes the console lines exactly', async () => {
    const { post, release } = recorder();
    release();
    await sendKitchenOrder({ items: [A, B, C], tableName: 'Mesa 1' }, [P1, P2], 2, post, () => NOW);
    expect(logs).toEqual([
      '🔍 [printOrder] Items recibidos: [{"name":"A","workSpaces":["cocina"]},{"name":"B","workSpaces":["barra"]},{"name":"C","workSpaces":[]}]',
      '🔍 [printOrder] Impresoras disponibles: [{"id":1,"name":"Cocina","workSpaces":["cocina"]},{"id":2,"name":"Barra","workSpaces":["barra","cocina"]}]',
      '🔍 [printOrder] Item "A" tiene workSpaces: ["cocina"]',
      '🔍 [printOrder] Comparando item "A" (cocina) con impresora "Cocina" (cocina): match=true',
      '🔍 [printOrder] Comparando item "A" (cocina) con impresora "Barra" (barra,cocina): match=true',
      '🔍 [printOrder] Item "B" tiene workSpaces: ["barra"]',
      '🔍 [printOrder] Comparando item "B" (barra) con impresora "Cocina" (cocina): match=false',
      '🔍 [printOrder] Comparando item "B" (barra) con impresora "Barra" (barra,cocina): match=true',
      '🔍 [printOrder] Item "C" tiene workSpaces: []',
      '⚠️ [printOrder] Item "C" sin workSpaces, usando impresora por defecto: 2',
      '🖨️ Enviando 1 items a Cocina',
      '🖨️ Enviando 3 items a Barra',
      '✅ Comanda (1 items) impresa en Cocina',
      '✅ Comanda (3 items) impresa en Barra',
      '📄 Comanda enviada a 2 impresora(s) para mesa: Mesa 1',
    ]);
  });

  it('counts passed-over ids among the printers of the closing line', async () => {
    const { post, release } = recorder();
    release();
    await sendKitchenOrder({ items: [C], tableName: 'Mesa 2' }, [P1], 9, post, () => NOW);
    expect(logs.at(-1)).toBe('📄 Comanda enviada a 1 impresora(s) para mesa: Mesa 2');
  });
});

describe('kitchen alert', () => {
  const X = line('Croquetas', 1);
  const Y = line('Tarta', 1);
  it.each([
    [null, [], null],
    ['Failed to print: x', [], 'Error al enviar la comanda: Failed to print: x'],
    [null, [X, Y], 'Sin impresora para: Croquetas, Tarta'],
    ['boom', [X], 'Error al enviar la comanda: boom\nSin impresora para: Croquetas'],
  ])('%j with %#', (error, unrouted, alert) => {
    expect(kitchenAlert(error, { ...noneTaken([]), unrouted })).toBe(alert);
  });
});
