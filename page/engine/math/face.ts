import { clamp, lerp, ss } from './scalar';

/** Where one decal goes on the head this frame. */
export interface DecalPlacement {
  x: number;
  y: number;
  rx: number;
  ry: number;
  rotation: number;
  lift: number;
  visible: boolean;
}

export interface EyeLayout {
  /** The eye counts as closed: the iris takes the closed-eye colour and the lid shows. */
  closed: boolean;
  iris: DecalPlacement;
  pupil: DecalPlacement;
  lid: DecalPlacement;
}

export interface FaceShape {
  eyeSize: number;
  eyeSpread: number;
  eyeY: number;
  eyeTilt: number;
}

function decal(): DecalPlacement {
  return { x: 0, y: 0, rx: 0, ry: 0, rotation: 0, lift: 0, visible: true };
}

function set(d: DecalPlacement, x: number, y: number, rx: number, ry: number, rotation: number, lift: number, visible: boolean): void {
  d.x = x;
  d.y = y;
  d.rx = rx;
  d.ry = ry;
  d.rotation = rotation;
  d.lift = lift;
  d.visible = visible;
}

export function createEyeLayout(): EyeLayout {
  return { closed: false, iris: decal(), pupil: decal(), lid: decal() };
}

/** Eye half-width and half-height before the head's scale. */
export function eyeHalfSize(shape: FaceShape): { w: number; h: number } {
  const w = 0.205 * shape.eyeSize;
  return { w, h: 0.74 * w };
}

/**
 * Lays out the eye of side s (−1 left, +1 right) for lid closure lambda,
 * gaze (gx, gy; gy positive looks down) and pupil scale mu.
 */
export function eyeLayout(out: EyeLayout, shape: FaceShape, s: number, lambda: number, gx: number, gy: number, mu: number): EyeLayout {
  const L = 0.205 * shape.eyeSize;
  const H = 0.74 * L;
  const e = s * 0.37 * shape.eyeSpread;
  const closed = lambda > 0.7;
  const r = H * lerp(1, 0.3, ss(0, 0.8, lambda));
  const y = shape.eyeY + (0.7 * r - H) * ss(0.35, 0.7, lambda);
  const tilt = s * shape.eyeTilt;
  out.closed = closed;
  set(out.iris, e, y, closed ? L * 0.92 : L, r, tilt, 0.008, true);
  const p = 0.3 * L * mu;
  const ox = clamp(gx * 0.42 * L, -(0.9 * L - p), 0.9 * L - p);
  const room = r * Math.sqrt(Math.max(0, 1 - ((Math.abs(ox) + 0.7 * p) / L) ** 2));
  const q = Math.min(0.62 * L, 0.68 * room);
  const oy = clamp(-gy * 0.34 * H, -(room - q), room - q);
  set(out.pupil, e + ox, y + oy, p, q, 0.5 * tilt, 0.013, lambda < 0.45);
  set(out.lid, e, y + 0.6 * r, 1.08 * L, r, tilt, 0.018, closed);
  return out;
}

/** The yawning mouth for openness f in [0, 1]. */
export function mouthLayout(out: DecalPlacement, f: number): DecalPlacement {
  set(out, 0, -0.29 - 0.05 * f, 0.03 + 0.085 * f, 0.01 + 0.14 * f, 0, 0.012, f > 0.04);
  return out;
}

/** The three forehead marks, left to right. */
export function foreheadMarks(eyeY: number): DecalPlacement[] {
  return [-0.2, 0, 0.2].map((x) => {
    const d = decal();
    set(d, 0.8 * x, clamp(eyeY + 0.3, 0.34, 0.5) - 0.25 * Math.abs(x), 0.04, 0.09, 0, 0.006, true);
    return d;
  });
}
