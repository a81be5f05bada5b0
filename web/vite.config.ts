// Build of the page that the desktop shell embeds: exactly index.html, one module script and one
// style sheet, so the shell can hash the script and serve everything from its own asset table.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  base: '/',
  // TSX is compiled by esbuild with React's automatic runtime (tsconfig "jsx": "react-jsx").
  esbuild: { jsx: 'automatic' },
  // The shell serves no other files, so nothing is copied from a public folder.
  publicDir: false,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: false,
    // The polyfill would be a second inline script that the shell would have to hash too.
    modulePreload: { polyfill: false },
    // Fonts or images small enough are inlined rather than becoming extra files.
    assetsInlineLimit: 100_000,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/index-[hash][extname]',
      },
    },
  },
  server: {
    port: 1420,
    strictPort: true,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.{ts,tsx}'],
    // A few cases read images of megabytes in jsdom: seconds on a busy two-core machine.
    testTimeout: 20000,
  },
});
