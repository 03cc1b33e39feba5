import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// Browser tests drive Debian's Chromium through playwright-core against the
// built page (web/dist), one file at a time.
export default defineConfig({
  resolve: { alias: { 'playwright-core': here('./node_modules/playwright-core') } },
  server: { fs: { allow: [here('..')] } },
  test: {
    dir: here('../tests/web/browser'),
    include: ['**/*.test.ts'],
    globals: true,
    environment: 'node',
    pool: 'forks',
    poolOptions: { forks: { singleFork: true } },
    fileParallelism: false,
    testTimeout: 30000,
    hookTimeout: 60000,
  },
});
