// The cat's pose, step by step. Each frame the smoothed values the pose
// remembers move towards their targets and the pose record is rewritten in
// place; the scene then copies it onto its objects. A step comes in stages
// because two of its inputs are read off the scene in between: where the head
// is drawn on screen, which the head turns to when it follows the pointer
// (after the body has leaned), and where the mouth is, which a licking paw
// goes to (after the head has moved).

import {
  lookTargets, POUNCE_SPRING_MS, type ActivityFlags, type BehaviourState, type LookInput, type LookTargets,
} from './behaviour';
import type { PawSide } from './keyboard';
import type { Paw, PawContext } from './paw';
import { approach, clamp, type Vec3 } from './scalar';
import type { Shape } from './shape';
import { snapCurl } from './tail';

/** What the pose reads of the keyboard's record. */
export interface KeysSeen {
  /** The typing rate: breathing quickens with it. */
  readonly rate: number;
  /** A paw's landing thump, 1 as it lands and fading; and its side, −1 left. */
  readonly thump: number;
  readonly thumpSide: number;
  /** The paw of the last tap: the eyes go to its side of the keyboard. */
  readonly lastSide: PawSide;
}

/** What the pose reads of the pointer's record. */
export interface PointerSeen {
  /** The pointer over the page, x and y in [−1, 1], y down; null outside the window. */
  readonly at: { readonly x: number; readonly y: number } | null;
  /** The side of the head a press pets, while one does. */
  readonly petSide: number | undefined;
}

/**
 * What the pose carries from one step to the next: the smoothed values that
 * chase their targets. Written by this file's step functions only.
 */
export interface PoseMemory {
  /** The breath's phase, radians. */
  phase: number;
  /** 0 to 1: the lean towards the mouse while it is used. */
  mouseLean: number;
  /** 0 upright to 1 stretched low. */
  low: number;
  /** Forward lean, and the lean the paws on the keys ask for. */
  fwd: number;
  fwdGoal: number;
  /** Sideways shear of the torso. */
  sx: number;
  /** 0 the tail up, 1 curled round asleep. */
  tailDown: number;
  turn: number;
  nod: number;
  tilt: number;
  /** 0 open to 1 shut. */
  lid: number;
  gazeX: number;
  gazeY: number;
}

export function createPoseMemory(): PoseMemory {
  return {
    phase: 0, mouseLean: 0, low: 0, fwd: 0, fwdGoal: 0, sx: 0, tailDown: 0,
    turn: 0, nod: 0, tilt: 0, lid: 0, gazeX: 0, gazeY: 0,
  };
}

/** The records of other modules a pose step reads; they write them, the pose never does. */
export interface PoseSources {
  behaviour: Readonly<BehaviourState>;
  keys: KeysSeen;
  pointer: PointerSeen;
}

/** What a step of the pose is given besides its own memory. */
export interface PoseInput extends PoseSources {
  /** Page-clock time of this step, ms. */
  now: number;
  /** Seconds of the cat's time since the last step (half speed while quiet), uncapped. */
  elapsed: number;
  /** The smoothing step, seconds: `elapsed` capped so that a stall does not throw the cat. */
  step: number;
  flags: ActivityFlags;
  reducedMotion: boolean;
  /** +1 with the mouse on the viewer's left, −1 with the left-handed layout. */
  mouseSide: number;
  shape: Shape;
  /** The front paws, left then right, where the last step left them. */
  paws: readonly [Paw<unknown>, Paw<unknown>];
  /** Each shoulder on the upright body, before lean and breath. */
  shoulderAnchors: Readonly<Record<PawSide, Vec3>>;
  /** The pointer minus the drawn head's place, in view units, y down; read only while the head follows the pointer. */
  pointerDx: number;
  pointerDy: number;
}

export function createPoseInput(
  flags: ActivityFlags, paws: readonly [Paw<unknown>, Paw<unknown>], shoulderAnchors: Readonly<Record<PawSide, Vec3>>, shape: Shape,
  sources: PoseSources,
): PoseInput {
  return {
    now: 0, elapsed: 0, step: 0, flags, reducedMotion: false, mouseSide: 1, shape, paws, shoulderAnchors,
    pointerDx: 0, pointerDy: 0, behaviour: sources.behaviour, keys: sources.keys, pointer: sources.pointer,
  };
}

const vec = (): Vec3 => ({ x: 0, y: 0, z: 0 });

/** One frame of the cat, built once and rewritten by every step. */
export class PetPose {
  /** What the steps carry over: only the pose writes it. */
  readonly memory: PoseMemory = createPoseMemory();

  // The act as the step found it. The body follows it; an act chosen in the
  // same step reaches the head and ears first, the body one step later.
  stretching = false;
  licking = false;
  yawning = false;
  crouching = false;
  swatting = false;
  pouncing = false;
  tailing = false;
  /** Milliseconds left of the act (negative once it is over). */
  actLeft = 0;
  /** How far the mouth is open in a yawn, 0 to 1. */
  yawn = 0;

  /** The breath, −1 to 1; 0 with reduced motion. */
  breath = 0;
  /** The hop after waking or a pounce, 0 to 1 and back. */
  bounce = 0;
  /** Standing height: 1 upright, lower while stretching or crouching. */
  height = 1;
  readonly bodyScale = vec();
  /** Sideways shear of the torso: x moves by `shear` per unit of height. */
  shear = 0;
  /** Forward shear of the torso: z moves by `lean` per unit of height. */
  lean = 0;
  /** Vertical squash that goes with the forward lean. */
  squash = 1;
  readonly shoulders: Record<PawSide, Vec3> = { L: vec(), R: vec() };

  /** 0 standing behind the cat, 1 curled round its front. */
  tailCurl = 0;
  tailSwish = 0;
  /** The tail's slow sway about its root, radians. */
  tailSway = 0;

  /** What the head and eyes aim at this step. */
  readonly look: LookTargets = { turn: 0, nod: 0, tilt: 0, gazeX: 0, gazeY: 0 };
  headNod = 0;
  headTurn = 0;
  headTilt = 0;
  /** The shake of the head after waking, part of `headTurn`. */
  headShake = 0;
  headY = 0;
  headZ = 0;
  earTwitch = 0;
  earLeft = 0;
  earRight = 0;
  lid = 0;
  gazeX = 0;
  gazeY = 0;
  pupil = 1;

  tongueOut = false;
  tongueY = 0;
  tongueLength = 0;

  private readonly lookInput: LookInput = {
    now: 0, flags: null as unknown as ActivityFlags, u: 1, lastSide: 'L', act: null, pointer: null, dx: 0, dy: 0,
    yawning: false, yawnOpen: 0, crouching: false, licking: false, stretching: false, petSide: undefined,
  };

  /** The look input for this step, refilled in place. */
  lookInputFor(input: PoseInput): LookInput {
    const l = this.lookInput;
    l.now = input.now;
    l.flags = input.flags;
    l.u = input.mouseSide;
    l.lastSide = input.keys.lastSide;
    l.act = input.behaviour.act;
    l.pointer = input.pointer.at;
    l.dx = input.pointerDx;
    l.dy = input.pointerDy;
    l.yawning = this.yawning;
    l.yawnOpen = this.yawn;
    l.crouching = this.crouching;
    l.licking = this.licking;
    l.stretching = this.stretching;
    l.petSide = input.pointer.petSide;
    return l;
  }
}

/** The lean towards the mouse settles; runs even while nothing is drawn, as the inputs' own settling does. */
export function settlePose(pose: PetPose, mouseMode: boolean, step: number): void {
  const m = pose.memory;
  m.mouseLean = approach(m.mouseLean, mouseMode ? 1 : 0, 6, step);
}

/** Pounce timing: crouched until it springs, then swatting until 120 ms before its end. */
const POUNCE_LAND_MS = 120;
const YAWN_MS = 1900;
const TAIL_ACT_MS = 1400;

/**
 * Breath, act, body, lean, shoulders and tail. Reads the act as it stands
 * before this step's choice of a new one.
 */
export function poseBody(pose: PetPose, input: PoseInput): PetPose {
  const { now: t, step, flags, shape, behaviour: b, keys } = input;
  const m = pose.memory;
  m.phase += step * (flags.asleep ? 0.9 : 1.7 + Math.min(1.4, 0.14 * keys.rate));
  const breath = input.reducedMotion ? 0 : Math.sin(m.phase);
  const sinceBounce = (t - b.bounceAt) / 420;
  const bounce = sinceBounce < 1 ? Math.sin(Math.PI * sinceBounce) : 0;
  pose.breath = breath;
  pose.bounce = bounce;

  // Paws out on the keys pull the body their way.
  let pawsAside = 0;
  for (const paw of input.paws) if (paw.pos.z > 0.86) pawsAside += paw.pos.x - paw.rest.x;

  const act = b.act;
  const left = b.actUntil - t;
  pose.actLeft = left;
  pose.stretching = act === 'stretch';
  pose.licking = act === 'lick';
  pose.yawning = act === 'yawn';
  pose.tailing = act === 'tail';
  const pouncing = act === 'pounce';
  pose.pouncing = pouncing;
  pose.yawn = pose.yawning ? Math.sin(clamp(1 - left / YAWN_MS, 0, 1) * Math.PI) ** 0.7 : 0;
  const crouching = pouncing && left > POUNCE_SPRING_MS;
  pose.crouching = crouching;
  pose.swatting = pouncing && left > POUNCE_LAND_MS && left <= POUNCE_SPRING_MS;

  m.low = approach(m.low, pose.stretching ? 1 : crouching ? 0.55 : 0, crouching ? 9 : 5, step);
  const height = 1 - 0.16 * m.low;
  pose.height = height;
  pose.bodyScale.x = shape.bodyW * (1 + 0.012 * breath - 0.03 * bounce);
  pose.bodyScale.y = shape.bodyH * height * (1 + 0.012 * breath + 0.05 * bounce - 0.012 * keys.thump);
  pose.bodyScale.z = 1 + 0.02 * breath;

  // Leaning over the keys: the farther the key a paw is on (or just tapped), the farther forward.
  let reach = -Infinity;
  for (const paw of input.paws) if (paw.held || t - paw.tapAt < 260) reach = Math.max(reach, paw.to.z);
  if (reach > -Infinity) m.fwdGoal = clamp(0.14 + 0.32 * (reach - 0.92), 0.14, 0.42);
  m.fwd = approach(m.fwd, flags.asleep ? 0 : flags.mouseMode ? 0.2 : flags.hovering ? m.fwdGoal : 0, 7, step);

  m.sx = approach(m.sx, clamp(0.13 * pawsAside, -0.2, 0.2) - input.mouseSide * m.mouseLean * 0.24, 9, step);

  const shear = m.sx + 0.012 * keys.thump * keys.thumpSide + (crouching ? 0.02 * Math.sin(t / 55) : 0);
  const lean = m.fwd;
  const squash = 1 - 0.35 * lean * lean;
  pose.shear = shear;
  pose.lean = lean;
  pose.squash = squash;
  for (const side of SIDES) {
    const anchor = input.shoulderAnchors[side];
    const shoulder = pose.shoulders[side];
    shoulder.x = anchor.x + shear * anchor.y;
    shoulder.z = anchor.z + lean * anchor.y;
    shoulder.y = anchor.y * squash * height + 0.02 * breath + 0.06 * bounce;
  }

  m.tailDown = approach(m.tailDown, flags.asleep ? 1 : 0, 2.6, step);
  pose.tailCurl = snapCurl(m.tailDown);
  pose.tailSwish = pose.tailing
    ? Math.sin(t / 85) * Math.sin(clamp(1 - left / TAIL_ACT_MS, 0, 1) * Math.PI)
    : crouching
      ? 0.5 * Math.sin(t / 60)
      : 0;
  pose.tailSway = 0.05 * Math.sin(t / 900) * (1 - m.tailDown) + (flags.typing ? 0.02 * Math.sin(t / 160) : 0);
  return pose;
}

const SIDES: readonly PawSide[] = ['L', 'R'];

/** Lid closing and opening rates, per second. */
const LID_CLOSING = 34;
const LID_OPENING = 16;

/**
 * Head, ears and eyes, after `poseBody` and after the step's act and blink
 * are chosen. The lid moves by the whole elapsed time, not the capped step:
 * after a stall, eyes that should be shut are shut.
 */
export function poseHead(pose: PetPose, input: PoseInput): PetPose {
  const { now: t, step, flags, shape, behaviour: b, keys } = input;
  const m = pose.memory;
  const look = lookTargets(pose.look, pose.lookInputFor(input));
  m.turn = approach(m.turn, look.turn, 7, step);
  m.nod = approach(m.nod, look.nod, 6, step);
  m.tilt = approach(m.tilt, look.tilt, 5, step);
  const sinceWaking = b.wokeAt === undefined ? -1 : (t - b.wokeAt) / 750;
  const shake = sinceWaking > 0.15 && sinceWaking < 1 ? 0.16 * Math.sin(26 * sinceWaking) * (1 - sinceWaking) : 0;
  pose.headShake = shake;
  pose.headNod = m.nod + 0.05 * keys.thump;
  pose.headTurn = m.turn + shake;
  pose.headTilt = m.tilt;
  pose.headY =
    (2.3 * shape.bodyH + shape.neck) * (1 - 0.16 * m.low) + 0.018 * pose.breath + 0.09 * pose.bounce - (flags.asleep ? 0.14 : 0) - 0.02 * keys.thump;
  pose.headZ = 0.1 - 0.5 * pose.lean;

  const twitch = b.act === 'ear' ? 0.28 * Math.sin((2 * Math.PI * (b.actUntil - t)) / 420) : 0;
  pose.earTwitch = twitch;
  pose.earLeft = 0.24 + twitch;
  pose.earRight = -0.24 - 0.5 * twitch;

  const lidTarget = flags.asleep || t < b.blinkUntil || flags.happy || pose.licking || pose.stretching || pose.yawn > 0.25 ? 1 : 0;
  m.lid += (lidTarget - m.lid) * (1 - Math.exp(-input.elapsed * (lidTarget > m.lid ? LID_CLOSING : LID_OPENING)));
  pose.lid = m.lid;

  m.gazeX = approach(m.gazeX, look.gazeX, 9, step);
  m.gazeY = approach(m.gazeY, look.gazeY, 9, step);
  pose.gazeX = m.gazeX;
  pose.gazeY = m.gazeY;
  pose.pupil = flags.lookingAtKeys ? 1.25 : pose.pouncing ? 1.9 : 1;
  return pose;
}

/** Where the mouse paw rests on the mouse at `mouseAt`: lower while a button is held. */
export function mouseRest(out: Vec3, mouseAt: Vec3, buttonDown: boolean): Vec3 {
  out.x = mouseAt.x;
  out.y = buttonDown ? 0.25 : 0.3;
  out.z = mouseAt.z + 0.02;
  return out;
}

/** Where the licking paw goes: under the mouth of the head centred at `head`, bobbing with the tongue. */
export function lickSpot(out: Vec3, head: Vec3, headSize: number, now: number): Vec3 {
  out.x = head.x + 0.06;
  out.y = head.y - 0.5 * headSize - 0.06 * Math.sin(now / 140);
  out.z = head.z + 0.66 * headSize;
  return out;
}

/** What the paws are told this step; the targets in `out` are filled by `mouseRest` and `lickSpot`. */
export function pawContext(out: PawContext, pose: PetPose, input: PoseInput, mousePaw: PawSide): PawContext {
  out.now = input.now;
  out.r = input.step;
  out.mousePaw = mousePaw;
  out.onMouse = input.flags.mousePaw;
  out.licking = pose.licking;
  out.swatting = pose.swatting;
  const pointer = input.pointer.at;
  out.swatSide = pointer && pointer.x > 0 ? 'R' : 'L';
  out.stretching = pose.stretching;
  out.hovering = input.flags.hovering;
  out.fwd = pose.memory.fwd;
  return out;
}

/** The tongue, out while the right paw is at the mouth of a licking cat. */
export function poseTongue(pose: PetPose, now: number, pawAtMouth: boolean): PetPose {
  pose.tongueOut = pose.licking && pawAtMouth;
  if (pose.tongueOut) {
    const lap = Math.sin(now / 140);
    pose.tongueY = -0.38 - 0.05 * lap;
    pose.tongueLength = 0.085 + 0.03 * lap;
  }
  return pose;
}
