import { CanvasTexture, Mesh, PerspectiveCamera, type Material, Scene, Vector3, type Camera, type Object3D } from 'three';
import { COATS, coatIndex, haloFor, shutColor, type Halo } from './coats';
import { KeyTracker, type KeysState } from './keys';
import {
  activityFlags, classifyState, createBehaviour, createFlags, fallAsleepWhenDue, holdAct, holdEyes, initialSleepDelay,
  isQuiet, nextDue, sleepDelayFromOption, stepActs, stepBlink, stepPounce,
  type ActivityFlags, type ActivityTimes, type BehaviourState,
} from './math/behaviour';
import { mousePawFor, type PawSide } from './math/keyboard';
import { createPaw, pawStep, type Paw, type PawContext } from './math/paw';
import {
  createPoseInput, lickSpot, mouseRest, pawContext, poseBody, poseHead, poseTongue, settlePose, PetPose, type PoseMemory,
} from './math/pose';
import type { Vec3 } from './math/scalar';
import { SHAPE } from './math/shape';
import { HitMeasure, HitRegion, hitParts, type HitRect } from './hit-region';
import { measureScene, type MeasuredScene } from './measure';
import { MouseUse, type MouseState } from './mouse';
import { MotionGauge, pixelsPerUnit } from './pacing';
import { BACKDROPS, KeyLabels, SleepLetters, type Chip } from './overlays';
import { PointerInput, type PointerState } from './pointer';
import { readPreview, type PreviewParams } from './preview';
import { FrameScheduler } from './scheduler';
import { CatModel } from './scene/cat-model';
import { COAT_CANVAS_SIZE, paintCoat, type Paint2D } from './scene/coat-canvas';
import { Desk, type KeyRecord } from './scene/desk';
import { Painter } from './scene/painter';
import { createMaterials, type MaterialTable } from './scene/materials';
import { COAT_IDS, type EngineDeps, type PetEngine, type PetEngineCreateOptions, type PetEngineOptions, type PetState } from './types';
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

/**
 * The engine's state, each record written by one module only: the others
 * read it, and ask the owner when their input should change it.
 */
export interface EngineRecords {
  /** Held keys, taps and landings: the key tracker. */
  keys: KeysState;
  /** Use of the user's mouse and the desk mouse's wiggle: the mouse. */
  mouse: MouseState;
  /** The pointer over the page and petting: the pointer. */
  pointer: PointerState;
  /** Sleep, waking, happiness, blinks, acts and hops: the behaviour's functions. */
  behaviour: BehaviourState;
  /** What the pose carries from step to step: the pose. */
  pose: PoseMemory;
  /** Key labels floating over the keyboard: the labels. */
  chips: readonly Chip<KeyRecord>[];
}

/** The engine's inner parts, for tests and the benchmark; the view only sees `api`. */
export interface EngineInternals {
  api: PetEngine;
  /** Open to tests, which set up a moment by writing them; the engine's modules write only their own. */
  state: EngineRecords;
  pose: PetPose;
  scheduler: FrameScheduler;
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
  /** Where the window takes the pointer now, as the host would be told. */
  hitRegion: (width: number, height: number) => HitRect[];
}


function noCulling(o: Object3D): void {
  o.frustumCulled = false;
}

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
  for (const coatCanvas of [bodyCanvas, headCanvas]) {
    coatCanvas.width = COAT_CANVAS_SIZE;
    coatCanvas.height = COAT_CANVAS_SIZE;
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

  // The camera frames the whole cat and desk: three.js's culling would only
  // test, at every draw, each object's bounding sphere against the view.
  scene.traverse(noCulling);

  // 5. behaviour, preview, sleep delay, "zzz"
  const bornAt = now();
  const behaviour = createBehaviour(bornAt);
  const preview = readPreview(deps.search);
  if (preview.eyes !== null) holdEyes(behaviour, preview.eyes);
  const sleepLocked = preview.sleep !== null && preview.sleep !== '';
  let sleepDelay = initialSleepDelay(preview.sleep, options.sleepMinutes);
  const sleepLetters = new SleepLetters(container, software);

  let destroyed = false;
  const scheduler = new FrameScheduler(deps, () => frame(), { start: bornAt, software });
  const wake = (): void => scheduler.wake();
  const gauge = new MotionGauge();
  const reducedMotion = deps.reducedMotion;
  let followKeys = false;
  const flags = createFlags();

  const paws: Record<PawSide, Paw<KeyRecord>> = {
    L: createPaw<KeyRecord>('L', { x: -0.23, y: 0.11, z: 0.76 }, { x: -0.46, y: 1.078, z: 0.9 }),
    R: createPaw<KeyRecord>('R', { x: 0.23, y: 0.11, z: 0.76 }, { x: 0.46, y: 1.078, z: 0.9 }),
  };
  // Fixed lists, so the frame step allocates nothing to loop over the paws.
  const pawList = [paws.L, paws.R] as const;

  const labels = new KeyLabels<KeyRecord>(container);
  const mouse = new MouseUse({ behaviour, now, random: deps.random });
  const keys = new KeyTracker({ paws, desk, labels, mouse: mouse.state, behaviour, now, random: deps.random });
  const pointer = new PointerInput({
    behaviour, mouse, container, canvas, camera, scene, model, now, eventTarget: deps.eventTarget, wake,
  });
  // The four times the activity flags and the reported state are read from, each where its owner keeps it.
  const activityTimes: ActivityTimes = {
    get lastKey() {
      return keys.state.lastKey;
    },
    get lastMouse() {
      return mouse.state.lastUsed;
    },
    get sleepAt() {
      return behaviour.sleepAt;
    },
    get happyUntil() {
      return behaviour.happyUntil;
    },
  };

  const onHitRegion = options.onHitRegion;
  const hitMeasure = new HitMeasure(hitParts(model, desk), scene, camera);
  const hitRegion = onHitRegion
    ? new HitRegion(deps, () => {
        const width = container.clientWidth;
        const height = container.clientHeight;
        return destroyed || width === 0 || height === 0 ? null : hitMeasure.measure(width, height);
      }, onHitRegion)
    : null;

  // --- coat and shape ----------------------------------------------------

  function applyCoat(index: number): void {
    const coat = COATS[index] ?? COATS[0]!;
    materials.fur.color.set(coat.fur);
    materials.patch.color.set(coat.patch);
    materials.line.color.set(coat.line);
    materials.eye.color.set(coat.eye);
    materials.whisker.color.set(coat.whisker);
    materials.stripe.color.set(coat.stripe);
    materials.inner.color.set(coat.inner);
    materials.body.color.set(0xffffff);
    materials.ear.color.set(coat.fur);
    materials.lid.color.set(coat.fur);
    const body = bodyCanvas.getContext('2d');
    const head = headCanvas.getContext('2d');
    if (body && head) paintCoat(body, head, coat);
    bodyTexture.needsUpdate = true;
    headTexture.needsUpdate = true;
    materials.tail.color.set(coat.tail ?? coat.fur);
    renderer.setHalo(haloFor(coat));
    materials.shut.color.set(shutColor(coat));
    materials.whiskerOut.color.set(coat.whiskerOut ?? coat.line);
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

  // --- frame step --------------------------------------------------------

  const pose = new PetPose();
  const poseInput = createPoseInput(
    flags, pawList, { L: model.legs.L.shoulderAnchor, R: model.legs.R.shoulderAnchor }, SHAPE,
    { behaviour, keys: keys.state, pointer: pointer.state },
  );
  poseInput.reducedMotion = reducedMotion;
  // The view's angle round the cat: turned only by a preview.
  const spin = preview.spin ?? 0;
  const mouseTarget: Vec3 = { x: 0, y: 0, z: 0 };
  const lickTarget: Vec3 = { x: 0, y: 0, z: 0 };
  const pawCtx: PawContext = {
    now: 0, r: 0, mousePaw: 'L', onMouse: false, mouseTarget, licking: false, lickTarget,
    swatting: false, swatSide: 'L', stretching: false, hovering: false, fwd: 0,
  };
  const measured: MeasuredScene = { pose, mouse: mouse.state, spin, flags, paws: pawList, desk, tongue: model.tongue };
  const headAt = new Vector3();
  const chipAt = new Vector3();
  let viewWidth = -1;
  let viewHeight = -1;

  /** Sizes the drawing buffer and the camera to the container, when it changed. */
  function fitView(width: number, height: number): void {
    sleepLetters.fit(width);
    const bufferWidth = Math.round(width * pixelRatio);
    const bufferHeight = Math.round(height * pixelRatio);
    if (bufferWidth === viewWidth && bufferHeight === viewHeight && canvas.width === bufferWidth && canvas.height === bufferHeight) return;
    viewWidth = bufferWidth;
    viewHeight = bufferHeight;
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.fov = width / height < 1 ? 38 : 31;
    camera.updateProjectionMatrix();
    gauge.invalidate();
  }

  // The spin is fixed for the engine's life: the camera is aimed once, at the first step with a size.
  let aimed = false;

  /** The camera circles the cat by the spin angle, looking at its chest. */
  function aimCamera(spin: number): void {
    camera.position.set(10.2 * Math.sin(spin), 5, 10.2 * Math.cos(spin) + 0.45 * (1 - Math.cos(spin)));
    camera.lookAt(0, 1.35, 0.45);
    camera.updateMatrixWorld();
  }

  /** The head's centre, offset in the world, in view coordinates (−1 to 1, y up). */
  function projectHead(out: Vector3, ox: number, oy: number): Vector3 {
    model.headWorldPosition(out);
    out.x += ox;
    out.y += oy;
    return out.project(camera);
  }

  function frame(): void {
    const t = now();
    const quiet = isQuiet(activityTimes, behaviour.wokeAt, pointer.state.petting, t);
    const { sinceLast, elapsed, step } = scheduler.begin(t, quiet);

    fallAsleepWhenDue(behaviour, t, sleepDelay);
    if (preview.pose !== null) holdAct(behaviour, preview.pose, t, preview.poseLeft);
    activityFlags(flags, activityTimes, t, desk.mouse.visible, preview.hover, pointer.state.at !== null);
    keys.settle(step);
    mouse.settle(step);
    settlePose(pose, flags.mouseMode, step);
    desk.placeMouse(mouse.state.wigX, mouse.state.wigZ, mouse.state.buttonDown && flags.mousePaw);

    if (destroyed) return;

    const width = container.clientWidth;
    const height = container.clientHeight;
    if (width === 0 || height === 0) {
      scheduler.awaitSize();
      return;
    }
    fitView(width, height);
    if (!aimed) {
      aimCamera(spin);
      aimed = true;
    }
    desk.stepKeys(t, keys.state.jolt, step);

    poseInput.now = t;
    poseInput.elapsed = elapsed;
    poseInput.step = step;
    poseInput.mouseSide = desk.u;
    poseBody(pose, poseInput);
    model.applyBody(pose);
    stepPounce(behaviour, t);

    // The body keeps to the act it began the step with; the head answers a new one at once.
    const mayAct = flags.free && !reducedMotion;
    stepActs(behaviour, t, mayAct, flags.free, deps.random);
    stepBlink(behaviour, t, deps.random);

    // The pointer is measured from where the head is drawn, after the body's lean of this step.
    poseInput.pointerDx = 0;
    poseInput.pointerDy = 0;
    const pointerAt = pointer.state.at;
    if (flags.followingPointer && pointerAt) {
      projectHead(headAt, 0, 0);
      poseInput.pointerDx = pointerAt.x - headAt.x;
      poseInput.pointerDy = pointerAt.y + headAt.y;
    }
    poseHead(pose, poseInput);
    model.applyHead(pose);

    mouseRest(mouseTarget, desk.mouse.position, mouse.state.buttonDown);
    if (pose.licking) lickSpot(lickTarget, model.headWorldPosition(headAt), SHAPE.headSize, t);
    pawContext(pawCtx, pose, poseInput, mousePawFor(desk.u));
    pawStep(paws.L, pawCtx, keys.land);
    pawStep(paws.R, pawCtx, keys.land);
    model.applyLegs(pose, paws.L.pos, paws.R.pos);

    measureScene(gauge, measured);
    const perUnit = pixelsPerUnit(height, camera.fov);
    const moved = gauge.sinceDrawn() * perUnit;
    const speed = (gauge.sincePrevious() * perUnit * 1000) / Math.max(1, sinceLast);
    gauge.end();
    if (scheduler.worthDrawing(moved, quiet)) {
      renderer.render(scene, camera);
      gauge.markDrawn();
      hitRegion?.drawn();
    }

    // After the draw: these show from the next frame.
    poseTongue(pose, t, paws.R.mode === 'lick');
    model.applyMouth(pose);
    if (flags.asleep) {
      projectHead(headAt, 0.5, 0.5);
      sleepLetters.showAt(((headAt.x + 1) / 2) * width, ((1 - headAt.y) / 2) * height);
    } else {
      sleepLetters.hide();
    }
    labels.place(t, width, height, camera, chipAt);

    // In time for the next blink, act or falling asleep.
    scheduler.plan(t, quiet, speed, nextDue(behaviour, t, mayAct, sleepDelay));
  }

  // The look for lost releases runs only while something is held: at rest
  // and asleep the page is woken by nothing but the cat's own pacing.
  let timer: unknown = null;
  function housekeeping(): void {
    const t = now();
    const keysLetGo = keys.letGoStuck(t);
    const buttonLetGo = mouse.letGoStuck(t);
    if (keysLetGo || buttonLetGo) wake();
    if (!keys.holding && !mouse.state.buttonDown && timer !== null) {
      deps.clearInterval(timer);
      timer = null;
    }
  }

  function watchHeld(): void {
    if (timer === null && !destroyed && (keys.holding || mouse.state.buttonDown)) timer = deps.setInterval(housekeeping, 200);
  }

  // --- API ---------------------------------------------------------------

  const api: PetEngine = {
    coats: COAT_IDS,
    setInput(held, buttons) {
      keys.setInput(held);
      mouse.setButtons(buttons);
      watchHeld();
      wake();
    },
    tap(side) {
      if (side !== 'Left' && side !== 'Right') return;
      if (!followKeys) {
        keys.sideTap(side);
        wake();
        return;
      }
      // The press's keyed tap may have come first, or may come just after: either answers it.
      if (keys.answered(now())) return;
      deps.setTimeout(() => {
        if (destroyed || keys.answered(now())) return;
        keys.sideTap(side);
        wake();
      }, 45);
    },
    setOptions(o: PetEngineOptions) {
      if ('showKeyboard' in o) desk.keyboard.visible = Boolean(o.showKeyboard);
      if ('showMouse' in o) desk.mouse.visible = Boolean(o.showMouse);
      if ('followKeys' in o) {
        followKeys = Boolean(o.followKeys);
        if (!followKeys) keys.releaseKeys();
      }
      if ('leftMouse' in o) desk.setLeftHanded(Boolean(o.leftMouse));
      if ('coat' in o) applyCoat(coatIndex(o.coat));
      if ('sleepMinutes' in o && !sleepLocked) sleepDelay = sleepDelayFromOption(o.sleepMinutes);
      gauge.invalidate();
      wake();
    },
    mouseMoved() {
      mouse.hostMoved();
      wake();
    },
    clear() {
      keys.releaseKeys();
      mouse.releaseButtons();
      wake();
    },
    state(): PetState {
      return classifyState(activityTimes, now(), desk.mouse.visible, pointer.state.petting);
    },
    destroy() {
      if (destroyed) return;
      destroyed = true;
      if (timer !== null) deps.clearInterval(timer);
      hitRegion?.stop();
      scheduler.stop();
      pointer.detach();
      labels.clear();
      sleepLetters.el.remove();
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
    const coat = preview.coat;
    deps.setTimeout(() => {
      if (destroyed) return;
      applyCoat(coat);
      wake();
    }, 0);
  }
  if (preview.wall !== null) {
    const backdrop = BACKDROPS[preview.wall]!;
    deps.setTimeout(() => {
      if (!destroyed) container.style.background = backdrop;
    }, 0);
  }
  scheduler.start();

  const state: EngineRecords = {
    keys: keys.state, mouse: mouse.state, pointer: pointer.state, behaviour, pose: pose.memory, chips: labels.chips,
  };
  return {
    api, state, pose, scheduler, paws, flags, model, desk, scene, camera, renderer, materials, preview, zzz: sleepLetters.el,
    frame: scheduler.tick, housekeeping, hitHead: (x, y, target) => pointer.hitHead(x, y, target),
    hitRegion: (width, height) => hitMeasure.measure(width, height),
    sleepDelay: () => sleepDelay,
  };
}
