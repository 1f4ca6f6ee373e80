import type { PawSide } from './math/keyboard';

/** A floating key label over the keyboard. */
export interface Chip<K> {
  el: HTMLElement;
  k: K;
  code: string;
  born: number;
  /** When its fade began (may lie ahead), 0 while shown. */
  gone: number;
}

/** The cat's moment-to-moment state; all times are page-clock milliseconds. */
export interface EngineState<K> {
  lastKey: number;
  lastMouse: number;
  lastInput: number;
  sleepAt: number;
  down: Map<string, PawSide>;
  thump: number;
  thumpSide: number;
  jolt: number;
  rate: number;
  turn: number;
  nod: number;
  tilt: number;
  lid: number;
  blinkAt: number;
  blinkUntil: number;
  happyUntil: number;
  bounceAt: number;
  act: string | null;
  actUntil: number;
  nextAct: number;
  gazeX: number;
  gazeY: number;
  pointer: { x: number; y: number } | null;
  phase: number;
  lastSide: PawSide;
  spin: number;
  mouseDown: boolean;
  wigX: number;
  wigZ: number;
  mouseLean: number;
  sx: number;
  fwd: number;
  fwdGoal: number;
  chips: Chip<K>[];
  wokeAt: number | undefined;
  pet: boolean | undefined;
  petSide: number | undefined;
  pounced: boolean | undefined;
  low: number;
  tailDown: number;
  shake: number;
}

export function createState<K>(now: number): EngineState<K> {
  return {
    lastKey: -1e9,
    lastMouse: -1e9,
    lastInput: now,
    sleepAt: 0,
    down: new Map(),
    thump: 0,
    thumpSide: 0,
    jolt: -1e9,
    rate: 0,
    turn: 0,
    nod: 0,
    tilt: 0,
    lid: 0,
    blinkAt: now + 2500,
    blinkUntil: 0,
    happyUntil: 0,
    bounceAt: -1e9,
    act: null,
    actUntil: 0,
    nextAct: now + 6000,
    gazeX: 0,
    gazeY: 0,
    pointer: null,
    phase: 0,
    lastSide: 'L',
    spin: 0,
    mouseDown: false,
    wigX: 0,
    wigZ: 0,
    mouseLean: 0,
    sx: 0,
    fwd: 0,
    fwdGoal: 0,
    chips: [],
    wokeAt: undefined,
    pet: undefined,
    petSide: undefined,
    pounced: undefined,
    low: 0,
    tailDown: 0,
    shake: 0,
  };
}

/**
 * Any input: the time of the last one moves on, and a sleeping cat wakes:
 * eyes shut a moment longer, a dip for 150 ms, then a hop and a head shake.
 */
export function noteActivity(st: EngineState<unknown>, t: number): void {
  if (st.sleepAt !== 0) {
    st.sleepAt = 0;
    st.blinkUntil = t + 320;
    st.blinkAt = t + 620;
    st.wokeAt = t;
    st.bounceAt = t + 150;
  }
  st.lastInput = t;
}
