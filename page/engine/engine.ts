import { CanvasTexture, Mesh, PerspectiveCamera, type Material, Raycaster, Scene, Vector2, Vector3, type Camera, type Object3D } from 'three';
import { COATS, coatIndex, haloFor, shutColor, type Halo } from './coats';
import {
  activityFlags, classifyState, createFlags, initialSleepDelay, lookTargets, sleepDelayFromOption,
  PET_AFTERGLOW_MS, QUIET_MS, STUCK_MS, type ActivityFlags, type LookInput, type LookTargets,
} from './math/behaviour';
import { keyTarget, pawForKey, KEYS_Z0, type PawSide } from './math/keyboard';
import { createPaw, pawStep, startTap, type Paw, type PawContext } from './math/paw';
import { approach, clamp, decay, ss, type Vec3 } from './math/scalar';
import { snapCurl } from './math/tail';
import { MotionGauge, nextWake, pixelsPerUnit, restDrawPx, ACTIVE_DRAW_PX, FRAME_MS, type PaceInput, type Wake } from './pacing';
import { BACKDROPS, createChipElement, createZzz } from './overlays';
import { readPreview, type PreviewParams } from './preview';
import { CatModel } from './scene/cat-model';
import { COAT_CANVAS_SIZE, paintCoat, type Paint2D } from './scene/coat-canvas';
import { Desk, type KeyRecord } from './scene/desk';
import { Painter } from './scene/painter';
import { createMaterials, type MaterialTable } from './scene/materials';
import { SHAPE } from './shape';
import { createState, type EngineState } from './state';
import { COAT_IDS, type EngineDeps, type PetEngine, type PetEngineCreateOptions, type PetEngineOptions, type PetState, type TapSide } from './types';
import './engine.css';

/** The part of three.js's WebGLRenderer the engine uses. */
export interface RendererLike {
  domElement: HTMLCanvasElement;
  setPixelRatio(ratio: number): void;
  setSize(width: number, height: number, updateStyle?: boolean): void;
  render(scene: Object3D, camera: Camera): void;
  dispose(): void;
  forceContextLoss?(): void;
  /** The outline laid around everything drawn. */
  setHalo(halo: Halo): void;
  /** Drawn by the CPU: frames are drawn more sparingly. */
  readonly software?: boolean;
}

export interface CanvasLike {
  width: number;
  height: number;
  getContext(kind: '2d'): Paint2D | null;
}

export interface EngineFactories {
  /** The WebGL renderer, or null when none can be created. */
  createRenderer: () => RendererLike | null;
  /** A canvas for a coat texture. */
  createCanvas: () => CanvasLike;
}

export type FullEngineDeps = EngineDeps & EngineFactories;

function defaultDeps(): FullEngineDeps {
  const w = window;
  return {
    now: () => performance.now(),
    random: Math.random,
    requestFrame: (cb) => w.requestAnimationFrame(cb),
    cancelFrame: (h) => w.cancelAnimationFrame(h),
    setTimeout: (cb, ms) => w.setTimeout(cb, ms),
    setInterval: (cb, ms) => w.setInterval(cb, ms),
    clearTimeout: (h) => w.clearTimeout(h as number),
    clearInterval: (h) => w.clearInterval(h as number),
    search: w.location.search,
    reducedMotion: typeof w.matchMedia === 'function' && w.matchMedia('(prefers-reduced-motion: reduce)').matches,
    devicePixelRatio: w.devicePixelRatio || 0,
    eventTarget: w,
    createRenderer: () => {
      try {
        // The host says so where the browser hides that WebGL is drawn on the CPU.
        return new Painter({ software: new URLSearchParams(w.location.search).get('graphics') === 'software' });
      } catch {
        return null;
      }
    },
    createCanvas: () => {
      const c = document.createElement('canvas');
      return c as unknown as CanvasLike;
    },
  };
}

/** The engine's inner parts, for tests and the benchmark; the view only sees `api`. */
export interface EngineInternals {
  api: PetEngine;
  st: EngineState<KeyRecord>;
  paws: Record<PawSide, Paw<KeyRecord>>;
  flags: ActivityFlags;
  model: CatModel;
  desk: Desk;
  scene: Scene;
  camera: PerspectiveCamera;
  renderer: RendererLike;
  materials: MaterialTable;
  preview: PreviewParams;
  zzz: HTMLElement;
  /** Runs one frame step now (the animation-frame callback). */
  frame: () => void;
  /** Runs the 200 ms housekeeping step now. */
  housekeeping: () => void;
  sleepDelay: () => number;
  /** Side of the head at a client point, or 0 when the point misses the head. */
  hitHead: (clientX: number, clientY: number, target: EventTarget | null) => number;
}

type Act = 'lookL' | 'lookR' | 'tilt' | 'ear' | 'lick';
const RANDOM_ACTS: readonly Act[] = ['lookL', 'lookR', 'tilt', 'ear', 'ear', 'lick', 'lick'];
const HAPPY_FOREVER = 1e15;
const SIDES: readonly PawSide[] = ['L', 'R'];

export function createPetEngine(
  container: HTMLElement,
  options: PetEngineCreateOptions = {},
  deps: Partial<FullEngineDeps> = {},
): PetEngine | null {
  return buildPetEngine(container, options, deps)?.api ?? null;
}

export function buildPetEngine(
  container: HTMLElement,
  options: PetEngineCreateOptions = {},
  overrides: Partial<FullEngineDeps> = {},
): EngineInternals | null {
  const deps: FullEngineDeps = { ...defaultDeps(), ...overrides };
  const { now } = deps;
  const uniform = (p: number, q: number) => p + (q - p) * deps.random();

  // 1. renderer
  const created = deps.createRenderer();
  if (!created) return null;
  const renderer: RendererLike = created;
  const pixelRatio = Math.min(2, deps.devicePixelRatio || 1);
  renderer.setPixelRatio(pixelRatio);
  const canvas = renderer.domElement;
  const software = renderer.software === true;
  container.appendChild(canvas);

  // 2. scene, camera, materials
  const scene = new Scene();
  const camera = new PerspectiveCamera(29, 1, 0.1, 100);
  const materials = createMaterials();
  const bodyCanvas = deps.createCanvas();
  const headCanvas = deps.createCanvas();
  for (const c of [bodyCanvas, headCanvas]) {
    c.width = COAT_CANVAS_SIZE;
    c.height = COAT_CANVAS_SIZE;
  }
  const bodyTexture = new CanvasTexture(bodyCanvas as unknown as HTMLCanvasElement);
  const headTexture = new CanvasTexture(headCanvas as unknown as HTMLCanvasElement);
  materials.body.map = bodyTexture;
  materials.head.map = headTexture;

  // 3. desk
  const desk = new Desk();
  scene.add(desk.keyboard, desk.mouse);

  // 4. cat
  const model = new CatModel(materials, scene);
  model.buildTail();

  // 5. state, preview, sleep delay, "zzz"
  const st = createState<KeyRecord>(now());
  const preview = readPreview(deps.search);
  if (preview.eyes === 'shut') {
    st.blinkUntil = 1e13;
    st.blinkAt = 1e14;
  } else if (preview.eyes === 'happy') {
    st.happyUntil = 1e13;
  }
  const sleepLocked = preview.sleep !== null && preview.sleep !== '';
  let sleepDelay = initialSleepDelay(preview.sleep, options.sleepMinutes);
  const zzz = createZzz(container);
  zzz.style.display = 'none';

  let destroyed = false;
  let frameHandle = 0;
  let timerHandle: unknown = null;
  // Display frames the pending animation frame still lets pass before the step.
  let framesToPass = 0;
  // The wait the pacing chose before this step, when the step comes from its timer.
  let plannedMs = 0;
  let lastStepQuiet = true;
  const gauge = new MotionGauge();
  const pace: PaceInput = { now: 0, quiet: false, speed: 0, due: 0, software };
  const wakeOut: Wake = { kind: 'frame', nth: 1, ms: 0 };
  const reducedMotion = deps.reducedMotion;
  let followKeys = false;
  let lastTapStart = -1e9;
  let inputKeys = new Set<string>();
  let lastButtonCount = 0;
  let buttonDownAt = 0;
  const pressTimes = new Map<string, number>();
  const flags = createFlags();

  const paws: Record<PawSide, Paw<KeyRecord>> = {
    L: createPaw<KeyRecord>('L', { x: -0.23, y: 0.11, z: 0.76 }, { x: -0.46, y: 1.078, z: 0.9 }),
    R: createPaw<KeyRecord>('R', { x: 0.23, y: 0.11, z: 0.76 }, { x: 0.46, y: 1.078, z: 0.9 }),
  };

  /** The paw that holds the mouse: the viewer's left normally, the right when left-handed. */
  const mousePawSide = (): PawSide => (desk.u === 1 ? 'L' : 'R');

  // --- activity and keys -------------------------------------------------

  function noteActivity(t = now()): void {
    if (st.sleepAt !== 0) {
      st.sleepAt = 0;
      st.blinkUntil = t + 320;
      st.blinkAt = t + 620;
      st.wokeAt = t;
      st.bounceAt = t + 150;
    }
    st.lastInput = t;
  }

  function spawnChip(k: KeyRecord, t: number): { gone: number } {
    const chip = { el: createChipElement(container, k.label), k, code: k.code, born: t, gone: 0 };
    st.chips.push(chip);
    return chip;
  }

  function land(paw: Paw<KeyRecord>, t: number): void {
    paw.landed = true;
    paw.landedAt = t;
    st.thump = 1;
    st.thumpSide = paw.side === 'L' ? -1 : 1;
    st.jolt = t;
    const k = paw.pending;
    paw.pending = null;
    if (k) {
      k.glow = 1;
      k.down = st.down.has(k.code);
      const chip = spawnChip(k, t);
      if (!k.down) chip.gone = t + 160;
    }
  }

  function tapStart(side: PawSide, x: number, z: number, t: number, key: KeyRecord | null): void {
    startTap(paws[side], x, z, t, key, land);
    st.lastKey = t;
    lastTapStart = t;
    st.rate = Math.min(12, st.rate + 1);
    st.lastSide = side;
  }

  function keyDown(code: string, t = now()): void {
    if (st.down.has(code)) return;
    noteActivity(t);
    const side = pawForKey(code, t, st.lastMouse, mousePawSide());
    const key = desk.keys.get(code);
    const target = keyTarget(code, side, key);
    // The paw's earlier tap, if still in flight, lands before this key counts as held,
    // so a quick second press of the same key does not keep the first chip up for good.
    tapStart(side, target.x, target.z, t, key ?? null);
    st.down.set(code, side);
    paws[side].held = 1;
  }

  function keyUp(code: string): void {
    const side = st.down.get(code);
    if (side === undefined) return;
    st.down.delete(code);
    const key = desk.keys.get(code);
    if (key) key.down = false;
    let still = false;
    for (const s of st.down.values()) if (s === side) still = true;
    if (!still) paws[side].held = 0;
    const chip = st.chips.find((c) => c.code === code && c.gone === 0);
    if (chip) chip.gone = now();
  }

  function sideTap(s: TapSide): void {
    const side: PawSide = s === 'Left' ? 'R' : 'L';
    const sign = side === 'L' ? -1 : 1;
    noteActivity();
    tapStart(side, sign * uniform(0.45, 1), KEYS_Z0 + uniform(0.35, 0.7), now(), null);
  }

  function releaseAll(): void {
    for (const code of [...st.down.keys()]) keyUp(code);
    inputKeys = new Set();
    pressTimes.clear();
  }

  // --- coat and shape ----------------------------------------------------

  function applyCoat(index: number): void {
    const coat = COATS[index] ?? COATS[0]!;
    const m = materials;
    m.fur.color.set(coat.fur);
    m.patch.color.set(coat.patch);
    m.line.color.set(coat.line);
    m.eye.color.set(coat.eye);
    m.whisker.color.set(coat.whisker);
    m.stripe.color.set(coat.stripe);
    m.inner.color.set(coat.inner);
    m.body.color.set(0xffffff);
    m.ear.color.set(coat.fur);
    m.lid.color.set(coat.fur);
    const body = bodyCanvas.getContext('2d');
    const head = headCanvas.getContext('2d');
    if (body && head) paintCoat(body, head, coat);
    bodyTexture.needsUpdate = true;
    headTexture.needsUpdate = true;
    m.tail.color.set(coat.tail ?? coat.fur);
    renderer.setHalo(haloFor(coat));
    m.shut.color.set(shutColor(coat));
    m.whiskerOut.color.set(coat.whiskerOut ?? coat.line);
    desk.glow.set(coat.eye);
    model.setWhiskerScale(0.78);
    gauge.invalidate();
  }

  function applyShape(): void {
    model.applyShape(SHAPE);
    for (const side of ['L', 'R'] as const) {
      const leg = model.legs[side];
      const paw = paws[side];
      Object.assign(paw.rest, leg.rest);
      Object.assign(paw.raised, leg.raised);
    }
  }

  // --- pointer -----------------------------------------------------------

  const raycaster = new Raycaster();
  const ndc = new Vector2();
  const tmp = new Vector3();
  const hits: ReturnType<Raycaster['intersectObject']> = [];
  let prevPointer: { x: number; y: number } | null = null;
  const pointerStore = { x: 0, y: 0 };

  function hitHead(clientX: number, clientY: number, target: EventTarget | null): number {
    if (!(target instanceof Element) || !container.contains(target) || target.closest('button, input, a')) return 0;
    const box = canvas.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return 0;
    ndc.set((2 * (clientX - box.left)) / box.width - 1, -((2 * (clientY - box.top)) / box.height - 1));
    camera.updateMatrixWorld();
    scene.updateMatrixWorld();
    raycaster.setFromCamera(ndc, camera);
    hits.length = 0;
    raycaster.intersectObject(model.headGroup, true, hits);
    if (hits.length === 0) return 0;
    model.headGroup.getWorldPosition(tmp).project(camera);
    return ndc.x > tmp.x ? -1 : 1;
  }

  const onPointerMove = (e: PointerEvent) => {
    const box = container.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) {
      pointerStore.x = ((e.clientX - box.left) / box.width) * 2 - 1;
      pointerStore.y = ((e.clientY - box.top) / box.height) * 2 - 1;
      st.pointer = pointerStore;
    }
    if (e.pointerType === 'touch') return;
    if (prevPointer) {
      const dx = e.clientX - prevPointer.x;
      const dy = e.clientY - prevPointer.y;
      if (Math.abs(dx) + Math.abs(dy) > 2) {
        const t = now();
        noteActivity(t);
        st.lastMouse = t;
        st.wigX = clamp(st.wigX + 0.004 * dx, -0.16, 0.16);
        st.wigZ = clamp(st.wigZ + 0.004 * dy, -0.12, 0.12);
      }
    }
    prevPointer = { x: e.clientX, y: e.clientY };
    wake();
  };
  const onPointerOut = (e: PointerEvent) => {
    if (e.relatedTarget === null) st.pointer = null;
    wake();
  };
  const onPointerDown = (e: PointerEvent) => {
    const side = hitHead(e.clientX, e.clientY, e.target);
    if (side === 0) return;
    noteActivity();
    st.pet = true;
    st.petSide = side;
    st.happyUntil = HAPPY_FOREVER;
    wake();
  };
  const onPointerUp = () => {
    if (!st.pet) return;
    st.pet = false;
    st.happyUntil = now() + PET_AFTERGLOW_MS;
    wake();
  };
  const listeners: [string, (e: PointerEvent) => void][] = [
    ['pointermove', onPointerMove],
    ['pointerdown', onPointerDown],
    ['pointerout', onPointerOut],
    ['pointerup', onPointerUp],
    ['pointercancel', onPointerUp],
  ];
  for (const [type, fn] of listeners) deps.eventTarget.addEventListener(type, fn as EventListener);

  // --- frame step --------------------------------------------------------

  const look: LookTargets = { turn: 0, nod: 0, tilt: 0, gazeX: 0, gazeY: 0 };
  const lookIn: LookInput = {
    now: 0, flags, u: 1, lastSide: 'L', act: null, pointer: null, dx: 0, dy: 0,
    yawning: false, yawnOpen: 0, crouching: false, licking: false, stretching: false, petSide: undefined,
  };
  const mouseTarget: Vec3 = { x: 0, y: 0, z: 0 };
  const lickTarget: Vec3 = { x: 0, y: 0, z: 0 };
  const pawCtx: PawContext = {
    now: 0, r: 0, mousePaw: 'L', onMouse: false, mouseTarget, licking: false, lickTarget,
    swatting: false, swatSide: 'L', stretching: false, hovering: false, fwd: 0,
  };
  const shoulder: Vec3 = { x: 0, y: 0, z: 0 };
  const headPos = new Vector3();
  let lastW = -1;
  let zzzWidth = -1;
  let zzzShown = false;
  // Fixed lists, so the frame step allocates nothing to loop over the paws.
  const pawList = [paws.L, paws.R] as const;
  let lastH = -1;

  function request(): void {
    if (!destroyed) frameHandle = deps.requestFrame(frame);
  }

  /** The step itself straight from a timer. */
  function stepAfter(ms: number): void {
    if (destroyed) return;
    plannedMs = ms;
    timerHandle = deps.setTimeout(onTimer, ms);
  }

  function onTimer(): void {
    timerHandle = null;
    frame();
  }

  /** Animation frames that only let display frames pass, then the step at the n-th. */
  function requestNthFrame(n: number): void {
    if (destroyed) return;
    framesToPass = Math.max(0, n - 1);
    if (framesToPass === 0) request();
    else frameHandle = deps.requestFrame(passFrame);
  }

  function passFrame(): void {
    frameHandle = 0;
    requestNthFrame(framesToPass);
  }

  /**
   * Something happened that may move the cat: from rest, step at the next
   * animation frame; while active the pace stays as it is.
   */
  function wake(): void {
    if (destroyed || !lastStepQuiet) return;
    if (timerHandle !== null) {
      deps.clearTimeout(timerHandle);
      timerHandle = null;
      plannedMs = 0;
    }
    if (frameHandle && framesToPass > 0) {
      deps.cancelFrame(frameHandle);
      frameHandle = 0;
      framesToPass = 0;
    }
    if (!frameHandle) request();
  }

  function isQuiet(t: number): boolean {
    return t - Math.max(st.lastKey, st.lastMouse, st.wokeAt ?? 0) > QUIET_MS && !st.pet && t >= st.happyUntil;
  }

  function projectHead(out: Vector3, ox: number, oy: number): Vector3 {
    model.headGroup.getWorldPosition(out);
    out.x += ox;
    out.y += oy;
    return out.project(camera);
  }

  function frame(): void {
    frameHandle = 0;
    const t = now();
    // While quiet the cat's time runs at half speed: its motion was always
    // drawn at every other frame, each step covering one frame's time.
    const quiet = isQuiet(t);
    lastStepQuiet = quiet;
    const elapsed = t - st.last;
    const dt = (Math.min(1000, elapsed) * (quiet ? 0.5 : 1)) / 1000;
    // The cap is for stalls: a longer step the pacing planned is taken whole.
    const planned = quiet && plannedMs > 0 ? (0.5 * plannedMs + FRAME_MS) / 1000 : 0;
    plannedMs = 0;
    const r = Math.min(Math.max(0.05, planned), dt);
    st.last = t;

    if (st.sleepAt === 0 && t - st.lastInput > sleepDelay) st.sleepAt = t;
    if (preview.pose !== null) {
      st.act = preview.pose;
      st.actUntil = t + preview.poseLeft;
    }
    const mouseShown = desk.mouse.visible;
    activityFlags(flags, st, t, mouseShown, preview.hover, st.pointer !== null);
    const u = desk.u;

    st.wigX = decay(st.wigX, 5, r);
    st.wigZ = decay(st.wigZ, 5, r);
    st.mouseLean = approach(st.mouseLean, flags.mouseMode ? 1 : 0, 6, r);
    desk.placeMouse(st.wigX, st.wigZ, st.mouseDown && flags.mousePaw);
    st.rate = decay(st.rate, 1.2, r);
    st.thump = decay(st.thump, 13, r);

    if (destroyed) return;

    const W = container.clientWidth;
    const H = container.clientHeight;
    if (W === 0 || H === 0) {
      request();
      return;
    }

    if (W !== zzzWidth) {
      zzzWidth = W;
      zzz.style.fontSize = `${0.063 * W}px`;
    }
    const pw = Math.round(W * pixelRatio);
    const ph = Math.round(H * pixelRatio);
    if (pw !== lastW || ph !== lastH || canvas.width !== pw || canvas.height !== ph) {
      lastW = pw;
      lastH = ph;
      renderer.setSize(W, H, false);
      camera.aspect = W / H;
      camera.fov = W / H < 1 ? 38 : 31;
      camera.updateProjectionMatrix();
      gauge.invalidate();
    }

    if (preview.spin !== null) st.spin = preview.spin;
    const phi = st.spin;
    camera.position.set(10.2 * Math.sin(phi), 5, 10.2 * Math.cos(phi) + 0.45 * (1 - Math.cos(phi)));
    camera.lookAt(0, 1.35, 0.45);
    camera.updateMatrixWorld();

    desk.stepKeys(t, st.jolt, r);

    st.phase += r * (flags.asleep ? 0.9 : 1.7 + Math.min(1.4, 0.14 * st.rate));
    const b = reducedMotion ? 0 : Math.sin(st.phase);

    const q = (t - st.bounceAt) / 420;
    const beta = q < 1 ? Math.sin(Math.PI * q) : 0;

    let n = 0;
    for (const paw of pawList) if (paw.pos.z > 0.86) n += paw.pos.x - paw.rest.x;

    const act = st.act;
    const stretching = act === 'stretch';
    const licking = act === 'lick';
    const yawning = act === 'yawn';
    const tailAct = act === 'tail';
    const pouncing = act === 'pounce';
    const m = st.actUntil - t;
    const f = yawning ? Math.sin(clamp(1 - m / 1900, 0, 1) * Math.PI) ** 0.7 : 0;
    const crouching = pouncing && m > 520;
    const swatting = pouncing && m > 120 && m <= 520;
    if (pouncing && m <= 520 && !st.pounced) {
      st.pounced = true;
      st.bounceAt = t;
    } else if (!pouncing) {
      st.pounced = false;
    }

    st.low = approach(st.low, stretching ? 1 : crouching ? 0.55 : 0, crouching ? 9 : 5, r);
    const I = 1 - 0.16 * st.low;

    model.bodyGroup.scale.set(
      SHAPE.bodyW * (1 + 0.012 * b - 0.03 * beta),
      SHAPE.bodyH * I * (1 + 0.012 * b + 0.05 * beta - 0.012 * st.thump),
      1 + 0.02 * b,
    );

    let zStar = -Infinity;
    for (const paw of pawList) if (paw.held || t - paw.tapAt < 260) zStar = Math.max(zStar, paw.to.z);
    if (zStar > -Infinity) st.fwdGoal = clamp(0.14 + 0.32 * (zStar - 0.92), 0.14, 0.42);
    st.fwd = approach(st.fwd, flags.asleep ? 0 : flags.mouseMode ? 0.2 : flags.hovering ? st.fwdGoal : 0, 7, r);

    st.sx = approach(st.sx, clamp(0.13 * n, -0.2, 0.2) - u * st.mouseLean * 0.24, 9, r);

    const h = st.sx + 0.012 * st.thump * st.thumpSide + (crouching ? 0.02 * Math.sin(t / 55) : 0);
    const L = st.fwd;
    const squash = 1 - 0.35 * L * L;
    model.torso.matrix.set(1, h, 0, 0, 0, squash, 0, 0, 0, L, 1, 0, 0, 0, 0, 1);
    model.torso.matrixWorldNeedsUpdate = true;

    st.tailDown = approach(st.tailDown, flags.asleep ? 1 : 0, 2.6, r);
    const swish = tailAct
      ? Math.sin(t / 85) * Math.sin(clamp(1 - m / 1400, 0, 1) * Math.PI)
      : crouching
        ? 0.5 * Math.sin(t / 60)
        : 0;
    model.poseTail(snapCurl(st.tailDown), swish);
    model.tail.mesh.rotation.z = 0.05 * Math.sin(t / 900) * (1 - st.tailDown) + (flags.typing ? 0.02 * Math.sin(t / 160) : 0);

    // Acts.
    if (flags.free && !reducedMotion && t > st.nextAct) {
      const pick = RANDOM_ACTS[Math.min(RANDOM_ACTS.length - 1, Math.floor(deps.random() * RANDOM_ACTS.length))]!;
      st.act = pick;
      st.actUntil = t + (pick === 'ear' ? 420 : pick === 'lick' ? 3200 : 1700);
      st.nextAct = t + uniform(6000, 14000);
    }
    if (st.act !== null && (t > st.actUntil || !flags.free)) st.act = null;

    // Head.
    let dx = 0;
    let dy = 0;
    if (flags.followingPointer && st.pointer) {
      projectHead(headPos, 0, 0);
      dx = st.pointer.x - headPos.x;
      dy = st.pointer.y + headPos.y;
    }
    lookIn.now = t;
    lookIn.u = u;
    lookIn.lastSide = st.lastSide;
    lookIn.act = st.act;
    lookIn.pointer = st.pointer;
    lookIn.dx = dx;
    lookIn.dy = dy;
    lookIn.yawning = yawning;
    lookIn.yawnOpen = f;
    lookIn.crouching = crouching;
    lookIn.licking = licking;
    lookIn.stretching = stretching;
    lookIn.petSide = st.petSide;
    lookTargets(look, lookIn);
    st.turn = approach(st.turn, look.turn, 7, r);
    st.nod = approach(st.nod, look.nod, 6, r);
    st.tilt = approach(st.tilt, look.tilt, 5, r);
    const k = st.wokeAt === undefined ? -1 : (t - st.wokeAt) / 750;
    st.shake = k > 0.15 && k < 1 ? 0.16 * Math.sin(26 * k) * (1 - k) : 0;
    const head = model.headGroup;
    head.rotation.set(st.nod + 0.05 * st.thump, st.turn + st.shake, st.tilt);
    const Y =
      (2.3 * SHAPE.bodyH + SHAPE.neck) * (1 - 0.16 * st.low) + 0.018 * b + 0.09 * beta - (flags.asleep ? 0.14 : 0) - 0.02 * st.thump;
    head.position.set(0, Y, 0.1 - 0.5 * L);
    model.headCarrier.matrix.set(1, -h, 0, h * Y, 0, 1, 0, 0, 0, -L, 1, L * Y, 0, 0, 0, 1);
    model.headCarrier.matrixWorldNeedsUpdate = true;

    // Ears.
    const twitch = st.act === 'ear' ? 0.28 * Math.sin((2 * Math.PI * (st.actUntil - t)) / 420) : 0;
    const [earL, earR] = model.earPivots;
    earL.rotation.set(0, 0, 0.24 + twitch);
    earR.rotation.set(0, 0, -0.24 - 0.5 * twitch);

    // Blinks.
    if (t > st.blinkAt) {
      st.blinkUntil = t + 130;
      st.blinkAt = t + uniform(2600, 5600);
    }
    const lidTarget = flags.asleep || t < st.blinkUntil || flags.happy || licking || stretching || f > 0.25 ? 1 : 0;
    st.lid += (lidTarget - st.lid) * (1 - Math.exp(-dt * (lidTarget > st.lid ? 34 : 16)));

    // Gaze and eyes.
    st.gazeX = approach(st.gazeX, look.gazeX, 9, r);
    st.gazeY = approach(st.gazeY, look.gazeY, 9, r);
    const pupil = flags.lookingAtKeys ? 1.25 : pouncing ? 1.9 : 1;
    model.drawEyes(st.lid, st.gazeX, st.gazeY, pupil, SHAPE);

    // Paws and legs.
    const mp = desk.mouse.position;
    mouseTarget.x = mp.x;
    mouseTarget.y = st.mouseDown ? 0.25 : 0.3;
    mouseTarget.z = mp.z + 0.02;
    if (licking) {
      model.headGroup.getWorldPosition(headPos);
      lickTarget.x = headPos.x + 0.06;
      lickTarget.y = headPos.y - 0.5 * SHAPE.headSize - 0.06 * Math.sin(t / 140);
      lickTarget.z = headPos.z + 0.66 * SHAPE.headSize;
    }
    pawCtx.now = t;
    pawCtx.r = r;
    pawCtx.mousePaw = mousePawSide();
    pawCtx.onMouse = flags.mousePaw;
    pawCtx.licking = licking;
    pawCtx.swatting = swatting;
    pawCtx.swatSide = st.pointer && st.pointer.x > 0 ? 'R' : 'L';
    pawCtx.stretching = stretching;
    pawCtx.hovering = flags.hovering;
    pawCtx.fwd = st.fwd;
    for (const side of SIDES) {
      const paw = paws[side];
      pawStep(paw, pawCtx, land);
      const A = model.legs[side].shoulderAnchor;
      shoulder.x = A.x + h * A.y;
      shoulder.z = A.z + L * A.y;
      shoulder.y = A.y * squash * I + 0.02 * b + 0.06 * beta;
      model.buildLeg(model.legs[side], paw.pos, shoulder);
    }

    measure(pawList, h, L, b, beta, swish, twitch, pupil, f);
    const perUnit = pixelsPerUnit(H, camera.fov);
    const moved = gauge.sinceDrawn() * perUnit;
    const speed = (gauge.sincePrevious() * perUnit * 1000) / Math.max(1, elapsed);
    gauge.end();
    if (moved >= (quiet ? restDrawPx(software) : ACTIVE_DRAW_PX)) {
      renderer.render(scene, camera);
      gauge.markDrawn();
    }

    // After the draw: these show from the next frame.
    const tongue = model.tongue;
    tongue.visible = licking && paws.R.mode === 'lick';
    if (tongue.visible) {
      const s = Math.sin(t / 140);
      tongue.position.y = -0.38 - 0.05 * s;
      tongue.scale.set(0.06, 0.085 + 0.03 * s, 0.04);
    }
    model.drawMouth(f);
    if (flags.asleep) {
      if (!zzzShown) {
        zzzShown = true;
        // Standing letters where every redraw of the window is dear.
        zzz.classList.toggle('still', software);
        zzz.style.display = 'block';
      }
      projectHead(headPos, 0.5, 0.5);
      // Whole pixels: the breath alone would move it by fractions at every wake.
      const left = `${Math.round(((headPos.x + 1) / 2) * W)}px`;
      const top = `${Math.round(((1 - headPos.y) / 2) * H)}px`;
      if (zzz.style.left !== left) zzz.style.left = left;
      if (zzz.style.top !== top) zzz.style.top = top;
    } else if (zzzShown) {
      zzzShown = false;
      zzz.style.display = 'none';
    }
    stepChips(t, W, H);

    schedule(t, quiet, speed);
  }

  /** Lists what the scene shows this frame, each with how far a unit of it moves the picture. */
  function measure(
    pawsNow: readonly Paw<KeyRecord>[], shear: number, lean: number, breath: number, bounce: number, swish: number,
    twitch: number, pupil: number, yawn: number,
  ): void {
    const g = gauge;
    g.begin();
    const head = model.headGroup;
    g.add(head.position.y, 1);
    g.add(head.position.z, 1);
    g.add(head.rotation.x, 0.8);
    g.add(head.rotation.y, 0.8);
    g.add(head.rotation.z, 0.8);
    g.add(shear, 2.6);
    g.add(lean, 2.6);
    // The shoulders rise with the breath and the bounce.
    g.add(breath, 0.02);
    g.add(bounce, 0.06);
    const body = model.bodyGroup.scale;
    g.add(body.x, 1.2);
    g.add(body.y, 1.2);
    g.add(body.z, 1.2);
    g.add(st.tailDown, 1.2);
    g.add(model.tail.mesh.rotation.z, 1.9);
    g.add(swish, 1.2);
    g.add(twitch, 0.35);
    // The eye's shape follows the lid through a smoothstep that is flat at
    // both ends (see eyeLayout): the end of a blink barely moves a pixel.
    g.add(ss(0, 0.8, st.lid), 0.13);
    g.flag(st.lid > 0.7);
    g.add(st.gazeX, 0.06);
    g.add(st.gazeY, 0.06);
    g.add(pupil, 0.06);
    g.add(yawn, 0.2);
    for (const paw of pawsNow) {
      g.add(paw.pos.x, 1);
      g.add(paw.pos.y, 1);
      g.add(paw.pos.z, 1);
    }
    g.add(desk.keyboard.position.y, 1);
    g.add(desk.mouse.position.x, 1);
    g.add(desk.mouse.position.z, 1);
    g.flag(st.mouseDown && flags.mousePaw);
    g.add(desk.lit, 0.3);
    const tongue = model.tongue;
    g.flag(tongue.visible);
    g.add(tongue.visible ? tongue.scale.y : 0, 0.5);
    g.add(tongue.visible ? tongue.position.y : 0, 0.5);
    g.add(st.spin, 10);
  }

  function schedule(t: number, quiet: boolean, speed: number): void {
    let due = st.blinkAt;
    if (flags.free && !reducedMotion) due = Math.min(due, st.nextAct);
    if (st.sleepAt === 0) due = Math.min(due, st.lastInput + sleepDelay);
    else if (st.sleepAt === t) due = t;
    pace.now = t;
    pace.quiet = quiet;
    pace.speed = speed;
    pace.due = due;
    const next = nextWake(pace, wakeOut);
    if (next.kind === 'frame') requestNthFrame(next.nth);
    else stepAfter(next.ms);
  }

  function stepChips(t: number, W: number, H: number): void {
    const chips = st.chips;
    let w = 0;
    for (let i = 0; i < chips.length; i++) {
      const c = chips[i]!;
      // A fade scheduled ahead has not begun: the chip neither sinks nor brightens before it.
      const g = c.gone ? Math.max(0, (t - c.gone) / 240) : 0;
      if (g >= 1) {
        c.el.remove();
        continue;
      }
      tmp.set(c.k.x, 0.75, c.k.z).project(camera);
      // Moved by a transform, so a step moves its layer without laying the page out again.
      c.el.style.transform = `translate(${((tmp.x + 1) / 2) * W}px, ${((1 - tmp.y) / 2) * H - 8 * g}px) translate(-50%, -100%)`;
      c.el.style.opacity = String(Math.min(1, (t - c.born) / 80) * (1 - g));
      chips[w++] = c;
    }
    chips.length = w;
  }

  function housekeeping(): void {
    const t = now();
    for (const [code, at] of pressTimes) {
      if (t - at > STUCK_MS) {
        keyUp(code);
        pressTimes.delete(code);
        wake();
      }
    }
    if (st.mouseDown && buttonDownAt !== 0 && t - buttonDownAt > STUCK_MS) {
      st.mouseDown = false;
      wake();
    }
  }

  // --- API ---------------------------------------------------------------

  const api: PetEngine = {
    coats: COAT_IDS,
    setInput(keys, buttons) {
      const next = [...keys];
      const nextSet = new Set(next);
      for (const code of inputKeys) {
        if (!nextSet.has(code)) {
          keyUp(code);
          pressTimes.delete(code);
        }
      }
      for (const code of next) {
        if (!inputKeys.has(code)) {
          const t = now();
          keyDown(code, t);
          pressTimes.set(code, t);
        }
      }
      inputKeys = nextSet;
      let count = 0;
      for (const _ of buttons) count++;
      if (count !== lastButtonCount) {
        const t = now();
        noteActivity(t);
        st.lastMouse = t;
        st.mouseDown = count > 0;
        lastButtonCount = count;
        buttonDownAt = count > 0 ? t : 0;
      }
      wake();
    },
    tap(side) {
      if (side !== 'Left' && side !== 'Right') return;
      if (!followKeys) {
        sideTap(side);
        wake();
        return;
      }
      const t = now();
      deps.setTimeout(() => {
        if (destroyed || lastTapStart > t || st.down.size > 0 || inputKeys.size > 0) return;
        sideTap(side);
        wake();
      }, 45);
    },
    setOptions(o: PetEngineOptions) {
      if ('showKeyboard' in o) desk.keyboard.visible = Boolean(o.showKeyboard);
      if ('showMouse' in o) desk.mouse.visible = Boolean(o.showMouse);
      if ('followKeys' in o) {
        followKeys = Boolean(o.followKeys);
        if (!followKeys) releaseAll();
      }
      if ('leftMouse' in o) desk.setLeftHanded(Boolean(o.leftMouse));
      if ('coat' in o) applyCoat(coatIndex(o.coat));
      if ('sleepMinutes' in o && !sleepLocked) sleepDelay = sleepDelayFromOption(o.sleepMinutes);
      gauge.invalidate();
      wake();
    },
    mouseMoved() {
      const t = now();
      noteActivity(t);
      st.lastMouse = t;
      st.wigX = clamp(st.wigX + uniform(-0.07, 0.07), -0.16, 0.16);
      st.wigZ = clamp(st.wigZ + uniform(-0.06, 0.06), -0.12, 0.12);
      wake();
    },
    clear() {
      for (const code of [...st.down.keys()]) keyUp(code);
      inputKeys = new Set();
      pressTimes.clear();
      lastButtonCount = 0;
      buttonDownAt = 0;
      st.mouseDown = false;
      wake();
    },
    state(): PetState {
      return classifyState(st, now(), desk.mouse.visible, st.pet === true);
    },
    destroy() {
      if (destroyed) return;
      destroyed = true;
      deps.clearInterval(timer);
      if (frameHandle) deps.cancelFrame(frameHandle);
      frameHandle = 0;
      if (timerHandle !== null) deps.clearTimeout(timerHandle);
      timerHandle = null;
      for (const [type, fn] of listeners) deps.eventTarget.removeEventListener(type, fn as EventListener);
      for (const c of st.chips) c.el.remove();
      st.chips.length = 0;
      zzz.remove();
      canvas.remove();
      // Free what the GPU holds for this scene; another engine (a remount) builds its own.
      const materialsSeen = new Set<Material>();
      scene.traverse((o) => {
        if (!(o instanceof Mesh)) return;
        o.geometry.dispose();
        for (const m of Array.isArray(o.material) ? o.material : [o.material]) materialsSeen.add(m);
      });
      for (const m of Object.values(materials)) materialsSeen.add(m);
      for (const m of materialsSeen) m.dispose();
      bodyTexture.dispose();
      headTexture.dispose();
      renderer.dispose();
      renderer.forceContextLoss?.();
    },
  };

  // 7. coat, shape, first frame
  applyCoat(coatIndex(options.coat));
  applyShape();
  for (const side of ['L', 'R'] as const) {
    const paw = paws[side];
    Object.assign(paw.pos, paw.rest);
    Object.assign(paw.to, paw.rest);
  }
  if (preview.coat !== null) {
    const c = preview.coat;
    deps.setTimeout(() => {
      if (destroyed) return;
      applyCoat(c);
      wake();
    }, 0);
  }
  if (preview.wall !== null) {
    const bg = BACKDROPS[preview.wall]!;
    deps.setTimeout(() => {
      if (!destroyed) container.style.background = bg;
    }, 0);
  }
  request();

  // 8. housekeeping
  const timer = deps.setInterval(housekeeping, 200);

  return {
    api, st, paws, flags, model, desk, scene, camera, renderer, materials, preview, zzz,
    frame, housekeeping, hitHead,
    sleepDelay: () => sleepDelay,
  };
}
