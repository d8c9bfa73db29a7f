// The product tiles' resting shadow, drawn once and shown by every tile as a nine-slice picture.
// WebKit's CPU renderer, which the program's window uses, blurs a small shadow (a blur radius
// under 4 px) again for each tile it paints, about 3 ms a tile: a keystroke that redrew twenty
// tiles spent some 60 ms on their shadows alone. The picture is the same shadow, drawn by the
// same engine from the same theme value, and costs what an image costs.

// One outer shadow: the offsets and the blur radius in CSS pixels, and the colour as written.
export type BoxShadow = { x: number; y: number; blur: number; color: string };

// What the stylesheet needs to show the picture around a tile (see ProductButton.css).
export type SharedShadow = {
  // A CSS url() of the picture.
  image: string;
  // How far the picture reaches past the tile on every side, in CSS pixels.
  outset: number;
  // The corner slices: in the picture's own pixels, and as shown, in CSS pixels.
  slice: number;
  width: number;
};

const LENGTH = String.raw`(-?(?:\d+\.?\d*|\.\d+))(?:px)?`;
const SHADOW = new RegExp(String.raw`^${LENGTH}\s+${LENGTH}\s+${LENGTH}\s+(.+)$`);

// "0 1px 3px rgba(0, 0, 0, 0.3)", the form of the theme's shadows. A spread, an inset, a
// colour first or a list of shadows is not read: such a tile keeps its own box-shadow.
export function parseShadow(text: string): BoxShadow | null {
  const m = SHADOW.exec(text.trim());
  if (!m) return null;
  const [x, y, blur] = [m[1], m[2], m[3]].map(Number);
  const color = m[4].trim();
  if (blur < 0 || /^inset\b|\binset$|^-?[\d.]|,(?![^(]*\))/.test(color)) return null;
  return { x, y, blur, color };
}

// The picture's layout, in CSS pixels: a tile of `inner` by `inner` at `pad` from each edge.
// A blur reaches three standard deviations (half the blur radius each) past its shape. Past
// `slice` from an edge the shadow no longer changes along that edge, so the middle parts of
// the nine-slice may stretch to any tile size.
export function shadowLayout(shadow: BoxShadow, radius: number) {
  const reach = Math.ceil((3 * shadow.blur) / 2);
  const shift = Math.ceil(Math.max(Math.abs(shadow.x), Math.abs(shadow.y)));
  const pad = reach + shift + 1;
  const slice = pad + Math.ceil(radius) + reach + shift;
  const inner = 2 * (slice - pad) + 2;
  return { pad, slice, inner, size: inner + 2 * pad };
}

const drawn = new Map<string, SharedShadow | null>();

// The picture for one shadow, corner radius and pixel ratio, drawn the first time it is asked
// for; null where the page cannot draw (no canvas), and the tile keeps its own box-shadow.
export function sharedShadow(
  shadow: BoxShadow,
  radius: number,
  ratio: number,
  doc: Document = document,
): SharedShadow | null {
  const key = `${shadow.x} ${shadow.y} ${shadow.blur} ${shadow.color} ${radius} ${ratio}`;
  if (drawn.has(key)) return drawn.get(key) ?? null;
  const picture = draw(shadow, radius, ratio, doc);
  drawn.set(key, picture);
  return picture;
}

function draw(
  shadow: BoxShadow,
  radius: number,
  ratio: number,
  doc: Document,
): SharedShadow | null {
  const { pad, slice, inner, size } = shadowLayout(shadow, radius);
  const canvas = doc.createElement('canvas');
  canvas.width = canvas.height = Math.round(size * ratio);
  let ctx: CanvasRenderingContext2D | null;
  try {
    ctx = canvas.getContext('2d');
  } catch {
    return null;
  }
  if (!ctx || typeof ctx.roundRect !== 'function') return null;
  // A canvas shadow's blur and offsets are in the canvas's own pixels, whatever its transform:
  // everything is drawn in device pixels. The tile itself is drawn one picture to the left
  // and its shadow thrown back into place, so that only the shadow lands; then the tile's own
  // shape is cut out of it, as a box shadow shows only outside its box.
  const px = (css: number) => css * ratio;
  const away = canvas.width;
  ctx.shadowColor = shadow.color;
  ctx.shadowBlur = px(shadow.blur);
  ctx.shadowOffsetX = px(shadow.x) + away;
  ctx.shadowOffsetY = px(shadow.y);
  ctx.fillStyle = '#000';
  ctx.beginPath();
  ctx.roundRect(px(pad) - away, px(pad), px(inner), px(inner), px(radius));
  ctx.fill();
  ctx.shadowColor = 'transparent';
  ctx.globalCompositeOperation = 'destination-out';
  ctx.beginPath();
  ctx.roundRect(px(pad), px(pad), px(inner), px(inner), px(radius));
  ctx.fill();
  let url: string;
  try {
    url = canvas.toDataURL('image/png');
  } catch {
    return null;
  }
  if (!url.startsWith('data:image/png')) return null;
  return { image: `url("${url}")`, outset: pad, slice: Math.round(slice * ratio), width: slice };
}

// The shared picture for the tiles of `grid`, from the shadow and corner radius its stylesheet
// gives the tiles (`--tile-shadow`, `--tile-radius`).
export function gridTileShadow(grid: HTMLElement): SharedShadow | null {
  const style = getComputedStyle(grid);
  const shadow = parseShadow(style.getPropertyValue('--tile-shadow'));
  const radius = Number.parseFloat(style.getPropertyValue('--tile-radius'));
  if (!shadow || !Number.isFinite(radius) || radius < 0) return null;
  const view = grid.ownerDocument.defaultView;
  const ratio = view && view.devicePixelRatio > 0 ? view.devicePixelRatio : 1;
  return sharedShadow(shadow, radius, ratio, grid.ownerDocument);
}
