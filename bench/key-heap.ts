// Whether the pet page's own memory grows while the user types (not a test).
//   npx vite-node bench/key-heap.ts [--keys 20000] [--every 2000] [--warmup 2000] [--pace 25] [--snapshots]
// Builds the pages unminified, loads the pet view in headless Chromium behind
// the fake host and types as the host reports typing: for each key a snapshot
// with it held, its tap event, then a snapshot with nothing held, cycling over
// the home row. The page's clock is Playwright's, so every frame step, tap and
// fade runs as it would at `--pace` ms a key, only without waiting for it.
// After the warm-up and then every `--every` keys the collector runs twice and
// the JavaScript heap, the DOM counters and the live WebGL objects are read;
// the growth per 1,000 keys is the slope of a straight line through them.
// `--snapshots` adds a heap snapshot after the warm-up and at the end, and
// prints which kinds of object grew in number between them.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import type { CDPSession, Page } from '@playwright/test';
import { build } from 'vite';
import { fakeForgetCalls, fakeTyping, installFakeBridge, preferencesAnswer } from '../tests/e2e/fake-bridge';
import { growth, takeSnapshot, topChains, type HeapSnapshot } from './heap-snapshot';
import { launchSoftwareChromium, serve } from './software-chromium';

const { values } = parseArgs({
  options: {
    keys: { type: 'string', default: '20000' },
    every: { type: 'string', default: '2000' },
    warmup: { type: 'string', default: '2000' },
    pace: { type: 'string', default: '25' },
    snapshots: { type: 'boolean', default: false },
    top: { type: 'string', default: '20' },
  },
});
const keyCount = Number(values.keys);
const every = Number(values.every);
const warmup = Number(values.warmup);
const pace = Number(values.pace);
const top = Number(values.top);
// Held for a little under half of each key's time, as quick typing does.
const heldMs = Math.max(1, Math.round(pace * 0.4));

/** Counts the WebGL objects the page holds: created minus deleted, by kind. */
function countGlObjects(): void {
  const kinds = ['Buffer', 'Texture', 'Framebuffer', 'Renderbuffer', 'Program', 'Shader', 'VertexArray'] as const;
  const live: Record<string, number> = Object.fromEntries(kinds.map((k) => [k, 0]));
  for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype] as unknown as Record<string, unknown>[]) {
    for (const kind of kinds) {
      const create = proto[`create${kind}`] as ((...a: unknown[]) => unknown) | undefined;
      const remove = proto[`delete${kind}`] as ((...a: unknown[]) => unknown) | undefined;
      if (typeof create !== 'function' || typeof remove !== 'function') continue;
      proto[`create${kind}`] = function (this: unknown, ...a: unknown[]) {
        const made = create.apply(this, a);
        if (made) live[kind]!++;
        return made;
      };
      proto[`delete${kind}`] = function (this: unknown, ...a: unknown[]) {
        if (a[0]) live[kind]!--;
        return remove.apply(this, a);
      };
    }
  }
  (window as unknown as { __glLive: Record<string, number> }).__glLive = live;
}

interface Reading {
  keys: number;
  heap: number;
  documents: number;
  nodes: number;
  listeners: number;
  chips: number;
  gl: Record<string, number>;
}

async function read(page: Page, cdp: CDPSession, keys: number): Promise<Reading> {
  // The fake host keeps every command it was sent (the hit region's among them): the page does not.
  await fakeForgetCalls(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  const { gl, chips } = await page.evaluate(() => ({
    gl: { ...(window as unknown as { __glLive: Record<string, number> }).__glLive },
    chips: document.querySelectorAll('.pet-scene .chip').length,
  }));
  return { keys, heap: heap.usedSize, documents: dom.documents, nodes: dom.nodes, listeners: dom.jsEventListeners, chips, gl };
}

/** Slope of the least-squares line through (x, y), per unit of x. */
function slope(xs: number[], ys: number[]): number {
  const n = xs.length;
  const mx = xs.reduce((a, b) => a + b, 0) / n;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (let i = 0; i < n; i++) {
    sxy += (xs[i]! - mx) * (ys[i]! - my);
    sxx += (xs[i]! - mx) ** 2;
  }
  return sxx === 0 ? 0 : sxy / sxx;
}

function printGrowth(before: HeapSnapshot, after: HeapSnapshot, keys: number): void {
  const g = growth(before, after);
  console.log(`\n== heap snapshot: objects new since the warm-up and still held after ${keys} more keys`);
  console.log(`${g.made} of them made by the page (${(g.made / keys).toFixed(3)} a key)`);
  console.log('-- by kind, most in number (count, bytes, kind)');
  for (const [kind, r] of [...g.byKind.entries()].sort((x, y) => y[1].count - x[1].count).slice(0, top)) {
    console.log(`${String(r.count).padStart(8)} ${String(r.size).padStart(10)}  ${kind}`);
  }
  console.log("-- the page's, by what holds them (count, chain from the object outwards)");
  for (const line of topChains(g, top)) console.log(line);
}

const out = mkdtempSync(join(tmpdir(), 'tovi-key-heap-'));
try {
  // Unminified, so a heap snapshot names the page's own classes.
  await build({
    configFile: resolve('vite.config.ts'),
    logLevel: 'warn',
    build: { outDir: out, emptyOutDir: true, minify: false },
  });
  const server = await serve(out);
  const url = server.url;
  const browser = await launchSoftwareChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 400, height: 340 }, deviceScaleFactor: 1 });
    await page.addInitScript(countGlObjects);
    await installFakeBridge(page, {
      answers: {
        get_preferences: preferencesAnswer({ noticeSeen: true, showKeyboard: true, highlightConsent: true }),
        start_input: { value: 'listening' },
      },
    });
    await page.clock.install();
    await page.goto(`${url}index.html?view=pet`);
    await page.locator('.pet-scene canvas').waitFor();
    await page.clock.runFor(2000);
    const cdp = await page.context().newCDPSession(page);

    const started = Date.now();
    await fakeTyping(page, 0, warmup, pace, heldMs);
    await page.clock.runFor(1000);
    const readings = [await read(page, cdp, 0)];
    const before = values.snapshots ? await takeSnapshot(cdp) : null;
    console.log(`${warmup} keys of warm-up, then ${keyCount} keys at ${pace} ms a key (held ${heldMs} ms), on the page's clock`);
    const glKinds = Object.keys(readings[0]!.gl).filter((k) => readings[0]!.gl[k]! > 0);
    const head = ['keys', 'JS heap KiB', 'documents', 'nodes', 'listeners', 'chips', ...glKinds.map((k) => `GL ${k}`)];
    const row = (r: Reading) =>
      [r.keys, (r.heap / 1024).toFixed(1), r.documents, r.nodes, r.listeners, r.chips, ...glKinds.map((k) => r.gl[k])]
        .map((v, i) => String(v).padStart(Math.max(8, head[i]!.length)))
        .join(' ');
    console.log(head.map((h) => h.padStart(Math.max(8, h.length))).join(' '));
    console.log(row(readings[0]!));
    for (let done = 0; done < keyCount; ) {
      const next = Math.min(keyCount, done + every);
      await fakeTyping(page, warmup + done, warmup + next, pace, heldMs);
      done = next;
      // The last labels fade before the reading, so a reading counts what stays.
      await page.clock.runFor(1000);
      const r = await read(page, cdp, done);
      readings.push(r);
      console.log(row(r));
    }
    const xs = readings.map((r) => r.keys / 1000);
    const per = (pick: (r: Reading) => number) => slope(xs, readings.map(pick));
    console.log(`\n== growth per 1,000 keys (slope of a line through the ${readings.length} readings)`);
    console.log(`JS heap      ${(per((r) => r.heap) / 1024).toFixed(2)} KiB`);
    console.log(`documents    ${per((r) => r.documents).toFixed(3)}`);
    console.log(`nodes        ${per((r) => r.nodes).toFixed(3)}`);
    console.log(`listeners    ${per((r) => r.listeners).toFixed(3)}`);
    console.log(`chips        ${per((r) => r.chips).toFixed(3)}`);
    for (const k of glKinds) console.log(`GL ${k.padEnd(9)} ${per((r) => r.gl[k]!).toFixed(3)}`);
    const heaps = readings.map((r) => r.heap);
    console.log(`JS heap lowest ${(Math.min(...heaps) / 1024).toFixed(1)} KiB, highest ${(Math.max(...heaps) / 1024).toFixed(1)} KiB`);
    console.log(`typing took ${((Date.now() - started) / 1000).toFixed(0)} s of real time`);
    if (before) printGrowth(before, await takeSnapshot(cdp), keyCount);
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
