// The pointer over the page: where it is (the cat's eyes follow it), its
// movement (mouse use, which wiggles the mouse on the desk), and presses on
// the head (petting).

import { Raycaster, Vector2, Vector3, type Camera, type Object3D } from 'three';
import { noteActivity, startPetting, stopPetting, type BehaviourState } from './math/behaviour';
import type { MouseUse } from './mouse';
import type { CatModel } from './scene/cat-model';
import type { EngineDeps } from './types';

/** Where the pointer is and whether it pets the cat. */
export interface PointerState {
  /** Over the container, x and y in [−1, 1], y down; null once it left the window. */
  at: { x: number; y: number } | null;
  /** A press on the head lasts. */
  petting: boolean;
  /** The side of the head the press is on, −1 the viewer's left; kept after the press. */
  petSide: number | undefined;
}

export interface PointerParts {
  /** Told of a press on the head and its end; the behaviour owns it. */
  behaviour: BehaviourState;
  /** Told of the pointer's moves, which are mouse use. */
  mouse: MouseUse;
  /** The engine's element: pointer positions are mapped over it, presses outside it are not the cat's. */
  container: HTMLElement;
  canvas: HTMLCanvasElement;
  camera: Camera;
  scene: Object3D;
  model: CatModel;
  now: () => number;
  eventTarget: EngineDeps['eventTarget'];
  /** Something moved that the cat may answer. */
  wake: () => void;
}

/** Pointer travel, in client pixels, that counts as using the mouse. */
const MOUSE_USE_PX = 2;

export class PointerInput {
  readonly state: PointerState = { at: null, petting: false, petSide: undefined };
  private readonly raycaster = new Raycaster();
  private readonly ndc = new Vector2();
  private readonly headAt = new Vector3();
  private readonly hits: ReturnType<Raycaster['intersectObject']> = [];
  /** The pointer over the container, x and y in [−1, 1], y down; `state.at` while the pointer is in the window. */
  private readonly position = { x: 0, y: 0 };
  private last: { x: number; y: number } | null = null;
  private readonly listeners: [string, (e: PointerEvent) => void][];

  constructor(private readonly parts: PointerParts) {
    this.listeners = [
      ['pointermove', this.onMove],
      ['pointerdown', this.onDown],
      ['pointerout', this.onOut],
      ['pointerup', this.onUp],
      ['pointercancel', this.onUp],
      // A press can end without a release reaching the page: the window manager takes the
      // pointer for a window move, or another window takes the focus.
      ['lostpointercapture', this.onUp],
      ['blur', this.onUp],
    ];
    for (const [type, fn] of this.listeners) parts.eventTarget.addEventListener(type, fn as EventListener);
  }

  detach(): void {
    for (const [type, fn] of this.listeners) this.parts.eventTarget.removeEventListener(type, fn as EventListener);
  }

  /** Side of the head at a client point (−1 the viewer's left, +1 the right), or 0 when the point misses the head. */
  hitHead(clientX: number, clientY: number, target: EventTarget | null): number {
    const { container, canvas, camera, scene, model } = this.parts;
    if (!(target instanceof Element) || !container.contains(target) || target.closest('button, input, a')) return 0;
    const box = canvas.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return 0;
    const ndc = this.ndc;
    ndc.set((2 * (clientX - box.left)) / box.width - 1, -((2 * (clientY - box.top)) / box.height - 1));
    camera.updateMatrixWorld();
    scene.updateMatrixWorld();
    this.raycaster.setFromCamera(ndc, camera);
    this.hits.length = 0;
    this.raycaster.intersectObject(model.headGroup, true, this.hits);
    if (this.hits.length === 0) return 0;
    model.headWorldPosition(this.headAt).project(camera);
    return ndc.x > this.headAt.x ? -1 : 1;
  }

  private readonly onMove = (e: PointerEvent): void => {
    const box = this.parts.container.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) {
      this.position.x = ((e.clientX - box.left) / box.width) * 2 - 1;
      this.position.y = ((e.clientY - box.top) / box.height) * 2 - 1;
      this.state.at = this.position;
    }
    // A finger on the screen is not a mouse in use.
    if (e.pointerType === 'touch') return;
    if (this.last) {
      const dx = e.clientX - this.last.x;
      const dy = e.clientY - this.last.y;
      if (Math.abs(dx) + Math.abs(dy) > MOUSE_USE_PX) this.parts.mouse.pointerMoved(dx, dy);
    }
    this.last = { x: e.clientX, y: e.clientY };
    this.parts.wake();
  };

  private readonly onOut = (e: PointerEvent): void => {
    // Out of the window altogether, not just onto another element.
    if (e.relatedTarget === null) this.state.at = null;
    this.parts.wake();
  };

  private readonly onDown = (e: PointerEvent): void => {
    const side = this.hitHead(e.clientX, e.clientY, e.target);
    if (side === 0) return;
    const { behaviour } = this.parts;
    noteActivity(behaviour, this.parts.now());
    this.state.petting = true;
    this.state.petSide = side;
    startPetting(behaviour);
    this.parts.wake();
  };

  private readonly onUp = (): void => {
    if (!this.state.petting) return;
    this.state.petting = false;
    stopPetting(this.parts.behaviour, this.parts.now());
    this.parts.wake();
  };
}
