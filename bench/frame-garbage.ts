// Where the pet engine's frame step allocates JavaScript heap, from Chromium's
// sampling heap profiler (not a test).
//   npx vite-node bench/frame-garbage.ts [--frames 1000] [--rest 300] [--top 25]
// Builds the engine-frame bench page unminified with a source map, drives its
// frames through the page's own phases (engine-frame.ts) and sums the sampled
// bytes by allocating function, by the nearest function of our own on the
// stack, and by whether the renderer's draw was on the stack. Objects the
// collector has already taken are counted too: they are the garbage.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { chromium, type CDPSession, type Page } from '@playwright/test';
import { build, preview } from 'vite';
import { SourceLines, type SampledProfile, summarise, type Summary } from './heap-profile';

const { values } = parseArgs({
  options: {
    frames: { type: 'string', default: '1000' },
    rest: { type: 'string', default: '300' },
    top: { type: 'string', default: '25' },
  },
});
const frames = Number(values.frames);
const restSteps = Number(values.rest);
const top = Number(values.top);

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');
const out = mkdtempSync(join(tmpdir(), 'tovi-garbage-'));

async function sample(cdp: CDPSession, page: Page, run: () => Promise<void>): Promise<SampledProfile> {
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.startSampling', {
    samplingInterval: 64,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  await run();
  const { profile } = await cdp.send('HeapProfiler.stopSampling');
  return profile as SampledProfile;
}

function print(title: string, s: Summary, per: number): void {
  const fmt = (bytes: number) => String(Math.round(bytes / per)).padStart(8);
  console.log(`\n== ${title}: ${Math.round(s.total / per)} bytes a step (${Math.round(s.draw / per)} inside the draw)`);
  console.log('-- by allocating function (bytes a step, function, where)');
  for (const row of s.bySelf.slice(0, top)) console.log(`${fmt(row.bytes)}  ${row.name}  ${row.where}`);
  console.log('-- by the nearest function of page/ on the stack');
  for (const row of s.byOwn.slice(0, top)) console.log(`${fmt(row.bytes)}  ${row.name}  ${row.where}`);
}

try {
  await build({
    root: here,
    logLevel: 'warn',
    configFile: false,
    build: {
      outDir: out,
      emptyOutDir: true,
      minify: false,
      sourcemap: true,
      rollupOptions: { input: join(here, 'engine-frame.html') },
    },
  });
  const assets = join(out, 'assets');
  const scripts = readdirSync(assets).filter((f) => f.endsWith('.js'));
  const lines = new Map<string, SourceLines>();
  for (const f of scripts) {
    const map = JSON.parse(readFileSync(join(assets, `${f}.map`), 'utf8'));
    // Sources are named from the map's folder; report them from the repository's root.
    lines.set(f, new SourceLines(map, (source) => relative(root, join(assets, source))));
  }
  const server = await preview({ root: here, configFile: false, logLevel: 'warn', build: { outDir: out }, preview: { host: '127.0.0.1', port: 0 } });
  const url = server.resolvedUrls?.local[0];
  if (!url) throw new Error('preview server has no address');
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 400, height: 400 }, deviceScaleFactor: 1 });
    await page.goto(`${url}engine-frame.html`);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    // The same warm-up as the bench's, so the optimising compiler has seen the step.
    await page.evaluate(() => {
      window.benchPhases.open();
      window.benchPhases.typing(0, 200);
    });
    const typing = await sample(cdp, page, () => page.evaluate((n) => window.benchPhases.typing(200, 200 + n), frames));
    await page.evaluate(() => {
      window.benchPhases.release();
      window.benchPhases.rest(300);
    });
    const rest = await sample(cdp, page, () => page.evaluate((n) => window.benchPhases.rest(n), restSteps));
    await page.evaluate(() => window.benchPhases.close());
    print(`typing, ${frames} frames`, summarise(typing, lines), frames);
    print(`at rest, ${restSteps} steps`, summarise(rest, lines), restSteps);
  } finally {
    await browser.close();
    await new Promise<void>((resolve) => server.httpServer.close(() => resolve()));
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
