import {
  BackSide, BoxGeometry, BufferAttribute, BufferGeometry, Color, DynamicDrawUsage, ExtrudeGeometry, Group, Mesh,
  MeshBasicMaterial, Shape, SphereGeometry,
} from 'three';
import { KEY_COLORS, KEY_UNIT, KEYBOARD_X, KEYS_Z0, keyLayout } from '../math/keyboard';

/** A key of the miniature keyboard. */
export interface KeyRecord {
  code: string;
  label: string;
  base: Color;
  /** The colour drawn: the base lit by the glow. */
  color: Color;
  ox: number;
  x: number;
  /** Height of the cap's top: lower while held. */
  y: number;
  z: number;
  down: boolean;
  glow: number;
  /** Where the key's vertices start in the caps' shared buffers, and how many there are. */
  first: number;
  count: number;
}

const CAP_Y = 0.145;
const CAP_DOWN_Y = 0.1;

/** A rounded plate lying flat, rising from y = 0 to y = t, each corner in `segments` steps. */
export function keyPlate(w: number, d: number, c: number, t: number, segments = 6): ExtrudeGeometry {
  const s = new Shape();
  s.moveTo(-w / 2 + c, -d / 2);
  s.lineTo(w / 2 - c, -d / 2);
  s.quadraticCurveTo(w / 2, -d / 2, w / 2, -d / 2 + c);
  s.lineTo(w / 2, d / 2 - c);
  s.quadraticCurveTo(w / 2, d / 2, w / 2 - c, d / 2);
  s.lineTo(-w / 2 + c, d / 2);
  s.quadraticCurveTo(-w / 2, d / 2, -w / 2, d / 2 - c);
  s.lineTo(-w / 2, -d / 2 + c);
  s.quadraticCurveTo(-w / 2, -d / 2, -w / 2 + c, -d / 2);
  const g = new ExtrudeGeometry(s, { depth: t, bevelEnabled: false, curveSegments: segments });
  g.rotateX(-Math.PI / 2);
  return g;
}

export const MOUSE_ANCHOR_X = 1.5125;
export const MOUSE_ANCHOR_Z = 1.08;
const MOUSE_COLOR = 0xfbfbf3;

/** The miniature keyboard and mouse in front of the cat. */
export class Desk {
  readonly keyboard = new Group();
  readonly mouse = new Group();
  readonly keys = new Map<string, KeyRecord>();
  private readonly keyList: KeyRecord[] = [];
  readonly glow = new Color(0xb9d36b);
  readonly mouseBody: MeshBasicMaterial;
  /** +1 with the mouse on the viewer's left, −1 with the left-handed layout. */
  u = 1;
  private readonly base: Mesh;
  /** How much the keys are lit and held, summed at the last key step. */
  lit = 0;
  /** Every key cap, in one mesh. */
  readonly caps: Mesh;
  /** Every cap's vertices around its own centre, in key order. */
  private readonly capShape: Float32Array;
  private readonly capPositions: BufferAttribute;
  private readonly capColors: BufferAttribute;

  constructor() {
    this.base = new Mesh(keyPlate(15 * KEY_UNIT + 0.2, 5 * KEY_UNIT + 0.2, 0.11, 0.1), new MeshBasicMaterial({ color: 0x22231f }));
    this.base.position.set(KEYBOARD_X, 0, KEYS_Z0 + 2.5 * KEY_UNIT);
    this.keyboard.add(this.base);
    // All caps are one mesh, their colours and heights in its vertices: one
    // draw instead of one per key, which a software renderer feels in every frame.
    const shapes = new Map<number, BufferGeometry>();
    const layout = keyLayout();
    const parts = layout.map((spec) => {
      let g = shapes.get(spec.width);
      if (!g) {
        // A cap's corner is two pixels round: two steps draw it as six did, with half the
        // vertices to rewrite and send at every key and half the triangles in every frame.
        const plate = keyPlate(KEY_UNIT * spec.width - 0.03, 0.15, 0.035, 0.09, 2);
        g = plate.index ? plate.toNonIndexed() : plate;
        g.translate(0, -0.045, 0);
        shapes.set(spec.width, g);
      }
      return g;
    });
    const total = parts.reduce((n, g) => n + g.attributes.position!.count, 0);
    this.capShape = new Float32Array(3 * total);
    this.capPositions = new BufferAttribute(new Float32Array(3 * total), 3).setUsage(DynamicDrawUsage);
    this.capColors = new BufferAttribute(new Float32Array(3 * total), 3).setUsage(DynamicDrawUsage);
    let first = 0;
    layout.forEach((spec, i) => {
      const shape = parts[i]!.attributes.position!.array as Float32Array;
      this.capShape.set(shape, 3 * first);
      const base = new Color(KEY_COLORS[spec.role]);
      const x = KEYBOARD_X + spec.ox;
      const count = shape.length / 3;
      const record: KeyRecord = {
        code: spec.code, label: spec.label, base, color: base.clone(), ox: spec.ox, x, y: CAP_Y, z: spec.z,
        down: false, glow: 0, first, count,
      };
      first += count;
      this.keys.set(spec.code, record);
      this.keyList.push(record);
      this.writeCap(record);
    });
    for (const g of shapes.values()) g.dispose();
    const caps = new BufferGeometry();
    caps.setAttribute('position', this.capPositions);
    caps.setAttribute('color', this.capColors);
    caps.computeBoundingSphere();
    this.caps = new Mesh(caps, new MeshBasicMaterial({ vertexColors: true }));
    this.keyboard.add(this.caps);

    const shell = new SphereGeometry(0.3, 24, 16);
    this.mouseBody = new MeshBasicMaterial({ color: MOUSE_COLOR });
    const body = new Mesh(shell, this.mouseBody);
    body.scale.set(0.7, 0.42, 1.2);
    body.position.y = 0.1;
    const outline = new Mesh(shell, new MeshBasicMaterial({ color: 0x1c1d1a, side: BackSide }));
    outline.scale.set(0.77, 0.47, 1.27);
    outline.position.y = 0.1;
    const divider = new Mesh(new BoxGeometry(0.018, 0.02, 0.16), new MeshBasicMaterial({ color: 0x1c1d1a }));
    divider.position.set(0, 0.215, 0.24);
    const wheel = new Mesh(new BoxGeometry(0.04, 0.03, 0.09), new MeshBasicMaterial({ color: 0xf2b25c }));
    wheel.position.set(0, 0.222, 0.16);
    this.mouse.add(outline, body, divider, wheel);
    this.mouse.position.set(-MOUSE_ANCHOR_X, 0, MOUSE_ANCHOR_Z);
  }

  /** Mouse anchor x for the current layout. */
  get mouseX(): number {
    return -MOUSE_ANCHOR_X * this.u;
  }

  /** Moves the keyboard half a key width aside and the mouse to the other side. */
  setLeftHanded(on: boolean): void {
    this.u = on ? -1 : 1;
    const cx = KEYBOARD_X * this.u;
    this.base.position.x = cx;
    for (const k of this.keyList) {
      k.x = cx + k.ox;
      this.writeCap(k);
    }
    this.caps.geometry.computeBoundingSphere();
  }

  /** Places the mouse, nudged by its wiggle but never more than 0.05 towards the keyboard. */
  placeMouse(wigX: number, wigZ: number, lit: boolean): void {
    const w = this.u === 1 ? Math.min(wigX, 0.05) : Math.max(wigX, -0.05);
    this.mouse.position.set(this.mouseX + w, 0, MOUSE_ANCHOR_Z + wigZ);
    if (lit) this.mouseBody.color.copy(this.glow);
    else this.mouseBody.color.setHex(MOUSE_COLOR);
  }

  /** Knocks the keyboard down at a landing and fades released keys. */
  stepKeys(now: number, jolt: number, r: number): void {
    // The knock dies away; once it is far below a pixel the keyboard stands still, and is not redrawn.
    const drop = -0.03 * Math.exp(-(now - jolt) / 55);
    this.keyboard.position.y = drop < -1e-6 ? drop : 0;
    let lit = 0;
    const glow = this.glow;
    const keys = this.keyList;
    for (let i = 0; i < keys.length; i++) {
      const k = keys[i]!;
      if (!k.down && k.glow > 0) k.glow = Math.max(0, k.glow - 5 * r);
      lit += k.glow + (k.down ? 1 : 0);
      const y = k.down ? CAP_DOWN_Y : CAP_Y;
      // Color.lerp from the base, written out: a call per key would box its weight on the heap.
      const c = k.color;
      const base = k.base;
      const w = k.glow;
      const red = base.r + (glow.r - base.r) * w;
      const green = base.g + (glow.g - base.g) * w;
      const blue = base.b + (glow.b - base.b) * w;
      if (y === k.y && red === c.r && green === c.g && blue === c.b) continue;
      c.r = red;
      c.g = green;
      c.b = blue;
      k.y = y;
      this.writeCap(k);
    }
    this.lit = lit;
  }

  /** Writes one key's cap into the shared buffers: its place, height and colour. */
  private writeCap(k: KeyRecord): void {
    const pos = this.capPositions.array as Float32Array;
    const col = this.capColors.array as Float32Array;
    const shape = this.capShape;
    for (let v = 3 * k.first, end = 3 * (k.first + k.count); v < end; v += 3) {
      pos[v] = shape[v]! + k.x;
      pos[v + 1] = shape[v + 1]! + k.y;
      pos[v + 2] = shape[v + 2]! + k.z;
      col[v] = k.color.r;
      col[v + 1] = k.color.g;
      col[v + 2] = k.color.b;
    }
    this.capPositions.needsUpdate = true;
    this.capColors.needsUpdate = true;
  }
}
