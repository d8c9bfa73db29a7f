// End-to-end tests: the production build in headless Chromium, one browser per file.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 30_000,
    // Starting Chromium and the page server on a busy machine.
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
