// The pet page holds no more after thousands of keys, or minutes of its debug
// label, than before them: by a heap snapshot before and after, which counts
// objects rather than bytes, so neither the collector's timing nor the
// compiler's code moves it. A React state set to its own value at every
// snapshot kept two update records a key (4,000 over these keys); what stays
// now is about a hundred values that each replaced an older one, however long
// the run.
import { expect, test, type Page } from '@playwright/test';
import { growth, takeSnapshot, topChains } from '../../bench/heap-snapshot';
import { fakeEmit, fakeForgetCalls, fakeTyping, installFakeBridge, preferencesAnswer } from './fake-bridge';

test.use({ viewport: { width: 400, height: 340 } });

const WARMUP = 300;
const KEYS = 2000;
/** Objects of the page's own that may stay: a fifth of one a key, four times what a sound page keeps. */
const CEILING = 400;

const cases: [string, (page: Page) => Promise<void>, (page: Page) => Promise<void>][] = [
  [
    'typing, with the key labels shown',
    async () => {},
    async (page) => {
      await fakeTyping(page, WARMUP, WARMUP + 1);
      // The labels did show: a page that dropped the keys would pass for the wrong reason.
      await expect(page.locator('.pet-scene .chip')).not.toHaveCount(0);
      await fakeTyping(page, WARMUP + 1, WARMUP + KEYS);
    },
  ],
  [
    // It reads the state five times a second, mostly the same state.
    'three minutes at rest under the debug label',
    async (page) => fakeEmit(page, 'debug:state', true),
    async (page) => {
      await expect(page.locator('output.state-debug')).not.toHaveText('');
      for (let i = 0; i < 180; i++) await page.clock.runFor(1000);
    },
  ],
];

for (const [name, setUp, run] of cases) {
  test(`leaves no objects, nodes or listeners behind in the pet page: ${name}`, async ({ page }) => {
    test.setTimeout(120_000);
    await installFakeBridge(page, {
      answers: {
        get_preferences: preferencesAnswer({ noticeSeen: true, showKeyboard: true, highlightConsent: true }),
        start_input: { value: 'listening' },
      },
    });
    await page.clock.install();
    await page.goto('/');
    await expect(page.locator('.pet-scene canvas')).toHaveCount(1);
    await page.clock.runFor(2000);
    const cdp = await page.context().newCDPSession(page);

    await setUp(page);
    await fakeTyping(page, 0, WARMUP);
    // Until the cat has stopped counting as typing, so the debug label shows the state it keeps.
    await page.clock.runFor(10_000);
    await fakeForgetCalls(page);
    const before = await takeSnapshot(cdp);
    const domBefore = await cdp.send('Memory.getDOMCounters');

    await run(page);
    await page.clock.runFor(1000);
    await fakeForgetCalls(page);
    const after = await takeSnapshot(cdp);
    const domAfter = await cdp.send('Memory.getDOMCounters');

    const g = growth(before, after);
    expect(g.made, `objects kept, by what holds them:\n${topChains(g, 5).join('\n')}`).toBeLessThan(CEILING);
    expect(domAfter.nodes).toBeLessThanOrEqual(domBefore.nodes + 5);
    expect(domAfter.jsEventListeners).toBeLessThanOrEqual(domBefore.jsEventListeners);
    expect(domAfter.documents).toBe(domBefore.documents);
  });
}
