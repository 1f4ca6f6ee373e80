// Benchmark of the pet engine's frame step in headless Chromium (not a test).
//   npx vite-node bench/engine-frame.bench.ts
// Builds bench/engine-frame.html with Vite into a temporary folder, serves it
// on a free loopback port and runs 1,000 frames after a warm-up.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { build, preview } from 'vite';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tovi-bench-'));
try {
  await build({
    root: here,
    logLevel: 'warn',
    configFile: false,
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, 'engine-frame.html') } },
  });
  const server = await preview({ root: here, configFile: false, logLevel: 'warn', build: { outDir: out }, preview: { host: '127.0.0.1', port: 0 } });
  const url = server.resolvedUrls?.local[0];
  if (!url) throw new Error('preview server has no address');
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--enable-precise-memory-info', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 400, height: 400 }, deviceScaleFactor: 1 });
    await page.goto(`${url}engine-frame.html`);
    const result = await page.evaluate(() => window.runBench(1000, 200));
    console.log(JSON.stringify(result, null, 2));
  } finally {
    await browser.close();
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
