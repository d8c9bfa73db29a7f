// Draws the product's pictures once with the test browser: the logo of the loading screen,
// the bundle icons and the window icon's raw pixels. Run by hand when the mark changes:
//   node tools/render-pictures.mjs
import { Buffer } from 'node:buffer';
import { readFileSync, writeFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const MARK = (size) => `
<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 64 64">
  <rect x="2" y="2" width="60" height="60" rx="14" fill="#2a9d8f"/>
  <path d="M14 40a18 18 0 0 1 36 0z" fill="#ffffff"/>
  <rect x="10" y="42" width="44" height="5" rx="2.5" fill="#ffffff"/>
  <circle cx="32" cy="19" r="4" fill="#ff4081"/>
</svg>`;

const LOGO = `
<svg xmlns="http://www.w3.org/2000/svg" width="848" height="600" viewBox="0 0 848 600">
  <g transform="translate(274 40) scale(4.7)">
    <path d="M8 44a24 24 0 0 1 48 0z" fill="#2DD4A8"/>
    <rect x="2" y="46" width="60" height="7" rx="3.5" fill="#2DD4A8"/>
    <circle cx="32" cy="14" r="5" fill="#FF4081"/>
  </g>
  <text x="424" y="470" text-anchor="middle" font-family="sans-serif" font-weight="700"
        font-size="128" fill="#2DD4A8">Tavolerina</text>
  <rect x="214" y="510" width="420" height="14" rx="7" fill="#FF4081"/>
</svg>`;

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
});
try {
  const page = await browser.newPage();
  const shot = async (svg, width, height, path) => {
    await page.setViewportSize({ width, height });
    await page.setContent(`<body style="margin:0;background:transparent">${svg}</body>`);
    await page.screenshot({ path, omitBackground: true, clip: { x: 0, y: 0, width, height } });
  };
  await shot(LOGO, 848, 600, 'public/TavolerinaVerde.png');
  await shot(MARK(32), 32, 32, '../src/app/icons/32x32.png');
  await shot(MARK(128), 128, 128, '../src/app/icons/128x128.png');
  await shot(MARK(256), 256, 256, '../src/app/icons/128x128@2x.png');

  // The installer's .ico and .icns hold the same PNG pictures.
  const pngs = [
    [32, '../src/app/icons/32x32.png', 'icp5'],
    [128, '../src/app/icons/128x128.png', 'ic07'],
    [256, '../src/app/icons/128x128@2x.png', 'ic08'],
  ].map(([size, path, type]) => ({ size, type, bytes: readFileSync(path) }));
  const ico = [Buffer.from([0, 0, 1, 0, pngs.length, 0])];
  let offset = 6 + 16 * pngs.length;
  for (const { size, bytes } of pngs) {
    const entry = Buffer.alloc(16);
    entry.writeUInt8(size % 256, 0);
    entry.writeUInt8(size % 256, 1);
    entry.writeUInt16LE(1, 4);
    entry.writeUInt16LE(32, 6);
    entry.writeUInt32LE(bytes.length, 8);
    entry.writeUInt32LE(offset, 12);
    offset += bytes.length;
    ico.push(entry);
  }
  writeFileSync('../src/app/icons/icon.ico', Buffer.concat([...ico, ...pngs.map((p) => p.bytes)]));
  const icns = pngs.map(({ type, bytes }) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'latin1');
    head.writeUInt32BE(bytes.length + 8, 4);
    return Buffer.concat([head, bytes]);
  });
  const icnsHead = Buffer.alloc(8);
  icnsHead.write('icns', 0, 'latin1');
  icnsHead.writeUInt32BE(8 + icns.reduce((n, b) => n + b.length, 0), 4);
  writeFileSync('../src/app/icons/icon.icns', Buffer.concat([icnsHead, ...icns]));

  // The window icon: straight-alpha RGBA rows, top to bottom, as the window wants them.
  await page.setContent('<canvas id="c" width="32" height="32"></canvas>');
  const pixels = await page.evaluate(async (svg) => {
    /* global Image, btoa, document -- this function runs in the page */
    const img = new Image();
    img.src = 'data:image/svg+xml;base64,' + btoa(svg);
    await img.decode();
    const ctx = document.getElementById('c').getContext('2d');
    ctx.drawImage(img, 0, 0, 32, 32);
    return Array.from(ctx.getImageData(0, 0, 32, 32).data);
  }, MARK(32));
  const rows = [];
  for (let i = 0; i < pixels.length; i += 16)
    rows.push('    ' + pixels.slice(i, i + 16).join(', ') + ',');
  writeFileSync(
    '../src/app/window_icon.cpp',
    `// The default window icon: the product's mark, 32 x 32 straight-alpha RGBA (drawn by
// ui/tools/render-pictures.mjs).
#include "window_icon.h"

namespace tav::app {

namespace {
const unsigned char kPixels[kWindowIconBytes] = {
${rows.join('\n')}
};
}  // namespace

std::span<const unsigned char, kWindowIconBytes> window_icon_rgba() { return std::span(kPixels); }

}  // namespace tav::app
`,
  );
} finally {
  await browser.close();
}
