import { existsSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// Writes the files the bundle was made from as a Makefile depfile, so the host's build runs
// Vite again exactly when one of them changes. Only when the build asks for it.
function depfile(): Plugin {
  return {
    name: 'tovi-depfile',
    apply: 'build',
    generateBundle() {
      const target = process.env.TOVI_DEPFILE;
      const output = process.env.TOVI_DEPFILE_TARGET;
      if (!target || !output) return;
      const inputs = new Set<string>();
      for (const id of this.getModuleIds()) {
        const [file = ''] = id.split('?');
        if (!file.startsWith('\0') && existsSync(file)) inputs.add(resolve(file));
      }
      const escape = (path: string) => path.replace(/\$/g, '$$$$').replace(/([ #])/g, '\\$1');
      writeFileSync(target, `${escape(output)}: ${[...inputs].sort().map(escape).join(' \\\n  ')}\n`);
    },
  };
}

// The host embeds exactly one markup file, one script and one style sheet,
// so every chunk and asset is folded into fixed names.
export default defineConfig({
  root: 'page',
  base: '/',
  plugins: [react(), depfile()],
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
