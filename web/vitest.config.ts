import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// Page tests live beside the other test suites in tests/web/ and reach the
// page sources through the @src alias; vitest's globals avoid resolving the
// 'vitest' package from outside this folder.
export default defineConfig({
  resolve: { alias: { '@src': here('./src') } },
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  server: { fs: { allow: [here('..')] } },
  test: {
    dir: here('../tests/web'),
    include: ['**/*.test.ts'],
    exclude: ['browser/**'],
    globals: true,
    environment: 'node',
    pool: 'threads',
    poolOptions: { threads: { maxThreads: 1, minThreads: 1 } },
  },
});
