import { expect, test } from '@playwright/test';
import { artifacts, canvasPixels, clearPageBackground, pixelAt, projectPoint, share, transparentShare, waitForCat } from './engine-helpers';

const coats = [
  { id: 'tuxedo', fur: '#151515', eye: '#e2b93b', halo: '#f1eee2' },
  { id: 'orange', fur: '#e9973f', eye: '#5c8a3a', halo: '#f1eee2' },
  { id: 'tabby', fur: '#a08a6c', eye: '#8fae4a', halo: '#f1eee2' },
  { id: 'calico', fur: '#f8f6ef', eye: '#c79a2e', halo: '#b5b1a2' },
  { id: 'white', fur: '#f8f6ef', eye: '#5aa9c9', halo: '#b5b1a2' },
  { id: 'blue', fur: '#8090a0', eye: '#e0a63a', halo: '#f1eee2' },
];

test.use({ viewport: { width: 320, height: 320 } });

test.describe('the cat in preview mode', () => {
  for (const coat of coats) {
    test(`renders the ${coat.id} coat on a transparent canvas`, async ({ page }) => {
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`/?coat=${coat.id}`);
      await waitForCat(page);
      await page.screenshot({ path: `${artifacts}/coat-${coat.id}.png` });
      await clearPageBackground(page);
      const p = await canvasPixels(page, `${artifacts}/coat-${coat.id}-canvas.png`);
      // The body between the shoulders and the feet, in the fur colour.
      const body = projectPoint(0, 1.1, 0.6, 320, 320);
      expect(share(p, coat.fur, 24, { x0: body.fx - 0.12, x1: body.fx + 0.12, y0: body.fy - 0.1, y1: body.fy + 0.1 })).toBeGreaterThan(0.3);
      // Open eyes in the coat's eye colour on the face (polled: a blink may be caught).
      const face = projectPoint(0, 2.5, 0.8, 320, 320);
      const eyes = { x0: face.fx - 0.15, x1: face.fx + 0.15, y0: face.fy - 0.1, y1: face.fy + 0.1 };
      // With dark pupils inside them.
      await expect
        .poll(async () => {
          const q = await canvasPixels(page);
          return share(q, coat.eye, 30, eyes) > 0.01 && share(q, '#0b0b0b', 16, eyes) > 0.002;
        }, { timeout: 15_000 })
        .toBe(true);
      // The halo outlines the silhouette.
      expect(share(p, coat.halo, 20)).toBeGreaterThan(0.002);
      // Transparent around the cat.
      for (const [fx, fy] of [[0.02, 0.02], [0.98, 0.02], [0.02, 0.98], [0.98, 0.98], [0.5, 0.03]]) expect(pixelAt(p, fx!, fy!)[3]).toBe(0);
      expect(transparentShare(p)).toBeGreaterThan(0.4);
      expect(errors).toEqual([]);
    });
  }

  test('falls asleep after ?sleep=2 seconds with the "zzz", and a key press wakes it', async ({ page }) => {
    await page.goto('/?sleep=2&coat=white');
    await waitForCat(page);
    const zzz = page.locator('.pet-scene .zzz');
    await expect(zzz).toHaveCount(1);
    await expect(zzz.locator('span')).toHaveText(['Z', 'Z', 'Z']);
    // The letters float out of a zero-size anchor, so its display tells whether it shows.
    await expect(zzz).toHaveCSS('display', 'block', { timeout: 15_000 });
    const box = (await zzz.locator('span').first().boundingBox())!;
    const head = projectPoint(0, 2.13, 0.18, 320, 320);
    // Above the head, to the right.
    expect(box.x).toBeGreaterThan(head.fx * 320);
    expect(box.y).toBeLessThan(head.fy * 320);
    await page.screenshot({ path: `${artifacts}/asleep.png` });
    await page.keyboard.down('KeyA');
    await expect(zzz).toHaveCSS('display', 'none', { timeout: 5_000 });
    await page.keyboard.up('KeyA');
  });

  test('keeps the eyes shut with ?eyes=shut', async ({ page }) => {
    await page.goto('/?coat=orange&eyes=shut');
    await waitForCat(page);
    await clearPageBackground(page);
    const p = await canvasPixels(page, `${artifacts}/eyes-shut.png`);
    const face = projectPoint(0, 2.5, 0.8, 320, 320);
    const region = { x0: face.fx - 0.15, x1: face.fx + 0.15, y0: face.fy - 0.1, y1: face.fy + 0.1 };
    expect(share(p, '#5c8a3a', 30, region)).toBe(0);
    expect(share(p, '#0b0b0b', 20, region)).toBe(0);
    // The closed eye shows as a crescent in the line colour.
    expect(share(p, '#7a4312', 30, region)).toBeGreaterThan(0.002);
  });

  test.describe('at twice the pixel density', () => {
    test.use({ deviceScaleFactor: 2 });
    test('licks a paw with ?pose=lick: tongue out, eyes shut', async ({ page }) => {
      // No `left`: the pose is renewed every frame anyway, and the page would read `left` as a
      // left-handed mouse, which gives the licking paw to the mouse.
      await page.goto('/?coat=tabby&pose=lick');
      await waitForCat(page);
      await clearPageBackground(page);
      // The paw needs a few of SwiftShader's slow frames to reach the mouth: look until the tongue shows (the last look is kept).
      const face = projectPoint(0, 2.5, 0.8, 320, 320);
      const eyes = { x0: face.fx - 0.15, x1: face.fx + 0.15, y0: face.fy - 0.1, y1: face.fy + 0.1 };
      await expect
        .poll(async () => {
          const p = await canvasPixels(page, `${artifacts}/pose-lick.png`);
          return { tongue: share(p, '#f08a98', 30) > 0.0001, openEyes: share(p, '#8fae4a', 30, eyes) };
        }, { timeout: 45_000 })
        .toEqual({ tongue: true, openEyes: 0 });
    });
  });


  test('paints the backdrop of ?wall=3 behind the cat', async ({ page }) => {
    await page.goto('/?wall=3&coat=blue');
    await waitForCat(page);
    await expect(page.locator('.pet-scene')).toHaveCSS('background-image', /linear-gradient/);
    await page.screenshot({ path: `${artifacts}/wall-3.png` });
  });

  test.describe('in a view narrower than tall', () => {
    test.use({ viewport: { width: 220, height: 360 } });
    test('fits the cat and its desk with room to spare', async ({ page }) => {
      await page.goto('/?coat=calico');
      await waitForCat(page);
      await page.screenshot({ path: `${artifacts}/narrow.png` });
      await clearPageBackground(page);
      const p = await canvasPixels(page);
      // Nothing drawn on the outer edges: the wider field of view keeps the desk in the frame.
      expect(transparentShare(p, { x0: 0, x1: 0.02, y0: 0, y1: 1 })).toBe(1);
      expect(transparentShare(p, { x0: 0.98, x1: 1, y0: 0, y1: 1 })).toBe(1);
      const body = projectPoint(0, 1.1, 0.6, 220, 360);
      expect(share(p, '#f8f6ef', 24, { x0: body.fx - 0.1, x1: body.fx + 0.1, y0: body.fy - 0.05, y1: body.fy + 0.05 })).toBeGreaterThan(0.3);
    });
  });
});
