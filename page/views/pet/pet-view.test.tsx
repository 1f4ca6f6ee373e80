import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PetEngineCreateOptions, PetEngineOptions, PetState } from '../../engine';
import { textsFor } from '../../i18n';
import { defaultPreferences, type Preferences } from '../../preferences';
import { PetView } from './pet-view';

// jsdom has no pointer events; React only needs the mouse fields and an id.
if (typeof window.PointerEvent === 'undefined') {
  class FakePointerEvent extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 1;
    }
  }
  (window as unknown as { PointerEvent: unknown }).PointerEvent = FakePointerEvent;
}

type Call = [string, ...unknown[]];

interface FakeEngine {
  calls: Call[];
  destroyed: boolean;
  currentState: PetState;
}

/** How the fake host answers a command: a value, a failure, or an answer the test releases later. */
type Answer = { value: unknown } | { error: string } | { later: Deferred };

interface Deferred {
  promise: Promise<unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

function deferred(): Deferred {
  let resolve!: (v: unknown) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<unknown>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const fake = vi.hoisted(() => ({
  inside: true,
  engines: [] as FakeEngine[],
  noGraphics: false,
  /** Every command and subscription in the order the view made them. */
  log: [] as { kind: 'invoke' | 'listen' | 'unlisten'; name: string; args?: unknown }[],
  handlers: new Map<string, Set<(payload: unknown) => void>>(),
  answers: {} as Record<string, unknown>,
  listenFailures: new Set<string>(),
  listenDelay: null as Promise<unknown> | null,
}));

vi.mock('../../engine', () => ({
  createPetEngine: (container: HTMLElement, options: unknown) => {
    if (fake.noGraphics) return null;
    const engine: FakeEngine = { calls: [['create', options]], destroyed: false, currentState: 'idle' };
    fake.engines.push(engine);
    const canvas = document.createElement('canvas');
    container.appendChild(canvas);
    const record =
      (name: string) =>
      (...args: unknown[]) => {
        if (engine.destroyed) throw new Error(`${name} after destroy`);
        engine.calls.push([name, ...args.map((a) => (a instanceof Set ? [...(a as Set<string>)] : a))]);
      };
    return {
      coats: ['tuxedo', 'orange', 'tabby', 'calico', 'white', 'blue'],
      setInput: record('setInput'),
      tap: record('tap'),
      setOptions: record('setOptions'),
      mouseMoved: record('mouseMoved'),
      clear: record('clear'),
      state: () => engine.currentState,
      destroy: () => {
        engine.calls.push(['destroy']);
        engine.destroyed = true;
        canvas.remove();
      },
    };
  },
}));

vi.mock('../../bridge', () => ({
  get insideHost() {
    return fake.inside;
  },
  invoke: (command: string, args?: unknown) => {
    fake.log.push({ kind: 'invoke', name: command, args });
    const answer = fake.answers[command] as Answer | undefined;
    if (!answer) return Promise.resolve(null);
    if ('error' in answer) return Promise.reject(new Error(answer.error));
    if ('later' in answer) return answer.later.promise;
    return Promise.resolve(structuredClone(answer.value));
  },
  listen: async (event: string, handler: (payload: unknown) => void) => {
    fake.log.push({ kind: 'listen', name: event });
    if (fake.listenDelay) await fake.listenDelay;
    if (fake.listenFailures.has(event)) throw new Error('listen refused');
    let set = fake.handlers.get(event);
    if (!set) fake.handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => {
      fake.log.push({ kind: 'unlisten', name: event });
      set.delete(handler);
    };
  },
  startDragging: () => Promise.resolve(),
}));

const sevenEvents = [
  'tap:left',
  'tap:right',
  'mouse:moving',
  'debug:state',
  'props:state',
  'props:clear',
  'preferences:changed',
];

const en = textsFor('en');
const zh = textsFor('zh-CN');

function prefs(overrides: Partial<Preferences> = {}): Preferences {
  return { ...defaultPreferences, language: 'en', ...overrides };
}

function hostAnswers(preferences: Preferences, status: unknown = 'listening'): void {
  fake.answers.get_preferences = { value: { preferences, shortcutAvailable: true } };
  fake.answers.start_input = { value: status };
}

function emit(event: string, payload: unknown = null): void {
  act(() => {
    for (const h of [...(fake.handlers.get(event) ?? [])]) h(payload);
  });
}

/** Lets every pending promise of the start sequence settle. */
async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

function engine(): FakeEngine {
  const e = fake.engines.at(-1);
  if (!e) throw new Error('no engine was created');
  return e;
}

function commands(): string[] {
  return fake.log.filter((l) => l.kind === 'invoke').map((l) => l.name);
}

function lastOptions(): PetEngineOptions {
  const call = engine().calls.filter((c) => c[0] === 'setOptions').at(-1);
  return call?.[1] as PetEngineOptions;
}

function engineCallsSince(mark: number): Call[] {
  return engine().calls.slice(mark);
}

function scene(): HTMLElement {
  return screen.getByRole('img');
}

async function mountInHost(preferences = prefs(), status: unknown = 'listening') {
  hostAnswers(preferences, status);
  const startDragging = vi.fn(() => Promise.resolve());
  const view = render(<PetView startDragging={startDragging} />);
  await settle();
  return { ...view, startDragging };
}

beforeEach(() => {
  fake.inside = true;
  fake.engines = [];
  fake.noGraphics = false;
  fake.log = [];
  fake.handlers = new Map();
  fake.answers = {};
  fake.listenFailures = new Set();
  fake.listenDelay = null;
  window.history.replaceState(null, '', '/');
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('start inside the host', () => {
  it('subscribes to all seven events before asking for anything, then loads, labels the menu and starts input', async () => {
    await mountInHost(prefs({ language: 'zh-CN', noticeSeen: true, highlightConsent: true }));
    const firstInvoke = fake.log.findIndex((l) => l.kind === 'invoke');
    expect(fake.log.slice(0, firstInvoke).map((l) => l.name).sort()).toEqual([...sevenEvents].sort());
    expect(commands()).toEqual(['get_preferences', 'set_menu_labels', 'start_input']);
    expect(fake.log.find((l) => l.name === 'set_menu_labels')?.args).toEqual({ labels: zh.menu });
    expect(engine().calls[0]).toEqual(['create', { coat: 'tuxedo', sleepMinutes: 5, onHitRegion: expect.any(Function) }]);
    expect(lastOptions()).toEqual({
      showKeyboard: true,
      showMouse: true,
      leftMouse: false,
      coat: 'tuxedo',
      sleepMinutes: 5,
      followKeys: true,
    });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('hands the region the engine measures to the host, and lets the host refuse it', async () => {
    await mountInHost();
    const { onHitRegion } = engine().calls[0]![1] as PetEngineCreateOptions;
    const rects = [[120, 40, 160, 150], [30, 200, 340, 140]] as const;
    fake.answers.set_hit_region = { error: 'not allowed' };
    await expect(onHitRegion!(rects)).rejects.toThrow('not allowed');
    expect(fake.log.at(-1)).toEqual({ kind: 'invoke', name: 'set_hit_region', args: { rects } });
  });

  it('sends no command until every subscription is in place', async () => {
    const gate = deferred();
    fake.listenDelay = gate.promise;
    hostAnswers(prefs());
    render(<PetView startDragging={vi.fn()} />);
    await settle();
    expect(commands()).toEqual([]);
    gate.resolve(null);
    await settle();
    expect(commands()[0]).toBe('get_preferences');
  });

  it.each([
    ['capture unavailable', 'unavailable', {}, ['show_input_guide']],
    ['permission missing, notice unanswered', 'permissionRequired', {}, ['show_input_guide']],
    ['a result that is not a status', null, { noticeSeen: true }, ['show_input_guide']],
    ['listening, notice unanswered', 'listening', {}, ['show_settings']],
    ['listening, notice answered', 'listening', { noticeSeen: true }, []],
    ['listening, keyboard hidden', 'listening', { showKeyboard: false }, []],
  ])('%s: opens %j', async (_name, status, overrides, opened) => {
    await mountInHost(prefs(overrides), status);
    expect(commands().slice(3)).toEqual(opened);
  });

  // Until the record arrives the page speaks the system's language (English here).
  it.each([
    ['a subscription', en, () => fake.listenFailures.add('props:state')],
    ['get_preferences', en, () => (fake.answers.get_preferences = { error: '设置不可用' })],
    ['get_preferences without a record', en, () => (fake.answers.get_preferences = { value: { shortcutAvailable: true } })],
    ['start_input', zh, () => (fake.answers.start_input = { error: '监听状态不可用' })],
    ['show_input_guide', zh, () => {
      fake.answers.start_input = { value: 'unavailable' };
      fake.answers.show_input_guide = { error: '窗口不可用' };
    }],
    ['show_settings', zh, () => (fake.answers.show_settings = { error: '窗口不可用' })],
  ])('a failing %s shows the load error and keeps the cat running', async (_name, texts, breakIt) => {
    hostAnswers(prefs({ language: 'zh-CN' }));
    breakIt();
    render(<PetView startDragging={vi.fn()} />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(texts.pet.loadError);
    expect(engine().destroyed).toBe(false);
  });

  it('ignores failures of the menu labels and the pet menu', async () => {
    fake.answers.set_menu_labels = { error: '菜单文字无效' };
    fake.answers.show_pet_menu = { error: '菜单不可用' };
    await mountInHost(prefs({ noticeSeen: true }));
    fireEvent.contextMenu(scene());
    await settle();
    expect(commands()).toContain('show_pet_menu');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the no-graphics text and touches nothing of the host when the engine cannot start', async () => {
    fake.noGraphics = true;
    await mountInHost();
    expect(screen.getByRole('alert').textContent).toBe(textsFor('auto').pet.noGraphics);
    expect(fake.log).toEqual([]);
  });

  it('stops the sequence when unmounted while the preferences are loading', async () => {
    const later = deferred();
    hostAnswers(prefs());
    fake.answers.get_preferences = { later };
    const view = render(<PetView startDragging={vi.fn()} />);
    await settle();
    view.unmount();
    later.resolve({ preferences: prefs(), shortcutAvailable: true });
    await settle();
    expect(commands()).toEqual(['get_preferences']);
    expect(engine().calls.at(-1)).toEqual(['destroy']);
    expect(fake.log.filter((l) => l.kind === 'unlisten').map((l) => l.name).sort()).toEqual([...sevenEvents].sort());
  });

  it('removes a subscription that completes after unmount at once', async () => {
    const gate = deferred();
    fake.listenDelay = gate.promise;
    hostAnswers(prefs());
    const view = render(<PetView startDragging={vi.fn()} />);
    await settle();
    view.unmount();
    gate.resolve(null);
    await settle();
    expect([...fake.handlers.values()].every((set) => set.size === 0)).toBe(true);
    expect(commands()).toEqual([]);
  });

  it('keeps one engine and one set of subscriptions under strict mode', async () => {
    hostAnswers(prefs({ noticeSeen: true }));
    render(
      <StrictMode>
        <PetView startDragging={vi.fn()} />
      </StrictMode>,
    );
    await settle();
    expect(fake.engines.filter((e) => !e.destroyed)).toHaveLength(1);
    for (const event of sevenEvents) expect(fake.handlers.get(event)?.size).toBe(1);
    expect(document.querySelectorAll('canvas')).toHaveLength(1);
    // A second start_input or settings window would follow from a second run.
    expect(commands()).toEqual(['get_preferences', 'set_menu_labels', 'start_input']);
  });
});

describe('host events', () => {
  it('taps the side named by the event and moves the mouse only while it is shown', async () => {
    await mountInHost(prefs({ noticeSeen: true }));
    const mark = engine().calls.length;
    emit('tap:left', 'Left');
    emit('tap:right', 'Left');
    emit('mouse:moving');
    emit('preferences:changed', prefs({ noticeSeen: true, showMouse: false }));
    const afterHide = engine().calls.length;
    emit('mouse:moving');
    const calls = engineCallsSince(mark);
    expect(calls.slice(0, 3)).toEqual([['tap', 'Left'], ['tap', 'Right'], ['mouseMoved']]);
    expect(engine().calls.length).toBe(afterHide);
  });

  it('passes filtered snapshots on and switches followKeys with secure input', async () => {
    await mountInHost(prefs({ noticeSeen: true, highlightConsent: true }));
    const mark = engine().calls.length;
    emit('props:state', { keys: ['KeyA', 'Numpad1'], buttons: ['left', 'back'], secure: false });
    emit('props:state', { keys: ['KeyA'], buttons: [], secure: true });
    expect(screen.getByText(en.pet.secure).className).toBe('privacy-mark');
    emit('props:state', { keys: ['KeyB'], buttons: [], secure: false });
    expect(screen.queryByText(en.pet.secure)).toBeNull();
    expect(engineCallsSince(mark)).toEqual([
      ['setInput', ['KeyA'], ['left']],
      ['setOptions', expect.objectContaining({ followKeys: false })],
      ['setInput', [], []],
      ['setOptions', expect.objectContaining({ followKeys: true })],
      ['setInput', ['KeyB'], []],
    ]);
  });

  it('in privacy mode drops everything and shows the privacy mark instead of the secure mark', async () => {
    await mountInHost(prefs({ noticeSeen: true, highlightConsent: true, privacyMode: true, language: 'zh-CN' }));
    expect(lastOptions().followKeys).toBe(false);
    const mark = engine().calls.length;
    emit('props:state', { keys: ['KeyA'], buttons: ['left'], secure: true });
    expect(engineCallsSince(mark)).toEqual([['setInput', [], []]]);
    const privacy = screen.getByText(zh.pet.privacy);
    expect(privacy.className).toBe('privacy-mark');
    expect(privacy.getAttribute('title')).toBe(zh.settings.privacyMode);
    expect(screen.queryByText(zh.pet.secure)).toBeNull();
  });

  it('keeps keys away without consent or with the keyboard hidden', async () => {
    await mountInHost(prefs({ noticeSeen: true, highlightConsent: true }));
    for (const change of [{ highlightConsent: false }, { showKeyboard: false }]) {
      emit('preferences:changed', prefs({ noticeSeen: true, highlightConsent: true, ...change }));
      expect(lastOptions().followKeys).toBe(false);
      const mark = engine().calls.length;
      emit('props:state', { keys: ['KeyA'], buttons: [], secure: false });
      expect(engineCallsSince(mark)).toEqual([['setInput', [], []]]);
    }
  });

  it('applies changed preferences, relabels the menu in the new language and releases held input', async () => {
    await mountInHost(prefs({ noticeSeen: true, highlightConsent: true }));
    emit('props:state', { keys: ['KeyA'], buttons: [], secure: true });
    const mark = engine().calls.length;
    const logMark = fake.log.length;
    emit(
      'preferences:changed',
      prefs({ noticeSeen: true, highlightConsent: true, language: 'zh-CN', coatId: 'calico', leftHandedMouse: true, sleepMinutes: 30 }),
    );
    expect(engineCallsSince(mark)).toEqual([
      ['setOptions', { showKeyboard: true, showMouse: true, leftMouse: true, coat: 'calico', sleepMinutes: 30, followKeys: false }],
      ['setOptions', expect.objectContaining({ followKeys: true })],
      ['setInput', [], []],
      ['clear'],
    ]);
    expect(fake.log.slice(logMark)).toEqual([{ kind: 'invoke', name: 'set_menu_labels', args: { labels: zh.menu } }]);
    expect(scene().getAttribute('aria-label')).toBe(zh.pet.aria);
    expect(screen.queryByText(zh.pet.secure)).toBeNull();
  });

  it('clears input on props:clear', async () => {
    await mountInHost(prefs({ noticeSeen: true, highlightConsent: true }));
    emit('props:state', { keys: ['KeyA'], buttons: ['left'], secure: false });
    const mark = engine().calls.length;
    emit('props:clear');
    expect(engineCallsSince(mark)).toEqual([['setInput', [], []], ['clear']]);
  });

  it('reads the cat’s state every 200 ms while debug is on', async () => {
    await mountInHost(prefs({ noticeSeen: true, language: 'zh-CN' }));
    vi.useFakeTimers();
    emit('debug:state', true);
    const label = document.querySelector('output.state-debug');
    expect(label?.textContent).toBe('待机 · idle');
    expect(label?.getAttribute('aria-live')).toBe('polite');
    engine().currentState = 'sleeping';
    act(() => vi.advanceTimersByTime(199));
    expect(label?.textContent).toBe('待机 · idle');
    act(() => vi.advanceTimersByTime(1));
    expect(label?.textContent).toBe(`${zh.pet.states.sleeping} · sleeping`);
    emit('debug:state', false);
    expect(document.querySelector('output.state-debug')).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('ignores events that arrive after unmount', async () => {
    const view = await mountInHost(prefs({ noticeSeen: true }));
    const stale = sevenEvents.flatMap((e) => [...(fake.handlers.get(e) ?? [])].map((h) => [e, h] as const));
    view.unmount();
    const mark = engine().calls.length;
    for (const [event, handler] of stale) handler(event === 'preferences:changed' ? prefs() : { keys: ['KeyA'] });
    expect(engine().calls.length).toBe(mark);
    expect(commands().filter((c) => c === 'set_menu_labels')).toHaveLength(1);
  });
});

describe('window drag and menu', () => {
  function press(x: number, y: number, button = 0) {
    fireEvent.pointerDown(scene(), { clientX: x, clientY: y, button, pointerId: 1 });
  }
  function move(x: number, y: number) {
    fireEvent.pointerMove(scene(), { clientX: x, clientY: y, pointerId: 1 });
  }

  it('starts a drag once the pointer is 4 px away, never at 3 px, and only once per press', async () => {
    const { startDragging } = await mountInHost(prefs({ noticeSeen: true }));
    press(100, 100);
    move(103, 100);
    move(100, 97);
    expect(startDragging).not.toHaveBeenCalled();
    move(102.4, 103.2);
    move(120, 120);
    expect(startDragging).toHaveBeenCalledTimes(1);
    await settle();
    move(140, 140);
    expect(startDragging).toHaveBeenCalledTimes(1);
  });

  it('cancels the press for the whole page when the drag starts, since the release goes to the window manager', async () => {
    const { startDragging } = await mountInHost(prefs({ noticeSeen: true }));
    const cancelled: number[] = [];
    const onCancel = (e: Event) => cancelled.push((e as PointerEvent).pointerId);
    window.addEventListener('pointercancel', onCancel);
    try {
      press(100, 100);
      move(103, 100);
      expect(cancelled).toEqual([]);
      move(104, 100);
      expect(startDragging).toHaveBeenCalledTimes(1);
      expect(cancelled).toEqual([1]);
      await settle();
      move(140, 140);
      expect(cancelled).toEqual([1]);
    } finally {
      window.removeEventListener('pointercancel', onCancel);
    }
  });

  it('drags with the primary button only and forgets the press on release', async () => {
    const { startDragging } = await mountInHost(prefs({ noticeSeen: true }));
    press(10, 10, 2);
    move(40, 40);
    press(10, 10);
    fireEvent.pointerUp(scene(), { clientX: 10, clientY: 10, pointerId: 1 });
    move(40, 40);
    press(10, 10);
    fireEvent.pointerCancel(scene(), { pointerId: 1 });
    move(40, 40);
    expect(startDragging).not.toHaveBeenCalled();
  });

  it('shows the drag error when the platform cannot move the window, and the next press drags again', async () => {
    hostAnswers(prefs({ noticeSeen: true, language: 'zh-CN' }));
    const startDragging = vi.fn(() => Promise.reject(new Error('no window')));
    render(<PetView startDragging={startDragging} />);
    await settle();
    press(0, 0);
    move(0, 4);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(zh.pet.dragError);
    press(0, 0);
    move(4, 0);
    expect(startDragging).toHaveBeenCalledTimes(2);
  });

  it('replaces the browser menu with the pet menu', async () => {
    await mountInHost(prefs({ noticeSeen: true }));
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    scene().dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(commands().at(-1)).toBe('show_pet_menu');
  });
});

describe('preview in a plain browser', () => {
  async function mountPreview(search = '') {
    fake.inside = false;
    window.history.replaceState(null, '', `/${search}`);
    const startDragging = vi.fn(() => Promise.resolve());
    const view = render(<PetView startDragging={startDragging} />);
    await settle();
    return { ...view, startDragging };
  }

  it('feeds the engine from the page’s own keys and buttons, and drops them on blur', async () => {
    await mountPreview();
    expect(document.querySelector('main')?.className).toBe('pet preview');
    // No host to shape the window: the engine measures nothing.
    expect((engine().calls[0]![1] as PetEngineCreateOptions).onHitRegion).toBeUndefined();
    expect(lastOptions().followKeys).toBe(true);
    const mark = engine().calls.length;
    fireEvent.keyDown(window, { code: 'KeyA' });
    fireEvent.keyDown(window, { code: 'KeyA', repeat: true });
    fireEvent.keyDown(window, { code: 'Numpad1' });
    fireEvent.pointerDown(window, { button: 2 });
    fireEvent.pointerDown(window, { button: 3 });
    fireEvent.keyUp(window, { code: 'KeyA' });
    fireEvent.pointerUp(window, { button: 2 });
    fireEvent.pointerDown(window, { button: 1 });
    fireEvent.keyDown(window, { code: 'ShiftLeft' });
    fireEvent.blur(window);
    expect(engineCallsSince(mark)).toEqual([
      ['setInput', ['KeyA'], []],
      ['setInput', ['KeyA', 'Numpad1'], []],
      ['setInput', ['KeyA', 'Numpad1'], ['right']],
      ['setInput', ['Numpad1'], ['right']],
      ['setInput', ['Numpad1'], []],
      ['setInput', ['Numpad1'], ['middle']],
      ['setInput', ['Numpad1', 'ShiftLeft'], ['middle']],
      ['setInput', [], []],
    ]);
    expect(fake.log).toEqual([]);
  });

  it('puts the mouse on the left with ?left', async () => {
    await mountPreview('?left=1200');
    expect(lastOptions()).toEqual(expect.objectContaining({ leftMouse: true, followKeys: true }));
  });

  it('never asks the host to drag or open a menu', async () => {
    const { startDragging } = await mountPreview();
    fireEvent.pointerDown(scene(), { clientX: 0, clientY: 0, button: 0, pointerId: 1 });
    fireEvent.pointerMove(scene(), { clientX: 30, clientY: 30, pointerId: 1 });
    fireEvent.contextMenu(scene());
    expect(startDragging).not.toHaveBeenCalled();
    expect(fake.log).toEqual([]);
  });

  it('removes its listeners and destroys the engine at unmount', async () => {
    const view = await mountPreview();
    const created = engine();
    view.unmount();
    expect(created.calls.at(-1)).toEqual(['destroy']);
    expect(document.querySelector('canvas')).toBeNull();
    fireEvent.keyDown(window, { code: 'KeyA' });
    expect(created.calls.at(-1)).toEqual(['destroy']);
  });
});
