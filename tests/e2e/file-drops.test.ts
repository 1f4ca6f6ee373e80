import { expect, test } from '@playwright/test';
import { installFakeBridge, preferencesAnswer } from './fake-bridge';

test.use({ locale: 'zh-CN' });

// A file dropped on a web view that lets it through replaces the page with the file.
for (const [view, search, landmark] of [
  ['pet', '', '.pet-scene canvas'],
  ['settings', '?view=settings', 'main.settings-guide'],
  ['permissions', '?view=permissions', 'main.permission-guide:not(.settings-guide)'],
] as const) {
  test(`the ${view} view takes no dropped file and stays`, async ({ page }) => {
    await installFakeBridge(page, {
      answers: { get_preferences: preferencesAnswer({ noticeSeen: true }), start_input: { value: 'listening' } },
    });
    await page.goto(`/index.html${search}`);
    await expect(page.locator(landmark)).toHaveCount(1);
    const url = page.url();

    const letThrough = await page.evaluate((selector) => {
      const data = new DataTransfer();
      data.items.add(new File(['secret'], 'notes.txt', { type: 'text/plain' }));
      const targets = { view: document.querySelector(selector), body: document.body, root: document.documentElement };
      return Object.entries(targets).flatMap(([name, target]) =>
        ['dragover', 'drop'].flatMap((type) => {
          const event = new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true });
          target?.dispatchEvent(event);
          return event.defaultPrevented ? [] : [`${type} on ${name}`];
        }),
      );
    }, landmark);

    expect(letThrough).toEqual([]);
    expect(page.url()).toBe(url);
    await expect(page.locator(landmark)).toHaveCount(1);
  });
}
