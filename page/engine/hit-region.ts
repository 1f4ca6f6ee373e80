// Where the pet window takes the pointer: the screen boxes of the cat's
// parts and of the desk, projected through the camera from the engine's own
// geometry (never read back from the drawn pixels), a few times a second at
// most and only while the picture changes.

import { Box3, Mesh, Vector3, type BufferAttribute, type BufferGeometry, type Camera, type Object3D } from 'three';
import { emptyBox, growBox, hitRects, sameRegion, type Box, type HitRect } from './math/hit-rects';
import type { CatModel } from './scene/cat-model';
import type { Desk } from './scene/desk';

export type { HitRect } from './math/hit-rects';

/** CSS pixels round what is drawn that still take the pointer: the halo is drawn there, and a hand is not exact. */
export const HIT_MARGIN = 5;
/** A handful: the host takes a few more, a finer list would only cost. */
export const HIT_MOST = 12;
/** The region is measured at most this often while the picture changes. */
export const HIT_PERIOD = 250;

/** Something drawn: a subtree as one box, or a long bent tube as `chunks` boxes along it. */
export interface HitPart {
  object: Object3D;
  chunks?: number;
}

/** The cat's parts and the desk, as the engine built them. */
export function hitParts(model: CatModel, desk: Desk): HitPart[] {
  const parts: HitPart[] = [
    { object: model.headGroup },
    { object: model.bodyMesh },
    { object: model.tail.mesh, chunks: 4 },
    { object: model.hindFeet[0] },
    { object: model.hindFeet[1] },
    { object: desk.keyboard },
    { object: desk.mouse },
  ];
  for (const leg of [model.legs.L, model.legs.R]) {
    // The core lies inside the rim, the shoulder inside the body.
    parts.push({ object: leg.rim.mesh, chunks: 3 }, { object: leg.foot });
  }
  return parts;
}

const corner = new Vector3();

/** Whether the object and everything above it is shown. */
function shown(object: Object3D): boolean {
  for (let o: Object3D | null = object; o; o = o.parent) if (!o.visible) return false;
  return true;
}

/** Measures the parts on a page of a given size through the camera. */
export class HitMeasure {
  /** The position version each geometry's box was computed at. */
  private readonly boxedAt = new WeakMap<BufferGeometry, number>();
  private readonly boxes: Box[] = [];

  constructor(
    private readonly parts: readonly HitPart[],
    private readonly scene: Object3D,
    private readonly camera: Camera,
  ) {}

  measure(width: number, height: number): HitRect[] {
    this.scene.updateMatrixWorld();
    const boxes = this.boxes;
    boxes.length = 0;
    for (const part of this.parts) {
      if (!shown(part.object)) continue;
      if (part.chunks && part.object instanceof Mesh) {
        this.tube(part.object, part.chunks, width, height);
        continue;
      }
      const box = emptyBox();
      part.object.traverseVisible((o) => {
        if (o instanceof Mesh) this.meshBox(o, box, width, height);
      });
      boxes.push(box);
    }
    return hitRects(boxes, HIT_MARGIN, width, height, HIT_MOST);
  }

  /** Grows `out` by the projected corners of the mesh's own box. */
  private meshBox(mesh: Mesh, out: Box, width: number, height: number): void {
    const geometry = mesh.geometry as BufferGeometry;
    const position = geometry.getAttribute('position') as BufferAttribute | undefined;
    if (!position || position.count === 0) return;
    // Rewritten vertices (the key caps, the face) move their box; a built one never does.
    if (!geometry.boundingBox || this.boxedAt.get(geometry) !== position.version) {
      geometry.computeBoundingBox();
      this.boxedAt.set(geometry, position.version);
    }
    const b = geometry.boundingBox as Box3;
    for (let k = 0; k < 8; k++) {
      corner.set(k & 1 ? b.max.x : b.min.x, k & 2 ? b.max.y : b.min.y, k & 4 ? b.max.z : b.min.z);
      this.project(corner.applyMatrix4(mesh.matrixWorld), out, width, height);
    }
  }

  /** A tube's vertices in runs along it, each run a box of its own. */
  private tube(mesh: Mesh, chunks: number, width: number, height: number): void {
    const position = (mesh.geometry as BufferGeometry).getAttribute('position') as BufferAttribute | undefined;
    if (!position) return;
    const a = position.array;
    const n = position.count;
    for (let c = 0; c < chunks; c++) {
      const box = emptyBox();
      // Runs overlap by a vertex, so no gap opens between them.
      const from = Math.floor((c * n) / chunks);
      const to = Math.min(n, Math.floor(((c + 1) * n) / chunks) + 1);
      for (let v = from; v < to; v++) {
        corner.set(a[3 * v]!, a[3 * v + 1]!, a[3 * v + 2]!);
        this.project(corner.applyMatrix4(mesh.matrixWorld), box, width, height);
      }
      this.boxes.push(box);
    }
  }

  private project(world: Vector3, out: Box, width: number, height: number): void {
    world.project(this.camera);
    growBox(out, ((world.x + 1) / 2) * width, ((1 - world.y) / 2) * height);
  }
}

export interface HitRegionDeps {
  now: () => number;
  setTimeout: (callback: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

/**
 * Sends the region when the picture has changed it, measured at the first
 * drawn frame and then at most once a period, the last change included. A
 * still picture costs nothing; a send that fails is sent again at the next change.
 */
export class HitRegion {
  private timer: unknown = null;
  private last = -Infinity;
  private sent: readonly HitRect[] | null = null;
  private stopped = false;

  constructor(
    private readonly deps: HitRegionDeps,
    private readonly measure: () => HitRect[] | null,
    private readonly send: (rects: readonly HitRect[]) => Promise<unknown> | void,
  ) {}

  /** A frame was drawn. */
  drawn(): void {
    if (this.timer !== null || this.stopped) return;
    const wait = this.last + HIT_PERIOD - this.deps.now();
    if (wait <= 0) this.run();
    else this.timer = this.deps.setTimeout(() => this.run(), wait);
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) this.deps.clearTimeout(this.timer);
    this.timer = null;
  }

  private run(): void {
    this.timer = null;
    if (this.stopped) return;
    this.last = this.deps.now();
    const rects = this.measure();
    if (!rects || rects.length === 0 || sameRegion(this.sent, rects)) return;
    this.sent = rects;
    const sending = this.send(rects);
    if (sending) {
      sending.catch(() => {
        if (this.sent === rects) this.sent = null;
      });
    }
  }
}
