// Build of the embedded web UI. The settings shared with the C++ build come from the one
// settings file, so the page and the program always agree on the product, its version and the
// cloud service's address.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const settingsPath = fileURLToPath(new URL('../config/build-settings.json', import.meta.url));
const settings = JSON.parse(readFileSync(settingsPath, 'utf8')) as {
  product_name: string;
  version: string;
  PRODUCTION: string;
  invoice_base_url: string;
  dev_server_origin: string;
};

const TILL_TIME_ZONE = 'Europe/Madrid';

// Only the window tests set this: they build a copy of the pages against a fake cloud
// service on loopback, never the program's own build.
const production = process.env.TAV_UI_TEST_PRODUCTION ?? settings.PRODUCTION;

// 5173 belongs to the program's local API; a development build loads its pages from the
// development server's origin of the settings.
const devServerPort = Number(new URL(settings.dev_server_origin).port);

const escapeHtml = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

export default defineConfig({
  define: {
    __PRODUCTION__: JSON.stringify(production),
    __INVOICE_BASE_URL__: JSON.stringify(settings.invoice_base_url),
    __APP_VERSION__: JSON.stringify(settings.version),
  },
  plugins: [
    {
      name: 'product-name',
      transformIndexHtml: (html) =>
        html.replace('%PRODUCT_NAME%', escapeHtml(settings.product_name)),
    },
  ],
  esbuild: { jsx: 'automatic' },
  server: { port: devServerPort, strictPort: true },
  preview: { port: devServerPort, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The program embeds every file; a source map would only add weight.
    sourcemap: false,
    target: 'es2020',
    reportCompressedSize: false,
  },
  test: {
    include: ['src/**/*.test.ts', 'e2e/**/*.test.ts'],
    environment: 'node',
    // Dates and shifts are local: every run sees the till's own time zone.
    env: { TZ: TILL_TIME_ZONE },
  },
});
