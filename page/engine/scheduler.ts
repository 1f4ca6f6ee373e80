// When the engine steps next, how much of the cat's time a step covers, and
// whether a step is worth drawing. The pacing says how soon to look again;
// this keeps the one animation frame or timer that is waiting for it, so that
// however many things wake the cat only one step is ever pending.

import { ACTIVE_DRAW_PX, FRAME_MS, nextWake, restDrawPx, type PaceInput, type Wake } from './pacing';
import type { EngineDeps } from './types';

/** The browser calls the scheduler waits with; tests give it a fake clock. */
export type FrameTimers = Pick<EngineDeps, 'requestFrame' | 'cancelFrame' | 'setTimeout' | 'clearTimeout'>;

/** The time one step covers; rewritten in place by every step. */
export interface StepTimes {
  /** Page-clock milliseconds since the previous step. */
  sinceLast: number;
  /** Seconds of the cat's time since the previous step (half speed while quiet), at most one. */
  elapsed: number;
  /** The smoothing step, seconds: `elapsed` capped so that a stall does not throw the cat. */
  step: number;
}

export interface SchedulerOptions {
  /** Page-clock time the first step counts from. */
  start: number;
  /** WebGL is drawn by the CPU: the active cat is stepped at every third display frame. */
  software: boolean;
}

export class FrameScheduler {
  private frameHandle = 0;
  private timerHandle: unknown = null;
  /** Display frames the pending animation frame still lets pass before the step. */
  private framesToPass = 0;
  /** The wait the pacing chose before this step, when the step comes from its timer. */
  private plannedMs = 0;
  private lastStepQuiet = true;
  private stopped = false;
  private lastAt: number;
  private readonly software: boolean;
  private readonly times: StepTimes = { sinceLast: 0, elapsed: 0, step: 0 };
  private readonly pace: PaceInput;
  private readonly wakeOut: Wake = { kind: 'frame', nth: 1, ms: 0 };

  /** `step` runs the engine's step; it calls `begin` first and `plan` (or `awaitSize`) last. */
  constructor(
    private readonly timers: FrameTimers,
    private readonly step: () => void,
    options: SchedulerOptions,
  ) {
    this.lastAt = options.start;
    this.software = options.software;
    this.pace = { now: 0, quiet: false, speed: 0, due: 0, software: options.software };
  }

  /** Page-clock time of the last step. */
  get last(): number {
    return this.lastAt;
  }

  /** Runs the step now, as its animation frame or timer does. */
  readonly tick = (): void => {
    this.frameHandle = 0;
    this.step();
  };

  /** The first step, at the next animation frame. */
  start(): void {
    this.request();
  }

  /**
   * A step begins at `t`: what it covers. While quiet the cat's time runs at
   * half speed: its motion was always drawn at every other frame, each step
   * covering one frame's time.
   */
  begin(t: number, quiet: boolean): StepTimes {
    const s = this.times;
    this.lastStepQuiet = quiet;
    s.sinceLast = t - this.lastAt;
    s.elapsed = (Math.min(1000, s.sinceLast) * (quiet ? 0.5 : 1)) / 1000;
    // The cap is for stalls: a longer step the pacing planned is taken whole.
    const planned = quiet && this.plannedMs > 0 ? (0.5 * this.plannedMs + FRAME_MS) / 1000 : 0;
    this.plannedMs = 0;
    s.step = Math.min(Math.max(0.05, planned), s.elapsed);
    this.lastAt = t;
    return s;
  }

  /** Whether a step whose picture moved this many pixels since the last drawn one is drawn. */
  worthDrawing(movedPx: number, quiet: boolean): boolean {
    return movedPx >= (quiet ? restDrawPx(this.software) : ACTIVE_DRAW_PX);
  }

  /**
   * After a step at `t`: when to look again, from how fast the picture moved
   * (pixels a second) and the earliest blink, act or sleep due.
   */
  plan(t: number, quiet: boolean, speed: number, due: number): void {
    const p = this.pace;
    p.now = t;
    p.quiet = quiet;
    p.speed = speed;
    p.due = due;
    const next = nextWake(p, this.wakeOut);
    if (next.kind === 'frame') this.requestNthFrame(next.nth);
    else this.stepAfter(next.ms);
  }

  /**
   * A step found the view without size, as while the window is hidden: it
   * looks again at the next animation frame and never from a timer, so a
   * hidden page, whose animation frames the browser holds back, is not stepped.
   */
  awaitSize(): void {
    this.request();
  }

  /**
   * Something happened that may move the cat: from rest, step at the next
   * animation frame; while active the pace stays as it is.
   */
  wake(): void {
    if (this.stopped || !this.lastStepQuiet) return;
    if (this.timerHandle !== null) {
      this.timers.clearTimeout(this.timerHandle);
      this.timerHandle = null;
      this.plannedMs = 0;
    }
    if (this.frameHandle && this.framesToPass > 0) {
      this.timers.cancelFrame(this.frameHandle);
      this.frameHandle = 0;
      this.framesToPass = 0;
    }
    if (!this.frameHandle) this.request();
  }

  /** No step ever again; what is pending is called off. */
  stop(): void {
    this.stopped = true;
    if (this.frameHandle) this.timers.cancelFrame(this.frameHandle);
    this.frameHandle = 0;
    if (this.timerHandle !== null) this.timers.clearTimeout(this.timerHandle);
    this.timerHandle = null;
  }

  private request(): void {
    if (!this.stopped) this.frameHandle = this.timers.requestFrame(this.tick);
  }

  /** The step itself straight from a timer. */
  private stepAfter(ms: number): void {
    if (this.stopped) return;
    this.plannedMs = ms;
    this.timerHandle = this.timers.setTimeout(this.onTimer, ms);
  }

  private readonly onTimer = (): void => {
    this.timerHandle = null;
    this.tick();
  };

  /** Animation frames that only let display frames pass, then the step at the n-th. */
  private requestNthFrame(n: number): void {
    if (this.stopped) return;
    this.framesToPass = Math.max(0, n - 1);
    if (this.framesToPass === 0) this.request();
    else this.frameHandle = this.timers.requestFrame(this.passFrame);
  }

  private readonly passFrame = (): void => {
    this.frameHandle = 0;
    this.requestNthFrame(this.framesToPass);
  };
}
