import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// The plug-in embeds exactly three page files (index.html, assets/index.js,
// assets/index.css) and serves them by file name, so the build must not hash
// names, split chunks or emit separate font files.
export default defineConfig({
  base: '/',
  resolve: {
    alias: {
      '@fonts': here('./node_modules/@fontsource'),
    },
  },
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 10 * 1024 * 1024,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: 'es2020',
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/index.js',
        assetFileNames: (info) =>
          (info.names?.[0] ?? info.name ?? '').endsWith('.css') ? 'assets/index.css' : 'assets/[name][extname]',
      },
    },
  },
});
