// When to draw. Where the page draws WebGL in software a drawn frame costs
// tens of milliseconds of CPU, and the cat sits on the desktop all day, so
// it is drawn only as often as the eye needs: every animation frame while the
// user is active, and otherwise only once the picture has moved a visible
// amount since the last drawn frame.

/** While the user is active, any movement at all is drawn. */
export const ACTIVE_DRAW_PX = 0.02;
/**
 * At rest a frame is drawn once some part of the picture has moved half a
 * pixel; a whole one where edges are drawn unsmoothed (in software), as they
 * move in whole pixels anyway.
 */
export function restDrawPx(software: boolean): number {
  return software ? 1 : 0.5;
}
/** Faster than this the motion is followed frame by frame (a blink, a head turn, an act). */
export const BUSY_PX_PER_S = 10;
/**
 * The shortest time between wakes at rest. While quiet the cat's time runs at
 * half speed, so even with the wait for the animation frame after the timer
 * such a step covers less than the smoothing's 50 ms cap.
 */
export const REST_WAKE_MS = 80;
/**
 * The longest. Slower motion (the sleeping cat's breath) is looked at less
 * often: a wake comes when the picture may have moved by the drawing
 * threshold. A step planned this long may exceed the smoothing's cap, which
 * is there for stalls; at rest every target is constant, so the longer step
 * lands where the short ones would have.
 */
export const REST_WAKE_MAX_MS = 250;
/** How early a wake comes for a blink, an act or sleep that is due, so it starts on an animation frame. */
export const DUE_LEAD_MS = 20;

/**
 * How far the picture moved. Each frame the engine lists the values it gives
 * the scene (positions, angles, scales, visibility), each with a lever: how
 * far in scene units a change of one moves the part it drives. The largest
 * such movement since the last drawn frame, and since the previous step, say
 * whether to draw and how soon to look again.
 */
export class MotionGauge {
  private readonly values: Float64Array;
  private readonly levers: Float64Array;
  private readonly drawn: Float64Array;
  private readonly previous: Float64Array;
  private count = 0;
  private known = 0;
  private forced = true;

  constructor(capacity = 64) {
    this.values = new Float64Array(capacity);
    this.levers = new Float64Array(capacity);
    this.drawn = new Float64Array(capacity);
    this.previous = new Float64Array(capacity);
  }

  begin(): void {
    this.count = 0;
  }

  add(value: number, lever: number): void {
    const i = this.count++;
    this.values[i] = value;
    this.levers[i] = lever;
  }

  /** A flag: any change of it is a visible change. */
  flag(on: boolean): void {
    this.add(on ? 1 : 0, 1e3);
  }

  /** The next frame is drawn whatever moved: a new coat, a resize, a part shown or hidden. */
  invalidate(): void {
    this.forced = true;
  }

  get isForced(): boolean {
    return this.forced || this.known !== this.count;
  }

  /** Largest movement, in scene units, since the last drawn frame. */
  sinceDrawn(): number {
    return this.isForced ? Infinity : this.largest(this.drawn);
  }

  /** Largest movement, in scene units, since the previous step. */
  sincePrevious(): number {
    return this.known !== this.count ? Infinity : this.largest(this.previous);
  }

  markDrawn(): void {
    this.drawn.set(this.values);
    this.forced = false;
  }

  /** Ends the step: what it measured becomes the previous step's. */
  end(): void {
    this.previous.set(this.values);
    this.known = this.count;
  }

  private largest(from: Float64Array): number {
    let most = 0;
    for (let i = 0; i < this.count; i++) {
      const d = Math.abs(this.values[i]! - from[i]!) * this.levers[i]!;
      if (d > most) most = d;
    }
    return most;
  }
}

/** Screen pixels per scene unit at the cat, for a view of this height and vertical field of view. */
export function pixelsPerUnit(height: number, fovDegrees: number, distance = 10.2): number {
  return height / (2 * distance * Math.tan((fovDegrees * Math.PI) / 360));
}

/**
 * How the engine looks again. An animation frame is what smooth motion needs,
 * but in a web view each one costs about a millisecond of the whole process
 * tree even when nothing is drawn, so quiet motion is stepped (and, when it
 * moved, drawn) from a timer instead.
 */
export interface Wake {
  kind: 'frame' | 'step-after';
  /** For 'frame': at which coming animation frame (1 the next). */
  nth: number;
  /** For 'step-after': the timer's delay. */
  ms: number;
}

/**
 * Where WebGL is drawn on the CPU a frame costs tens of milliseconds of the
 * whole process tree; drawn at every display frame while the user types, the
 * cat would take more than a core. There it is drawn at every third one.
 */
export const SOFTWARE_ACTIVE_NTH = 3;

/** One frame of a 60 Hz display. */
export const FRAME_MS = 16;

export interface PaceInput {
  now: number;
  /** No key, mouse or wake for a while, not petted, not happy. */
  quiet: boolean;
  /** Pixels per second the picture moved over the last step. */
  speed: number;
  /** The earliest blink, act or falling asleep ahead, as a clock time. */
  due: number;
  /** WebGL is drawn by the CPU. */
  software: boolean;
}

/** When to look again after a step; written into `out`, so a frame allocates nothing. */
export function nextWake(p: PaceInput, out: Wake): Wake {
  out.nth = 1;
  out.ms = 0;
  if (!p.quiet) {
    out.kind = 'frame';
    out.nth = p.software ? SOFTWARE_ACTIVE_NTH : 1;
    return out;
  }
  out.kind = 'step-after';
  const untilDue = p.due - p.now - DUE_LEAD_MS;
  // Quiet motion was always drawn at every other display frame, at half speed.
  if (p.speed > BUSY_PX_PER_S || untilDue <= 0) {
    out.ms = 2 * FRAME_MS;
  } else {
    const ms = (1000 * restDrawPx(p.software)) / Math.max(p.speed, 1e-3);
    out.ms = Math.min(untilDue, Math.max(REST_WAKE_MS, Math.min(REST_WAKE_MAX_MS, ms)));
  }
  return out;
}
