import type { PawSide } from './keyboard';
import { clamp, uniform } from './scalar';

export const TYPING_MS = 3000;
export const HOVER_MS = 900;
export const MOUSE_PAW_MS = 1600;
export const MOUSE_MODE_MS = 2200;
export const LOOK_AT_KEYS_MS = 1000;
export const QUIET_MS = 2500;
export const FIRST_BLINK_MS = 2500;
export const FIRST_ACT_MS = 6000;
export const PET_AFTERGLOW_MS = 900;
export const STUCK_MS = 1400;
/** A pounce springs this long before its end: the crouch gives way to the swat and the hop. */
export const POUNCE_SPRING_MS = 520;
/** Petting lasts as long as the press, however long that is. */
const HAPPY_FOREVER = 1e15;
/** After waking the cat dips this long before it hops. */
const WAKE_DIP_MS = 150;

export type PetStateName = 'idle' | 'typing' | 'mouse' | 'petting' | 'sleeping';

/** Timers the activity flags are read from. */
export interface ActivityTimes {
  lastKey: number;
  lastMouse: number;
  sleepAt: number;
  happyUntil: number;
}

export interface ActivityFlags {
  typing: boolean;
  hovering: boolean;
  asleep: boolean;
  mousePaw: boolean;
  mouseMode: boolean;
  happy: boolean;
  lookingAtKeys: boolean;
  free: boolean;
  followingPointer: boolean;
}

export function createFlags(): ActivityFlags {
  return {
    typing: false,
    hovering: false,
    asleep: false,
    mousePaw: false,
    mouseMode: false,
    happy: false,
    lookingAtKeys: false,
    free: false,
    followingPointer: false,
  };
}

export function activityFlags(
  out: ActivityFlags,
  t: ActivityTimes,
  now: number,
  mouseShown: boolean,
  hoverForced: boolean,
  pointerPresent: boolean,
): ActivityFlags {
  const sinceKey = now - t.lastKey;
  const sinceMouse = now - t.lastMouse;
  out.typing = sinceKey < TYPING_MS;
  out.hovering = hoverForced || sinceKey < HOVER_MS;
  out.asleep = t.sleepAt !== 0 && now > t.sleepAt;
  out.mousePaw = mouseShown && sinceMouse < MOUSE_PAW_MS && !out.asleep;
  out.mouseMode = mouseShown && sinceMouse < MOUSE_MODE_MS && t.lastMouse > t.lastKey && !out.asleep;
  out.happy = now < t.happyUntil;
  out.lookingAtKeys = out.typing && sinceKey < LOOK_AT_KEYS_MS;
  out.free = !out.typing && !out.asleep && !out.happy && !out.mouseMode;
  out.followingPointer = out.mouseMode && pointerPresent;
  return out;
}

/** The state name `state()` reports. */
export function classifyState(t: ActivityTimes, now: number, mouseShown: boolean, petting: boolean): PetStateName {
  if (t.sleepAt !== 0 && now > t.sleepAt) return 'sleeping';
  if (petting || now < t.happyUntil) return 'petting';
  if (now - t.lastKey < TYPING_MS) return 'typing';
  if (mouseShown && now - t.lastMouse < MOUSE_MODE_MS) return 'mouse';
  return 'idle';
}

function minutes(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'symbol' ? NaN : Number(value);
  return Number.isNaN(n) || n === 0 ? 5 : n;
}

/**
 * Sleep delay at creation: the preview's seconds when given, else the
 * creation option in minutes (5 when missing or 0).
 */
export function initialSleepDelay(previewSeconds: string | null, sleepMinutes: unknown): number {
  if (previewSeconds !== null && previewSeconds !== '') {
    const s = Number(previewSeconds);
    if (Number.isFinite(s)) return s * 1000;
  }
  const m = typeof sleepMinutes === 'number' && Number.isFinite(sleepMinutes) && sleepMinutes !== 0 ? sleepMinutes : 5;
  return m * 60000;
}

/** Sleep delay from a preferences value: not a number or 0 means 5 minutes; clamped to 1–120. */
export function sleepDelayFromOption(value: unknown): number {
  return clamp(minutes(value), 1, 120) * 60000;
}

/** What the head and eyes aim at this frame. */
export interface LookInput {
  now: number;
  flags: ActivityFlags;
  /** Mouse side: +1 normally, −1 with the left-handed layout. */
  u: number;
  lastSide: PawSide;
  act: string | null;
  /** Pointer over the pet, x and y in [−1, 1], y downwards. */
  pointer: { x: number; y: number } | null;
  /** Pointer minus the projected head position, y downwards (only while following the pointer). */
  dx: number;
  dy: number;
  yawning: boolean;
  yawnOpen: number;
  crouching: boolean;
  licking: boolean;
  stretching: boolean;
  petSide: number | undefined;
}

export interface LookTargets {
  turn: number;
  nod: number;
  tilt: number;
  gazeX: number;
  gazeY: number;
}

export function lookTargets(out: LookTargets, c: LookInput): LookTargets {
  const f = c.flags;
  const p = c.pointer;
  const keysSide = c.lastSide === 'L' ? -1 : 1;
  const idlePointer = p !== null && !f.typing;

  if (f.asleep) out.turn = 0;
  else if (f.followingPointer) out.turn = clamp(0.5 * c.dx, -0.4, 0.4);
  else if (f.mouseMode) out.turn = -0.36 * c.u;
  else if (f.lookingAtKeys) out.turn = 0.3 * keysSide;
  else if (c.act === 'lookL') out.turn = -0.45;
  else if (c.act === 'lookR') out.turn = 0.45;
  else if (idlePointer) out.turn = 0.22 * clamp(p.x, -1, 1);
  else out.turn = 0;

  if (f.asleep) out.nod = 0.5;
  else if (c.yawning) out.nod = -0.3 * c.yawnOpen;
  else if (c.crouching) out.nod = 0.16;
  else if (f.happy) out.nod = -0.12;
  else if (c.licking) out.nod = 0.34 + 0.09 * Math.sin(c.now / 140);
  else if (c.stretching) out.nod = -0.18;
  else if (f.lookingAtKeys) out.nod = 0.3;
  else if (f.followingPointer) out.nod = clamp(0.5 * c.dy, -0.28, 0.4);
  else if (f.mouseMode) out.nod = 0.22;
  else if (idlePointer) out.nod = clamp(0.2 * p.y, -0.16, 0.2);
  else out.nod = 0;

  if (f.asleep) out.tilt = 0.16;
  else if (c.licking) out.tilt = -0.12;
  else if (c.act === 'tilt') out.tilt = 0.2;
  else if (f.happy) out.tilt = 0.1 * (c.petSide ?? -1) + 0.06 * Math.sin(c.now / 330);
  else out.tilt = 0;

  if (f.followingPointer) out.gazeX = clamp(2.2 * c.dx, -1, 1);
  else if (f.mouseMode) out.gazeX = -0.8 * c.u;
  else if (f.lookingAtKeys) out.gazeX = 0.5 * keysSide;
  else if (p) out.gazeX = clamp(1.2 * p.x, -1, 1);
  else out.gazeX = 0;

  if (f.followingPointer) out.gazeY = clamp(2.2 * c.dy, -1, 1);
  else if (f.lookingAtKeys || f.mouseMode) out.gazeY = 1;
  else if (p) out.gazeY = clamp(1.3 * p.y, -1, 1);
  else out.gazeY = 0;
  return out;
}

/** The acts a free cat picks from; a doubled act is picked twice as often. */
export const RANDOM_ACTS = ['lookL', 'lookR', 'tilt', 'ear', 'ear', 'lick', 'lick'] as const;

/** How long an act lasts, ms. */
export function actLength(act: string): number {
  return act === 'ear' ? 420 : act === 'lick' ? 3200 : 1700;
}

/** The times acts and blinks are read from and written to. */
export interface ActTimes {
  act: string | null;
  actUntil: number;
  nextAct: number;
  blinkAt: number;
  blinkUntil: number;
}

/**
 * The cat's moods and timers: when it last heard from the user, sleep and
 * waking, happiness, blinks, acts and hops. Written only by the functions of
 * this file; the input modules report to it through them.
 */
export interface BehaviourState extends ActTimes {
  /** The last input of any kind. */
  lastInput: number;
  /** When the cat fell asleep; 0 while awake. */
  sleepAt: number;
  /** When it last woke, undefined before it ever slept. */
  wokeAt: number | undefined;
  /** Happy (eyes closed in a smile) until then: petted, and a while after. */
  happyUntil: number;
  /** When the last hop began: a while after waking, or as a pounce springs. */
  bounceAt: number;
  /** The running pounce has sprung. */
  pounced: boolean;
}

export function createBehaviour(now: number): BehaviourState {
  return {
    lastInput: now,
    sleepAt: 0,
    wokeAt: undefined,
    happyUntil: 0,
    bounceAt: -1e9,
    pounced: false,
    act: null,
    actUntil: 0,
    nextAct: now + FIRST_ACT_MS,
    blinkAt: now + FIRST_BLINK_MS,
    blinkUntil: 0,
  };
}

/**
 * Any input: the time of the last one moves on, and a sleeping cat wakes:
 * eyes shut a moment longer, a dip for 150 ms, then a hop and a head shake.
 */
export function noteActivity(b: BehaviourState, t: number): void {
  if (b.sleepAt !== 0) {
    b.sleepAt = 0;
    b.blinkUntil = t + 320;
    b.blinkAt = t + 620;
    b.wokeAt = t;
    b.bounceAt = t + WAKE_DIP_MS;
  }
  b.lastInput = t;
}

/** Falls asleep once no input came for the sleep delay. */
export function fallAsleepWhenDue(b: BehaviourState, t: number, sleepDelay: number): void {
  if (b.sleepAt === 0 && t - b.lastInput > sleepDelay) b.sleepAt = t;
}

/** A press on the head: happy for as long as it lasts. */
export function startPetting(b: BehaviourState): void {
  b.happyUntil = HAPPY_FOREVER;
}

/** The press ended: happy a little longer. */
export function stopPetting(b: BehaviourState, t: number): void {
  b.happyUntil = t + PET_AFTERGLOW_MS;
}

/** A preview's eyes, for the life of the page: shut in a blink that never ends, or happy. */
export function holdEyes(b: BehaviourState, eyes: 'shut' | 'happy'): void {
  if (eyes === 'shut') {
    b.blinkUntil = 1e13;
    b.blinkAt = 1e14;
  } else {
    b.happyUntil = 1e13;
  }
}

/** A preview's act, kept `left` ms from its end at every step. */
export function holdAct(b: BehaviourState, act: string, t: number, left: number): void {
  b.act = act;
  b.actUntil = t + left;
}

/**
 * The hop of a pounce, once, as it springs. Runs after the step's body is
 * posed: the body has read the hop for this step already, so a new one
 * shows from the next.
 */
export function stepPounce(b: BehaviourState, t: number): void {
  const pouncing = b.act === 'pounce';
  if (pouncing && b.actUntil - t <= POUNCE_SPRING_MS && !b.pounced) {
    b.pounced = true;
    b.bounceAt = t;
  } else if (!pouncing) {
    b.pounced = false;
  }
}

/**
 * No key, mouse use or waking for a while, not petted and not happy: the
 * cat's time runs at half speed and it is stepped from timers.
 */
export function isQuiet(times: ActivityTimes, wokeAt: number | undefined, petting: boolean, now: number): boolean {
  return now - Math.max(times.lastKey, times.lastMouse, wokeAt ?? 0) > QUIET_MS && !petting && now >= times.happyUntil;
}

/** The earliest blink, act or falling asleep ahead, as a clock time; `now` when sleep began at this step. */
export function nextDue(b: Readonly<BehaviourState>, now: number, mayAct: boolean, sleepDelay: number): number {
  let due = b.blinkAt;
  if (mayAct) due = Math.min(due, b.nextAct);
  if (b.sleepAt === 0) due = Math.min(due, b.lastInput + sleepDelay);
  else if (b.sleepAt === now) due = now;
  return due;
}

/**
 * Starts a random act once one is due while the cat is free (every 6–14 s),
 * and ends the act that ran out or that the cat is no longer free for.
 */
export function stepActs(s: ActTimes, now: number, mayAct: boolean, free: boolean, random: () => number): void {
  if (mayAct && now > s.nextAct) {
    const pick = RANDOM_ACTS[Math.min(RANDOM_ACTS.length - 1, Math.floor(random() * RANDOM_ACTS.length))]!;
    s.act = pick;
    s.actUntil = now + actLength(pick);
    s.nextAct = now + uniform(random, 6000, 14000);
  }
  if (s.act !== null && (now > s.actUntil || !free)) s.act = null;
}

/** Starts a 130 ms blink once one is due, and plans the next 2.6–5.6 s later. */
export function stepBlink(s: ActTimes, now: number, random: () => number): void {
  if (now > s.blinkAt) {
    s.blinkUntil = now + 130;
    s.blinkAt = now + uniform(random, 2600, 5600);
  }
}
