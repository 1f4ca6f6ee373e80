// Benchmark of the pet engine's frame step in headless Chromium (not a test).
//   npx vite-node bench/engine-frame.bench.ts
// Builds bench/engine-frame.html with Vite into a temporary folder, serves it
// on a free loopback port and runs 1,000 frames after a warm-up.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { launchSoftwareChromium, serve } from './software-chromium';

const here = dirname(fileURLToPath(import.meta.url));
const out = mkdtempSync(join(tmpdir(), 'tovi-bench-'));
try {
  await build({
    root: here,
    logLevel: 'warn',
    configFile: false,
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, 'engine-frame.html') } },
  });
  const server = await serve(out, here);
  const url = server.url;
  const browser = await launchSoftwareChromium(['--enable-precise-memory-info']);
  try {
    const page = await browser.newPage({ viewport: { width: 400, height: 400 }, deviceScaleFactor: 1 });
    await page.goto(`${url}engine-frame.html`);
    const result = await page.evaluate(() => window.runBench(1000, 200));
    console.log(JSON.stringify(result, null, 2));
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
