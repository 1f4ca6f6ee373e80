// Held keys and buttons as the host reports them, turned into paw taps,
// lit keys and floating labels.

import { STUCK_MS } from './math/behaviour';
import { keyTarget, mousePawFor, pawForKey, KEYS_Z0, type PawSide } from './math/keyboard';
import { startTap, type Paw } from './math/paw';
import { uniform } from './math/scalar';
import { createChipElement } from './overlays';
import type { Desk, KeyRecord } from './scene/desk';
import { noteActivity, type EngineState } from './state';
import type { TapSide } from './types';

/**
 * How far apart a press's keyed tap and its tap event may arrive: both leave the host together,
 * so this only has to cover a busy page.
 */
const KEYED_TAP_MATCH_MS = 300;
/** Keyed taps kept for matching; a flood beyond this has long stopped being one tap a press. */
const MAX_UNANSWERED_TAPS = 64;

export interface KeyTrackerParts {
  st: EngineState<KeyRecord>;
  paws: Record<PawSide, Paw<KeyRecord>>;
  desk: Desk;
  /** Where the key labels float. */
  container: HTMLElement;
  now: () => number;
  /** Uniform in [0, 1). */
  random: () => number;
}

export class KeyTracker {
  /** The key codes of the last input, whether or not the scene still holds them. */
  private inputKeys = new Set<string>();
  /** When each key of the input went down, to let go of one whose release never came. */
  private readonly pressTimes = new Map<string, number>();
  private buttonCount = 0;
  private buttonDownAt = 0;
  /**
   * When keyed taps started that no tap event of the host has answered yet. The host sends a
   * press's tap event and its key's name on separate ways, in either order; each press is
   * one tap, so each tap event takes one of these rather than tapping again.
   */
  private readonly keyedTaps: number[] = [];

  constructor(private readonly parts: KeyTrackerParts) {}

  /** A paw comes down: the thump, the jolt of the keyboard, the key lit and its label shown. */
  readonly land = (paw: Paw<KeyRecord>, t: number): void => {
    const st = this.parts.st;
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
      const chip = { el: createChipElement(this.parts.container, key.label), k: key, code: key.code, born: t, gone: 0 };
      st.chips.push(chip);
      if (!key.down) chip.gone = t + 160;
    }
  };

  /** Held key codes and held button names; of the buttons only their number matters. */
  setInput(keys: Iterable<string>, buttons: Iterable<string>): void {
    const { st, now } = this.parts;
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
    let count = 0;
    for (const _ of buttons) count++;
    if (count !== this.buttonCount) {
      const t = now();
      noteActivity(st, t);
      st.lastMouse = t;
      st.mouseDown = count > 0;
      this.buttonCount = count;
      this.buttonDownAt = count > 0 ? t : 0;
    }
  }

  /** A tap somewhere on a half of the keyboard, for a key the host does not name. */
  sideTap(half: TapSide): void {
    const { now, random } = this.parts;
    // The keyboard faces the cat: its left half is under the cat's right paw.
    const side: PawSide = half === 'Left' ? 'R' : 'L';
    const sign = side === 'L' ? -1 : 1;
    noteActivity(this.parts.st, now());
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
    return keyed || this.parts.st.down.size > 0 || this.inputKeys.size > 0;
  }

  /** Lets go of every key; the next input starts afresh. */
  releaseKeys(): void {
    for (const code of [...this.parts.st.down.keys()]) this.keyUp(code);
    this.inputKeys = new Set();
    this.pressTimes.clear();
    this.keyedTaps.length = 0;
  }

  /** Lets go of every key and button. */
  clear(): void {
    this.releaseKeys();
    this.buttonCount = 0;
    this.buttonDownAt = 0;
    this.parts.st.mouseDown = false;
  }

  /**
   * Lets go, in the scene, of keys and a button held longer than a real
   * press lasts: their release was lost. Returns whether anything changed.
   */
  letGoStuck(t: number): boolean {
    const st = this.parts.st;
    let changed = false;
    for (const [code, at] of this.pressTimes) {
      if (t - at > STUCK_MS) {
        this.keyUp(code);
        this.pressTimes.delete(code);
        changed = true;
      }
    }
    if (st.mouseDown && this.buttonDownAt !== 0 && t - this.buttonDownAt > STUCK_MS) {
      st.mouseDown = false;
      changed = true;
    }
    return changed;
  }

  private tapStart(side: PawSide, x: number, z: number, t: number, key: KeyRecord | null): void {
    const st = this.parts.st;
    startTap(this.parts.paws[side], x, z, t, key, this.land);
    st.lastKey = t;
    st.rate = Math.min(12, st.rate + 1);
    st.lastSide = side;
  }

  private keyDown(code: string, t: number): void {
    const { st, desk, paws } = this.parts;
    if (st.down.has(code)) return;
    noteActivity(st, t);
    const side = pawForKey(code, t, st.lastMouse, mousePawFor(desk.u));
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
    const { st, desk, paws } = this.parts;
    const side = st.down.get(code);
    if (side === undefined) return;
    st.down.delete(code);
    const key = desk.keys.get(code);
    if (key) key.down = false;
    let still = false;
    for (const s of st.down.values()) if (s === side) still = true;
    if (!still) paws[side].held = 0;
    const chip = st.chips.find((c) => c.code === code && c.gone === 0);
    if (chip) chip.gone = this.parts.now();
  }
}
