import type { Preferences } from '../../preferences';

/** What the pet view hands the engine after filtering a "props:state" payload. */
export interface InputSnapshot {
  keys: Set<string>;
  buttons: Set<string>;
  secure: boolean;
}

/**
 * The keys the page ever passes on: the miniature keyboard's 60 plus Escape,
 * the function row, Delete and the arrows. Anything else the host might name
 * (keypad, Insert, Home, media keys) is dropped here rather than trusted.
 */
export const allowedKeyCodes: ReadonlySet<string> = new Set([
  'Escape',
  'F1', 'F2', 'F3', 'F4', 'F5', 'F6', 'F7', 'F8', 'F9', 'F10', 'F11', 'F12',
  'Delete',
  'Backquote',
  'Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5', 'Digit6', 'Digit7', 'Digit8', 'Digit9', 'Digit0',
  'Minus', 'Equal', 'Backspace',
  'Tab',
  'KeyQ', 'KeyW', 'KeyE', 'KeyR', 'KeyT', 'KeyY', 'KeyU', 'KeyI', 'KeyO', 'KeyP',
  'BracketLeft', 'BracketRight', 'Backslash',
  'CapsLock',
  'KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyG', 'KeyH', 'KeyJ', 'KeyK', 'KeyL',
  'Semicolon', 'Quote', 'Enter',
  'ShiftLeft',
  'KeyZ', 'KeyX', 'KeyC', 'KeyV', 'KeyB', 'KeyN', 'KeyM',
  'Comma', 'Period', 'Slash',
  'ShiftRight',
  'ControlLeft', 'MetaLeft', 'AltLeft', 'Space', 'AltRight', 'MetaRight', 'ControlRight',
  'ArrowLeft', 'ArrowUp', 'ArrowDown', 'ArrowRight',
]);

const allowedButtons: ReadonlySet<string> = new Set(['left', 'right', 'middle']);

export function emptySnapshot(): InputSnapshot {
  return { keys: new Set(), buttons: new Set(), secure: false };
}

function pick(list: unknown, allowed: ReadonlySet<string>): Set<string> {
  const out = new Set<string>();
  if (!Array.isArray(list)) return out;
  for (const item of list) {
    if (typeof item === 'string' && allowed.has(item)) out.add(item);
  }
  return out;
}

/**
 * The part of a host snapshot the user's settings allow on screen. The host
 * applies the same rules before sending; the page applies them again because
 * its copy of the settings is the one the user currently sees, and a
 * snapshot sent just before a change must not outlive it.
 */
export function filterSnapshot(payload: unknown, preferences: Preferences): InputSnapshot {
  if (preferences.privacyMode) return emptySnapshot();
  const s = (typeof payload === 'object' && payload !== null ? payload : {}) as Record<string, unknown>;
  const secure = s.secure === true;
  const showKeys = !secure && preferences.highlightConsent && preferences.showKeyboard;
  return {
    keys: showKeys ? pick(s.keys, allowedKeyCodes) : new Set(),
    buttons: preferences.showMouse ? pick(s.buttons, allowedButtons) : new Set(),
    secure,
  };
}
