import type { Page } from '@playwright/test';

/** The default preferences record, as the host would send it. */
export const defaultRecord = {
  privacyMode: false,
  showKeyboard: true,
  showMouse: true,
  highlightConsent: false,
  noticeSeen: false,
  privacyShortcut: 'CommandOrControl+Alt+P',
  coat: 0,
  coatId: 'tuxedo',
  scale: 1,
  sleepMinutes: 5,
  language: 'auto',
  leftHandedMouse: false,
  hideForFullScreen: true,
  inputReader: false,
};

/**
 * Scripted answers for the fake host: a value resolves the call, `{ error }`
 * rejects it with that text, `{ never: true }` leaves it pending.
 */
export type FakeAnswer = { value: unknown } | { error: string } | { never: true };

/** A "get_preferences" / "set_preferences" answer: the default record with `change` laid over it. */
export function preferencesAnswer(change: Partial<typeof defaultRecord> = {}, shortcutAvailable = true): FakeAnswer {
  return { value: { preferences: { ...defaultRecord, ...change }, shortcutAvailable } };
}

export interface FakeBridgeOptions {
  /** Scripted answers; a command scripted here is answered so instead of by the fake's own state. */
  answers?: Record<string, FakeAnswer>;
  /**
   * Whether Tovi starts at login, as the fake host's disk holds it (false
   * unless set): "get_autostart" reads it and "set_autostart" writes it.
   * Script either command in `answers` to make it fail or hang.
   */
  autostart?: boolean;
  /** Calls to startDragging reject with this text when set. */
  dragError?: string;
}

export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * Installs a `window.toviBridge` before any page script runs, so the page
 * believes it runs inside the host. Unscripted commands resolve with null,
 * except the two autostart commands, which keep `autostart` as the host does.
 */
export async function installFakeBridge(page: Page, options: FakeBridgeOptions = {}): Promise<void> {
  await page.addInitScript((opts: FakeBridgeOptions) => {
    const calls: { command: string; args: Record<string, unknown> }[] = [];
    const handlers = new Map<string, Set<(payload: unknown) => void>>();
    let drags = 0;
    let autostart = opts.autostart ?? false;
    const answers = opts.answers ?? {};
    const w = window as unknown as Record<string, unknown>;
    w.__fakeBridge = {
      calls,
      drags: () => drags,
      emit(event: string, payload: unknown) {
        for (const h of handlers.get(event) ?? []) h(payload);
      },
      subscribed: () => [...handlers.entries()].filter(([, s]) => s.size > 0).map(([e]) => e),
      setAnswer(command: string, answer: unknown) {
        answers[command] = answer as never;
      },
      autostart: () => autostart,
    };
    w.toviBridge = Object.freeze({
      invoke(command: string, args: Record<string, unknown>) {
        calls.push({ command, args: JSON.parse(JSON.stringify(args ?? {})) });
        const a = answers[command] as Record<string, unknown> | undefined;
        if (a && 'never' in a) return new Promise(() => {});
        if (a && 'error' in a) return Promise.reject(new Error(String(a.error)));
        if (a && 'value' in a) return Promise.resolve(JSON.parse(JSON.stringify(a.value)));
        if (command === 'get_autostart') return Promise.resolve({ enabled: autostart });
        if (command === 'set_autostart') {
          // Anything but a boolean is a page fault; fail it rather than store a guess.
          if (typeof args?.enabled !== 'boolean') return Promise.reject(new Error('enabled must be true or false'));
          autostart = args.enabled;
          return Promise.resolve({ enabled: autostart });
        }
        return Promise.resolve(null);
      },
      listen(event: string, handler: (payload: unknown) => void) {
        let set = handlers.get(event);
        if (!set) handlers.set(event, (set = new Set()));
        set.add(handler);
        return Promise.resolve(() => set.delete(handler));
      },
      startDragging() {
        drags += 1;
        return opts.dragError ? Promise.reject(new Error(opts.dragError)) : Promise.resolve();
      },
    });
  }, options);
}

export async function fakeCalls(page: Page): Promise<FakeCall[]> {
  return page.evaluate(() => (window as unknown as { __fakeBridge: { calls: FakeCall[] } }).__fakeBridge.calls);
}

export async function fakeEmit(page: Page, event: string, payload: unknown = null): Promise<void> {
  await page.evaluate(
    ([e, p]) => (window as unknown as { __fakeBridge: { emit(e: string, p: unknown): void } }).__fakeBridge.emit(e, p),
    [event, payload] as const,
  );
}

/** Changes how the fake host answers `command` from now on. */
export async function fakeSetAnswer(page: Page, command: string, answer: FakeAnswer): Promise<void> {
  await page.evaluate(
    ([c, a]) => (window as unknown as { __fakeBridge: { setAnswer(c: string, a: unknown): void } }).__fakeBridge.setAnswer(c, a),
    [command, answer] as const,
  );
}

/** The events the page currently listens to. */
export async function fakeSubscribed(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __fakeBridge: { subscribed(): string[] } }).__fakeBridge.subscribed());
}

/** Whether the fake host would now start Tovi at login. */
export async function fakeAutostart(page: Page): Promise<boolean> {
  return page.evaluate(() => (window as unknown as { __fakeBridge: { autostart(): boolean } }).__fakeBridge.autostart());
}

// The home row and the semicolon, on both halves of the keyboard, with the half each tap event names.
const typedKeys = [
  ['KeyA', 'left'], ['KeyS', 'left'], ['KeyD', 'left'], ['KeyF', 'left'],
  ['KeyJ', 'right'], ['KeyK', 'right'], ['KeyL', 'right'], ['Semicolon', 'right'],
] as const;

/**
 * Types keys `from` to `to` (counting along the home row) as the host reports
 * typing: a snapshot with the key held and its tap event, then, `heldMs` later,
 * a snapshot with nothing held, `paceMs` a key. The page's clock must be
 * installed (`page.clock.install()`): the time passes on it, not in real time.
 */
export async function fakeTyping(page: Page, from: number, to: number, paceMs = 25, heldMs = 10): Promise<void> {
  for (let i = from; i < to; i++) {
    const [code, half] = typedKeys[i % typedKeys.length]!;
    await page.evaluate(
      ([k, h]) => {
        const bridge = (window as unknown as { __fakeBridge: { emit(e: string, p: unknown): void } }).__fakeBridge;
        bridge.emit('props:state', { keys: [k], buttons: [], secure: false });
        bridge.emit(`tap:${h}`, h === 'left' ? 'Left' : 'Right');
      },
      [code, half] as const,
    );
    await page.clock.runFor(heldMs);
    await page.evaluate(() => {
      const bridge = (window as unknown as { __fakeBridge: { emit(e: string, p: unknown): void } }).__fakeBridge;
      bridge.emit('props:state', { keys: [], buttons: [], secure: false });
    });
    await page.clock.runFor(paceMs - heldMs);
  }
}

/** Forgets the commands the fake host has recorded, so a long run holds no log of its own. */
export async function fakeForgetCalls(page: Page): Promise<void> {
  await page.evaluate(() => {
    (window as unknown as { __fakeBridge: { calls: unknown[] } }).__fakeBridge.calls.length = 0;
  });
}
