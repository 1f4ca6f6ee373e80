import { BackSide, BoxGeometry, Color, ExtrudeGeometry, Group, Mesh, MeshBasicMaterial, Shape, SphereGeometry } from 'three';
import { KEY_COLORS, KEY_UNIT, KEYBOARD_X, KEYS_Z0, keyLayout } from '../math/keyboard';

/** A key of the miniature keyboard. */
export interface KeyRecord {
  code: string;
  label: string;
  mesh: Mesh;
  material: MeshBasicMaterial;
  base: Color;
  ox: number;
  x: number;
  z: number;
  down: boolean;
  glow: number;
}

/** A rounded plate lying flat, rising from y = 0 to y = t. */
export function keyPlate(w: number, d: number, c: number, t: number): ExtrudeGeometry {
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
  const g = new ExtrudeGeometry(s, { depth: t, bevelEnabled: false, curveSegments: 6 });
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

  constructor() {
    this.base = new Mesh(keyPlate(15 * KEY_UNIT + 0.2, 5 * KEY_UNIT + 0.2, 0.11, 0.1), new MeshBasicMaterial({ color: 0x22231f }));
    this.base.position.set(KEYBOARD_X, 0, KEYS_Z0 + 2.5 * KEY_UNIT);
    this.keyboard.add(this.base);
    const caps = new Map<number, ExtrudeGeometry>();
    for (const spec of keyLayout()) {
      let g = caps.get(spec.width);
      if (!g) {
        g = keyPlate(KEY_UNIT * spec.width - 0.03, 0.15, 0.035, 0.09);
        g.translate(0, -0.045, 0);
        caps.set(spec.width, g);
      }
      const base = new Color(KEY_COLORS[spec.role]);
      const material = new MeshBasicMaterial({ color: base });
      const mesh = new Mesh(g, material);
      const x = KEYBOARD_X + spec.ox;
      mesh.position.set(x, 0.145, spec.z);
      this.keyboard.add(mesh);
      const record = { code: spec.code, label: spec.label, mesh, material, base, ox: spec.ox, x, z: spec.z, down: false, glow: 0 };
      this.keys.set(spec.code, record);
      this.keyList.push(record);
    }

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
    for (const k of this.keys.values()) {
      k.x = cx + k.ox;
      k.mesh.position.x = k.x;
    }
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
    this.keyboard.position.y = -0.03 * Math.exp(-(now - jolt) / 55);
    for (const k of this.keyList) {
      if (!k.down && k.glow > 0) k.glow = Math.max(0, k.glow - 5 * r);
      k.mesh.position.y = k.down ? 0.1 : 0.145;
      k.material.color.copy(k.base).lerp(this.glow, k.glow);
    }
  }
}
