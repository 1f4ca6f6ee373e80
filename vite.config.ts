import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The host embeds exactly one markup file, one script and one style sheet,
// so every chunk and asset is folded into fixed names.
export default defineConfig({
  root: 'page',
  base: '/',
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        assetFileNames: 'assets/[name][extname]',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    root: '.',
    environment: 'jsdom',
    include: ['page/**/*.test.{ts,tsx}'],
  },
});
