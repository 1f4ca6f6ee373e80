// A renderer-free engine on a hand-driven clock, for tests.
import { buildPetEngine, type CanvasLike, type EngineInternals, type RendererLike } from '../engine';
import type { Halo } from '../coats';
import type { PetEngineCreateOptions } from '../types';
import type { Paint2D } from '../scene/coat-canvas';

export interface PaintCall {
  op: string;
  args: unknown[];
  fill: string;
}

function recordingContext(calls: PaintCall[]): Paint2D {
  const ctx = { fillStyle: '#000000' } as Record<string, unknown>;
  for (const op of ['fillRect', 'beginPath', 'moveTo', 'quadraticCurveTo', 'closePath', 'fill', 'ellipse']) {
    ctx[op] = (...args: unknown[]) => calls.push({ op, args, fill: String(ctx.fillStyle) });
  }
  return ctx as unknown as Paint2D;
}

interface Timer {
  at: number;
  fn: () => void;
  every: number;
  id: number;
}

export interface Harness extends EngineInternals {
  container: HTMLElement;
  clock: { t: number };
  /** Paint calls on the body canvas and the head canvas since creation. */
  paint: { body: PaintCall[]; head: PaintCall[] };
  renders: number;
  /** Advances the clock by ms, firing timers on the way (no frames). */
  advance(ms: number): void;
  /** Advances by ms in frame steps, running the frame step and timers. */
  run(ms: number, step?: number): void;
  pendingFrame(): boolean;
  /** Repeating timers the engine keeps. */
  intervals(): number;
  /** The halo last given to the renderer. */
  halo(): Halo | null;
}

export interface HarnessOptions {
  search?: string;
  reducedMotion?: boolean;
  coat?: string;
  sleepMinutes?: number;
  width?: number;
  height?: number;
  random?: () => number;
  start?: number;
  /** A renderer that draws on the CPU. */
  software?: boolean;
  onHitRegion?: PetEngineCreateOptions['onHitRegion'];
}

export function createHarness(o: HarnessOptions = {}): Harness {
  const clock = { t: o.start ?? 1000 };
  const timers: Timer[] = [];
  let nextId = 1;
  let frameCb: (() => void) | null = null;
  const container = document.createElement('div');
  Object.defineProperty(container, 'clientWidth', { get: () => o.width ?? 400 });
  Object.defineProperty(container, 'clientHeight', { get: () => o.height ?? 400 });
  container.getBoundingClientRect = () => ({ left: 0, top: 0, width: o.width ?? 400, height: o.height ?? 400, right: o.width ?? 400, bottom: o.height ?? 400, x: 0, y: 0, toJSON: () => ({}) });
  document.body.appendChild(container);
  const paint = { body: [] as PaintCall[], head: [] as PaintCall[] };
  let canvases = 0;
  let renders = 0;
  let lastHalo: Halo | null = null;
  const renderer: RendererLike = {
    domElement: document.createElement('canvas'),
    setPixelRatio: () => {},
    setSize(w, h) {
      this.domElement.width = w;
      this.domElement.height = h;
    },
    render: () => {
      renders++;
    },
    dispose: () => {},
    setHalo: (halo) => {
      lastHalo = halo;
    },
    software: o.software ?? false,
  };
  renderer.domElement.getBoundingClientRect = container.getBoundingClientRect;
  const clearTimer = (id: unknown) => {
    const i = timers.findIndex((t) => t.id === id);
    if (i >= 0) timers.splice(i, 1);
  };
  const built = buildPetEngine(container, { coat: o.coat, sleepMinutes: o.sleepMinutes, onHitRegion: o.onHitRegion }, {
    now: () => clock.t,
    random: o.random ?? (() => 0.5),
    requestFrame: (cb) => {
      frameCb = cb;
      return 1;
    },
    cancelFrame: () => {
      frameCb = null;
    },
    setTimeout: (fn, ms) => {
      const t = { at: clock.t + ms, fn, every: 0, id: nextId++ };
      timers.push(t);
      return t.id;
    },
    setInterval: (fn, ms) => {
      const t = { at: clock.t + ms, fn, every: ms, id: nextId++ };
      timers.push(t);
      return t.id;
    },
    clearInterval: clearTimer,
    clearTimeout: clearTimer,
    search: o.search ?? '',
    reducedMotion: o.reducedMotion ?? false,
    devicePixelRatio: 1,
    eventTarget: window,
    createRenderer: () => renderer,
    createCanvas: (): CanvasLike => {
      const calls = canvases++ === 0 ? paint.body : paint.head;
      const ctx = recordingContext(calls);
      return { width: 0, height: 0, getContext: () => ctx };
    },
  });
  if (!built) throw new Error('engine not built');

  function fireTimersUntil(t: number): void {
    for (;;) {
      let due: Timer | undefined;
      for (const x of timers) if (x.at <= t && (!due || x.at < due.at)) due = x;
      if (!due) break;
      clock.t = Math.max(clock.t, due.at);
      if (due.every) due.at += due.every;
      else timers.splice(timers.indexOf(due), 1);
      due.fn();
    }
    clock.t = t;
  }

  const h: Harness = {
    ...built,
    container,
    clock,
    paint,
    get renders() {
      return renders;
    },
    advance(ms) {
      fireTimersUntil(clock.t + ms);
    },
    run(ms, step = 16) {
      const end = clock.t + ms;
      while (clock.t < end) {
        fireTimersUntil(Math.min(end, clock.t + step));
        const cb = frameCb;
        frameCb = null;
        cb?.();
      }
    },
    pendingFrame: () => frameCb !== null,
    intervals: () => timers.filter((t) => t.every > 0).length,
    halo: () => lastHalo,
  };
  return h;
}
