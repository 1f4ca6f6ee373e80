// The engine's own functions make little garbage per frame, by Chromium's
// sampling heap profiler over the engine-frame bench's own frames. What is
// left is mostly numbers boxed where the optimising compiler did not inline a
// call, which varies with the browser, so the ceiling is set well above it:
// it fails on a return of per-point or per-object garbage (a tube swept
// through a closure per point made 9 kB a frame of it), not on a few boxes.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from '@playwright/test';
import { buildBenchPage, sampleHeap, summarise, type SourceLines, type Summary } from '../../bench/heap-profile';

/** Bytes per step that page/engine's own functions may allocate. */
const CEILING = 6000;
const ORIGIN = 'http://bench.test';

let out = '';
let lines: Map<string, SourceLines>;

test.beforeAll(async () => {
  test.setTimeout(120_000);
  out = mkdtempSync(join(tmpdir(), 'tovi-garbage-test-'));
  lines = await buildBenchPage(out);
});

test.afterAll(() => {
  if (out) rmSync(out, { recursive: true, force: true });
});

function worst(s: Summary, per: number): string {
  return s.bySelf
    .filter((row) => row.where.startsWith('page/engine/'))
    .slice(0, 8)
    .map((row) => `${Math.round(row.bytes / per)} ${row.name} ${row.where}`)
    .join('\n');
}

test('the frame step allocates little of its own while typing and at rest', async ({ page }) => {
  test.setTimeout(120_000);
  await page.route(`${ORIGIN}/**`, (route) => route.fulfill({ path: join(out, new URL(route.request().url()).pathname) }));
  await page.goto(`${ORIGIN}/engine-frame.html`);
  const cdp = await page.context().newCDPSession(page);
  await page.evaluate(() => {
    window.benchPhases.open();
    window.benchPhases.typing(0, 200);
  });
  const frames = 600;
  const typing = summarise(await sampleHeap(cdp, () => page.evaluate((n) => window.benchPhases.typing(200, 200 + n), frames)), lines);
  await page.evaluate(() => {
    window.benchPhases.release();
    window.benchPhases.rest(300);
  });
  const steps = 300;
  const rest = summarise(await sampleHeap(cdp, () => page.evaluate((n) => window.benchPhases.rest(n), steps)), lines);
  await page.evaluate(() => window.benchPhases.close());

  // The profile must have seen the engine at all, or the ceiling proves nothing.
  expect(typing.byOwn.some((row) => row.where.startsWith('page/engine/'))).toBe(true);
  expect(typing.engineSelf / frames, `typing, bytes a frame:\n${worst(typing, frames)}`).toBeLessThan(CEILING);
  expect(rest.engineSelf / steps, `at rest, bytes a step:\n${worst(rest, steps)}`).toBeLessThan(CEILING);
});
