// The cat's frame got cheaper: the halo is drawn in the scene's own pass, the
// key caps are one mesh, and the context is no longer multisampled. The still
// picture must come out as it did, with and without multisampling.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from '@playwright/test';
import { build, preview, type PreviewServer } from 'vite';
import { artifacts, decodePng, type Pixels } from './engine-helpers';

const here = join(dirname(fileURLToPath(import.meta.url)), 'picture');
let out = '';
let server: PreviewServer | null = null;
let address = '';

test.beforeAll(async () => {
  out = mkdtempSync(join(tmpdir(), 'tovi-picture-'));
  await build({
    root: here,
    logLevel: 'warn',
    configFile: false,
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(here, 'picture.html') } },
  });
  server = await preview({ root: here, configFile: false, logLevel: 'warn', build: { outDir: out }, preview: { host: '127.0.0.1', port: 0 } });
  address = `${server.resolvedUrls!.local[0]!}picture.html`;
});

test.afterAll(async () => {
  if (server) await new Promise<void>((resolve) => server!.httpServer.close(() => resolve()));
  rmSync(out, { recursive: true, force: true });
});

interface Difference {
  /** Share of pixels where some channel differs by more than 24 of 255. */
  differing: number;
  /** Mean absolute difference per channel, over every pixel. */
  mean: number;
  /** Share of pixels that are not transparent in the reference. */
  drawn: number;
}

function compare(a: Pixels, b: Pixels): Difference {
  let differing = 0;
  let sum = 0;
  let drawn = 0;
  const pixels = a.width * a.height;
  for (let i = 0; i < a.data.length; i += 4) {
    let most = 0;
    for (let c = 0; c < 4; c++) {
      const d = Math.abs(a.data[i + c]! - b.data[i + c]!);
      sum += d;
      most = Math.max(most, d);
    }
    if (most > 24) differing++;
    if (b.data[i + 3]! > 0) drawn++;
  }
  return { differing: differing / pixels, mean: sum / (4 * pixels), drawn: drawn / pixels };
}

test.use({ viewport: { width: 700, height: 360 } });

// The pale coats' halo is 0.7 px wide. Browsers draw shadows moved by a
// fraction of a pixel each their own way (Chromium snaps them to whole
// pixels), so along its outer edge a pixel may differ; nowhere else.
const coats = [
  { coat: 'tuxedo', differing: 0.002, mean: 0.3 },
  { coat: 'white', differing: 0.015, mean: 1.5 },
];

for (const { coat, differing, mean } of coats) {
  for (const multisample of [false, true]) {
    test(`a still ${coat} cat ${multisample ? 'with' : 'without'} multisampling looks as it was drawn before`, async ({ page }) => {
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(address);
      await page.evaluate(([ms, c]) => {
        window.drawStill('engine', ms, c);
        window.drawStill('earlier', ms, c);
      }, [multisample, coat] as const);
      const tag = `${coat}-${multisample ? 'msaa' : 'plain'}`;
      const now = await decodePng(page, await page.locator('#engine').screenshot({ omitBackground: true, path: `${artifacts}/still-${tag}.png` }));
      const before = await decodePng(page, await page.locator('#earlier').screenshot({ omitBackground: true, path: `${artifacts}/still-${tag}-before.png` }));
      expect([now.width, now.height]).toEqual([before.width, before.height]);
      const d = compare(now, before);
      expect(d.drawn).toBeGreaterThan(0.15);
      expect(d.differing).toBeLessThan(differing);
      expect(d.mean).toBeLessThan(mean);
      expect(errors).toEqual([]);
    });
  }
}

// A frame redraws only the part of the canvas that changed and keeps the rest
// from the frames before: after any run of such frames the canvas must be
// what drawing the same frame whole gives, to the last bit, with no trail
// left where something was and no edge cut where the redrawn part ends.
const moving = [
  { label: 'tuxedo (whole-pixel halo), plain', coat: 'tuxedo', multisample: false, pixelRatio: 1 },
  { label: 'white (sub-pixel halo), plain', coat: 'white', multisample: false, pixelRatio: 1 },
  { label: 'orange, multisampled', coat: 'orange', multisample: true, pixelRatio: 1 },
  { label: 'calico at twice the pixel density', coat: 'calico', multisample: false, pixelRatio: 2 },
];

for (const { label, coat, multisample, pixelRatio } of moving) {
  test(`a moving ${label} cat drawn in part matches it drawn whole`, async ({ page }) => {
    const errors: string[] = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(address);
    const r = await page.evaluate(([ms, c, pr]) => window.drawMoving(ms, c, pr), [multisample, coat, pixelRatio] as const);
    expect(r.differing, JSON.stringify(r)).toBe(0);
    // At rest, only the breathing cat is redrawn, not its desk.
    expect(r.partial, JSON.stringify(r)).toBeGreaterThan(0.5 * r.drawn);
    expect(r.restShare, JSON.stringify(r)).toBeLessThan(0.4);
    expect(r.stillPixels).toBe(0);
    expect(errors).toEqual([]);
  });
}
