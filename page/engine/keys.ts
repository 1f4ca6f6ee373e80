// Held keys as the host reports them, turned into paw taps, lit keys and
// floating labels.

import { noteActivity, STUCK_MS, type BehaviourState } from './math/behaviour';
import { keyTarget, mousePawFor, pawForKey, KEYS_Z0, type PawSide } from './math/keyboard';
import { startTap, type Paw } from './math/paw';
import { decay, uniform } from './math/scalar';
import type { MouseState } from './mouse';
import type { KeyLabels } from './overlays';
import type { Desk, KeyRecord } from './scene/desk';
import type { TapSide } from './types';

/**
 * How far apart a press's keyed tap and its tap event may arrive: both leave the host together,
 * so this only has to cover a busy page.
 */
const KEYED_TAP_MATCH_MS = 300;
/** Keyed taps kept for matching; a flood beyond this has long stopped being one tap a press. */
const MAX_UNANSWERED_TAPS = 64;

/** The keyboard as the scene holds it, and what typing leaves behind. */
export interface KeysState {
  /** Held keys, each with the paw on it. */
  down: Map<string, PawSide>;
  /** When the last tap started; long ago at first. */
  lastKey: number;
  /** The paw of the last tap. */
  lastSide: PawSide;
  /** How fast the user types: one more a tap, at most 12, fading. */
  rate: number;
  /** 1 as a paw lands, then decaying; and the side it landed on, −1 left. */
  thump: number;
  thumpSide: number;
  /** When the keyboard was last jolted by a landing paw. */
  jolt: number;
}

export interface KeyTrackerParts {
  paws: Record<PawSide, Paw<KeyRecord>>;
  desk: Desk;
  /** The labels floated over the keys tapped. */
  labels: KeyLabels<KeyRecord>;
  /** Read for which paw takes the space bar. */
  mouse: Readonly<MouseState>;
  /** Told of every press; the behaviour owns it. */
  behaviour: BehaviourState;
  now: () => number;
  /** Uniform in [0, 1). */
  random: () => number;
}

export class KeyTracker {
  readonly state: KeysState = {
    down: new Map(), lastKey: -1e9, lastSide: 'L', rate: 0, thump: 0, thumpSide: 0, jolt: -1e9,
  };
  /** The key codes of the last input, whether or not the scene still holds them. */
  private inputKeys = new Set<string>();
  /** When each key of the input went down, to let go of one whose release never came. */
  private readonly pressTimes = new Map<string, number>();
  /**
   * When keyed taps started that no tap event of the host has answered yet. The host sends a
   * press's tap event and its key's name on separate ways, in either order; each press is
   * one tap, so each tap event takes one of these rather than tapping again.
   */
  private readonly keyedTaps: number[] = [];

  constructor(private readonly parts: KeyTrackerParts) {}

  /** A paw comes down: the thump, the jolt of the keyboard, the key lit and its label shown. */
  readonly land = (paw: Paw<KeyRecord>, t: number): void => {
    const st = this.state;
    paw.landed = true;
    paw.landedAt = t;
    st.thump = 1;
    st.thumpSide = paw.side === 'L' ? -1 : 1;
    st.jolt = t;
    const key = paw.pending;
    paw.pending = null;
    if (key) {
      key.glow = 1;
      key.down = st.down.has(key.code);
      this.parts.labels.show(key, t, key.down);
    }
  };

  /** Held key codes. */
  setInput(keys: Iterable<string>): void {
    const { now } = this.parts;
    const next = [...keys];
    const nextSet = new Set(next);
    for (const code of this.inputKeys) {
      if (!nextSet.has(code)) {
        this.keyUp(code);
        this.pressTimes.delete(code);
      }
    }
    for (const code of next) {
      if (!this.inputKeys.has(code)) {
        const t = now();
        this.keyDown(code, t);
        this.pressTimes.set(code, t);
      }
    }
    this.inputKeys = nextSet;
  }

  /** A tap somewhere on a half of the keyboard, for a key the host does not name. */
  sideTap(half: TapSide): void {
    const { now, random } = this.parts;
    // The keyboard faces the cat: its left half is under the cat's right paw.
    const side: PawSide = half === 'Left' ? 'R' : 'L';
    const sign = side === 'L' ? -1 : 1;
    noteActivity(this.parts.behaviour, now());
    const x = sign * uniform(random, 0.45, 1);
    const z = KEYS_Z0 + uniform(random, 0.35, 0.7);
    this.tapStart(side, x, z, now(), null);
  }

  /**
   * Whether a tap event is already answered at `t`: by a keyed tap of the same press (taken,
   * so it answers one press only), or by a key still held, whose repeats are tap events too.
   */
  answered(t: number): boolean {
    const taps = this.keyedTaps;
    let oldest = taps[0];
    while (oldest !== undefined && t - oldest > KEYED_TAP_MATCH_MS) {
      taps.shift();
      oldest = taps[0];
    }
    const keyed = oldest !== undefined;
    if (keyed) taps.shift();
    return keyed || this.state.down.size > 0 || this.inputKeys.size > 0;
  }

  /** Lets go of every key; the next input starts afresh. */
  releaseKeys(): void {
    for (const code of [...this.state.down.keys()]) this.keyUp(code);
    this.inputKeys = new Set();
    this.pressTimes.clear();
    this.keyedTaps.length = 0;
  }

  /** Some key is held whose release has not come. */
  get holding(): boolean {
    return this.pressTimes.size > 0;
  }

  /**
   * Lets go, in the scene, of keys held longer than a real press lasts: their
   * release was lost. Returns whether any was.
   */
  letGoStuck(t: number): boolean {
    let changed = false;
    for (const [code, at] of this.pressTimes) {
      if (t - at > STUCK_MS) {
        this.keyUp(code);
        this.pressTimes.delete(code);
        changed = true;
      }
    }
    return changed;
  }

  /** The typing rate and the landing thump settle; runs even while nothing is drawn. */
  settle(step: number): void {
    const st = this.state;
    st.rate = decay(st.rate, 1.2, step);
    st.thump = decay(st.thump, 13, step);
  }

  private tapStart(side: PawSide, x: number, z: number, t: number, key: KeyRecord | null): void {
    const st = this.state;
    startTap(this.parts.paws[side], x, z, t, key, this.land);
    st.lastKey = t;
    st.rate = Math.min(12, st.rate + 1);
    st.lastSide = side;
  }

  private keyDown(code: string, t: number): void {
    const { desk, paws, mouse } = this.parts;
    const st = this.state;
    if (st.down.has(code)) return;
    noteActivity(this.parts.behaviour, t);
    const side = pawForKey(code, t, mouse.lastUsed, mousePawFor(desk.u));
    const key = desk.keys.get(code);
    const target = keyTarget(code, side, key);
    // The paw's earlier tap, if still in flight, lands before this key counts as held,
    // so a quick second press of the same key does not keep the first chip up for good.
    this.tapStart(side, target.x, target.z, t, key ?? null);
    if (this.keyedTaps.length < MAX_UNANSWERED_TAPS) this.keyedTaps.push(t);
    st.down.set(code, side);
    paws[side].held = 1;
  }

  private keyUp(code: string): void {
    const { desk, paws } = this.parts;
    const st = this.state;
    const side = st.down.get(code);
    if (side === undefined) return;
    st.down.delete(code);
    const key = desk.keys.get(code);
    if (key) key.down = false;
    let still = false;
    for (const s of st.down.values()) if (s === side) still = true;
    if (!still) paws[side].held = 0;
    this.parts.labels.letGo(code, this.parts.now());
  }
}
