import { clamp, lerp, ss, type Vec3 } from './scalar';

/** Everything a leg build derives from the paw and shoulder positions. */
export interface LegShape {
  /** Leg end, just behind the foot's centre. */
  end: Vec3;
  /** Control point of the quadratic leg curve from the shoulder to the end. */
  control: Vec3;
  /** 1 with the paw level with the shoulder, 0 from 1.25 below it. */
  raise: number;
  /** Horizontal distance from shoulder to leg end. */
  reach: number;
  /** How far the paw is lifted off the desk, 0 to 1. */
  lift: number;
  /** Blend from a short resting leg (0) to a long or lifted one (1). */
  stretch: number;
  rimThickness: number;
  footOutlinePos: Vec3;
  footOutlineScale: Vec3;
}

export function createLegShape(): LegShape {
  return {
    end: { x: 0, y: 0, z: 0 },
    control: { x: 0, y: 0, z: 0 },
    raise: 0,
    reach: 0,
    lift: 0,
    stretch: 0,
    rimThickness: 0.03,
    footOutlinePos: { x: 0, y: -0.012, z: 0.022 },
    footOutlineScale: { x: 0.216, y: 0.118, z: 0.325 },
  };
}

/** Fills `leg` for the paw at `paw`, the shoulder at `s`, side sign n (−1 left, +1 right). */
export function legShape(leg: LegShape, paw: Vec3, s: Vec3, footSize: number, n: number): LegShape {
  const e = leg.end;
  e.x = paw.x;
  e.y = paw.y + 0.05 * footSize;
  e.z = paw.z - 0.1 * footSize;
  const i = e.x - s.x;
  const a = e.z - s.z;
  const drop = s.y - e.y;
  const raise = clamp(1 - drop / 1.25, 0, 1);
  const reach = Math.sqrt(i * i + a * a);
  const c = leg.control;
  c.x = s.x + 0.5 * i + n * (0.1 * raise + 0.04 * reach);
  c.y = e.y + drop * (0.5 - 0.35 * raise) + 0.16 * reach;
  c.z = s.z + 0.5 * a + 0.08 + 0.45 * raise + 0.1 * reach;
  const l = ss(0.6, 1, reach);
  const u = ss(0.25, 0.7, paw.y);
  const m = Math.max(l, u);
  c.z = lerp(Math.max(c.z, e.z + 0.32), c.z, m);
  leg.raise = raise;
  leg.reach = reach;
  leg.lift = u;
  leg.stretch = m;
  leg.rimThickness = lerp(0.03, 0.013, m);
  const fp = leg.footOutlinePos;
  fp.x = 0;
  fp.y = -0.012 - 0.024 * u;
  fp.z = 0.022 * (1 - u);
  const fs = leg.footOutlineScale;
  fs.x = 0.216 - 0.01 * u;
  fs.y = 0.118;
  fs.z = 0.325 - 0.01 * u;
  return leg;
}

/** Core radius along the leg: 1.6 leg radii at the shoulder, 0.8 from t = 0.8. */
export function legCoreRadius(legRadius: number, t: number): number {
  return legRadius * lerp(1.6, 0.8, ss(0, 0.8, t));
}

/** Share of the rim thickness the outline has at t: none next to the body, all of it on the lower leg. */
export function legRimWeight(t: number): number {
  return ss(0.3, 0.6, t);
}

/** Outline radius: no outline next to the body, the full rim on the lower leg. */
export function legRimRadius(legRadius: number, rimThickness: number, t: number): number {
  return legCoreRadius(legRadius, t) + rimThickness * legRimWeight(t);
}
