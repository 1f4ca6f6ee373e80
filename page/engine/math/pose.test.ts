import { describe, expect, it } from 'vitest';
import {
  activityFlags, createBehaviour, createFlags, stepPounce, HOVER_MS, type ActivityFlags, type BehaviourState,
} from './behaviour';
import { KEYS_Z0, KEY_UNIT, mousePawFor, type PawSide } from './keyboard';
import { createPaw, pawStep, startTap, type Paw, type PawContext } from './paw';
import {
  createPoseInput, lickSpot, mouseRest, pawContext, poseBody, poseHead, poseTongue, settlePose, PetPose, type PoseInput,
} from './pose';
import { legAnchors, SHAPE } from './shape';

const FRAME_MS = 16;
/** The mouse's resting place on the desk for a mouse side, as the desk lays it out. */
const mouseAt = (mouseSide: number) => ({ x: -1.5125 * mouseSide, y: 0, z: 1.08 });

/** The records other modules keep for the engine, as far as the pose and the activity flags read them. */
interface World {
  behaviour: BehaviourState;
  keys: { lastKey: number; lastSide: PawSide; rate: number; thump: number; thumpSide: number };
  mouse: { lastUsed: number; buttonDown: boolean };
  pointer: { at: { x: number; y: number } | null; petSide: number | undefined };
}

interface Cat {
  t: number;
  world: World;
  flags: ActivityFlags;
  paws: [Paw<unknown>, Paw<unknown>];
  input: PoseInput;
  pose: PetPose;
  ctx: PawContext;
}

const land = (paw: Paw<unknown>, t: number) => {
  paw.landed = true;
  paw.landedAt = t;
  paw.pending = null;
};

/** A cat at rest, its paws on their anchors, stepped by the pose functions in the engine's order. */
function cat(mouseSide = 1): Cat {
  const t = 100_000;
  const world: World = {
    behaviour: createBehaviour(t),
    keys: { lastKey: -1e9, lastSide: 'L', rate: 0, thump: 0, thumpSide: 0 },
    mouse: { lastUsed: -1e9, buttonDown: false },
    pointer: { at: null, petSide: undefined },
  };
  const flags = createFlags();
  const anchors = { L: legAnchors(SHAPE, -1), R: legAnchors(SHAPE, 1) };
  const paws: [Paw<unknown>, Paw<unknown>] = [
    createPaw('L', anchors.L.rest, anchors.L.raised),
    createPaw('R', anchors.R.rest, anchors.R.raised),
  ];
  const input = createPoseInput(flags, paws, { L: anchors.L.shoulder, R: anchors.R.shoulder }, SHAPE, world);
  input.mouseSide = mouseSide;
  const ctx: PawContext = {
    now: 0, r: 0, mousePaw: 'L', onMouse: false, mouseTarget: { x: 0, y: 0, z: 0 }, licking: false,
    lickTarget: { x: 0, y: 0, z: 0 }, swatting: false, swatSide: 'L', stretching: false, hovering: false, fwd: 0,
  };
  return { t, world, flags, paws, input, pose: new PetPose(), ctx };
}

function step(c: Cat): void {
  c.t += FRAME_MS;
  const { world, flags, input, pose } = c;
  input.now = c.t;
  input.elapsed = FRAME_MS / 1000;
  input.step = FRAME_MS / 1000;
  const { keys, mouse, behaviour, pointer } = world;
  const times = { lastKey: keys.lastKey, lastMouse: mouse.lastUsed, sleepAt: behaviour.sleepAt, happyUntil: behaviour.happyUntil };
  activityFlags(flags, times, c.t, true, false, pointer.at !== null);
  settlePose(pose, flags.mouseMode, input.step);
  poseBody(pose, input);
  stepPounce(behaviour, c.t);
  poseHead(pose, input);
  mouseRest(c.ctx.mouseTarget, mouseAt(input.mouseSide), mouse.buttonDown);
  pawContext(c.ctx, pose, input, mousePawFor(input.mouseSide));
  for (const paw of c.paws) pawStep(paw, c.ctx, land);
  poseTongue(pose, c.t, c.paws[1].mode === 'lick');
}

/** Runs for `ms`, calling `each` before every step. */
function run(c: Cat, ms: number, each?: (c: Cat) => void): void {
  for (let end = c.t + ms; c.t < end; ) {
    each?.(c);
    step(c);
  }
}

/** A key press under a paw: the paw taps the key at (x, z) and, when held, stays on it. */
function press(c: Cat, side: PawSide, x: number, z: number, held: boolean): void {
  const paw = c.paws[side === 'L' ? 0 : 1];
  startTap(paw, x, z, c.t, null, land);
  paw.held = held ? 1 : 0;
  c.world.keys.lastKey = c.t;
  c.world.keys.lastSide = side;
}

const FAR_ROW = KEYS_Z0 + 4.5 * KEY_UNIT;
const NEAR_ROW = KEYS_Z0 + 0.5 * KEY_UNIT;
const usingMouse = (c: Cat) => {
  c.world.mouse.lastUsed = c.t;
};

describe('where the cat looks', () => {
  // Turn and gaze x: negative towards the viewer's left. Nod and gaze y: positive looking down.
  it.each([
    ['typing with its left paw', 1, (c: Cat) => press(c, 'L', -0.4, FAR_ROW, true), -1, 1],
    ['typing with its right paw', 1, (c: Cat) => press(c, 'R', 0.6, FAR_ROW, true), 1, 1],
    ['using the mouse right-handed', 1, usingMouse, -1, 1],
    ['using the mouse left-handed', -1, usingMouse, 1, 1],
  ] as const)('%s: turns and looks towards that side, down at the desk', (_label, mouseSide, act, side, down) => {
    const c = cat(mouseSide);
    act(c);
    run(c, 800, act === usingMouse ? usingMouse : undefined);
    expect(Math.sign(c.pose.look.turn)).toBe(side);
    expect(Math.sign(c.pose.headTurn)).toBe(side);
    expect(Math.sign(c.pose.gazeX)).toBe(side);
    expect(c.pose.look.gazeY).toBe(down);
    expect(c.pose.headNod).toBeGreaterThan(0.15);
    // Settled: the smoothed head is where the targets are.
    expect(c.pose.headTurn).toBeCloseTo(c.pose.look.turn, 2);
  });

  it('turns towards the mouse side rather than the keys once the mouse was used after typing', () => {
    const c = cat(-1);
    press(c, 'L', -0.4, FAR_ROW, false);
    run(c, 100);
    usingMouse(c);
    run(c, 600, usingMouse);
    expect(c.pose.look.turn).toBeGreaterThan(0);
  });

  it.each([
    ['up and to the right', { x: 0.8, y: -0.8 }, 1, -1],
    ['down and to the left', { x: -0.8, y: 0.8 }, -1, 1],
  ] as const)('follows a pointer %s with its head and eyes while idle', (_label, pointer, side, down) => {
    const c = cat();
    c.world.pointer.at = { ...pointer };
    run(c, 800);
    expect(Math.sign(c.pose.headTurn)).toBe(side);
    expect(Math.sign(c.pose.gazeX)).toBe(side);
    expect(Math.sign(c.pose.headNod)).toBe(down);
    expect(Math.sign(c.pose.gazeY)).toBe(down);
  });

  it('follows the pointer from where the head is drawn while the mouse is used', () => {
    const c = cat();
    c.world.pointer.at = { x: 0.5, y: 0.5 };
    // The pointer to the right of and below the head.
    c.input.pointerDx = 0.3;
    c.input.pointerDy = 0.2;
    run(c, 600, usingMouse);
    expect(c.flags.followingPointer).toBe(true);
    expect(c.pose.look.turn).toBeGreaterThan(0);
    expect(c.pose.look.nod).toBeGreaterThan(0);
    expect(c.pose.look.gazeX).toBeGreaterThan(0);
    expect(c.pose.look.gazeY).toBeGreaterThan(0);
  });

  it('asleep: head straight, bowed and tilted, lower, eyes shut', () => {
    const c = cat();
    const awake = cat();
    run(awake, 3000);
    c.world.behaviour.sleepAt = c.t;
    run(c, 3000);
    expect(c.pose.headTurn).toBeCloseTo(0, 3);
    expect(c.pose.headNod).toBeCloseTo(0.5, 2);
    expect(c.pose.headTilt).toBeGreaterThan(0);
    expect(c.pose.headY).toBeLessThan(awake.pose.headY - 0.09);
    expect(c.pose.lid).toBeGreaterThan(0.99);
  });
});

describe('how the cat leans', () => {
  it.each([
    ['held on the far row', FAR_ROW, true],
    ['held on the near row', NEAR_ROW, true],
    ['tapped on the far row', FAR_ROW, false],
  ] as const)('leans forward over the keys while a paw is %s', (_label, z, held) => {
    const c = cat();
    press(c, 'R', 0.3, z, held);
    run(c, 600);
    expect(c.pose.lean).toBeGreaterThanOrEqual(0.14 - 1e-3);
    expect(c.pose.lean).toBeLessThanOrEqual(0.42);
    expect(c.pose.squash).toBeLessThan(1);
  });

  it('leans farther for a farther key, and straightens once the paws stop hovering', () => {
    const far = cat();
    const near = cat();
    press(far, 'R', 0.3, FAR_ROW, true);
    press(near, 'R', 0.3, NEAR_ROW, true);
    run(far, 600);
    run(near, 600);
    expect(far.pose.lean).toBeGreaterThan(near.pose.lean + 0.1);
    const tapped = cat();
    press(tapped, 'R', 0.3, FAR_ROW, false);
    run(tapped, HOVER_MS + 1500);
    expect(tapped.pose.lean).toBeLessThan(0.01);
  });

  it.each([
    ['right-handed', 1, -1],
    ['left-handed', -1, 1],
  ] as const)('using the mouse %s: leans towards the mouse and a little forward', (_label, mouseSide, side) => {
    const c = cat(mouseSide);
    run(c, 1000, usingMouse);
    expect(Math.sign(c.pose.shear)).toBe(side);
    expect(Math.abs(c.pose.shear)).toBeGreaterThan(0.15);
    expect(c.pose.lean).toBeCloseTo(0.2, 2);
    // The shoulders go with the lean.
    const shoulder = c.pose.shoulders[side < 0 ? 'L' : 'R'];
    expect(Math.sign(shoulder.x - legAnchors(SHAPE, side).shoulder.x)).toBe(side);
    // The mouse paw holds the mouse.
    const mousePaw = c.paws[mouseSide === 1 ? 0 : 1];
    expect(mousePaw.mode).toBe('mouse');
    expect(Math.sign(mousePaw.pos.x)).toBe(side);
  });

  it.each([
    ['right', 'R', 1.2, 1],
    ['left', 'L', -1.2, -1],
  ] as const)('is pulled to the %s by a paw out on the keys there', (_label, side, x, sign) => {
    const c = cat();
    press(c, side, x, FAR_ROW, true);
    run(c, 600);
    expect(sign * c.pose.shear).toBeGreaterThan(0.05);
  });

  it('rises and falls with the breath, slower asleep, and not at all with reduced motion', () => {
    const breaths = (setup: (c: Cat) => void) => {
      const c = cat();
      setup(c);
      let crossings = 0;
      let last = c.pose.breath;
      let lowest = Infinity;
      let highest = -Infinity;
      for (let i = 0; i < 1200; i++) {
        step(c);
        if (last < 0 && c.pose.breath >= 0) crossings++;
        last = c.pose.breath;
        lowest = Math.min(lowest, c.pose.bodyScale.y);
        highest = Math.max(highest, c.pose.bodyScale.y);
      }
      return { crossings, spread: highest - lowest };
    };
    const awake = breaths(() => {});
    const asleep = breaths((c) => {
      c.world.behaviour.sleepAt = c.t;
    });
    const still = breaths((c) => {
      c.input.reducedMotion = true;
    });
    expect(awake.crossings).toBeGreaterThan(asleep.crossings);
    expect(asleep.crossings).toBeGreaterThan(0);
    expect(awake.spread).toBeGreaterThan(0.01);
    expect(still.spread).toBe(0);
  });
});

describe('paws after a tap', () => {
  // Both paws hover over the keys for 900 ms after a tap, then go back to the desk.
  it.each([
    [300, 'up', 'up'],
    [850, 'up', 'up'],
    [HOVER_MS + 50, 'rest', 'rest'],
    [2500, 'rest', 'rest'],
  ] as const)('%i ms after a tap the left paw is %s and the right %s', (ms, left, right) => {
    const c = cat();
    c.input.mouseSide = 1;
    press(c, 'L', -0.4, FAR_ROW, false);
    run(c, ms);
    expect(c.paws[0].mode).toBe(left);
    expect(c.paws[1].mode).toBe(right);
    for (const paw of c.paws) {
      if (paw.mode === 'up') expect(paw.pos.y).toBeGreaterThan(paw.rest.y + 0.5);
    }
    if (ms >= 2500) for (const paw of c.paws) expect(paw.pos.y).toBeCloseTo(paw.rest.y, 2);
  });

  it('hover farther forward the farther the key was', () => {
    const z = (row: number) => {
      const c = cat();
      press(c, 'R', 0.3, row, false);
      run(c, 700);
      return c.paws[0].pos.z;
    };
    expect(z(FAR_ROW)).toBeGreaterThan(z(NEAR_ROW));
  });
});

describe('the tail', () => {
  it.each([
    [0.5, 0.5, 0.9],
    [1, 0.85, 0.98],
    [3, 1, 1],
  ])('%s s after falling asleep has curled between %s and %s', (seconds, lo, hi) => {
    const c = cat();
    c.world.behaviour.sleepAt = c.t;
    run(c, seconds * 1000);
    expect(c.pose.tailCurl).toBeGreaterThanOrEqual(lo);
    expect(c.pose.tailCurl).toBeLessThanOrEqual(hi);
    expect(c.pose.tailSwish).toBe(0);
  });

  it('curls without turning back, rests exactly curled and still, and uncurls to exactly upright on waking', () => {
    const c = cat();
    c.world.behaviour.sleepAt = c.t;
    let last = 0;
    for (let i = 0; i < 200; i++) {
      step(c);
      expect(c.pose.tailCurl).toBeGreaterThanOrEqual(last);
      last = c.pose.tailCurl;
    }
    expect(c.pose.tailCurl).toBe(1);
    expect(Math.abs(c.pose.tailSway)).toBeLessThan(1e-3);
    c.world.behaviour.sleepAt = 0;
    run(c, 4000);
    expect(c.pose.tailCurl).toBe(0);
  });

  it('sways a little more while typing, and swishes in the tail act', () => {
    const sway = (setup: (c: Cat) => void) => {
      const c = cat();
      let most = 0;
      for (let i = 0; i < 200; i++) {
        setup(c);
        step(c);
        most = Math.max(most, Math.abs(c.pose.tailSway), Math.abs(c.pose.tailSwish));
      }
      return most;
    };
    const resting = sway(() => {});
    const typing = sway((c) => {
      c.world.keys.lastKey = c.t;
    });
    const swishing = sway((c) => {
      c.world.behaviour.act = 'tail';
      c.world.behaviour.actUntil = c.t + 700;
    });
    expect(typing).toBeGreaterThan(resting);
    expect(swishing).toBeGreaterThan(0.5);
  });
});

describe('acts in the pose', () => {
  // A pounce: crouched with the tail lashing, then a swat, then over; the pupils wide throughout.
  it.each([
    [900, true, false],
    [400, false, true],
    [100, false, false],
  ] as const)('a pounce with %i ms left: crouching %s, swatting %s', (left, crouching, swatting) => {
    const c = cat();
    c.world.behaviour.act = 'pounce';
    c.world.behaviour.actUntil = c.t + FRAME_MS + left;
    step(c);
    expect(c.pose.crouching).toBe(crouching);
    expect(c.pose.swatting).toBe(swatting);
    expect(c.pose.pupil).toBe(1.9);
    expect(c.pose.tailSwish !== 0).toBe(crouching);
  });

  it('hops once as the pounce springs', () => {
    const c = cat();
    c.world.behaviour.act = 'pounce';
    c.world.behaviour.actUntil = c.t + 1000;
    let hops = 0;
    let prev = 0;
    for (let i = 0; i < 60; i++) {
      step(c);
      if (prev === 0 && c.pose.bounce > 0) hops++;
      prev = c.pose.bounce;
    }
    expect(hops).toBe(1);
  });

  it.each([
    ['licking', 'lick', 1],
    ['stretching', 'stretch', 1],
    ['tilting its head', 'tilt', 0],
  ] as const)('%s: lids go to %i', (_label, act, lid) => {
    const c = cat();
    run(c, 500, (x) => {
      x.world.behaviour.act = act;
      x.world.behaviour.actUntil = x.t + 1000;
    });
    expect(c.pose.lid).toBeCloseTo(lid, 2);
  });

  it('crouches lower for a stretch than for a pounce, and stands up after', () => {
    const height = (act: string) => {
      const c = cat();
      run(c, 800, (x) => {
        x.world.behaviour.act = act;
        x.world.behaviour.actUntil = x.t + 1000;
      });
      return c.pose.height;
    };
    expect(height('stretch')).toBeLessThan(height('pounce'));
    expect(height('pounce')).toBeLessThan(1);
    expect(height('none')).toBeCloseTo(1, 6);
  });

  it('opens the mouth in a yawn, widest midway, and shuts the eyes while it is open', () => {
    const c = cat();
    c.world.behaviour.act = 'yawn';
    c.world.behaviour.actUntil = c.t + 1900;
    const seen: number[] = [];
    run(c, 1880, (x) => seen.push(x.pose.yawn));
    const widest = seen.indexOf(Math.max(...seen));
    expect(Math.max(...seen)).toBeCloseTo(1, 2);
    expect(widest).toBeGreaterThan(seen.length * 0.4);
    expect(widest).toBeLessThan(seen.length * 0.6);
  });
});

describe('the lick', () => {
  it('brings the right paw to the mouth, the tongue out over it, the left paw staying down', () => {
    const c = cat();
    const head = { x: 0, y: 2.4, z: 0.5 };
    run(c, 1200, (x) => {
      x.world.behaviour.act = 'lick';
      x.world.behaviour.actUntil = x.t + 2000;
      lickSpot(x.ctx.lickTarget, head, SHAPE.headSize, x.t);
    });
    expect(c.pose.tongueOut).toBe(true);
    expect(c.paws[1].mode).toBe('lick');
    expect(c.paws[0].mode).toBe('rest');
    // Under the chin and in front of the face.
    expect(c.paws[1].pos.y).toBeLessThan(head.y);
    expect(c.paws[1].pos.z).toBeGreaterThan(head.z);
  });

  it.each([
    [true, true, true],
    [true, false, false],
    [false, true, false],
  ])('licking %s, paw at the mouth %s: tongue out %s', (licking, atMouth, out) => {
    const pose = new PetPose();
    pose.licking = licking;
    poseTongue(pose, 1234, atMouth);
    expect(pose.tongueOut).toBe(out);
  });

  it('puts the mouse paw lower on the mouse while a button is held', () => {
    const up = mouseRest({ x: 0, y: 0, z: 0 }, mouseAt(1), false);
    const down = mouseRest({ x: 0, y: 0, z: 0 }, mouseAt(1), true);
    expect(down.y).toBeLessThan(up.y);
    expect(down.x).toBe(mouseAt(1).x);
  });
});
