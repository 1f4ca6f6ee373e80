import { useEffect, useRef, useState, type RefObject } from 'react';
import { invoke } from '../../bridge';
import { useFocusKeeper } from '../../lib/focus-keeper';
import { isRecord } from '../../lib/records';

export interface Autostart {
  /**
   * What the switch shows: the host's answer, or the choice being sent while
   * the call runs. Null until the host has said, and for good when it cannot;
   * the switch is not shown then.
   */
  shown: boolean | null;
  /** A change is running; the switch waits for it. */
  busy: boolean;
  /** The last change failed and the switch shows the state from before it. */
  failed: boolean;
  change(enabled: boolean): Promise<void>;
}

/** The `enabled` of a "get_autostart" / "set_autostart" answer, or null for anything else. */
function enabledIn(answer: unknown): boolean | null {
  return isRecord(answer) && typeof answer.enabled === 'boolean' ? answer.enabled : null;
}

/**
 * Starting at login lives in the host's autostart entry, not in the
 * preferences record, so it is read and written on its own. When a change
 * ends, focus returns to the switch, or to `focusFallback` if it has gone.
 */
export function useAutostart(focusFallback: RefObject<HTMLElement | null>): Autostart {
  const [held, setHeld] = useState<boolean | null>(null);
  const [pending, setPending] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  const mountedRef = useRef(false);

  useEffect(() => {
    mountedRef.current = true;
    let active = true;
    invoke<unknown>('get_autostart').then(
      (answer) => {
        if (active) setHeld(enabledIn(answer));
      },
      // A host without the command cannot start Tovi at login; the switch stays hidden.
      () => {},
    );
    return () => {
      active = false;
      mountedRef.current = false;
    };
  }, []);

  const busy = pending !== null;
  const keepFocus = useFocusKeeper(busy, focusFallback);

  async function change(enabled: boolean): Promise<void> {
    keepFocus();
    setPending(enabled);
    setFailed(false);
    try {
      const stored = enabledIn(await invoke<unknown>('set_autostart', { enabled }));
      if (stored === null) throw new Error('malformed answer');
      // What is on disk now, which need not be what was asked for.
      if (mountedRef.current) setHeld(stored);
    } catch {
      if (mountedRef.current) setFailed(true);
    } finally {
      if (mountedRef.current) setPending(null);
    }
  }

  return { shown: pending ?? held, busy, failed, change };
}
