import { describe, expect, it } from 'vitest';
import { defaultPreferences, type Preferences } from '../../preferences';
import { allowedKeyCodes, filterSnapshot } from './snapshot-filter';

const consenting: Preferences = { ...defaultPreferences, highlightConsent: true, noticeSeen: true };

interface Case {
  name: string;
  preferences: Partial<Preferences>;
  payload: unknown;
  keys: string[];
  buttons: string[];
  secure: boolean;
}

const cases: Case[] = [
  {
    name: 'consent given: allowed keys and buttons pass in payload order',
    preferences: {},
    payload: { keys: ['ShiftLeft', 'KeyA'], buttons: ['right', 'left'], secure: false },
    keys: ['ShiftLeft', 'KeyA'],
    buttons: ['right', 'left'],
    secure: false,
  },
  {
    name: 'codes outside the allowed set, wrong case and non-strings are dropped',
    preferences: {},
    payload: { keys: ['Numpad1', 'Home', 'KeyA', 'keya', 'PageUp', 65, null, 'F12', 'ArrowUp'], buttons: [], secure: false },
    keys: ['KeyA', 'F12', 'ArrowUp'],
    buttons: [],
    secure: false,
  },
  {
    name: 'buttons other than left, right and middle are dropped',
    preferences: {},
    payload: { keys: [], buttons: ['back', 'Left', 'middle', 'forward', 2], secure: false },
    keys: [],
    buttons: ['middle'],
    secure: false,
  },
  {
    name: 'secure input drops every key but keeps the buttons',
    preferences: {},
    payload: { keys: ['KeyA'], buttons: ['left'], secure: true },
    keys: [],
    buttons: ['left'],
    secure: true,
  },
  {
    name: 'privacy mode empties everything, secure included',
    preferences: { privacyMode: true },
    payload: { keys: ['KeyA'], buttons: ['left'], secure: true },
    keys: [],
    buttons: [],
    secure: false,
  },
  {
    // Its own case: with `secure` set, the secure rule alone would hide the keys.
    name: 'privacy mode hides key names in an ordinary field too',
    preferences: { privacyMode: true },
    payload: { keys: ['KeyA'], buttons: ['left'], secure: false },
    keys: [],
    buttons: [],
    secure: false,
  },
  {
    name: 'without consent no key reaches the scene',
    preferences: { highlightConsent: false },
    payload: { keys: ['KeyA'], buttons: ['left'], secure: false },
    keys: [],
    buttons: ['left'],
    secure: false,
  },
  {
    name: 'with the keyboard hidden no key reaches the scene',
    preferences: { showKeyboard: false },
    payload: { keys: ['KeyA'], buttons: ['left'], secure: false },
    keys: [],
    buttons: ['left'],
    secure: false,
  },
  {
    name: 'with the mouse hidden no button reaches the scene',
    preferences: { showMouse: false },
    payload: { keys: ['KeyA'], buttons: ['left'], secure: false },
    keys: ['KeyA'],
    buttons: [],
    secure: false,
  },
  {
    name: 'a key string instead of a list yields no keys',
    preferences: {},
    payload: { keys: 'KeyA', buttons: { 0: 'left' }, secure: false },
    keys: [],
    buttons: [],
    secure: false,
  },
  {
    name: 'only a literal true counts as secure',
    preferences: {},
    payload: { keys: ['KeyA'], buttons: [], secure: 'true' },
    keys: ['KeyA'],
    buttons: [],
    secure: false,
  },
  {
    name: 'a payload that is not an object is empty',
    preferences: {},
    payload: null,
    keys: [],
    buttons: [],
    secure: false,
  },
  {
    name: 'repeated members count once',
    preferences: {},
    payload: { keys: ['KeyA', 'KeyA'], buttons: ['left', 'left'], secure: false },
    keys: ['KeyA'],
    buttons: ['left'],
    secure: false,
  },
];

describe('filterSnapshot', () => {
  it.each(cases)('$name', ({ preferences, payload, keys, buttons, secure }) => {
    const result = filterSnapshot(payload, { ...consenting, ...preferences });
    expect([...result.keys]).toEqual(keys);
    expect([...result.buttons]).toEqual(buttons);
    expect(result.secure).toBe(secure);
  });

  it('passes exactly the 78 codes the host can name and the keyboard can show', () => {
    const everyCode = [...allowedKeyCodes];
    expect(everyCode).toHaveLength(78);
    const result = filterSnapshot({ keys: [...everyCode, 'NumpadEnter', 'Insert', 'End', 'PageDown', 'F13', 'IntlBackslash'] }, consenting);
    expect([...result.keys]).toEqual(everyCode);
  });
});
