import { describe, expect, it } from 'vitest';

import { assetCandidates } from './assetFallback';

describe('assetCandidates', () => {
  const cases: { request: string; first: string }[] = [
    { request: '', first: '/index.html' },
    { request: '/', first: '/index.html' },
    { request: '/assets/index-abc.js', first: '/assets/index-abc.js' },
    { request: 'assets/index-abc.js', first: '/assets/index-abc.js' },
    { request: '//assets//index-abc.js', first: '/assets/index-abc.js' },
    { request: '/ASSETS/index-abc.js', first: '/ASSETS/index-abc.js' },
  ];
  it.each(cases)('$request', ({ request, first }) => {
    expect(assetCandidates(request)).toEqual([
      first,
      first + '.html',
      first + '/index.html',
      '/index.html',
    ]);
  });
});
