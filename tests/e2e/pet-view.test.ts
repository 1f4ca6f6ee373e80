import { expect, test, type Page } from '@playwright/test';
import {
  defaultRecord,
  fakeCalls,
  fakeEmit,
  fakeSubscribed,
  installFakeBridge,
  preferencesAnswer,
  type FakeAnswer,
  type FakeBridgeOptions,
} from './fake-bridge';
import { projectPoint } from './engine-helpers';
import { en, stateLabel, zh } from './texts';

// The system language decides while the preferences say "auto".
test.use({ locale: 'zh-CN', viewport: { width: 300, height: 260 } });

const shots = 'tests/e2e/artifacts';

const defaults = defaultRecord;

type Prefs = typeof defaults;

function host(preferences: Partial<Prefs> = {}, status = 'listening', extra: Record<string, FakeAnswer> = {}): FakeBridgeOptions {
  return {
    answers: {
      get_preferences: preferencesAnswer(preferences),
      start_input: { value: status },
      ...extra,
    },
  };
}

async function openPet(page: Page, options: FakeBridgeOptions, search = ''): Promise<void> {
  await installFakeBridge(page, options);
  await page.goto(`/${search}`);
  await expect(page.locator('.pet-scene canvas')).toHaveCount(1);
}

// The hit region follows the picture on a clock of its own, not the start sequence.
async function commandNames(page: Page): Promise<string[]> {
  return (await fakeCalls(page)).map((c) => c.command).filter((c) => c !== 'set_hit_region');
}

type Rect = [number, number, number, number];

async function hitRegions(page: Page): Promise<Rect[][]> {
  return (await fakeCalls(page))
    .filter((c) => c.command === 'set_hit_region')
    .map((c) => (c.args as { rects: Rect[] }).rects);
}

const covers = (rects: Rect[], x: number, y: number) => rects.some(([rx, ry, w, h]) => x >= rx && x < rx + w && y >= ry && y < ry + h);

function coveredArea(rects: Rect[], width: number, height: number): number {
  let n = 0;
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) if (covers(rects, x + 0.5, y + 0.5)) n++;
  return n;
}

/** Waits until the start sequence has sent `count` commands and nothing more follows. */
async function startedWith(page: Page, count: number): Promise<string[]> {
  await expect.poll(async () => (await commandNames(page)).length).toBeGreaterThanOrEqual(count);
  await page.waitForTimeout(150);
  return commandNames(page);
}

test.describe('start sequence against the host', () => {
  test('subscribes, loads the preferences, labels the menu, starts input and opens the settings for an unanswered notice', async ({ page }) => {
    await openPet(page, host());
    expect(await startedWith(page, 4)).toEqual(['get_preferences', 'set_menu_labels', 'start_input', 'show_settings']);
    expect((await fakeSubscribed(page)).sort()).toEqual(
      ['debug:state', 'mouse:moving', 'preferences:changed', 'props:clear', 'props:state', 'tap:left', 'tap:right'],
    );
    const labels = (await fakeCalls(page)).find((c) => c.command === 'set_menu_labels')?.args;
    expect(labels).toEqual({ labels: zh.menu });
    await expect(page.getByRole('img')).toHaveAttribute('aria-label', zh.pet.aria);
    await expect(page.locator('main')).toHaveClass('pet');
    await page.screenshot({ path: `${shots}/pet-view-host.png` });
  });

  const cases: [string, string, Partial<Prefs>, string[]][] = [
    ['capture not running opens the guide, never the settings', 'unavailable', {}, ['show_input_guide']],
    ['a refused permission opens the guide', 'permissionRequired', { noticeSeen: true }, ['show_input_guide']],
    ['listening with the notice answered opens nothing', 'listening', { noticeSeen: true }, []],
    ['listening with the keyboard hidden opens nothing', 'listening', { showKeyboard: false }, []],
  ];
  for (const [name, status, preferences, opened] of cases) {
    test(name, async ({ page }) => {
      await openPet(page, host(preferences, status));
      const calls = await startedWith(page, 3 + opened.length);
      expect(calls).toEqual(['get_preferences', 'set_menu_labels', 'start_input', ...opened]);
    });
  }

  test('tells the host where the cat and the desk are drawn, less once they are hidden', async ({ page }) => {
    await openPet(page, host({ noticeSeen: true }));
    await expect.poll(async () => (await hitRegions(page)).length).toBeGreaterThan(0);
    const first = (await hitRegions(page)).at(-1)!;
    expect(first.length).toBeGreaterThan(1);
    expect(first.length).toBeLessThanOrEqual(12);
    for (const r of first) {
      expect(r.every(Number.isInteger)).toBe(true);
      const [x, y, w, h] = r;
      expect(x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 300 && y + h <= 260).toBe(true);
    }
    for (const [x, y] of [[2, 2], [297, 2], [2, 257], [297, 257]] as const) expect(covers(first, x, y)).toBe(false);
    // The head's centre, where the camera shows it, is inside.
    const head = projectPoint(0, 2.3, 0.18, 300, 260);
    expect(covers(first, head.fx * 300, head.fy * 260)).toBe(true);

    const before = coveredArea(first, 300, 260);
    await fakeEmit(page, 'preferences:changed', { ...defaults, noticeSeen: true, showKeyboard: false, showMouse: false });
    await expect
      .poll(async () => coveredArea((await hitRegions(page)).at(-1)!, 300, 260))
      .toBeLessThan(0.8 * before);
  });

  test('shows the load error when a command fails, and the cat stays', async ({ page }) => {
    await openPet(page, host({}, 'listening', { get_preferences: { error: '设置不可用' } }));
    await expect(page.getByRole('alert')).toHaveText(zh.pet.loadError);
    expect(await commandNames(page)).toEqual(['get_preferences']);
    await expect(page.locator('.pet-scene canvas')).toHaveCount(1);
    await page.screenshot({ path: `${shots}/pet-view-load-error.png` });
  });

  test('shows the no-graphics text and starts nothing when WebGL is missing', async ({ page }) => {
    await page.addInitScript(() => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement, kind: string, ...rest: unknown[]) {
        if (kind.includes('webgl')) return null;
        return (original as (...a: unknown[]) => unknown).call(this, kind, ...rest);
      } as typeof original;
    });
    await installFakeBridge(page, host());
    await page.goto('/');
    await expect(page.getByRole('alert')).toHaveText(zh.pet.noGraphics);
    await page.waitForTimeout(150);
    expect(await fakeCalls(page)).toEqual([]);
    expect(await fakeSubscribed(page)).toEqual([]);
    await page.screenshot({ path: `${shots}/pet-view-no-graphics.png` });
  });

  test('sends the menu texts of the chosen language, again whenever the preferences change', async ({ page }) => {
    await openPet(page, host({ language: 'en', noticeSeen: true }));
    await startedWith(page, 3);
    await fakeEmit(page, 'preferences:changed', { ...defaults, noticeSeen: true, language: 'zh-CN' });
    const labels = (await fakeCalls(page)).filter((c) => c.command === 'set_menu_labels').map((c) => c.args);
    expect(labels).toEqual([{ labels: en.menu }, { labels: zh.menu }]);
  });
});

test.describe('marks and labels', () => {
  test('secure input shows its mark, privacy mode replaces it', async ({ page }) => {
    const consent = { noticeSeen: true, highlightConsent: true };
    await openPet(page, host(consent));
    await startedWith(page, 3);
    await fakeEmit(page, 'props:state', { keys: ['KeyA'], buttons: [], secure: true });
    const mark = page.locator('.privacy-mark');
    await expect(mark).toHaveText(zh.pet.secure);
    await page.screenshot({ path: `${shots}/pet-view-secure.png` });

    await fakeEmit(page, 'preferences:changed', { ...defaults, ...consent, privacyMode: true });
    await fakeEmit(page, 'props:state', { keys: [], buttons: [], secure: true });
    await expect(mark).toHaveCount(1);
    await expect(mark).toHaveText(zh.pet.privacy);
    await expect(mark).toHaveAttribute('title', zh.settings.privacyMode);
    await page.screenshot({ path: `${shots}/pet-view-privacy.png` });

    await fakeEmit(page, 'preferences:changed', { ...defaults, ...consent });
    await expect(mark).toHaveCount(0);
  });

  test('the debug label names the state while debug is on', async ({ page }) => {
    await openPet(page, host({ noticeSeen: true }));
    await startedWith(page, 3);
    await fakeEmit(page, 'debug:state', true);
    const label = page.locator('output.state-debug');
    await expect(label).toHaveText(stateLabel(zh, 'idle'));
    await expect(label).toHaveAttribute('aria-live', 'polite');
    await page.screenshot({ path: `${shots}/pet-view-debug.png` });
    await fakeEmit(page, 'debug:state', false);
    await expect(label).toHaveCount(0);
  });
});

test.describe('pointer on the scene', () => {
  const drags = (page: Page) =>
    page.evaluate(() => (window as unknown as { __fakeBridge: { drags(): number } }).__fakeBridge.drags());

  test('a right click opens the pet menu', async ({ page }) => {
    await openPet(page, host({ noticeSeen: true }));
    await startedWith(page, 3);
    await page.mouse.click(150, 130, { button: 'right' });
    await expect.poll(() => commandNames(page)).toContain('show_pet_menu');
  });

  test('a drag starts only once the pointer is 4 px away', async ({ page }) => {
    await openPet(page, host({ noticeSeen: true }));
    await startedWith(page, 3);
    await page.mouse.move(40, 200);
    await page.mouse.down();
    await page.mouse.move(43, 200);
    await page.mouse.move(40, 197);
    expect(await drags(page)).toBe(0);
    await page.mouse.move(40, 204);
    await page.mouse.move(60, 220);
    expect(await drags(page)).toBe(1);
    await page.mouse.up();
  });

  test('a press on the head that becomes a drag stops the petting though the release never comes', async ({ page }) => {
    await openPet(page, host({ noticeSeen: true }));
    await startedWith(page, 3);
    await fakeEmit(page, 'debug:state', true);
    const label = page.locator('output.state-debug');
    const box = await page.locator('.pet-scene canvas').boundingBox();
    if (!box) throw new Error('no canvas');
    const head = projectPoint(0, 2.13, 0.18, box.width, box.height);
    const [x, y] = [box.x + head.fx * box.width, box.y + head.fy * box.height];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await expect(label).toHaveText(stateLabel(zh, 'petting'));

    // The window manager keeps the release; here the button simply stays down.
    await page.mouse.move(x + 10, y);
    expect(await drags(page)).toBe(1);
    await expect(label).toHaveText(stateLabel(zh, 'idle'));
    await page.mouse.up();
  });

  test('a failed drag says so', async ({ page }) => {
    await openPet(page, { ...host({ noticeSeen: true }), dragError: '无法拖动窗口' });
    await startedWith(page, 3);
    await page.mouse.move(40, 200);
    await page.mouse.down();
    await page.mouse.move(50, 200);
    await page.mouse.up();
    await expect(page.getByRole('alert')).toHaveText(zh.pet.dragError);
    await page.screenshot({ path: `${shots}/pet-view-drag-error.png` });
  });
});

test('in a plain browser the page previews the cat on a dark backdrop', async ({ page }) => {
  await page.goto('/?left');
  await expect(page.locator('.pet-scene canvas')).toHaveCount(1);
  await expect(page.locator('main')).toHaveClass('pet preview');
  await page.waitForTimeout(500);
  await page.screenshot({ path: `${shots}/pet-view-preview.png` });
});
