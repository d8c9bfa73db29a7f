// Box shadows drawn once and shown as nine-slice pictures: the product tiles' resting shadow,
// and the shadows of what the sliding drawer repaints on every frame (the drawer's own edge,
// the till's header and cart, the table cards under the dimming).
// WebKit's CPU renderer, which the program's window uses, blurs a box shadow again each time it
// paints the box, on a layer as large as the box and its blur: a small blur (a radius under
// 4 px) cost about 3 ms a product tile, and the drawer's 24 px edge, the cart's and the header's
// made each frame of the slide some 20 ms longer. The picture is the same shadow, drawn by the
// same engine from the same theme value, and costs what an image costs.
import { useCallback, useState, type CSSProperties } from 'react';

import './shadowPicture.css';

// One outer shadow: the offsets and the blur radius in CSS pixels, and the colour as written.
export type BoxShadow = { x: number; y: number; blur: number; color: string };

// What the stylesheet needs to show the picture around a box (see shadowPicture.css).
export type SharedShadow = {
  // A CSS url() of the picture.
  image: string;
  // How far the picture reaches past the box on every side, in CSS pixels.
  outset: number;
  // The corner slices: in the picture's own pixels, and as shown, in CSS pixels.
  slice: number;
  width: number;
};

const LENGTH = String.raw`(-?(?:\d+\.?\d*|\.\d+))(?:px)?`;
const SHADOW = new RegExp(String.raw`^${LENGTH}\s+${LENGTH}\s+${LENGTH}\s+(.+)$`);

// "0 1px 3px rgba(0, 0, 0, 0.3)", the form of the theme's shadows. A spread, an inset, a
// colour first or a list of shadows is not read: such a box keeps its own box-shadow.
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
// for; null where the page cannot draw (no canvas), and the box keeps its own box-shadow.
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

// The picture of the shadow and corner radius that `element`'s stylesheet names in two custom
// properties; a radius left unset is 0.
export function readShadowPicture(
  element: HTMLElement,
  shadowProperty: string,
  radiusProperty: string,
): SharedShadow | null {
  const style = getComputedStyle(element);
  const shadow = parseShadow(style.getPropertyValue(shadowProperty));
  const radiusText = style.getPropertyValue(radiusProperty).trim();
  const radius = radiusText === '' ? 0 : Number.parseFloat(radiusText);
  if (!shadow || !Number.isFinite(radius) || radius < 0) return null;
  return sharedShadow(shadow, radius, pixelRatio(element.ownerDocument), element.ownerDocument);
}

function pixelRatio(doc: Document): number {
  const view = doc.defaultView;
  return view && view.devicePixelRatio > 0 ? view.devicePixelRatio : 1;
}

// The custom properties through which the stylesheet shows a picture (shadowPicture.css).
export function shadowPictureStyle(picture: SharedShadow): CSSProperties {
  return {
    '--shadow-picture-image': picture.image,
    '--shadow-picture-outset': `${picture.outset}px`,
    '--shadow-picture-slice': String(picture.slice),
    '--shadow-picture-width': `${picture.width}px`,
  } as CSSProperties;
}

// What each kind of element was found to show, by its name and the theme: read once, so that a
// view opened again shows the picture from its first paint without asking the stylesheet.
const found = new Map<string, SharedShadow | null>();

// The picture for the element given to the returned ref, from the shadow and corner radius
// its stylesheet names in two custom properties; `kind` names the element and its theme.
// Found as the element is put in the page, before its first paint, so that it never paints a
// shadow of its own first; known from the first render once any element of its kind has been
// seen, so that a view opened again renders once, not twice. Null where no picture can be
// drawn: the element keeps its box-shadow.
export function useShadowPicture<T extends HTMLElement>(
  kind: string,
  shadowProperty = '--picture-shadow',
  radiusProperty = '--picture-radius',
): [(element: T | null) => void, SharedShadow | null] {
  const key = `${kind} ${pixelRatio(document)}`;
  const [picture, setPicture] = useState<SharedShadow | null>(() => found.get(key) ?? null);
  const ref = useCallback(
    (element: T | null) => {
      if (!element) return;
      if (!found.has(key)) {
        found.set(key, readShadowPicture(element, shadowProperty, radiusProperty));
      }
      setPicture(found.get(key) ?? null);
    },
    [key, shadowProperty, radiusProperty],
  );
  return [ref, picture];
}
