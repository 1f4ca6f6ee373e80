import { expect, test, type Browser, type BrowserContext, type Page } from '@playwright/test';
import { fakeCalls, fakeSetAnswer, installFakeBridge, preferencesAnswer, type FakeAnswer } from './fake-bridge';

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
    await expect(main.locator('span.eyebrow')).toHaveText('Tovi · 本机权限');
    await expect(main.locator('h1')).toHaveText('让Tovi陪你一起敲键盘');
    await expect(main.locator('> p').first()).toHaveText('开启键盘监听后，在其他应用里打字，Tovi也会跟着动爪子。');
    await expect(main.locator('ul > li')).toHaveCount(3);
    // Without a session hint the host runs on X11.
    await expect(main.locator('.platform-steps p')).toHaveText([
      'X11 下无需任何授权：Tovi通过 X 服务器监听键盘。如果打字没有反应，请重启应用。',
    ]);
    await expect(main).not.toContainText('Windows 无需额外授权');
    await expect(main.locator('.guide-actions button')).toHaveText(['我已授权，重新检查', '打开设置', '暂不开启']);
    await expect(main.locator('.guide-actions button.secondary')).toHaveText(['打开设置', '暂不开启']);
    await expect(main.locator('small')).toHaveText(
      '随时可从托盘菜单再次打开本说明；撤销权限后请退出再打开。 菜单栏里找不到Tovi的图标？在Tovi身上点右键，同样能打开设置和退出。',
    );
    await expect(page).toHaveTitle('Tovi · 输入监控说明');
  });

  test('on Windows: the Windows paragraph and no permission button', async ({ browser }) => {
    const page = await open(browser, { userAgent: userAgents.windows, answers: { get_preferences: preferencesAnswer() } });
    await expect(page.locator('main')).toContainText('Windows 无需额外授权。');
    await expect(page.locator('main')).not.toContainText('X11');
    await expect(page.locator('main')).not.toContainText('usermod');
    await expect(page.locator('.guide-actions button')).toHaveCount(3);
  });

  test('on macOS: the system-settings button reports where to go next', async ({ browser }) => {
    const page = await open(browser, {
      locale: 'en-US',
      userAgent: userAgents.macos,
      answers: { get_preferences: preferencesAnswer(), request_input_permission: { value: null } },
    });
    await expect(page.locator('main > p').first()).toHaveText(
      'With Input Monitoring turned on, Tovi moves its paws while you type in other apps.',
    );
    await expect(page.locator('main')).toContainText('System Settings → Privacy & Security → Input Monitoring');
    await expect(page.locator('.guide-actions button').first()).toHaveText('Open Input Monitoring Settings');
    await button(page, 'Open Input Monitoring Settings').click();
    await expect(statusLine(page)).toHaveText('Turn on Input Monitoring in System Settings, then come back and check again.');

    await fakeSetAnswer(page, 'request_input_permission', { error: '无法打开系统设置' });
    await button(page, 'Open Input Monitoring Settings').click();
    await expect(statusLine(page)).toHaveText('Open System Settings → Privacy & Security → Input Monitoring yourself.');
  });

  const linuxSteps = {
    en: {
      x11: ['On X11 there is nothing to grant: Tovi hears the keyboard through the X server. If typing is not detected, restart the app.'],
      wayland: [
        'On Wayland, reading input devices needs membership of the input group. Be aware that for as long as you stay in it, every program you run can read your keystrokes and send fake ones, and can read the input of other users’ sessions too. If you accept that, run sudo usermod -aG input "$USER" (or ask an administrator to), then log out and back in.',
        'You can use the pet without joining. To leave the input group again, run sudo gpasswd -d "$USER" input, then log out and back in.',
      ],
    },
    de: {
      x11: ['Unter X11 musst du nichts erlauben: Tovi empfängt die Tastatur über den X-Server. Wenn Tippen nicht erkannt wird, starte die App neu.'],
      wayland: [
        'Unter Wayland setzt das Lesen der Eingabegeräte die Mitgliedschaft in der Gruppe input voraus. Achtung: Solange du in dieser Gruppe bist, kann jedes Programm, das du startest, deine Tastendrücke lesen, eigene vortäuschen und sogar die Eingaben in den Sitzungen anderer Benutzer lesen. Wenn du das in Kauf nimmst, führe sudo usermod -aG input "$USER" aus (oder bitte einen Administrator darum) und melde dich dann ab und wieder an.',
        'Der Desktop-Begleiter funktioniert auch ohne die Gruppe. Um die Gruppe input wieder zu verlassen, führe sudo gpasswd -d "$USER" input aus und melde dich dann ab und wieder an.',
      ],
    },
  } as const;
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
      await expect(steps.locator('p')).toHaveText([...linuxSteps[language][session]]);
      // Each command stands apart, whole, so it can be copied into a terminal as it is.
      await expect(steps.locator('code')).toHaveText(
        session === 'wayland' ? ['sudo usermod -aG input "$USER"', 'sudo gpasswd -d "$USER" input'] : [],
      );
    });
  }

  test('on macOS a Wayland hint changes nothing', async ({ browser }) => {
    const page = await open(browser, {
      userAgent: userAgents.macos,
      query: '&session=wayland',
      answers: { get_preferences: preferencesAnswer({ language: 'en' }) },
    });
    await expect(page.locator('.platform-steps p')).toHaveText([/^System Settings → Privacy & Security → Input Monitoring/]);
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
      status: '监听已开启',
      sequence: ['start_input', 'get_preferences', 'show_settings', 'dismiss_input_guide'],
    },
    {
      label: 'listening with the notice answered just closes',
      answers: { start_input: { value: 'listening' }, get_preferences: preferencesAnswer({ noticeSeen: true }) },
      status: '监听已开启',
      sequence: ['start_input', 'get_preferences', 'dismiss_input_guide'],
    },
    {
      label: 'listening without the keyboard shown just closes',
      answers: { start_input: { value: 'listening' }, get_preferences: preferencesAnswer({ showKeyboard: false }) },
      status: '监听已开启',
      sequence: ['start_input', 'get_preferences', 'dismiss_input_guide'],
    },
    {
      label: 'unavailable is "not yet"',
      answers: { start_input: { value: 'unavailable' } },
      status: '尚未开启监听，Tovi仍可正常陪伴。授权后可重启再试。',
      sequence: ['start_input'],
    },
    {
      label: 'a failing start cannot start',
      answers: { start_input: { error: '监听状态不可用' } },
      status: '暂时无法启动监听，Tovi仍可使用。',
      sequence: ['start_input'],
    },
    {
      label: 'a failing settings window after listening cannot start either',
      answers: { start_input: { value: 'listening' }, show_settings: { error: '无法打开设置' } },
      status: '暂时无法启动监听，Tovi仍可使用。',
      sequence: ['start_input', 'get_preferences', 'show_settings'],
    },
    {
      label: 'a window that will not close cannot start either',
      answers: { start_input: { value: 'listening' }, dismiss_input_guide: { error: '无法关闭权限说明' } },
      status: '暂时无法启动监听，Tovi仍可使用。',
      sequence: ['start_input', 'get_preferences', 'show_settings', 'dismiss_input_guide'],
    },
  ];

  for (const { label, answers, status, sequence } of recheckCases) {
    test(`re-check: ${label}`, async ({ browser }) => {
      const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), ...answers } });
      await expect.poll(() => commands(page)).toEqual(['get_preferences']);
      await button(page, '我已授权，重新检查').click();
      await expect(statusLine(page)).toHaveText(status);
      await expect.poll(async () => (await commands(page)).slice(1)).toEqual(sequence);
      await expect(button(page, '我已授权，重新检查')).toBeEnabled();
    });
  }

  test('during a re-check only the re-check is disabled; settings and "later" still work', async ({ browser }) => {
    const page = await open(browser, {
      answers: { get_preferences: preferencesAnswer(), start_input: { value: 'disabled' } },
      held: ['start_input'],
    });
    const recheck = button(page, '我已授权，重新检查');
    await recheck.click();
    await expect(recheck).toBeDisabled();
    await expect(button(page, '打开设置')).toBeEnabled();
    await button(page, '打开设置').click();
    await button(page, '暂不开启').click();
    // A held command reaches the fake host's log only once it is let through.
    await expect.poll(() => commands(page)).toEqual([
      'get_preferences',
      'show_settings',
      'stop_input',
      'dismiss_input_guide',
    ]);
    await release(page, 'start_input');
    await expect(statusLine(page)).toHaveText('尚未开启监听，Tovi仍可正常陪伴。授权后可重启再试。');
    await expect(recheck).toBeEnabled();
  });

  test('"later" stops capture, then closes; a failure asks the user to close the window', async ({ browser }) => {
    const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), stop_input: { error: '监听状态不可用' } } });
    await button(page, '暂不开启').click();
    await expect(statusLine(page)).toHaveText('请直接关闭本窗口。');
    expect(await commands(page)).toEqual(['get_preferences', 'stop_input']);

    const closing = await open(browser, {
      answers: { get_preferences: preferencesAnswer(), dismiss_input_guide: { error: '无法关闭权限说明' } },
    });
    await button(closing, '暂不开启').click();
    await expect(statusLine(closing)).toHaveText('请直接关闭本窗口。');
    expect(await commands(closing)).toEqual(['get_preferences', 'stop_input', 'dismiss_input_guide']);
  });

  test('"Open Settings" ignores a failure', async ({ browser }) => {
    const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), show_settings: { error: '无法打开设置' } } });
    await button(page, '打开设置').click();
    await expect.poll(() => commands(page)).toEqual(['get_preferences', 'show_settings']);
    await expect(statusLine(page)).toHaveText('');
  });

  test('renders in the system language first, then in the stored one', async ({ browser }) => {
    const page = await open(browser, {
      locale: 'en-US',
      answers: { get_preferences: preferencesAnswer({ language: 'ja' }) },
      held: ['get_preferences'],
    });
    await expect(page.locator('h1')).toHaveText('Let Tovi type along with you');
    await expect(page).toHaveTitle('Tovi · Keyboard Access');
    await release(page, 'get_preferences');
    await expect(page.locator('h1')).toHaveText('Toviと一緒にタイピングしよう');
    await expect(page).toHaveTitle('Tovi · キーボードアクセス');
    await expect(page.locator('main')).toHaveAttribute('lang', 'ja');
  });

  test('a failing get_preferences leaves the system language', async ({ browser }) => {
    const page = await open(browser, { locale: 'de-DE', answers: { get_preferences: { error: '设置不可用' } } });
    await expect(page.locator('h1')).toHaveText('Lass Tovi mit dir tippen');
    await expect(page).toHaveTitle('Tovi · Tastaturzugriff');
    await expect(statusLine(page)).toHaveText('');
  });

  test('works from the keyboard with a visible focus ring, and keeps focus through a re-check', async ({ browser }) => {
    const page = await open(browser, { answers: { get_preferences: preferencesAnswer(), start_input: { value: 'unavailable' } } });
    const recheck = button(page, '我已授权，重新检查');
    // Tab only once the page has drawn its buttons and heard the preferences, or the key goes nowhere.
    await expect(recheck).toBeVisible();
    await expect.poll(async () => (await fakeCalls(page)).some((c) => c.command === 'get_preferences')).toBe(true);
    await page.keyboard.press('Tab');
    await expect(recheck).toBeFocused();
    expect(await recheck.evaluate((el) => getComputedStyle(el).outlineStyle)).toBe('solid');
    await page.keyboard.press('Enter');
    await expect(statusLine(page)).toHaveText('尚未开启监听，Tovi仍可正常陪伴。授权后可重启再试。');
    await expect(recheck).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(button(page, '打开设置')).toBeFocused();
    await page.keyboard.press('Tab');
    await expect(button(page, '暂不开启')).toBeFocused();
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
