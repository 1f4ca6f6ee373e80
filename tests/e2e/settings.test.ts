import { expect, test, type Page } from '@playwright/test';
import {
  defaultRecord,
  fakeAutostart,
  fakeCalls,
  fakeEmit,
  fakeSetAnswer,
  fakeSubscribed,
  installFakeBridge,
  preferencesAnswer,
  type FakeAnswer,
} from './fake-bridge';
import { en, ja, textTable, zh } from './texts';

const defaults = defaultRecord;
type Prefs = typeof defaults;

interface OpenOptions {
  /** Whether the fake host starts Tovi at login. */
  autostart?: boolean;
  /** Added to the page's query string, as the host adds its hints. */
  query?: string;
}

async function open(page: Page, answers: Record<string, FakeAnswer>, options: OpenOptions = {}): Promise<void> {
  await page.setViewportSize({ width: 560, height: 700 });
  await installFakeBridge(page, { answers, autostart: options.autostart });
  await page.goto(`/index.html?view=settings${options.query ?? ''}`);
}

async function saves(page: Page): Promise<Prefs[]> {
  return (await fakeCalls(page)).filter((c) => c.command === 'set_preferences').map((c) => c.args.preferences as Prefs);
}

const status = (page: Page) => page.locator('p.settings-status');

test.describe('settings page', () => {
  test.use({ locale: 'zh-CN' });

  test('shows the defaults, the notice and the unavailable shortcut before the host answers', async ({ page }) => {
    await open(page, { get_preferences: { never: true } });
    const main = page.locator('main.permission-guide.settings-guide');
    await expect(main.locator('h1')).toHaveText(zh.settings.title);
    await expect(page).toHaveTitle(zh.menu.settingsTitle);
    await expect(main.locator('section.highlight-notice[role="alert"] h2')).toHaveText(zh.settings.consentTitle);
    await expect(page.locator('p.shortcut-unavailable[role="status"]')).toBeVisible();
    await expect(page.getByRole('textbox', { name: zh.settings.shortcut })).toHaveValue('CommandOrControl+Alt+P');
    const selects = page.locator('.look-settings select');
    await expect(selects).toHaveCount(4);
    expect(await selects.evaluateAll((all) => all.map((s) => (s as HTMLSelectElement).value))).toEqual([
      'auto',
      'tuxedo',
      '1',
      '5',
    ]);
    await expect(page.locator('.setting-row input[type="checkbox"]')).toHaveCount(6);
    await expect(page.getByLabel(zh.settings.hideForFullScreen)).toBeChecked();
    await expect(page.locator('.setting-row').last()).toHaveText(zh.settings.autostart);
    await expect(page.locator('details')).not.toHaveAttribute('open');
    await expect(status(page)).toHaveText('');
  });

  test('renders what the host holds: notice by consent alone, unknown coat shown as the first', async ({ page }) => {
    await open(page, {
      get_preferences: preferencesAnswer({ noticeSeen: true, coatId: 'striped-7', scale: 1.25, sleepMinutes: 30, showMouse: false }),
    });
    await expect(page.locator('.look-settings select').nth(2)).toHaveValue('1.25');
    // highlightConsent false keeps the notice even though the user has seen it.
    await expect(page.locator('section.highlight-notice')).toBeVisible();
    await expect(page.locator('.look-settings select').nth(1)).toHaveValue('tuxedo');
    await expect(page.locator('.look-settings select').nth(3)).toHaveValue('30');
    await expect(page.getByLabel(zh.settings.showMouse)).not.toBeChecked();
    await expect(page.locator('p.shortcut-unavailable')).toHaveCount(0);
    await expect(page.getByRole('option', { name: zh.settings.minutes(30) })).toHaveCount(1);

    // Another field's save sends the stored coat id back untouched.
    await fakeSetAnswer(page, 'set_preferences', preferencesAnswer({ noticeSeen: true, coatId: 'striped-7', showMouse: true }));
    await page.getByLabel(zh.settings.showMouse).check();
    await expect(status(page)).toHaveText(zh.settings.saved);
    const [sent] = await saves(page);
    expect(sent).toEqual({ ...defaults, noticeSeen: true, coatId: 'striped-7', scale: 1.25, sleepMinutes: 30, showMouse: true });
  });

  test('choosing English re-renders everything in English and confirms in English', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer({ language: 'zh-CN' }) });
    await expect(page.locator('.look-settings select').first()).toHaveValue('zh-CN');
    await fakeSetAnswer(page, 'set_preferences', preferencesAnswer({ language: 'en' }));

    await page.locator('.look-settings select').first().selectOption('en');

    await expect(status(page)).toHaveText(en.settings.saved);
    await expect(page).toHaveTitle(en.menu.settingsTitle);
    await expect(page.locator('h1')).toHaveText(en.settings.title);
    await expect(page.getByRole('button', { name: en.settings.consentNo })).toBeVisible();
    await expect(page.getByLabel(en.settings.showKeyboard)).toBeChecked();
    await expect(page.getByRole('option', { name: en.coats[1] })).toHaveCount(1);
    await expect(page.getByRole('option', { name: en.settings.minutes(10) })).toHaveCount(1);
    await expect(page.locator('summary')).toHaveText(en.settings.secureQuestion);
    await expect(page.locator('main')).toHaveAttribute('lang', 'en');
    expect(await saves(page)).toEqual([{ ...defaults, language: 'en' }]);
  });

  test('every control sends the whole record with its one change', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer({ highlightConsent: true, noticeSeen: true }) });
    await expect(page.locator('section.highlight-notice')).toHaveCount(0);
    const base = { ...defaults, highlightConsent: true, noticeSeen: true };
    await fakeSetAnswer(page, 'set_preferences', preferencesAnswer(base));
    const selects = page.locator('.look-settings select');

    await selects.nth(1).selectOption('calico');
    await expect(status(page)).toHaveText(zh.settings.saved);
    await selects.nth(2).selectOption('0.85');
    await expect(status(page)).toHaveText(zh.settings.saved);
    await selects.nth(3).selectOption('10');
    await expect(status(page)).toHaveText(zh.settings.saved);
    await page.getByLabel(zh.settings.privacyMode).click();
    await expect(status(page)).toHaveText(zh.settings.saved);
    await page.getByLabel(zh.settings.leftMouse).click();
    await expect(status(page)).toHaveText(zh.settings.saved);
    await page.getByLabel(zh.settings.hideForFullScreen).click();
    await expect(status(page)).toHaveText(zh.settings.saved);

    expect(await saves(page)).toEqual([
      { ...base, coatId: 'calico' },
      { ...base, scale: 0.85 },
      { ...base, sleepMinutes: 10 },
      { ...base, privacyMode: true },
      { ...base, leftHandedMouse: true },
      { ...base, hideForFullScreen: false },
    ]);
  });

  test('consenting saves both flags and the notice goes away', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer() });
    await fakeSetAnswer(page, 'set_preferences', preferencesAnswer({ highlightConsent: true, noticeSeen: true }));
    await page.getByRole('button', { name: zh.settings.consentYes }).click();
    await expect(page.locator('section.highlight-notice')).toHaveCount(0);
    expect(await saves(page)).toEqual([{ ...defaults, highlightConsent: true, noticeSeen: true }]);
    expect((await fakeCalls(page)).map((c) => c.command)).not.toContain('dismiss_settings');
  });

  test('while a save runs every control is disabled', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer(), set_preferences: { never: true } });
    await page.getByLabel(zh.settings.showKeyboard).uncheck();
    const controls = page.locator('main select, main input, main button');
    expect(await controls.count()).toBe(4 + 6 + 1 + 3);
    for (const control of await controls.all()) await expect(control).toBeDisabled();
    // The box shows the choice being saved rather than jumping back.
    await expect(page.getByLabel(zh.settings.showKeyboard)).not.toBeChecked();
  });

  test('a failed save restores the control and names no host error', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer({ language: 'zh-CN' }), set_preferences: { error: '设置保存失败，请检查本机存储权限' } });
    await expect(page.locator('.look-settings select').first()).toHaveValue('zh-CN');
    await page.locator('.look-settings select').first().selectOption('de');
    // The failure is told in the language the page was in, not the one chosen.
    await expect(status(page)).toHaveText(zh.settings.saveFailed);
    await expect(page.locator('.look-settings select').first()).toHaveValue('zh-CN');
    await expect(page.locator('body')).not.toContainText('本机存储权限');
    for (const control of await page.locator('main select, main input, main button').all()) await expect(control).toBeEnabled();
  });

  test('a refused shortcut keeps the typed text exactly and says so', async ({ page }) => {
    await open(page, {
      get_preferences: preferencesAnswer(),
      set_preferences: { error: '快捷键无法注册：组合可能被占用。原快捷键保持不变。' },
    });
    const field = page.getByRole('textbox', { name: zh.settings.shortcut });
    await expect(field).toHaveAttribute('spellcheck', 'false');
    await field.fill(' Ctrl+Shift+F9 ');
    await page.getByRole('button', { name: zh.settings.saveShortcut }).click();

    await expect(status(page)).toHaveText(zh.settings.shortcutFailed);
    await expect(field).toHaveValue(' Ctrl+Shift+F9 ');
    expect((await saves(page)).map((p) => p.privacyShortcut)).toEqual([' Ctrl+Shift+F9 ']);
  });

  test('an accepted shortcut is saved with Enter and the field takes the stored text', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer({}, false) });
    await expect(page.locator('p.shortcut-unavailable')).toBeVisible();
    await fakeSetAnswer(page, 'set_preferences', preferencesAnswer({ privacyShortcut: 'Ctrl+Alt+K' }, true));
    const field = page.getByRole('textbox', { name: zh.settings.shortcut });
    await field.fill('Ctrl+Alt+K');
    await field.press('Enter');
    await expect(status(page)).toHaveText(zh.settings.saved);
    await expect(page.locator('p.shortcut-unavailable')).toHaveCount(0);
    expect((await saves(page)).map((p) => p.privacyShortcut)).toEqual(['Ctrl+Alt+K']);
  });

  test('a shortcut typed but not saved survives a save of another field', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer(), set_preferences: preferencesAnswer({ showMouse: false }) });
    const field = page.getByRole('textbox', { name: zh.settings.shortcut });
    await field.fill('Ctrl+Alt+K');
    await page.getByLabel(zh.settings.showMouse).uncheck();
    await expect(status(page)).toHaveText(zh.settings.saved);
    await expect(field).toHaveValue('Ctrl+Alt+K');
    expect((await saves(page)).map((p) => p.privacyShortcut)).toEqual(['CommandOrControl+Alt+P']);
  });

  test('"Not now" closes the window only after the save succeeds', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer(), set_preferences: { error: '设置保存失败，请检查本机存储权限' } });
    await page.getByRole('button', { name: zh.settings.consentNo }).click();
    await expect(status(page)).toHaveText(zh.settings.saveFailed);
    expect((await fakeCalls(page)).map((c) => c.command)).not.toContain('dismiss_settings');
    await expect(page.locator('section.highlight-notice')).toBeVisible();

    await fakeSetAnswer(page, 'set_preferences', preferencesAnswer({ noticeSeen: true }));
    await page.getByRole('button', { name: zh.settings.consentNo }).click();
    await expect.poll(async () => (await fakeCalls(page)).map((c) => c.command)).toEqual([
      'get_preferences',
      'get_autostart',
      'set_preferences',
      'set_preferences',
      'dismiss_settings',
    ]);
    expect((await saves(page))[1]).toEqual({ ...defaults, noticeSeen: true });
  });

  test('a change made elsewhere ticks the privacy box without touching the typed shortcut', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer() });
    const privacy = page.getByLabel(zh.settings.privacyMode);
    await expect(privacy).not.toBeChecked();
    await expect.poll(() => fakeSubscribed(page)).toContain('preferences:changed');
    const field = page.getByRole('textbox', { name: zh.settings.shortcut });
    await field.fill('Ctrl+Alt+Q');

    await fakeEmit(page, 'preferences:changed', { ...defaults, privacyMode: true, privacyShortcut: 'Alt+F1' });

    await expect(privacy).toBeChecked();
    await expect(field).toHaveValue('Ctrl+Alt+Q');
    await expect(page.locator('p.shortcut-unavailable')).toHaveCount(0);
    expect(await saves(page)).toEqual([]);
  });

  test('a shortcut changed elsewhere replaces an untouched field, so saving it keeps the new one', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer() });
    await expect.poll(() => fakeSubscribed(page)).toContain('preferences:changed');
    const field = page.getByRole('textbox', { name: zh.settings.shortcut });
    await expect(field).toHaveValue(defaults.privacyShortcut);
    const elsewhere = { ...defaults, privacyShortcut: 'Alt+F1' };

    await fakeEmit(page, 'preferences:changed', elsewhere);

    await expect(field).toHaveValue('Alt+F1');
    await page.getByRole('button', { name: zh.settings.saveShortcut }).click();
    await expect.poll(() => saves(page)).toEqual([elsewhere]);
  });

  test('when the host cannot give the settings, says so in the system language', async ({ browser }) => {
    const context = await browser.newContext({ locale: 'ja-JP' });
    const page = await context.newPage();
    await open(page, { get_preferences: { error: '设置不可用' } });
    await expect(status(page)).toHaveText(ja.settings.unavailable);
    await expect(page).toHaveTitle(ja.menu.settingsTitle);
    await context.close();
  });

  test('works from the keyboard: tab order, visible focus, focus kept across a save', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer({ language: 'zh-CN' }) });
    await expect(page.locator('.look-settings select').first()).toHaveValue('zh-CN');
    await fakeSetAnswer(page, 'set_preferences', preferencesAnswer({ language: 'zh-CN', coatId: 'orange' }));

    const order: string[] = [];
    for (let i = 0; i < 14; i += 1) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        return `${el.tagName.toLowerCase()}:${el.textContent?.trim() || (el as HTMLInputElement).type || ''}`;
      }));
    }
    expect(order.slice(0, 2)).toEqual([`button:${zh.settings.consentYes}`, `button:${zh.settings.consentNo}`]);
    expect(order.slice(2, 6).every((s) => s.startsWith('select:'))).toBe(true);
    expect(order.slice(6, 12)).toEqual(Array(6).fill('input:checkbox'));
    expect(order[12]).toBe('input:text');
    expect(order[13]).toBe(`button:${zh.settings.saveShortcut}`);

    // Focus ring on a keyboard-focused control.
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement as Element).outlineStyle);
    expect(outline).toBe('solid');

    // Choosing a coat with the keyboard disables the select while it saves;
    // focus must come back to it, not fall to the page.
    const coat = page.locator('.look-settings select').nth(1);
    await coat.focus();
    await page.keyboard.press('ArrowDown');
    await expect(status(page)).toHaveText(zh.settings.saved);
    await expect(coat).toBeFocused();
    await expect(coat).toHaveValue('orange');
  });

  for (const [language, locale] of [
    ['zh-CN', 'zh-CN'],
    ['en', 'en-US'],
    ['ja', 'ja-JP'],
  ] as const) {
    test(`screenshots in ${language}`, async ({ browser }) => {
      const context = await browser.newContext({ locale });
      const page = await context.newPage();
      await open(page, { get_preferences: preferencesAnswer({ language }, false) });
      await expect(page.locator('main')).toHaveAttribute('lang', language);
      await page.screenshot({ path: `tests/e2e/artifacts/settings-${language}.png` });
      // Whole page, as the window would show it scrolled through.
      await page.setViewportSize({ width: 560, height: 1500 });
      await page.screenshot({ path: `tests/e2e/artifacts/settings-${language}-full.png` });
      await fakeSetAnswer(page, 'set_preferences', preferencesAnswer({ language, highlightConsent: true, noticeSeen: true }));
      await page.locator('section.highlight-notice button').first().click();
      await expect(status(page)).not.toHaveText('');
      await page.locator('details summary').click();
      await page.setViewportSize({ width: 560, height: 700 });
      await page.locator('main').evaluate((main) => main.scrollTo(0, main.scrollHeight));
      await page.screenshot({ path: `tests/e2e/artifacts/settings-${language}-saved.png` });
      await context.close();
    });
  }
});

test.describe('shortcut help', () => {
  const cases = [
    { language: 'en', query: '', wayland: false },
    { language: 'en', query: '&session=x11', wayland: false },
    { language: 'en', query: '&graphics=software&session=wayland', wayland: true },
    { language: 'ja', query: '&session=wayland', wayland: true },
    { language: 'ja', query: '&session=Wayland', wayland: false },
  ] as const;
  for (const { language, query, wayland } of cases) {
    test(`in ${language} with ${JSON.stringify(query)} ${wayland ? 'adds' : 'leaves out'} the Wayland sentence`, async ({ page }) => {
      await open(page, { get_preferences: preferencesAnswer({ language }) }, { query });
      await expect(page.locator('main')).toHaveAttribute('lang', language);
      const help = page.locator('p.setting-help').last();
      // The usual help always comes first, whatever the session.
      const s = textTable[language].settings;
      await expect(help).toHaveText(wayland ? `${s.shortcutHelp} ${s.shortcutWayland}` : s.shortcutHelp);
    });
  }
});

test.describe('start at login', () => {
  test.use({ locale: 'en-US' });

  const label = en.settings.autostart;
  const failed = en.settings.autostartFailed;
  const autostartCalls = async (page: Page) =>
    (await fakeCalls(page)).filter((c) => c.command.endsWith('_autostart')).map((c) => [c.command, c.args]);

  test('reads the state on open and changes it through the host, outside the preferences', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer() }, { autostart: true });
    const box = page.getByLabel(label);
    await expect(box).toBeChecked();
    // With the other switches, last among them.
    await expect(page.locator('.setting-row').last()).toHaveText(label);

    await box.uncheck();
    await expect.poll(() => fakeAutostart(page)).toBe(false);
    await expect(box).not.toBeChecked();
    await expect(box).toBeEnabled();
    await box.check();
    await expect.poll(() => fakeAutostart(page)).toBe(true);
    await expect(box).toBeChecked();

    expect(await autostartCalls(page)).toEqual([
      ['get_autostart', {}],
      ['set_autostart', { enabled: false }],
      ['set_autostart', { enabled: true }],
    ]);
    expect(await saves(page)).toEqual([]);
    await expect(page.getByText(failed)).toHaveCount(0);
  });

  test('shows what the host stored, not what was asked for', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer(), set_autostart: { value: { enabled: false } } });
    const box = page.getByLabel(label);
    await expect(box).not.toBeChecked();
    await box.click();
    await expect.poll(async () => (await autostartCalls(page)).length).toBe(2);
    await expect(box).toBeEnabled();
    await expect(box).not.toBeChecked();
    await expect(page.getByText(failed)).toHaveCount(0);
  });

  test('while the change runs the switch shows the choice and waits; the other controls do not', async ({ page }) => {
    await open(page, { get_preferences: preferencesAnswer(), set_autostart: { never: true } });
    const box = page.getByLabel(label);
    await box.click();
    await expect(box).toBeDisabled();
    await expect(box).toBeChecked();
    await expect(page.locator('main')).toHaveAttribute('aria-busy', 'true');
    await expect(page.getByLabel(en.settings.showMouse)).toBeEnabled();
    await expect(page.locator('.look-settings select').first()).toBeEnabled();
  });

  const failures: { label: string; language: 'en' | 'ja' | 'zh-CN'; answer: FakeAnswer; message: string }[] = [
    {
      label: 'a refusal from the host',
      language: 'en',
      answer: { error: 'cannot write /home/someone/.config/autostart/tovi.desktop: Permission denied' },
      message: failed,
    },
    {
      label: 'an answer without a state',
      language: 'ja',
      answer: { value: null },
      message: ja.settings.autostartFailed,
    },
    {
      label: 'a state that is not true or false',
      language: 'zh-CN',
      answer: { value: { enabled: 'true' } },
      message: zh.settings.autostartFailed,
    },
  ];

  for (const { label: name, language, answer, message } of failures) {
    test(`${name} is told beside the switch in ${language}, and the switch stays as it was`, async ({ page }) => {
      await open(page, { get_preferences: preferencesAnswer({ language }), set_autostart: answer }, { autostart: true });
      await expect(page.locator('main')).toHaveAttribute('lang', language);
      const row = page.locator('.setting-row').last();
      const box = row.locator('input');
      await expect(box).toBeChecked();

      await box.click();
      const error = page.locator('p.setting-error[role="alert"]');
      await expect(error).toHaveText(message);
      await expect(box).toBeChecked();
      await expect(box).toBeEnabled();
      await expect(box).toHaveAttribute('aria-describedby', (await error.getAttribute('id'))!);
      // Right under the switch, not at the foot of the window.
      const [rowBox, errorBox] = [await row.boundingBox(), await error.boundingBox()];
      expect(errorBox!.y - (rowBox!.y + rowBox!.height)).toBeGreaterThanOrEqual(0);
      expect(errorBox!.y - (rowBox!.y + rowBox!.height)).toBeLessThan(12);
      await expect(page.locator('body')).not.toContainText('Permission denied');
      await expect(status(page)).toHaveText('');

      // Trying again clears the message; a success keeps it away.
      await fakeSetAnswer(page, 'set_autostart', { value: { enabled: false } });
      await box.click();
      await expect(box).not.toBeChecked();
      await expect(error).toHaveCount(0);
    });
  }

  const unknown: { label: string; answer: FakeAnswer }[] = [
    { label: 'a host without the command', answer: { error: 'unknown command: get_autostart' } },
    { label: 'an answer without a state', answer: { value: null } },
    { label: 'a state that is not true or false', answer: { value: { enabled: 1 } } },
    { label: 'no answer yet', answer: { never: true } },
  ];

  for (const { label: name, answer } of unknown) {
    test(`is not shown for ${name}`, async ({ page }) => {
      await open(page, { get_preferences: preferencesAnswer({ showMouse: false }), get_autostart: answer });
      await expect(page.getByLabel(en.settings.showMouse)).not.toBeChecked();
      await expect.poll(async () => (await autostartCalls(page)).map(([c]) => c)).toEqual(['get_autostart']);
      // Two frames: time for an answer already given to be drawn.
      for (let i = 0; i < 2; i += 1) await page.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
      await expect(page.locator('.setting-row input[type="checkbox"]')).toHaveCount(5);
      await expect(page.getByText(label)).toHaveCount(0);
      await expect(page.locator('p.setting-error')).toHaveCount(0);
      await expect(status(page)).toHaveText('');
    });
  }
});
