import { isRecord } from './lib/records';

/** The user's settings as the host stores and sends them; keys in the host's order. */
export interface Preferences {
  privacyMode: boolean;
  showKeyboard: boolean;
  showMouse: boolean;
  highlightConsent: boolean;
  noticeSeen: boolean;
  privacyShortcut: string;
  /** Index into `coatIds`; kept for the host, the coat shown follows `coatId`. */
  coat: number;
  coatId: string;
  scale: number;
  sleepMinutes: number;
  /** "auto" or one of the page's language codes. */
  language: string;
  leftHandedMouse: boolean;
  /** The cat stands down while a full-screen window is in front of its monitor. */
  hideForFullScreen: boolean;
  /** On Wayland, capture through the input reader the desktop lets start, not the input group. */
  inputReader: boolean;
}

/** Result of "get_preferences" and "set_preferences". */
export interface PreferencesResponse {
  preferences: Preferences;
  shortcutAvailable: boolean;
  /** The desktop has yet to answer the shortcut's claim (it may be asking the user). */
  shortcutPending?: boolean;
  /** False when password fields cannot be detected on this system; a host that does not say can detect them. */
  passwordDetection?: boolean;
}

/** Enough of a "get_preferences" / "set_preferences" answer to render from without throwing. */
export function isPreferencesResponse(value: unknown): value is PreferencesResponse {
  return isRecord(value) && isRecord(value.preferences) && typeof value.shortcutAvailable === 'boolean';
}

// The engine draws the coats, so its list is the one the host's `coat` index counts in.
export { COAT_IDS as coatIds, type CoatId } from './engine/types';

export const defaultShortcut = 'CommandOrControl+Alt+P';

/** Field for field the host's default record, so a page shows the same thing before it hears from the host. */
export const defaultPreferences: Readonly<Preferences> = Object.freeze({
  privacyMode: false,
  showKeyboard: true,
  showMouse: true,
  highlightConsent: false,
  noticeSeen: false,
  privacyShortcut: defaultShortcut,
  coat: 0,
  coatId: 'tuxedo',
  scale: 1,
  sleepMinutes: 5,
  language: 'auto',
  leftHandedMouse: false,
  hideForFullScreen: true,
  inputReader: false,
});
