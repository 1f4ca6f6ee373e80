import { expect, test, type Page } from '@playwright/test';
import { artifacts, blueShare, canvasPixels, chipsSeen, clearPageBackground, pixelAt, projectPoint, recordChips, waitForCat } from './engine-helpers';
import { fakeEmit, installFakeBridge } from './fake-bridge';
import { stateLabel, zh } from './texts';

test.use({ viewport: { width: 320, height: 320 } });

const W = 320;

test.describe('the desk in preview mode', () => {
  test('typing "hello" lights the keys and floats chips H, E, L, O', async ({ page }) => {
    await recordChips(page);
    await page.clock.install();
    await page.goto('/?coat=white');
    await waitForCat(page);
    for (const code of ['KeyH', 'KeyE', 'KeyL', 'KeyL', 'KeyO']) {
      await page.keyboard.down(code);
      await page.waitForTimeout(250);
      await page.keyboard.up(code);
      await page.waitForTimeout(60);
    }
    // Paws landing in the same frame may float their chips in either order.
    await expect.poll(async () => (await chipsSeen(page)).sort()).toEqual(['E', 'H', 'L', 'L', 'O']);

    // While a key is held its chip stays over its key and its cap glows in the coat's eye colour.
    // Screenshots here can take longer than a held key lasts, so the page's clock stops while looking.
    const chip = page.locator('.pet-scene .chip');
    await expect(chip).toHaveCount(0, { timeout: 10_000 });
    await clearPageBackground(page);
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 2000);
    await page.keyboard.down('KeyO');
    await expect
      .poll(async () => {
        await page.clock.runFor(50);
        return chip.evaluateAll((els) => els.map((e) => `${e.textContent} ${(e as HTMLElement).style.opacity}`));
      })
      .toEqual(['O 1']);
    const box = (await chip.boundingBox())!;
    const o = projectPoint(0.2825 + (7.5 - 9.75) * 0.18, 0.75, 0.92 + 3.5 * 0.18, W, W);
    expect(Math.abs(box.x + box.width / 2 - o.fx * W)).toBeLessThan(12);
    expect(box.y + box.height).toBeLessThan(o.fy * W + 4);
    // The paw hides the lit cap while it holds the key; once released the cap shows its glow, fading.
    await page.keyboard.up('KeyO');
    await page.clock.runFor(60);
    const keys = { x0: 0.1, x1: 0.9, y0: 0.65, y1: 0.95 };
    expect(blueShare(await canvasPixels(page), 40, keys)).toBeGreaterThan(0.0005);
    await page.screenshot({ path: `${artifacts}/key-press-chip.png`, animations: 'disabled' });
    await page.clock.runFor(400);
    expect(blueShare(await canvasPixels(page), 40, keys)).toBe(0);
    await page.clock.resume();
    await expect(chip).toHaveCount(0, { timeout: 10_000 });
  });

  test('lets a key held longer than 1.4 s go in the scene', async ({ page }) => {
    await page.goto('/?coat=orange');
    await waitForCat(page);
    const pressed = Date.now();
    await page.keyboard.down('KeyJ');
    const chip = page.locator('.pet-scene .chip');
    await expect(chip).toHaveText('J');
    await expect(chip).toHaveCount(0, { timeout: 10_000 });
    expect(Date.now() - pressed).toBeGreaterThan(1400);
    await page.keyboard.up('KeyJ');
  });

  test('?left moves the mouse to the viewer’s right', async ({ page }) => {
    const mouseAt = async (url: string, shot: string) => {
      await page.goto(url);
      await waitForCat(page);
      await page.screenshot({ path: `${artifacts}/${shot}` });
      await clearPageBackground(page);
      return canvasPixels(page);
    };
    const left = projectPoint(-1.5125, 0.2, 1.08, W, W);
    const right = projectPoint(1.5125, 0.2, 1.08, W, W);
    const mouseWhite = (p: Awaited<ReturnType<typeof canvasPixels>>, at: { fx: number; fy: number }) => {
      const [r, g, b, a] = pixelAt(p, at.fx, at.fy);
      return a === 255 && r > 235 && g > 235 && b > 225;
    };
    const normal = await mouseAt('/?coat=tabby', 'right-handed.png');
    expect(mouseWhite(normal, left)).toBe(true);
    // The other side holds the keyboard's modifier keys, never the mouse.
    expect(mouseWhite(normal, right)).toBe(false);
    const flipped = await mouseAt('/?coat=tabby&left', 'left-handed.png');
    expect(mouseWhite(flipped, right)).toBe(true);
    expect(mouseWhite(flipped, left)).toBe(false);
  });
});

test.describe('pointer and petting inside the host', () => {
  async function start(page: Page): Promise<void> {
    await installFakeBridge(page, {
      answers: {
        get_preferences: { value: { preferences: { coatId: 'calico', showKeyboard: true, showMouse: true, noticeSeen: true, language: 'zh-CN' }, shortcutAvailable: true } },
        start_input: { value: 'listening' },
      },
    });
    await page.goto('/');
    await waitForCat(page);
    await fakeEmit(page, 'debug:state', true);
    await expect(page.locator('output.state-debug')).toHaveText(stateLabel(zh, 'idle'), { timeout: 10_000 });
  }

  const label = (page: Page) => page.locator('output.state-debug');

  test('a press on the head pets the cat until 900 ms after release', async ({ page }) => {
    await start(page);
    const head = projectPoint(0.15, 2.3, 0.4, W, W);
    await page.mouse.move(head.fx * W, head.fy * W);
    await page.mouse.down();
    await expect(label(page)).toHaveText(stateLabel(zh, 'petting'));
    await page.waitForTimeout(600);
    await page.screenshot({ path: `${artifacts}/petting.png` });
    await page.mouse.up();
    const released = Date.now();
    await expect(label(page)).not.toHaveText(stateLabel(zh, 'petting'), { timeout: 10_000 });
    expect(Date.now() - released).toBeGreaterThan(700);
  });

  for (const [where, point] of [
    ['the body', [0, 0.9, 0.62]],
    ['the desk', [0.9, 0.2, 1.6]],
  ] as const) {
    test(`a press on ${where} does not pet`, async ({ page }) => {
      await start(page);
      const p = projectPoint(point[0], point[1], point[2], W, W);
      await page.mouse.move(p.fx * W, p.fy * W);
      await page.waitForTimeout(2600);
      await page.mouse.down();
      await page.waitForTimeout(500);
      await expect(label(page)).not.toHaveText(/petting/);
      await page.mouse.up();
    });
  }

  test('a touch pointer never counts as mouse use; a mouse pointer does', async ({ page }) => {
    await start(page);
    await page.evaluate(() => {
      for (let i = 0; i < 10; i++) {
        window.dispatchEvent(new PointerEvent('pointermove', { pointerType: 'touch', clientX: 40 + 10 * i, clientY: 60 + 5 * i, bubbles: true }));
      }
    });
    await page.waitForTimeout(500);
    await expect(label(page)).toHaveText(stateLabel(zh, 'idle'));
    await page.mouse.move(40, 40);
    await page.mouse.move(80, 60, { steps: 4 });
    await expect(label(page)).toHaveText(stateLabel(zh, 'mouse'));
  });
});
