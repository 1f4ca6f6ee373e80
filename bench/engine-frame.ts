// Runs the pet engine's frame step by hand on a synthetic clock and reports
// per-frame JavaScript time and any geometry, material, texture or GPU buffer
// created after warm-up. Driven by engine-frame.bench.ts.
import { BufferGeometry, Material, MeshBasicMaterial, Texture } from 'three';
import { buildPetEngine, type EngineInternals, type RendererLike } from '../page/engine/engine';

interface BenchResult {
  frames: number;
  /** The whole frame step, the renderer's draw call included. */
  medianMs: number;
  p99Ms: number;
  maxMs: number;
  /** The step without the renderer's draw call, which may wait on the GPU process. */
  stepMedianMs: number;
  stepP99Ms: number;
  geometries: number;
  materials: number;
  textures: number;
  glBuffers: number;
  glBufferData: number;
  glTextures: number;
  /** What one drawn frame asks of the GPU (or of the software rasteriser). */
  /** JavaScript heap bytes allocated per frame, and how often the collector ran, over the measured frames. */
  heapBytesPerFrame: number;
  drawHeapBytesPerFrame: number;
  collections: number;
  drawCalls: number;
  triangles: number;
  /** Pixels each drawn frame shades in each of its two passes (scene, halo), on average, and the canvas's. */
  shadedPerFrame: number;
  canvasPixels: number;
  /** The cat at rest afterwards: a step every 120 ms, no input. */
  rest: { steps: number; drawn: number; stepMedianMs: number; shadedPerFrame: number; heapBytesPerStep: number };
}

// three.js numbers its geometries, materials and textures from counters that
// only a new object advances, so a probe before and after counts creations.
function probe(): { g: number; m: number; t: number } {
  const g = new BufferGeometry();
  const m = new MeshBasicMaterial();
  const t = new Texture();
  const ids = { g: g.id, m: (m as Material).id, t: t.id };
  g.dispose();
  m.dispose();
  t.dispose();
  return ids;
}

const gl = { createBuffer: 0, bufferData: 0, createTexture: 0 };
for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
  const p = proto as unknown as Record<string, (...a: unknown[]) => unknown>;
  for (const name of ['createBuffer', 'bufferData', 'createTexture'] as const) {
    const orig = p[name]!;
    p[name] = function (this: unknown, ...args: unknown[]) {
      gl[name]++;
      return orig.apply(this, args);
    };
  }
}

// Precise only with --enable-precise-memory-info; a drop means a collection ran.
const heap = () => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0;

/** The bench's engine and its input, driven frame by frame; the heap profile drives the same. */
interface BenchSession {
  engine: EngineInternals;
  stage: HTMLElement;
  /** Advances the clock by one 60 Hz frame, gives the input of frame i and steps. */
  typing(i: number): void;
  /** Lets go of all input; the cat comes to rest. */
  release(): void;
  /** Advances the clock by the pacing's rest step and steps, with no input. */
  rest(): void;
  /** Counts of the renderer's draw since the last reset. */
  draw: { ms: number; heap: number; shaded: number; drawn: number; calls: number; triangles: number };
}

declare global {
  interface Window {
    runBench: (frames: number, warmup: number) => BenchResult;
    /** Phases of the bench for an outside driver (the heap profile): each runs n frames or steps. */
    benchPhases: {
      open(): void;
      typing(from: number, to: number): void;
      release(): void;
      rest(steps: number): void;
      close(): void;
    };
  }
}

function openSession(): BenchSession {
  let clock = 0;
  const stage = document.getElementById('stage')!;
  const engine = buildPetEngine(stage, { coat: 'orange' }, {
    now: () => clock,
    requestFrame: () => 1,
    cancelFrame: () => {},
    search: '',
  });
  if (!engine) throw new Error('no WebGL');
  const { api } = engine;
  const draw = { ms: 0, heap: 0, shaded: 0, drawn: 0, calls: 0, triangles: 0 };
  const painter = engine.renderer as RendererLike & {
    drawn?: { width: number; height: number } | null;
    info?: { render: { calls: number; triangles: number } };
  };
  const render = engine.renderer.render.bind(engine.renderer);
  engine.renderer.render = (scene, camera) => {
    const h0 = heap();
    const t0 = performance.now();
    render(scene, camera);
    draw.ms += performance.now() - t0;
    const region = painter.drawn;
    if (region) {
      draw.shaded += region.width * region.height;
      draw.drawn++;
      draw.calls += painter.info?.render.calls ?? 0;
      draw.triangles += painter.info?.render.triangles ?? 0;
    }
    const d = heap() - h0;
    if (d > 0) draw.heap += d;
  };
  api.setOptions({ showKeyboard: true, showMouse: true, followKeys: true, coat: 'orange', sleepMinutes: 5 });
  const codes = ['KeyH', 'KeyE', 'KeyL', 'KeyO', 'Space', 'KeyW', 'KeyR', 'KeyD'];
  const held = new Set<string>();
  const noButtons: string[] = [];
  const left = ['left'];
  // Typing, mouse use and idle stretches, so every branch of the step runs.
  const drive = (i: number) => {
    const phase = i % 600;
    if (phase < 300 && i % 7 === 0) {
      const code = codes[(i / 7) % codes.length | 0]!;
      if (held.has(code)) held.delete(code);
      else held.add(code);
      api.setInput(held, noButtons);
    } else if (phase >= 300 && phase < 420 && i % 5 === 0) {
      held.clear();
      api.mouseMoved();
      api.setInput(held, i % 20 === 0 ? left : noButtons);
    }
  };
  return {
    engine,
    stage,
    draw,
    typing(i) {
      clock += 1000 / 60;
      drive(i);
      engine.frame();
    },
    release() {
      held.clear();
      api.setInput(held, noButtons);
    },
    rest() {
      clock += 120;
      engine.frame();
    },
  };
}

function resetDraw(draw: BenchSession['draw']): void {
  draw.shaded = 0;
  draw.drawn = 0;
  draw.heap = 0;
  draw.calls = 0;
  draw.triangles = 0;
}

let phases: BenchSession | null = null;
window.benchPhases = {
  open() {
    phases = openSession();
  },
  typing(from, to) {
    for (let i = from; i < to; i++) phases!.typing(i);
  },
  release() {
    phases!.release();
  },
  rest(steps) {
    for (let i = 0; i < steps; i++) phases!.rest();
  },
  close() {
    phases?.engine.api.destroy();
    phases = null;
  },
};

window.runBench = (frames, warmup) => {
  const session = openSession();
  const { engine, stage, draw } = session;
  const { api } = engine;
  const times: number[] = [];
  const steps: number[] = [];
  let heapBytes = 0;
  let collections = 0;
  let before = probe();
  const glBefore = { ...gl };
  for (let i = 0; i < warmup + frames; i++) {
    if (i === warmup) {
      before = probe();
      Object.assign(glBefore, gl);
      resetDraw(draw);
    }
    draw.ms = 0;
    const h0 = heap();
    const t0 = performance.now();
    session.typing(i);
    const t1 = performance.now();
    const h1 = heap();
    if (i >= warmup) {
      if (h1 >= h0) heapBytes += h1 - h0;
      else collections++;
      times.push(t1 - t0);
      steps.push(t1 - t0 - draw.ms);
    }
  }
  const drawHeap = draw.heap;
  const pick = (xs: number[], q: number) => xs[Math.min(xs.length - 1, Math.floor(q * xs.length))]!;
  const after = probe();
  const shadedPerFrame = Math.round(draw.shaded / Math.max(1, draw.drawn));
  const callsPerFrame = Math.round(draw.calls / Math.max(1, draw.drawn));
  const trianglesPerFrame = Math.round(draw.triangles / Math.max(1, draw.drawn));
  const info = (engine.renderer as unknown as { info?: { render: { calls: number; triangles: number } } }).info?.render;
  const drawCalls = info?.calls ?? 0;
  const triangles = info?.triangles ?? 0;
  // At rest: the input stops, and after the cat has settled its steps come from the pacing's timer.
  session.release();
  for (let i = 0; i < 300; i++) session.rest();
  const restSteps: number[] = [];
  let restHeap = 0;
  resetDraw(draw);
  for (let i = 0; i < 300; i++) {
    draw.ms = 0;
    const h0 = heap();
    const t0 = performance.now();
    session.rest();
    const t1 = performance.now();
    const h1 = heap();
    if (h1 >= h0) restHeap += h1 - h0;
    restSteps.push(t1 - t0 - draw.ms);
  }
  restSteps.sort((a, b) => a - b);
  const rest = {
    steps: restSteps.length,
    drawn: draw.drawn,
    stepMedianMs: pick(restSteps, 0.5),
    shadedPerFrame: Math.round(draw.shaded / Math.max(1, draw.drawn)),
    callsPerFrame: Math.round(draw.calls / Math.max(1, draw.drawn)),
    trianglesPerFrame: Math.round(draw.triangles / Math.max(1, draw.drawn)),
    heapBytesPerStep: Math.round(restHeap / restSteps.length),
  };
  times.sort((a, b) => a - b);
  steps.sort((a, b) => a - b);
  const at = (q: number) => pick(times, q);
  api.destroy();
  return {
    frames,
    medianMs: at(0.5),
    p99Ms: at(0.99),
    maxMs: times[times.length - 1]!,
    stepMedianMs: pick(steps, 0.5),
    stepP99Ms: pick(steps, 0.99),
    // The probe itself makes one of each.
    geometries: after.g - before.g - 1,
    materials: after.m - before.m - 1,
    textures: after.t - before.t - 1,
    glBuffers: gl.createBuffer - glBefore.createBuffer,
    glBufferData: gl.bufferData - glBefore.bufferData,
    glTextures: gl.createTexture - glBefore.createTexture,
    heapBytesPerFrame: Math.round(heapBytes / Math.max(1, frames - collections)),
    drawHeapBytesPerFrame: Math.round(drawHeap / frames),
    collections,
    drawCalls,
    triangles,
    shadedPerFrame,
    callsPerFrame,
    trianglesPerFrame,
    canvasPixels: stage.clientWidth * stage.clientHeight,
    rest,
  };
};
