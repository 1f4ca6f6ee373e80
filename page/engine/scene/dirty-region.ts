import {
  Matrix4, type BufferAttribute, type BufferGeometry, type InterleavedBufferAttribute, type Camera, type Color, type Material, type Object3D,
} from 'three';

// Where WebGL is drawn on the CPU every pixel shaded costs, and at rest only
// the breathing cat moves while the desk in front of it stands still. This
// finds the part of the drawing buffer that a frame changes: the screen
// bounds of every drawn object whose placement, shape, material or visibility
// differ from the frame drawn before, where it was and where it is now. The
// rest of the buffer is kept from the frames before.

/** A rectangle of the drawing buffer in device pixels, counted as WebGL does (x from the left, y from the bottom). */
export interface PixelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What a drawn object looked like when last drawn, and where on the screen it lay. */
interface Drawn {
  object: Object3D;
  seen: number;
  shown: boolean;
  matrix: Float64Array;
  geometry: BufferGeometry | null;
  /** Sum of the attribute versions: each only grows, so the sum changes when any does. */
  versions: number;
  /** The versions the geometry's bounding box was last computed for. */
  boxVersions: number;
  material: Material | Material[] | null;
  materialVersion: number;
  /** The material's colour, or NaN when it has none. */
  r: number;
  g: number;
  b: number;
  opacity: number;
  mapVersion: number;
  /** Screen bounds when drawn, device pixels; unbounded when it reached behind the camera. */
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

interface Drawable extends Object3D {
  geometry: BufferGeometry;
  material: Material | Material[];
}

function drawable(o: Object3D): o is Drawable {
  const d = o as Partial<{ isMesh: boolean; isLine: boolean; isPoints: boolean }>;
  return d.isMesh === true || d.isLine === true || d.isPoints === true;
}

function versionOf(a: BufferAttribute | InterleavedBufferAttribute | undefined | null): number {
  if (!a) return 0;
  return 'isInterleavedBufferAttribute' in a ? a.data.version : a.version;
}

function versionSum(g: BufferGeometry): number {
  const a = g.attributes;
  return versionOf(a.position) + versionOf(a.color) + versionOf(a.uv) + versionOf(g.index);
}

function colourOf(m: Material): Color | null {
  return (m as Material & { color?: Color }).color ?? null;
}

function mapVersionOf(m: Material): number {
  return (m as Material & { map?: { version: number } | null }).map?.version ?? -1;
}

export class DirtyRegion {
  private readonly records: Drawn[] = [];
  private readonly byObject = new Map<Object3D, Drawn>();
  private readonly view = new Float64Array(32).fill(NaN);
  private readonly viewProjection = new Matrix4();
  private readonly mvp = new Matrix4();
  private readonly rect: PixelRect = { x: 0, y: 0, width: 0, height: 0 };
  private frame = 0;
  private width = 0;
  private height = 0;
  private everything = true;
  // The union of this frame's changed bounds.
  private minX = Infinity;
  private minY = Infinity;
  private maxX = -Infinity;
  private maxY = -Infinity;

  /** The next frame changes the whole buffer: it was resized or lost, or the way it is drawn changed. */
  invalidate(): void {
    this.everything = true;
  }

  /**
   * Compares the scene (its world matrices brought up to date) with the frame
   * drawn before, and takes it as drawn. Returns the part of a `width` ×
   * `height` buffer that changed, grown by `grow` pixels on every side and
   * kept inside the buffer, or null when nothing did. The rectangle is reused
   * by the next call.
   */
  take(scene: Object3D, camera: Camera, width: number, height: number, grow: number): PixelRect | null {
    this.frame++;
    this.minX = this.minY = Infinity;
    this.maxX = this.maxY = -Infinity;
    if (width !== this.width || height !== this.height) {
      this.width = width;
      this.height = height;
      this.everything = true;
    }
    if (this.viewChanged(camera)) this.everything = true;
    this.viewProjection.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
    this.walk(scene, true);
    // Whatever left the scene is no longer drawn where it was.
    const records = this.records;
    for (let i = records.length - 1; i >= 0; i--) {
      const r = records[i]!;
      if (r.seen === this.frame) continue;
      if (r.shown) this.include(r.minX, r.minY, r.maxX, r.maxY);
      this.byObject.delete(r.object);
      records[i] = records[records.length - 1]!;
      records.pop();
    }
    const out = this.rect;
    if (this.everything) {
      this.everything = false;
      out.x = 0;
      out.y = 0;
      out.width = width;
      out.height = height;
      return width > 0 && height > 0 ? out : null;
    }
    if (!(this.maxX >= this.minX && this.maxY >= this.minY)) return null;
    // Rasterising lights a pixel whose centre is covered: a bound between pixels reaches into both.
    const x0 = Math.max(0, Math.floor(this.minX) - 1 - grow);
    const y0 = Math.max(0, Math.floor(this.minY) - 1 - grow);
    const x1 = Math.min(width, Math.ceil(this.maxX) + 1 + grow);
    const y1 = Math.min(height, Math.ceil(this.maxY) + 1 + grow);
    if (x1 <= x0 || y1 <= y0) return null;
    out.x = x0;
    out.y = y0;
    out.width = x1 - x0;
    out.height = y1 - y0;
    return out;
  }

  private viewChanged(camera: Camera): boolean {
    const v = this.view;
    const a = camera.matrixWorldInverse.elements;
    const b = camera.projectionMatrix.elements;
    let changed = false;
    for (let i = 0; i < 16; i++) {
      if (v[i] !== a[i] || v[16 + i] !== b[i]) changed = true;
      v[i] = a[i]!;
      v[16 + i] = b[i]!;
    }
    return changed;
  }

  private walk(o: Object3D, visible: boolean): void {
    const shown = visible && o.visible;
    if (drawable(o)) this.visit(o, shown);
    const children = o.children;
    for (let i = 0; i < children.length; i++) this.walk(children[i]!, shown);
  }

  private visit(o: Drawable, shown: boolean): void {
    let r = this.byObject.get(o);
    if (!r) {
      r = {
        object: o, seen: 0, shown: false, matrix: new Float64Array(16), geometry: null, versions: -1, boxVersions: -1,
        material: null, materialVersion: -1, r: NaN, g: NaN, b: NaN, opacity: -1, mapVersion: -1,
        minX: 0, minY: 0, maxX: 0, maxY: 0,
      };
      this.byObject.set(o, r);
      this.records.push(r);
    }
    r.seen = this.frame;
    if (!shown) {
      if (r.shown) this.include(r.minX, r.minY, r.maxX, r.maxY);
      r.shown = false;
      return;
    }
    if (r.shown && !this.changed(r, o)) return;
    if (r.shown) this.include(r.minX, r.minY, r.maxX, r.maxY);
    this.remember(r, o);
    this.bound(r, o);
    this.include(r.minX, r.minY, r.maxX, r.maxY);
  }

  private changed(r: Drawn, o: Drawable): boolean {
    const e = o.matrixWorld.elements;
    const m = r.matrix;
    for (let i = 0; i < 16; i++) if (m[i] !== e[i]) return true;
    const g = o.geometry;
    if (g !== r.geometry || versionSum(g) !== r.versions) return true;
    const material = o.material;
    if (material !== r.material) return true;
    // An object drawn with several materials is taken as changed at every frame.
    if (Array.isArray(material)) return true;
    if (material.version !== r.materialVersion || material.opacity !== r.opacity || mapVersionOf(material) !== r.mapVersion) return true;
    const c = colourOf(material);
    // Any change counts, even one that rounds to the same 8-bit colour: a pixel may round the other way.
    return c !== null && (c.r !== r.r || c.g !== r.g || c.b !== r.b);
  }

  private remember(r: Drawn, o: Drawable): void {
    r.shown = true;
    r.matrix.set(o.matrixWorld.elements);
    r.geometry = o.geometry;
    r.versions = versionSum(o.geometry);
    const material = o.material;
    r.material = material;
    if (!Array.isArray(material)) {
      r.materialVersion = material.version;
      const c = colourOf(material);
      r.r = c ? c.r : NaN;
      r.g = c ? c.g : NaN;
      r.b = c ? c.b : NaN;
      r.opacity = material.opacity;
      r.mapVersion = mapVersionOf(material);
    }
  }

  /** The screen bounds of the object's bounding box, device pixels. */
  private bound(r: Drawn, o: Drawable): void {
    const g = o.geometry;
    if (g.boundingBox === null || r.boxVersions !== r.versions) {
      g.computeBoundingBox();
      r.boxVersions = r.versions;
    }
    const box = g.boundingBox!;
    // An empty geometry (no positions) lights no pixel.
    if (box.isEmpty()) {
      r.minX = r.minY = Infinity;
      r.maxX = r.maxY = -Infinity;
      return;
    }
    const e = this.mvp.multiplyMatrices(this.viewProjection, o.matrixWorld).elements;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    const hw = this.width / 2;
    const hh = this.height / 2;
    for (let k = 0; k < 8; k++) {
      const x = k & 1 ? box.max.x : box.min.x;
      const y = k & 2 ? box.max.y : box.min.y;
      const z = k & 4 ? box.max.z : box.min.z;
      const w = e[3]! * x + e[7]! * y + e[11]! * z + e[15]!;
      if (!(w > 1e-6)) {
        // Reaching behind the camera, or a box of no numbers: the whole view.
        minX = minY = -Infinity;
        maxX = maxY = Infinity;
        break;
      }
      const sx = ((e[0]! * x + e[4]! * y + e[8]! * z + e[12]!) / w + 1) * hw;
      const sy = ((e[1]! * x + e[5]! * y + e[9]! * z + e[13]!) / w + 1) * hh;
      if (sx < minX) minX = sx;
      if (sx > maxX) maxX = sx;
      if (sy < minY) minY = sy;
      if (sy > maxY) maxY = sy;
    }
    r.minX = minX;
    r.minY = minY;
    r.maxX = maxX;
    r.maxY = maxY;
  }

  private include(minX: number, minY: number, maxX: number, maxY: number): void {
    if (minX < this.minX) this.minX = minX;
    if (minY < this.minY) this.minY = minY;
    if (maxX > this.maxX) this.maxX = maxX;
    if (maxY > this.maxY) this.maxY = maxY;
  }
}
