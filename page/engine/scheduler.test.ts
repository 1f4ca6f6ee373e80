import { describe, expect, it } from 'vitest';
import { FrameScheduler, type FrameTimers, type StepTimes } from './scheduler';

/** What the step reports to the scheduler; tests change it between steps. */
interface World {
  quiet: boolean;
  /** Pixels a second the picture moved over the step. */
  speed: number;
  /** The next blink, act or sleep, as a clock time. */
  due: number;
  /** The view has no size. */
  hidden: boolean;
}

/**
 * A browser on a hand-driven clock: animation frames come only when a test
 * shows a display frame, as a hidden page never gets them; timers fire as
 * the clock passes them.
 */
function fakeBrowser(start = 10_000) {
  const clock = { t: start };
  let nextId = 1;
  const frames = new Map<number, () => void>();
  const timers = new Map<number, { at: number; fn: () => void }>();
  const counts = { frameRequests: 0, timersSet: 0 };
  const timersApi: FrameTimers = {
    requestFrame(cb) {
      counts.frameRequests++;
      const id = nextId++;
      frames.set(id, cb);
      return id;
    },
    cancelFrame: (id) => void frames.delete(id),
    setTimeout(fn, ms) {
      counts.timersSet++;
      const id = nextId++;
      timers.set(id, { at: clock.t + ms, fn });
      return id;
    },
    clearTimeout: (id) => void timers.delete(id as number),
  };
  /** Moves the clock to `t`, firing the timers due on the way in order. */
  function advanceTo(t: number): void {
    for (;;) {
      let due: [number, { at: number; fn: () => void }] | undefined;
      for (const entry of timers) if (entry[1].at <= t && (!due || entry[1].at < due[1].at)) due = entry;
      if (!due) break;
      timers.delete(due[0]);
      clock.t = due[1].at;
      due[1].fn();
    }
    clock.t = t;
  }
  return {
    clock,
    counts,
    timers: timersApi,
    pendingFrames: () => frames.size,
    pendingTimers: () => [...timers.values()].map((x) => x.at - clock.t),
    advanceTo,
    /** One display frame 16 ms on: timers due first, then the animation frames asked for before it. */
    displayFrame(): void {
      advanceTo(clock.t + 16);
      const now = [...frames.values()];
      frames.clear();
      for (const cb of now) cb();
    },
  };
}

interface Setup {
  browser: ReturnType<typeof fakeBrowser>;
  scheduler: FrameScheduler;
  world: World;
  /** Clock time and times of each step run. */
  steps: (StepTimes & { t: number })[];
}

function setup(world: Partial<World> = {}, software = false): Setup {
  const browser = fakeBrowser();
  const w: World = { quiet: false, speed: 0, due: Infinity, hidden: false, ...world };
  const steps: Setup['steps'] = [];
  // A step as the engine takes it: begins, then plans the next or waits for a size.
  const scheduler: FrameScheduler = new FrameScheduler(browser.timers, () => {
    const t = browser.clock.t;
    steps.push({ t, ...scheduler.begin(t, w.quiet) });
    if (w.hidden) scheduler.awaitSize();
    else scheduler.plan(t, w.quiet, w.speed, w.due);
  }, { start: browser.clock.t, software });
  return { browser, scheduler, world: w, steps };
}

/** Runs the page for `ms` of display frames. */
function runFor(s: Setup, ms: number): void {
  const end = s.browser.clock.t + ms;
  while (s.browser.clock.t + 16 <= end) s.browser.displayFrame();
  s.browser.advanceTo(end);
}

const gaps = (steps: { t: number }[]) => steps.slice(1).map((x, i) => x.t - steps[i]!.t);

describe('frame scheduler: how often it steps', () => {
  it.each([
    // label, quiet, speed px/s, software, gap between steps, by animation frames
    ['the active cat, at every display frame', false, 200, false, 16, true],
    ['the active cat drawn on the CPU, at every third', false, 200, true, 48, true],
    ['quiet motion faster than 10 px/s, as at every other frame', true, 50, false, 32, false],
    ['slow quiet motion, once it may have moved half a pixel', true, 5, false, 100, false],
    ['slow quiet motion drawn on the CPU, once it may have moved a whole pixel', true, 5, true, 200, false],
    ['slower still, yet no sooner than every 80 ms', true, 8, false, 80, false],
    ['a still cat, every 250 ms', true, 0, false, 250, false],
  ] as const)('%s', (_label, quiet, speed, software, gap, byFrame) => {
    const s = setup({ quiet, speed }, software);
    s.scheduler.start();
    s.browser.displayFrame();
    const framesBefore = s.browser.counts.frameRequests;
    runFor(s, 5 * gap);
    expect(gaps(s.steps)).toEqual([gap, gap, gap, gap, gap]);
    expect(s.browser.counts.frameRequests > framesBefore).toBe(byFrame);
  });

  it('wakes 20 ms before a blink, act or sleep is due, then looks every other frame until it has begun', () => {
    const s = setup({ quiet: true, speed: 0 });
    s.world.due = s.browser.clock.t + 16 + 150;
    s.scheduler.start();
    s.browser.displayFrame();
    runFor(s, 130 + 32 + 32);
    expect(gaps(s.steps)).toEqual([130, 32, 32]);
  });

  it('while nothing moves asks for no animation frame at all, only one timer at a time', () => {
    const s = setup({ quiet: true, speed: 0 });
    s.scheduler.start();
    s.browser.displayFrame();
    const frames = s.browser.counts.frameRequests;
    runFor(s, 60_000);
    expect(s.browser.counts.frameRequests).toBe(frames);
    expect(s.browser.pendingFrames()).toBe(0);
    expect(s.browser.pendingTimers()).toHaveLength(1);
    expect(s.steps).toHaveLength(1 + 60_000 / 250);
  });
});

describe('frame scheduler: wakes', () => {
  it('answers any number of wakes from rest with one step at the next display frame', () => {
    const s = setup({ quiet: true, speed: 0 });
    s.scheduler.start();
    s.browser.displayFrame();
    runFor(s, 100);
    expect(s.browser.pendingTimers()).toEqual([150]);
    s.world.quiet = false;
    for (let i = 0; i < 5; i++) s.scheduler.wake();
    // The rest timer is called off: only the animation frame is left.
    expect(s.browser.pendingTimers()).toEqual([]);
    expect(s.browser.pendingFrames()).toBe(1);
    const before = s.steps.length;
    s.browser.displayFrame();
    expect(s.steps.length).toBe(before + 1);
  });

  it('leaves the pace of an active cat as it is', () => {
    const s = setup({ quiet: false }, true);
    s.scheduler.start();
    s.browser.displayFrame();
    s.browser.displayFrame();
    const requests = s.browser.counts.frameRequests;
    s.scheduler.wake();
    s.scheduler.wake();
    expect(s.browser.counts.frameRequests).toBe(requests);
    runFor(s, 480);
    expect(gaps(s.steps).every((g) => g === 48)).toBe(true);
  });

  it('takes a quiet step from its timer whole, and the step after a wake as one frame', () => {
    const s = setup({ quiet: true, speed: 0 });
    s.scheduler.start();
    s.browser.displayFrame();
    runFor(s, 250);
    // Half speed over the 250 ms the pacing planned, taken whole rather than capped at 50 ms.
    expect(s.steps[1]).toMatchObject({ sinceLast: 250, elapsed: 0.125, step: 0.125 });
    runFor(s, 100);
    s.scheduler.wake();
    s.browser.displayFrame();
    // 116 ms since the last step, half speed, capped: a wake's step was planned by no one.
    expect(s.steps[2]).toMatchObject({ sinceLast: 116, elapsed: 0.058, step: 0.05 });
  });

  it('counts a stall as a second at most, half of it while quiet, and smooths over 50 ms of it', () => {
    const s = setup({ quiet: false });
    s.scheduler.start();
    s.browser.displayFrame();
    s.browser.clock.t += 3000;
    s.scheduler.tick();
    expect(s.steps[1]).toMatchObject({ sinceLast: 3000, elapsed: 1, step: 0.05 });
    s.world.quiet = true;
    s.browser.clock.t += 3000;
    s.scheduler.tick();
    expect(s.steps[2]).toMatchObject({ elapsed: 0.5, step: 0.05 });
  });
});

describe('frame scheduler: a hidden page', () => {
  it('is looked at again only by animation frames, which a hidden page does not get', () => {
    const s = setup({ hidden: true, quiet: true });
    s.scheduler.start();
    s.browser.displayFrame();
    expect(s.browser.pendingFrames()).toBe(1);
    expect(s.browser.pendingTimers()).toEqual([]);
    // Hidden: the browser shows no display frame for a minute.
    s.browser.advanceTo(s.browser.clock.t + 60_000);
    expect(s.steps).toHaveLength(1);
    // Shown again, still without a size: a step at each display frame, never a timer.
    runFor(s, 160);
    expect(s.steps).toHaveLength(11);
    expect(s.browser.counts.timersSet).toBe(0);
  });
});

describe('frame scheduler: stop', () => {
  it('calls off what is pending and steps no more, whatever wakes it', () => {
    for (const quiet of [false, true]) {
      const s = setup({ quiet });
      s.scheduler.start();
      s.browser.displayFrame();
      s.scheduler.stop();
      expect(s.browser.pendingFrames() + s.browser.pendingTimers().length).toBe(0);
      s.scheduler.wake();
      s.scheduler.start();
      runFor(s, 1000);
      expect(s.steps).toHaveLength(1);
    }
  });
});

describe('frame scheduler: drawing', () => {
  it.each([
    // moved px, quiet, software, drawn
    [0.02, false, false, true],
    [0.019, false, false, false],
    [0.02, false, true, true],
    [0.5, true, false, true],
    [0.49, true, false, false],
    [1, true, true, true],
    [0.99, true, true, false],
  ] as const)('a picture moved %s px (quiet %s, on the CPU %s) is drawn: %s', (moved, quiet, software, drawn) => {
    expect(setup({}, software).scheduler.worthDrawing(moved, quiet)).toBe(drawn);
  });
});
