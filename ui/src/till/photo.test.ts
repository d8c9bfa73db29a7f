import { describe, expect, it } from 'vitest';

import { photoBackground } from './photo';

describe('photo backgrounds', () => {
  it.each([
    ['https://cdn.example/a.jpg', 'url("https://cdn.example/a.jpg")'],
    ['http://10.0.0.1/a.png', 'url("http://10.0.0.1/a.png")'],
    ['HTTPS://X/A.PNG', 'url("HTTPS://X/A.PNG")'],
    ['data:image/png;base64,iVBORw0KGgo=', 'url("data:image/png;base64,iVBORw0KGgo=")'],
    // A quote or a parenthesis stays inside the quoted string.
    [
      'https://x/a.jpg"); background: red; x: ("',
      'url("https://x/a.jpg\\"); background: red; x: (\\"")',
    ],
    ['https://x/a).jpg', 'url("https://x/a).jpg")'],
    ['https://x/a\\b', 'url("https://x/a\\\\b")'],
    ['https://x/a\nb', 'url("https://x/a\\a b")'],
  ])('%j', (photo, css) => {
    expect(photoBackground(photo)).toEqual({ backgroundImage: css });
  });

  it.each([
    undefined,
    'javascript:alert(1)',
    'data:text/html,<b>x</b>',
    '/local/a.jpg',
    'a.jpg',
    ' https://x/a.jpg',
    'ftp://x/a.jpg',
    'url(https://x/a.jpg)',
  ])('%j has no photo', (photo) => {
    expect(photoBackground(photo)).toBeUndefined();
  });
});
