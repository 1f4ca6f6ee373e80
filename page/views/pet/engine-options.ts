import type { PetEngineOptions } from '../../engine';
import type { Preferences } from '../../preferences';

/**
 * The six engine options a preferences record stands for. Inside the host
 * the paws follow the very keys only with the user's consent, the keyboard
 * shown, privacy mode off and no password field focused; a plain browser
 * preview feeds the engine from its own keyboard, so only privacy mode
 * matters there.
 */
export function engineOptionsFor(preferences: Preferences, secure: boolean, insideHost: boolean): PetEngineOptions {
  const followKeys = insideHost
    ? preferences.highlightConsent && preferences.showKeyboard && !preferences.privacyMode && !secure
    : !preferences.privacyMode;
  return {
    showKeyboard: preferences.showKeyboard,
    showMouse: preferences.showMouse,
    leftMouse: preferences.leftHandedMouse,
    coat: preferences.coatId,
    sleepMinutes: preferences.sleepMinutes,
    followKeys,
  };
}
