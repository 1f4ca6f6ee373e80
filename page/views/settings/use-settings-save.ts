import { useEffect, useRef, useState, type RefObject } from 'react';
import { invoke, listen } from '../../bridge';
import { useFocusKeeper } from '../../lib/focus-keeper';
import { isRecord } from '../../lib/records';
import { defaultPreferences, isPreferencesResponse, type Preferences, type PreferencesResponse } from '../../preferences';

export type SettingsStatus = 'saved' | 'saveFailed' | 'shortcutFailed' | 'unavailable';

export interface SettingsSave {
  /** The host's last word: the stored record and whether the shortcut is registered. */
  held: PreferencesResponse;
  /** False once the host has said password fields cannot be detected on this system. */
  passwordDetection: boolean;
  /** What the controls show: the stored record with the change being saved laid over it. */
  shown: Preferences;
  /** A save is running; every control waits for it. */
  busy: boolean;
  status: SettingsStatus | '';
  /** The shortcut as typed, which is not saved until asked. */
  shortcutText: string;
  setShortcutText(text: string): void;
  /** Sends the whole record with `change`; true once the host has stored it. */
  save(change: Partial<Preferences>): Promise<boolean>;
  saveShortcut(): Promise<boolean>;
}

const initialResponse: PreferencesResponse = { preferences: { ...defaultPreferences }, shortcutAvailable: false };

/**
 * The settings window's link to the host's record. Every change is saved at
 * once; the only state of its own is the shortcut being typed. When a save
 * ends, focus returns to the control that started it, or to `focusFallback`
 * if that control has gone.
 */
export function useSettingsSave(focusFallback: RefObject<HTMLElement | null>): SettingsSave {
  const [held, setHeld] = useState<PreferencesResponse>(initialResponse);
  const [shortcutText, setShortcutText] = useState<string>(defaultPreferences.privacyShortcut);
  const [status, setStatus] = useState<SettingsStatus | ''>('');
  const [busy, setBusy] = useState(false);
  const [passwordDetection, setPasswordDetection] = useState(true);
  // What the user just chose, shown while its save runs so the control does
  // not flick back to the old value until the host answers.
  const [pending, setPending] = useState<Partial<Preferences>>({});

  // Saves overlay their change on the latest record, including one that an
  // event delivered after the last render.
  const heldRef = useRef(held);
  const mountedRef = useRef(false);
  const replaceHeld = (next: PreferencesResponse) => {
    heldRef.current = next;
    setHeld(next);
  };

  useEffect(() => {
    mountedRef.current = true;
    let active = true;
    let unlisten: (() => void) | undefined;

    listen<unknown>('preferences:changed', (payload) => {
      if (!active || !isRecord(payload)) return;
      const stored = heldRef.current.preferences.privacyShortcut;
      const next = payload as unknown as Preferences;
      replaceHeld({ ...heldRef.current, preferences: next });
      // A shortcut changed from the tray or another window replaces the field unless the user
      // has typed there since; otherwise "Save shortcut" would put the old one back.
      setShortcutText((text) => (text === stored && typeof next.privacyShortcut === 'string' ? next.privacyShortcut : text));
    }).then(
      (stop) => {
        if (active) unlisten = stop;
        else stop();
      },
      // Without the subscription the page still works; it only misses changes made elsewhere.
      () => {},
    );

    // The loaded shortcut is claimed after start-up; the host says when the desktop has answered.
    let unlistenStatus: (() => void) | undefined;
    listen<unknown>('shortcut:status', (payload) => {
      if (!active || !isRecord(payload) || typeof payload.shortcutAvailable !== 'boolean') return;
      replaceHeld({
        ...heldRef.current,
        shortcutAvailable: payload.shortcutAvailable,
        shortcutPending: payload.shortcutPending === true,
      });
    }).then(
      (stop) => {
        if (active) unlistenStatus = stop;
        else stop();
      },
      () => {},
    );

    invoke<unknown>('get_preferences').then(
      (response) => {
        if (!active) return;
        if (!isPreferencesResponse(response)) {
          setStatus('unavailable');
          return;
        }
        replaceHeld(response);
        setPasswordDetection(response.passwordDetection !== false);
        setShortcutText(response.preferences.privacyShortcut);
      },
      () => {
        if (active) setStatus('unavailable');
      },
    );

    return () => {
      active = false;
      mountedRef.current = false;
      unlisten?.();
      unlistenStatus?.();
    };
  }, []);

  const keepFocus = useFocusKeeper(busy, focusFallback);

  async function save(change: Partial<Preferences>): Promise<boolean> {
    const before = heldRef.current;
    keepFocus();
    setBusy(true);
    setStatus('');
    setPending(change);
    try {
      // The host takes only the fields named as changed: this page's copy of the rest may be older
      // than the host's (privacy turned on by the shortcut meanwhile must stay on).
      const result = await invoke<unknown>('set_preferences', {
        preferences: { ...before.preferences, ...change },
        changed: Object.keys(change),
      });
      if (!isPreferencesResponse(result)) throw new Error('malformed answer');
      if (!mountedRef.current) return true;
      replaceHeld(result);
      // A save's answer need not repeat what the system can detect; silence keeps the last word.
      if (typeof result.passwordDetection === 'boolean') setPasswordDetection(result.passwordDetection);
      // A shortcut typed but not yet saved survives saves of other fields.
      const stored = before.preferences.privacyShortcut;
      setShortcutText((text) =>
        'privacyShortcut' in change || text === stored ? result.preferences.privacyShortcut : text,
      );
      setStatus('saved');
      return true;
    } catch {
      if (mountedRef.current) setStatus('privacyShortcut' in change ? 'shortcutFailed' : 'saveFailed');
      return false;
    } finally {
      if (mountedRef.current) {
        setPending({});
        setBusy(false);
      }
    }
  }

  return {
    held,
    passwordDetection,
    shown: { ...held.preferences, ...pending },
    busy,
    status,
    shortcutText,
    setShortcutText,
    save,
    saveShortcut: () => save({ privacyShortcut: shortcutText }),
  };
}
