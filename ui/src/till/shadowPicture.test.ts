import { describe, expect, it } from 'vitest';

import { parseShadow, shadowLayout, sharedShadow } from './shadowPicture';

describe('parseShadow', () => {
  it.each([
    ['0 1px 3px rgba(0, 0, 0, 0.3)', { x: 0, y: 1, blur: 3, color: 'rgba(0, 0, 0, 0.3)' }],
    [' 0 1px 2px rgba(0, 0, 0, 0.05) ', { x: 0, y: 1, blur: 2, color: 'rgba(0, 0, 0, 0.05)' }],
    ['-2px 0.5px 0 #000', { x: -2, y: 0.5, blur: 0, color: '#000' }],
    ['0 4px 16px black', { x: 0, y: 4, blur: 16, color: 'black' }],
  ])('%s', (text, shadow) => {
    expect(parseShadow(text)).toEqual(shadow);
  });

  // What the picture cannot stand for is left to the tile's own box-shadow.
  it.each([
    ['none'],
    [''],
    ['0 1px 3px 2px rgba(0, 0, 0, 0.3)'],
    ['0 1px 3px -1px rgba(0, 0, 0, 0.3)'],
    ['inset 0 1px 3px rgba(0, 0, 0, 0.3)'],
    ['0 1px 3px rgba(0, 0, 0, 0.3) inset'],
    ['0 1px 3px rgba(0, 0, 0, 0.3), 0 2px 8px black'],
    ['rgba(0, 0, 0, 0.3) 0px 1px 3px'],
    ['0 1px -3px black'],
    ['0 1em 3px black'],
  ])('%s is not read', (text) => {
    expect(parseShadow(text)).toBeNull();
  });
});

describe('shadowLayout', () => {
  it.each([
    { what: 'the dark theme', css: '0 1px 3px black', radius: 8 },
    { what: 'the light theme', css: '0 1px 2px black', radius: 8 },
    { what: 'a sideways offset', css: '-3px 2px 5px black', radius: 4 },
    { what: 'no blur, square corners', css: '0 0 0 black', radius: 0 },
  ])('$what: the slices hold what varies, the middle is a plain edge', ({ css, radius }) => {
    const shadow = parseShadow(css)!;
    const { pad, slice, inner, size } = shadowLayout(shadow, radius);
    const reach = (3 * shadow.blur) / 2;
    const shift = Math.max(Math.abs(shadow.x), Math.abs(shadow.y));
    // The shadow stays inside the picture, past the tile by at most `pad`.
    expect(pad).toBeGreaterThanOrEqual(reach + shift);
    // A corner's rounding, blurred and moved, ends inside its slice.
    expect(slice - pad).toBeGreaterThanOrEqual(radius + reach + shift);
    // Between two corner slices there is a stretch to stretch.
    expect(size - 2 * slice).toBeGreaterThan(0);
    expect(size).toBe(inner + 2 * pad);
  });
});

describe('sharedShadow', () => {
  it('is null where the page cannot draw, so the tile keeps its own shadow', () => {
    const doc = {
      createElement: () => ({ getContext: () => null, width: 0, height: 0 }),
    } as unknown as Document;
    expect(sharedShadow(parseShadow('0 1px 3px red')!, 8, 1, doc)).toBeNull();
  });
});
