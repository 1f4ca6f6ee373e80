/** One key unit, in scene units. */
export const KEY_UNIT = 0.18;
/** Near edge of the key area, towards the cat. */
export const KEYS_Z0 = 0.92;
/** Keyboard centre x with the mouse on the right. */
export const KEYBOARD_X = 0.2825;

export type KeyRole = 'plain' | 'mod' | 'accent';

export const KEY_COLORS: Record<KeyRole, string> = { plain: '#fbfbf3', mod: '#e3dfce', accent: '#f2b25c' };

type Row = readonly (readonly [code: string, width: number, label: string])[];

const letters = (s: string): Row => [...s].map((c) => [`Key${c}`, 1, c] as const);

/** Rows from the far row (0) to the near row (4), each 15 units wide. */
export const KEY_ROWS: readonly Row[] = [
  [
    ['Backquote', 1, '`'],
    ...[1, 2, 3, 4, 5, 6, 7, 8, 9, 0].map((d) => [`Digit${d}`, 1, String(d)] as const),
    ['Minus', 1, '-'],
    ['Equal', 1, '='],
    ['Backspace', 2, '⌫'],
  ],
  [['Tab', 1.5, '⇥'], ...letters('QWERTYUIOP'), ['BracketLeft', 1, '['], ['BracketRight', 1, ']'], ['Backslash', 1.5, '\\']],
  [['CapsLock', 1.75, '⇪'], ...letters('ASDFGHJKL'), ['Semicolon', 1, ';'], ['Quote', 1, "'"], ['Enter', 2.25, '⏎']],
  [['ShiftLeft', 2.25, '⇧'], ...letters('ZXCVBNM'), ['Comma', 1, ','], ['Period', 1, '.'], ['Slash', 1, '/'], ['ShiftRight', 2.75, '⇧']],
  [
    ['ControlLeft', 1.25, '⌃'],
    ['AltLeft', 1.25, '⌥'],
    ['MetaLeft', 1.25, '⌘'],
    ['Space', 7.5, 'space'],
    ['MetaRight', 1.25, '⌘'],
    ['AltRight', 1.25, '⌥'],
    ['ControlRight', 1.25, '⌃'],
  ],
];

export interface KeySpec {
  code: string;
  label: string;
  row: number;
  width: number;
  role: KeyRole;
  /** x offset of the key's centre from the keyboard centre. */
  ox: number;
  z: number;
}

export function keyRole(code: string, width: number): KeyRole {
  if (code === 'Enter' || code === 'Backquote') return 'accent';
  if ((width > 1 && code !== 'Space') || /^(Alt|Meta|Control)/.test(code)) return 'mod';
  return 'plain';
}

/**
 * The 60 keys. The keyboard faces the cat, so each row runs from the
 * viewer's right to left.
 */
export function keyLayout(): KeySpec[] {
  const out: KeySpec[] = [];
  KEY_ROWS.forEach((row, t) => {
    let n = 0;
    for (const [code, width, label] of row) {
      out.push({
        code,
        label,
        row: t,
        width,
        role: keyRole(code, width),
        ox: (7.5 - (n + width / 2)) * KEY_UNIT,
        z: KEYS_Z0 + (4.5 - t) * KEY_UNIT,
      });
      n += width;
    }
  });
  return out;
}

/** Keys on the left half of a real keyboard, which the cat's left paw (the viewer's right) types. */
export const LEFT_HAND_KEYS: ReadonlySet<string> = new Set([
  'Escape', 'F1', 'F2', 'F3', 'F4', 'F5',
  'Backquote', 'Digit1', 'Digit2', 'Digit3', 'Digit4', 'Digit5',
  'Tab', 'KeyQ', 'KeyW', 'KeyE', 'KeyR', 'KeyT',
  'CapsLock', 'KeyA', 'KeyS', 'KeyD', 'KeyF', 'KeyG',
  'ShiftLeft', 'KeyZ', 'KeyX', 'KeyC', 'KeyV', 'KeyB',
  'ControlLeft', 'AltLeft', 'MetaLeft',
]);

export type PawSide = 'L' | 'R';

/** Window after mouse use within which the space bar goes to the paw that is free. */
export const SPACE_AFTER_MOUSE_MS = 1600;

/** The paw that taps a key pressed at `now`. */
export function pawForKey(code: string, now: number, lastMouse: number, mousePaw: PawSide): PawSide {
  if (code === 'Space' && now - lastMouse < SPACE_AFTER_MOUSE_MS) return mousePaw === 'L' ? 'R' : 'L';
  return LEFT_HAND_KEYS.has(code) ? 'R' : 'L';
}

/**
 * Where the paw lands for a key: on its cap (space bar off-centre towards the
 * paw), or, for a key the miniature keyboard lacks, beside the keyboard's middle.
 */
export function keyTarget(code: string, side: PawSide, key: { x: number; z: number } | undefined): { x: number; z: number } {
  const sign = side === 'L' ? -1 : 1;
  if (key) return { x: code === 'Space' ? key.x + 0.3 * sign : key.x, z: key.z };
  return { x: 0.8 * sign, z: KEYS_Z0 + 0.55 };
}

/** The paw that holds the mouse: the viewer's left with the mouse there (+1), the right when left-handed (−1). */
export function mousePawFor(mouseSide: number): PawSide {
  return mouseSide === 1 ? 'L' : 'R';
}
