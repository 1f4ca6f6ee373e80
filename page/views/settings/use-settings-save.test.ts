import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultPreferences, type Preferences } from '../../preferences';
import { useSettingsSave } from './use-settings-save';

interface Pending {
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

const fake = vi.hoisted(() => ({
  getPreferences: null as (() => Promise<unknown>) | null,
  saves: [] as Pending[],
  handlers: new Map<string, (payload: unknown) => void>(),
}));

vi.mock('../../bridge', () => ({
  insideHost: true,
  invoke: (command: string, args: Record<string, unknown> = {}) => {
    if (command === 'get_preferences') return fake.getPreferences?.() ?? Promise.resolve(null);
    if (command === 'set_preferences') {
      return new Promise((resolve, reject) => fake.saves.push({ args, resolve, reject }));
    }
    return Promise.resolve(null);
  },
  listen: (event: string, handler: (payload: unknown) => void) => {
    fake.handlers.set(event, handler);
    return Promise.resolve(() => fake.handlers.delete(event));
  },
  startDragging: () => Promise.resolve(),
}));

const stored: Preferences = { ...defaultPreferences, language: 'en', scale: 1.25 };
const answer = (preferences: Preferences) => ({ preferences, shortcutAvailable: true });

async function settle(): Promise<void> {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

async function mounted() {
  const hook = renderHook(() => useSettingsSave({ current: null }));
  await settle();
  return hook;
}

function lastSave(): Pending {
  const save = fake.saves.at(-1);
  if (!save) throw new Error('nothing was saved');
  return save;
}

beforeEach(() => {
  fake.getPreferences = () => Promise.resolve(answer(stored));
  fake.saves = [];
  fake.handlers = new Map();
});

afterEach(cleanup);

describe('useSettingsSave', () => {
  it.each([
    ['refused', { scale: 1.5 }, (p: Pending) => p.reject(new Error('disk full')), 'saveFailed'],
    ['answered without a record', { scale: 1.5 }, (p: Pending) => p.resolve({ preferences: {} }), 'saveFailed'],
    ['refused shortcut', { privacyShortcut: 'Alt+K' }, (p: Pending) => p.reject(new Error('taken')), 'shortcutFailed'],
  ] as const)('shows the change while it saves and the stored value again when it is %s', async (_, change, fail, status) => {
    const { result } = await mounted();
    act(() => result.current.setShortcutText('Alt+K'));
    let saved: Promise<boolean> | undefined;
    act(() => {
      saved = result.current.save(change);
    });

    expect(result.current.busy).toBe(true);
    expect(result.current.status).toBe('');
    expect(result.current.shown).toEqual({ ...stored, ...change });

    await act(async () => fail(lastSave()));
    await expect(saved).resolves.toBe(false);
    expect(result.current.busy).toBe(false);
    expect(result.current.status).toBe(status);
    expect(result.current.shown).toEqual(stored);
    expect(result.current.shortcutText).toBe('Alt+K');
  });

  it('follows the shortcut being set up after start-up until the host says it is claimed', async () => {
    fake.getPreferences = () => Promise.resolve({ ...answer(stored), shortcutAvailable: false, shortcutPending: true });
    const { result } = await mounted();
    expect(result.current.held.shortcutPending).toBe(true);
    expect(result.current.held.shortcutAvailable).toBe(false);

    act(() => fake.handlers.get('shortcut:status')?.({ shortcutAvailable: true, shortcutPending: false }));

    expect(result.current.held.shortcutPending).toBe(false);
    expect(result.current.held.shortcutAvailable).toBe(true);
    expect(result.current.held.preferences).toEqual(stored);
  });

  it('overlays a save on a record that arrived by event after the last render', async () => {
    const { result } = await mounted();
    const { save } = result.current;
    const elsewhere = { ...stored, privacyMode: true };
    act(() => fake.handlers.get('preferences:changed')?.(elsewhere));

    act(() => void save({ showMouse: false }));

    // Only the field the user changed is the page's to set: the host keeps privacy as it holds it.
    expect(lastSave().args).toEqual({ preferences: { ...elsewhere, showMouse: false }, changed: ['showMouse'] });
  });

  it.each([
    ['a typed shortcut survives another field', 'Ctrl+Alt+K', { showMouse: false }, 'Alt+F1', 'Ctrl+Alt+K'],
    ['an untouched field follows the host', stored.privacyShortcut, { showMouse: false }, 'Alt+F1', 'Alt+F1'],
    ['a saved shortcut takes the stored spelling', 'ctrl+alt+k', { privacyShortcut: 'ctrl+alt+k' }, 'Ctrl+Alt+K', 'Ctrl+Alt+K'],
  ] as const)('after a save, %s', async (_, typed, change, hostShortcut, expected) => {
    const { result } = await mounted();
    act(() => result.current.setShortcutText(typed));
    act(() => void result.current.save(change));

    await act(async () => lastSave().resolve(answer({ ...stored, ...change, privacyShortcut: hostShortcut })));

    expect(result.current.status).toBe('saved');
    expect(result.current.shortcutText).toBe(expected);
    expect(result.current.held.preferences.privacyShortcut).toBe(hostShortcut);
  });

  it.each([
    ['an untouched field follows it', [], ['Alt+F1'], 'Alt+F1'],
    ['and every later one', [], ['Alt+F1', 'Ctrl+Shift+F5'], 'Ctrl+Shift+F5'],
    ['a typed shortcut survives it', ['Ctrl+Alt+K'], ['Alt+F1'], 'Ctrl+Alt+K'],
    ['a field typed back to the stored text follows it', ['Ctrl+Alt+K', stored.privacyShortcut], ['Alt+F1'], 'Alt+F1'],
    ['a typed shortcut survives a change of another field', ['Ctrl+Alt+K'], [stored.privacyShortcut], 'Ctrl+Alt+K'],
  ] as const)('when the shortcut changes elsewhere, %s, and "Save shortcut" sends what is shown', async (_, typing, shortcuts, expected) => {
    const { result } = await mounted();
    for (const text of typing) act(() => result.current.setShortcutText(text));
    for (const privacyShortcut of shortcuts) {
      act(() => fake.handlers.get('preferences:changed')?.({ ...stored, privacyMode: true, privacyShortcut }));
    }

    expect(result.current.shortcutText).toBe(expected);
    act(() => void result.current.saveShortcut());
    expect(lastSave().args).toEqual({
      preferences: { ...stored, privacyMode: true, privacyShortcut: expected },
      changed: ['privacyShortcut'],
    });
  });

  it.each([
    ['refuses', () => Promise.reject(new Error('no host'))],
    ['answers without a record', () => Promise.resolve({ preferences: stored })],
  ])('says the settings are unavailable when the host %s, and shows the defaults', async (_, getPreferences) => {
    fake.getPreferences = getPreferences;
    const { result } = await mounted();
    expect(result.current.status).toBe('unavailable');
    expect(result.current.shown).toEqual(defaultPreferences);
    expect(result.current.shortcutText).toBe(defaultPreferences.privacyShortcut);
  });
});
