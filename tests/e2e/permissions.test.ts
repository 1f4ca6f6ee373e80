import { expect, test, type Browser, type BrowserContext, type Page } from '@playwright/test';
import { fakeCalls, fakeSetAnswer, installFakeBridge, preferencesAnswer, type FakeAnswer } from './fake-bridge';
import { de, en, inputGroupCommand, ja, leaveInputGroupCommand, textTable, zh, type Texts } from './texts';

const userAgents = {
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15',
  macos: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/125.0 Safari/537.36',
};

interface OpenOptions {
  locale?: string;
  userAgent?: string;
  answers?: Record<string, FakeAnswer>;
  /** Commands whose answers wait until `release(page, command)`. */
  held?: string[];
  /** Added to the page's query string, as the host adds its hints. */
  query?: string;
}

const contexts: BrowserContext[] = [];
test.afterEach(async () => {
  await Promise.all(contexts.splice(0).map((context) => context.close()));
});

async function open(browser: Browser, options: OpenOptions = {}): Promise<Page> {
  const context = await browser.newContext({
    locale: options.locale ?? 'zh-CN',
    userAgent: options.userAgent ?? userAgents.linux,
    viewport: { width: 560, height: 620 },
  });
  contexts.push(context);
  const page = await context.newPage();
  await installFakeBridge(page, { answers: options.answers ?? {} });
  // Wraps the fake host so chosen answers can be let through one at a time.
  await page.addInitScript((held: string[]) => {
    const w = window as unknown as Record<string, unknown>;
    const inner = w.toviBridge as { invoke(c: string, a: unknown): Promise<unknown> };
    const waiting = new Map<string, (() => void)[]>();
    w.__release = (command: string) => {
      const queue = waiting.get(command) ?? [];
      waiting.set(command, []);
      queue.forEach((go) => go());
      return queue.length;
    };
    w.toviBridge = Object.freeze({
      ...inner,
      invoke(command: string, args: unknown) {
        if (!held.includes(command)) return inner.invoke(command, args);
        return new Promise<void>((go) => waiting.set(command, [...(waiting.get(command) ?? []), go])).then(() =>
          inner.invoke(command, args),
        );
      },
    });
  }, options.held ?? []);
  await page.goto(`/index.html?view=permissions${options.query ?? ''}`);
  return page;
}

async function release(page: Page, command: string): Promise<void> {
  await expect
    .poll(() => page.evaluate((c) => (window as unknown as { __release(c: string): number }).__release(c), command))
    .toBeGreaterThan(0);
}

const commands = async (page: Page) => (await fakeCalls(page)).map((c) => c.command);
const button = (page: Page, name: string) => page.getByRole('button', { name, exact: true });
const statusLine = (page: Page) => page.locator('p[role="status"]');

test.describe('permission guide', () => {
  test('on Linux: the Linux steps, three buttons and the footer', async ({ browser }) => {
    const page = await open(browser, { answers: { get_preferences: preferencesAnswer() } });
    const main = page.locator('main.permission-guide');
    await expect(main.locator('span.eyebrow')).toHaveText(zh.guide.eyebrow);
    await expect(main.locator('h1')).toHaveText(zh.guide.title);
    await expect(main.locator('> p').first()).toHaveText(zh.guide.introOther);
    await expect(main.locator('ul > li')).toHaveCount(3);
    // Without a session hint the host runs on X11.
    await expect(main.locator('.platform-steps p')).toHaveText([zh.guide.linuxX11]);
    await expect(main).not.toContainText(zh.guide.windows);
    await expect(main.locator('.guide-actions button')).toHaveText([zh.guide.recheck, zh.guide.openSettings, zh.guide.later]);
    await expect(main.locator('.guide-actions button.secondary')).toHaveText([zh.guide.openSettings, zh.guide.later]);
    await expect(main.locator('small')).toHaveText(`${zh.guide.footer} ${zh.guide.menuHint}`);
    await expect(page).toHaveTitle(zh.menu.guideTitle);
  });

  test('on Windows: the Windows paragraph and no permission button', async ({ browser }) => {
    const page = await open(browser, { userAgent: userAgents.windows, answers: { get_preferences: preferencesAnswer() } });
    await expect(page.locator('.platform-steps p')).toHaveText([zh.guide.windows]);
    await expect(page.locator('main')).not.toContainText(zh.guide.linuxX11);
    await expect(page.locator('main')).not.toContainText(inputGroupCommand);
    await expect(page.locator('.guide-actions button')).toHaveCount(3);
  });

  test('on macOS: the system-settings button reports where to go next', async ({ browser }) => {
    const page = await open(browser, {
      locale: 'en-US',
      userAgent: userAgents.macos,
      answers: { get_preferences: preferencesAnswer(), request_input_permission: { value: null } },
    });
    await expect(page.locator('main > p').first()).toHaveText(en.guide.introMac);
    await expect(page.locator('.platform-steps p')).toHaveText([en.guide.mac]);
    await expect(page.locator('.guide-actions button').first()).toHaveText(en.guide.open);
    await button(page, en.guide.open).click();
    await expect(statusLine(page)).toHaveText(en.guide.opened);

    await fakeSetAnswer(page, 'request_input_permission', { error: '无法打开系统设置' });
    await button(page, en.guide.open).click();
    await expect(statusLine(page)).toHaveText(en.guide.openManually);
  });

  const linuxSteps = (texts: Texts, session: 'x11' | 'wayland') =>
    session === 'wayland' ? [texts.guide.linuxWayland, texts.guide.linuxWaylandLeave] : [texts.guide.linuxX11];
  const sessionCases = [
    { language: 'en', query: '', session: 'x11' },
    { language: 'en', query: '&session=x11', session: 'x11' },
    { language: 'en', query: '&session=wayland', session: 'wayland' },
    { language: 'de', query: '&graphics=software&session=wayland', session: 'wayland' },
    { language: 'de', query: '&session=wayland-0', session: 'x11' },
  ] as const;

  for (const { language, query, session } of sessionCases) {
    test(`on Linux in ${language} with ${JSON.stringify(query)}: the ${session} steps`, async ({ browser }) => {
      const page = await open(browser, { locale: language, query, answers: { get_preferences: preferencesAnswer({ language }) } });
      await expect(page.locator('main')).toHaveAttribute('lang', language);
      const steps = page.locator('.platform-steps');
      await expect(steps.locator('p')).toHaveText(linuxSteps(textTable[language], session));
      // Each command stands apart, whole, so it can be copied into a terminal as it is.
      await expect(steps.locator('code')).toHaveText(session === 'wayland' ? [inputGroupCommand, leaveInputGroupCommand] : []);
    });
  }

  const waylandOpen = (browser: Browser, answers: Record<string, FakeAnswer>, locale = 'zh-CN') =>
    open(browser, {
      locale,
      query: '&session=wayland',
      answers: { get_preferences: preferencesAnswer(), get_input_reader: { value: { available: true, reason: '' } }, ...answers },
    });

  test('on Wayland the reader comes first, with its button, then the input group with its warning', async ({ browser }) => {
    const page = await waylandOpen(browser, {});
    const main = page.locator('main');
    await expect(main.locator('h2')).toHaveText([zh.guide.readerHeading, zh.guide.groupHeading]);
    await expect(main.locator('.reader-steps p')).toHaveText([zh.guide.readerText]);
    await expect(main.locator('.platform-steps p')).toHaveText([zh.guide.linuxWayland, zh.guide.linuxWaylandLeave]);
    // The reader's button is the first thing the keyboard reaches.
    const reader = button(page, zh.guide.readerButton);
    await expect(reader).toBeVisible();
    await expect.poll(() => commands(page)).toEqual(['get_preferences', 'get_input_reader']);
    await page.keyboard.press('Tab');
    await expect(reader).toBeFocused();
    const order = await main.evaluate((m) => [...m.querySelectorAll('.reader-steps, .platform-steps')].map((e) => e.className));
    expect(order).toEqual(['reader-steps', 'platform-steps']);
  });

  const readerCases: { label: string; answers: Record<string, FakeAnswer>; status: string; sequence: string[] }[] = [
    {
      label: 'listening remembers the choice, shows the notice, then closes',
      answers: { start_input_reader: { value: 'listening' } },
      status: zh.guide.listening,
      sequence: ['start_input_reader', 'get_preferences', 'set_preferences', 'show_settings', 'dismiss_input_guide'],
    },
    {
      label: 'a choice already remembered is not saved again',
      answers: {
        start_input_reader: { value: 'listening' },
        get_preferences: preferencesAnswer({ inputReader: true, noticeSeen: true }),
      },
      status: zh.guide.listening,
      sequence: ['start_input_reader', 'get_preferences', 'dismiss_input_guide'],
    },
    {
      label: 'a refused or dismissed password offers both ways again',
      answers: { start_input_reader: { value: 'permissionRequired' } },
      status: zh.guide.readerRefused,
      sequence: ['start_input_reader'],
    },
    {
      label: 'a failing start cannot start',
      answers: { start_input_reader: { error: '监听状态不可用' } },
      status: zh.guide.cannotStart,
      sequence: ['start_input_reader'],
    },
  ];

  for (const { label, answers, status, sequence } of readerCases) {
    test(`the reader's button: ${label}`, async ({ browser }) => {
      const page = await waylandOpen(browser, answers);
      await expect.poll(() => commands(page)).toEqual(['get_preferences', 'get_input_reader']);
      await button(page, zh.guide.readerButton).click();
      await expect(statusLine(page)).toHaveText(status);
      await expect.poll(async () => (await commands(page)).slice(2)).toEqual(sequence);
      await expect(button(page, zh.guide.readerButton)).toBeEnabled();
      const saves = (await fakeCalls(page)).filter((c) => c.command === 'set_preferences');
      for (const save of saves) {
        expect(save.args.changed).toEqual(['inputReader']);
        expect((save.args.preferences as Record<string, unknown>).inputReader).toBe(true);
      }
    });
  }

  for (const { reason, text } of [
    { reason: 'notInstalled', text: en.guide.readerNotInstalled },
    { reason: 'noPkexec', text: en.guide.readerNoPkexec },
  ]) {
    test(`on Wayland without the reader (${reason}): the guide says so and offers the group`, async ({ browser }) => {
      const page = await waylandOpen(browser, { get_input_reader: { value: { available: false, reason } } }, 'en-US');
      await expect(page.locator('.reader-missing')).toHaveText(text);
      await expect(button(page, en.guide.readerButton)).toHaveCount(0);
      await expect(page.locator('.platform-steps code')).toHaveText([inputGroupCommand, leaveInputGroupCommand]);
      await expect(page.locator('.guide-actions button').first()).toHaveText(en.guide.recheck);
    });
  }

  for (const [language, locale] of [
    ['zh-CN', 'zh-CN'],
    ['en', 'en-US'],
  ] as const) {
    test(`screenshots of the Wayland guide in ${language}`, async ({ browser }) => {
      const page = await waylandOpen(browser, { get_preferences: preferencesAnswer({ language }) }, locale);
      await expect(page.locator('main')).toHaveAttribute('lang', language);
      await page.setViewportSize({ width: 560, height: 1000 });
      await page.screenshot({ path: `tests/e2e/artifacts/permissions-wayland-${language}.png`, fullPage: true });
    });
  }

  test('on macOS a Wayland hint changes nothing', async ({ browser }) => {
    const page = await open(browser, {
      userAgent: userAgents.macos,
      query: '&session=wayland',
      answers: { get_preferences: preferencesAnswer({ language: 'en' }) },
    });
    await expect(page.locator('.platform-steps p')).toHaveText([en.guide.mac]);
  });

  const recheckCases: {
    label: string;
    answers: Record<string, FakeAnswer>;
    status: string;
    sequence: string[];
  }[] = [
    {
      label: 'listening with the notice unanswered opens the settings, then closes',
      answers: { start_input: { value: 'listening' } },
      status: zh.guide.listening,
      sequence: ['start_input', 'get_preferences', 'show_settings', 'dismiss_input_guide'],
    },
    {
      label: 'listening with the notice answered just closes',
      answers: { start_input: { value: 'listening' }, get_preferences: preferencesAnswer({ noticeSeen: true }) },
      status: zh.guide.listening,
      sequence: ['start_input', 'get_preferences', 'dismiss_input_guide'],
    },
    {
      label: 'listening without the keyboard shown just closes',
      answers: { start_input: { value: 'listening' }, get_preferences: preferencesAnswer({ showKeyboard: false }) },
      status: zh.guide.listening,
      sequence: ['start_input', 'get_preferences', 'dismiss_input_guide'],
    },
    {
      label: 'unavailable is "not yet"',
      answers: { start_input: { value: 'unavailable' } },
      status: zh.guide.notYet,
      sequence: ['start_input'],
    },
    {
      label: 'a failing start cannot start',
      answers: { start_input: { error: '监听状态不可用' } },
      status: zh.guide.cannotStart,
      sequence: ['start_input'],
    },
    {
      label: 'a failing settings window after listening cannot start either',
      answers: { start_input: { value: 'listening' }, show_settings: { error: '无法打开设置' } },
      status: zh.guide.cannotStart,
      sequence: ['start_input', 'get_preferences', 'show_settings'],
    },
    {
      label: 'a window that will not close cannot start either',
      answers: { start_input: { value: 'listening' }, dismiss_input_guide: { error: '无法关闭权限说明' } },
      status: zh.guide.cannotStart,
      sequence: ['start_input', 'get_preferences', 'show_settings', 'dismiss_input_guide'],
    },
  ];

  for (const { label, answers, status, sequence } of recheckCases) {
    test(`re-check: ${label}`, async ({ browser }) => {
      const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), ...answers } });
      await expect.poll(() => commands(page)).toEqual(['get_preferences']);
      await button(page, zh.guide.recheck).click();
      await expect(statusLine(page)).toHaveText(status);
      await expect.poll(async () => (await commands(page)).slice(1)).toEqual(sequence);
      await expect(button(page, zh.guide.recheck)).toBeEnabled();
    });
  }

  test('during a re-check only the re-check is disabled; settings and "later" still work', async ({ browser }) => {
    const page = await open(browser, {
      answers: { get_preferences: preferencesAnswer(), start_input: { value: 'disabled' } },
      held: ['start_input'],
    });
    const recheck = button(page, zh.guide.recheck);
    await recheck.click();
    await expect(recheck).toBeDisabled();
    await expect(button(page, zh.guide.openSettings)).toBeEnabled();
    await button(page, zh.guide.openSettings).click();
    await button(page, zh.guide.later).click();
    // A held command reaches the fake host's log only once it is let through.
    await expect.poll(() => commands(page)).toEqual([
      'get_preferences',
      'show_settings',
      'stop_input',
      'dismiss_input_guide',
    ]);
    await release(page, 'start_input');
    await expect(statusLine(page)).toHaveText(zh.guide.notYet);
    await expect(recheck).toBeEnabled();
  });

  test('"later" stops capture, then closes; a failure asks the user to close the window', async ({ browser }) => {
    const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), stop_input: { error: '监听状态不可用' } } });
    await button(page, zh.guide.later).click();
    await expect(statusLine(page)).toHaveText(zh.guide.closeWindow);
    expect(await commands(page)).toEqual(['get_preferences', 'stop_input']);

    const closing = await open(browser, {
      answers: { get_preferences: preferencesAnswer(), dismiss_input_guide: { error: '无法关闭权限说明' } },
    });
    await button(closing, zh.guide.later).click();
    await expect(statusLine(closing)).toHaveText(zh.guide.closeWindow);
    expect(await commands(closing)).toEqual(['get_preferences', 'stop_input', 'dismiss_input_guide']);
  });

  test('"Open Settings" ignores a failure', async ({ browser }) => {
    const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), show_settings: { error: '无法打开设置' } } });
    await button(page, zh.guide.openSettings).click();
    await expect.poll(() => commands(page)).toEqual(['get_preferences', 'show_settings']);
    await expect(statusLine(page)).toHaveText('');
  });

  test('renders in the system language first, then in the stored one', async ({ browser }) => {
    const page = await open(browser, {
      locale: 'en-US',
      answers: { get_preferences: preferencesAnswer({ language: 'ja' }) },
      held: ['get_preferences'],
    });
    await expect(page.locator('h1')).toHaveText(en.guide.title);
    await expect(page).toHaveTitle(en.menu.guideTitle);
    await release(page, 'get_preferences');
    await expect(page.locator('h1')).toHaveText(ja.guide.title);
    await expect(page).toHaveTitle(ja.menu.guideTitle);
    await expect(page.locator('main')).toHaveAttribute('lang', 'ja');
  });

  test('a failing get_preferences leaves the system language', async ({ browser }) => {
    const page = await open(browser, { locale: 'de-DE', answers: { get_preferences: { error: '设置不可用' } } });
    await expect(page.locator('h1')).toHaveText(de.guide.title);
    await expect(page).toHaveTitle(de.menu.guideTitle);
    await expect(statusLine(page)).toHaveText('');
  });

  test('works from the keyboard with a visible focus ring, and keeps focus through a re-check', async ({ browser }) => {
    const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), start_input: { value: 'unavailable' } } });
    const recheck = button(page, zh.guide.recheck);
    // Tab only once the page has drawn its buttons and heard the preferences, or the key goes nowhere.
    await expect(recheck).toBeVisible();
    await expect.poll(async () => (await fakeCalls(page)).some((c) => c.command === 'get_preferences')).toBe(true);
    await page.keyboard.press('Tab');
    await expect(recheck).toBeFocused();
    expect(await recheck.evaluate((el) => getComputedStyle(el).outlineStyle)).toBe('solid');
    await page.keyboard.press('Enter');
    await expect(statusLine(page)).toHaveText(zh.guide.notYet);
    await expect(recheck).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(button(page, zh.guide.openSettings)).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(button(page, zh.guide.later)).toBeFocused();
  });

  for (const [language, locale] of [
    ['zh-CN', 'zh-CN'],
    ['en', 'en-US'],
    ['ja', 'ja-JP'],
  ] as const) {
    test(`screenshots in ${language}`, async ({ browser }) => {
      const page = await open(browser, {
        locale,
        answers: { get_preferences: preferencesAnswer({ language }), start_input: { value: 'unavailable' } },
      });
      await expect(page.locator('main')).toHaveAttribute('lang', language);
      await page.screenshot({ path: `tests/e2e/artifacts/permissions-${language}.png` });
      await page.locator('.guide-actions button').first().click();
      await expect(statusLine(page)).not.toHaveText('');
      await page.locator('.guide-actions button').first().focus();
      await page.keyboard.press('Tab');
      await page.locator('main').evaluate((main) => main.scrollTo(0, main.scrollHeight));
      await page.screenshot({ path: `tests/e2e/artifacts/permissions-${language}-not-yet.png` });
    });
  }
});
