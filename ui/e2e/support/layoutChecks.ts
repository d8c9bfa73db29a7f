// What a touch screen needs of a screen, read from the laid-out page: controls that show whole
// without scrolling, gaps between neighbouring targets, and legible text.
import type { Locator } from 'playwright-core';

// Every visible control of the box that does not show whole at once: out of the window, out of
// the box, or out of a scrolling part of it, named by its text. The box itself must not
// scroll. Controls inside `lists` (a scrolling list of entries, as the history's bills) are
// left out: those are meant to scroll. `parts` names other elements that must show whole too.
export function hiddenControls(
  box: Locator,
  lists: string[] = [],
  parts: string[] = [],
): Promise<string[]> {
  const given = { lists, parts };
  return box.evaluate((root, { lists, parts }) => {
    const out: string[] = [];
    if (root.scrollHeight > root.clientHeight + 1) {
      out.push(`the box scrolls: ${root.scrollHeight} > ${root.clientHeight}`);
    }
    const name = (e: Element) =>
      `${e.tagName.toLowerCase()} "${(e.textContent ?? '').trim() || e.getAttribute('aria-label') || e.getAttribute('placeholder') || ''}"`;
    const inside = (r: DOMRect, c: { left: number; top: number; right: number; bottom: number }) =>
      r.left >= c.left - 0.5 &&
      r.top >= c.top - 0.5 &&
      r.right <= c.right + 0.5 &&
      r.bottom <= c.bottom + 0.5;
    const window_ = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (const control of root.querySelectorAll(['button', 'select', 'input', ...parts].join())) {
      if (!control.checkVisibility()) continue;
      if (lists.some((list) => control.closest(list) !== null)) continue;
      const r = control.getBoundingClientRect();
      if (!inside(r, window_)) out.push(`${name(control)} is out of the window`);
      for (let e = control.parentElement; e !== null; e = e.parentElement) {
        const style = getComputedStyle(e);
        if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
          if (!inside(r, e.getBoundingClientRect())) {
            out.push(`${name(control)} is cut by ${e.className}`);
            break;
          }
        }
        if (e === root) break;
      }
    }
    return out;
  }, given);
}

export type Gap = { between: string; px: number };

// The horizontal gaps between neighbouring buttons of a row, left to right.
export function buttonGaps(row: Locator): Promise<Gap[]> {
  return row.evaluate((root) => {
    const boxes = [...root.querySelectorAll('button')]
      .filter((b) => b.checkVisibility())
      .map((b) => ({ text: (b.textContent ?? '').trim(), r: b.getBoundingClientRect() }))
      .sort((a, b) => a.r.left - b.r.left);
    return boxes.slice(1).map((b, i) => ({
      between: `${boxes[i].text} | ${b.text}`,
      px: Math.round((b.r.left - boxes[i].r.right) * 10) / 10,
    }));
  });
}

type Rgba = [number, number, number, number];

function parse(css: string): Rgba {
  const m = css.match(/rgba?\(([^)]+)\)/);
  if (!m) throw new Error(`not a colour: ${css}`);
  const [r, g, b, a = 1] = m[1]
    .split(/[ ,/]+/)
    .filter(Boolean)
    .map(Number);
  return [r, g, b, a];
}

const over = ([r, g, b, a]: Rgba, [R, G, B]: Rgba): Rgba => [
  r * a + R * (1 - a),
  g * a + G * (1 - a),
  b * a + B * (1 - a),
  1,
];

function luminance([r, g, b]: Rgba): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// The contrast of a text colour on a background, both as computed styles; a background that
// is not opaque stands over `under` (white: a system list, or the page beneath).
export function contrast(text: string, background: string, under = 'rgb(255, 255, 255)'): number {
  const bg = over(parse(background), parse(under));
  const fg = over(parse(text), bg);
  const [hi, lo] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
  return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
}

// The text colour of the element and the background it stands on: the first ancestor
// background that is not transparent, laid over the ones beneath it.
export function shownColours(element: Locator): Promise<{ text: string; background: string }> {
  return element.evaluate((e) => {
    const layers: string[] = [];
    for (let n: Element | null = e; n !== null; n = n.parentElement) {
      const bg = getComputedStyle(n).backgroundColor;
      if (bg !== 'rgba(0, 0, 0, 0)' && bg !== 'transparent') {
        layers.push(bg);
        if (!bg.startsWith('rgba')) break;
      }
    }
    // Composed from the bottom up, in the page, where the colours are at hand.
    let [R, G, B] = [255, 255, 255];
    for (const layer of layers.reverse()) {
      const [r, g, b, a = 1] = (layer.match(/[\d.]+/g) ?? []).map(Number);
      [R, G, B] = [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a)];
    }
    return {
      text: getComputedStyle(e).color,
      background: `rgb(${Math.round(R)}, ${Math.round(G)}, ${Math.round(B)})`,
    };
  });
}
