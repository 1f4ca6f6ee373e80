// Where the pet engine's frame step allocates JavaScript heap, from Chromium's
// sampling heap profiler (not a test).
//   npx vite-node bench/frame-garbage.ts [--frames 1000] [--rest 300] [--top 25]
// Builds the engine-frame bench page unminified with a source map, drives its
// frames through the page's own phases (engine-frame.ts) and sums the sampled
// bytes by allocating function, by the nearest function of our own on the
// stack, and by whether the renderer's draw was on the stack. Objects the
// collector has already taken are counted too: they are the garbage.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { buildBenchPage, sampleHeap, summarise, type Summary } from './heap-profile';
import { launchSoftwareChromium, serve } from './software-chromium';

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

function print(title: string, s: Summary, per: number): void {
  const fmt = (bytes: number) => String(Math.round(bytes / per)).padStart(8);
  console.log(`\n== ${title}: ${Math.round(s.total / per)} bytes a step`);
  console.log(`   ${Math.round(s.draw / per)} inside the draw, ${Math.round(s.engineSelf / per)} by page/engine's own functions`);
  console.log('-- by allocating function (bytes a step, function, where)');
  for (const row of s.bySelf.slice(0, top)) console.log(`${fmt(row.bytes)}  ${row.name}  ${row.where}`);
  console.log('-- by the nearest function of page/ or bench/ on the stack');
  for (const row of s.byOwn.slice(0, top)) console.log(`${fmt(row.bytes)}  ${row.name}  ${row.where}`);
}

const out = mkdtempSync(join(tmpdir(), 'tovi-garbage-'));
try {
  const lines = await buildBenchPage(out);
  const server = await serve(out);
  const url = server.url;
  const browser = await launchSoftwareChromium();
  try {
    const page = await browser.newPage({ viewport: { width: 400, height: 400 }, deviceScaleFactor: 1 });
    await page.goto(`${url}engine-frame.html`);
    const cdp = await page.context().newCDPSession(page);
    // The same warm-up as the bench's, so the optimising compiler has seen the step.
    await page.evaluate(() => {
      window.benchPhases.open();
      window.benchPhases.typing(0, 200);
    });
    const typing = await sampleHeap(cdp, () => page.evaluate((n) => window.benchPhases.typing(200, 200 + n), frames));
    await page.evaluate(() => {
      window.benchPhases.release();
      window.benchPhases.rest(300);
    });
    const rest = await sampleHeap(cdp, () => page.evaluate((n) => window.benchPhases.rest(n), restSteps));
    await page.evaluate(() => window.benchPhases.close());
    print(`typing, ${frames} frames`, summarise(typing, lines), frames);
    print(`at rest, ${restSteps} steps`, summarise(rest, lines), restSteps);
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
