import type { PawSide } from './keyboard';
import { lerp, type Vec3 } from './scalar';

export type PawMode = 'rest' | 'key' | 'up' | 'mouse' | 'lick' | 'swat';

/** Time the paw rises before falling onto its key. */
export const RISE_MS = 30;
/** Time from the top of the flight to the landing. */
export const FALL_MS = 46;
export const FLIGHT_MS = RISE_MS + FALL_MS;
/** Horizontal travel time, with a cubic ease-out. */
export const GLIDE_MS = 60;
/** Until this long after a tap started the paw stays where it landed. */
export const SETTLE_MS = 186;
/** Height of the paw's centre when it lands on a key cap. */
export const TAP_Y = 0.29;

export interface Paw<K> {
  side: PawSide;
  /** −1 for the left paw, +1 for the right. */
  sign: number;
  pos: Vec3;
  to: Vec3;
  from: Vec3;
  tapAt: number;
  landed: boolean;
  landedAt: number;
  pending: K | null;
  held: number;
  mode: PawMode;
  /** Resting anchor on the desk. */
  rest: Vec3;
  /** Raised anchor, hovering over the keys. */
  raised: Vec3;
}

export function createPaw<K>(side: PawSide, rest: Vec3, raised: Vec3): Paw<K> {
  return {
    side,
    sign: side === 'L' ? -1 : 1,
    pos: { ...rest },
    to: { ...rest },
    from: { x: 0, y: 0, z: 0 },
    tapAt: -1e9,
    landed: true,
    landedAt: -1e9,
    pending: null,
    held: 0,
    mode: 'rest',
    rest: { ...rest },
    raised: { ...raised },
  };
}

/**
 * Starts a tap towards (x, z). A paw coming down from hovering starts its
 * flight already at the top.
 */
export function startTap<K>(paw: Paw<K>, x: number, z: number, t: number, key: K | null, land: (paw: Paw<K>, t: number) => void): void {
  if (!paw.landed) land(paw, t);
  const wasUp = paw.mode === 'up';
  if (wasUp) {
    paw.pos.x = paw.raised.x;
    paw.pos.y = paw.raised.y;
    paw.pos.z = paw.raised.z;
  }
  paw.from.x = paw.pos.x;
  paw.from.y = paw.pos.y;
  paw.from.z = paw.pos.z;
  paw.to.x = x;
  paw.to.y = TAP_Y;
  paw.to.z = z;
  paw.tapAt = wasUp ? t - RISE_MS : t;
  paw.landed = false;
  paw.pending = key;
  paw.mode = 'key';
}

/** Moves a paw that is still in flight; returns false once the flight is over. */
export function pawFlight<K>(paw: Paw<K>, now: number): boolean {
  const a = now - paw.tapAt;
  if (a >= FLIGHT_MS) return false;
  const { pos, from, to } = paw;
  const g = 1 - Math.min(1, a / GLIDE_MS);
  const k = 1 - g * g * g;
  pos.x = lerp(from.x, to.x, k);
  pos.z = lerp(from.z, to.z, k);
  const top = Math.max(from.y, to.y + 0.7);
  pos.y = a < RISE_MS ? lerp(from.y, top, a / RISE_MS) : lerp(top, to.y - 0.03, ((a - RISE_MS) / FALL_MS) ** 2);
  return true;
}

/** What the rest of the scene tells a paw this frame. */
export interface PawContext {
  now: number;
  /** Capped smoothing step, seconds. */
  r: number;
  mousePaw: PawSide;
  /** The mouse-paw flag: the mouse is shown and was used within 1.6 s. */
  onMouse: boolean;
  /** Where the mouse paw rests on the mouse. */
  mouseTarget: Vec3;
  licking: boolean;
  lickTarget: Vec3;
  swatting: boolean;
  swatSide: PawSide;
  stretching: boolean;
  hovering: boolean;
  /** Forward lean, pushes hovering paws over the keys. */
  fwd: number;
}

function toward(pos: Vec3, x: number, y: number, z: number, k: number, r: number): void {
  const f = 1 - Math.exp(-r * k);
  pos.x += (x - pos.x) * f;
  pos.y += (y - pos.y) * f;
  pos.z += (z - pos.z) * f;
}

/** One frame of a paw: flight, landing, then holding, mousing, licking, swatting, hovering or resting. */
export function pawStep<K>(paw: Paw<K>, c: PawContext, land: (paw: Paw<K>, t: number) => void): void {
  const { now, r } = c;
  if (pawFlight(paw, now)) return;
  if (!paw.landed) land(paw, now);
  const a = now - paw.tapAt;
  const pos = paw.pos;
  if (paw.held) {
    toward(pos, paw.to.x, paw.to.y - 0.04, paw.to.z, 30, r);
    return;
  }
  if (a <= SETTLE_MS) return;
  if (paw.side === c.mousePaw && c.onMouse) {
    paw.mode = 'mouse';
    toward(pos, c.mouseTarget.x, c.mouseTarget.y, c.mouseTarget.z, 16, r);
  } else if (c.licking && paw.side === 'R') {
    paw.mode = 'lick';
    toward(pos, c.lickTarget.x, c.lickTarget.y, c.lickTarget.z, 12, r);
  } else if (c.swatting && paw.side === c.swatSide) {
    paw.mode = 'swat';
    toward(pos, 0.62 * paw.sign, 1.25, 1.05, 26, r);
  } else if (c.stretching) {
    paw.mode = 'rest';
    toward(pos, paw.rest.x, paw.rest.y, paw.rest.z + 0.85, 8, r);
  } else if (c.hovering) {
    paw.mode = 'up';
    toward(pos, paw.raised.x, paw.raised.y, paw.raised.z + 0.6 * c.fwd, 20, r);
    pos.y += 0.004 * Math.sin(now / 240 + (paw.side === 'L' ? 0 : 1.8));
  } else {
    paw.mode = 'rest';
    toward(pos, paw.rest.x, paw.rest.y, paw.rest.z, 9, r);
  }
}
