import type { Vec3 } from './scalar';

/** A curve over t in [0, 1] that writes its point into out. */
export type CurveFn = (t: number, out: Vec3) => void;

const DELTA = 0.0001;

/**
 * Unit tangent by a central difference, as three.js curves compute it, so the
 * tube frames match the library's own sweeps.
 */
export function curveTangent(curve: CurveFn, t: number, a: Vec3, b: Vec3, out: Vec3): Vec3 {
  curve(Math.max(0, t - DELTA), a);
  curve(Math.min(1, t + DELTA), b);
  const x = b.x - a.x;
  const y = b.y - a.y;
  const z = b.z - a.z;
  const l = Math.sqrt(x * x + y * y + z * z) || 1;
  out.x = x / l;
  out.y = y / l;
  out.z = z / l;
  return out;
}

/** Quadratic Bézier from p0 through control p1 to p2. */
export function quadraticBezier(p0: Vec3, p1: Vec3, p2: Vec3, t: number, out: Vec3): Vec3 {
  const k = 1 - t;
  const a = k * k;
  const b = 2 * k * t;
  const c = t * t;
  out.x = a * p0.x + b * p1.x + c * p2.x;
  out.y = a * p0.y + b * p1.y + c * p2.y;
  out.z = a * p0.z + b * p1.z + c * p2.z;
  return out;
}

function cubic(x0: number, x1: number, x2: number, x3: number, tension: number, w: number): number {
  const t0 = tension * (x2 - x0);
  const t1 = tension * (x3 - x1);
  const c2 = -3 * x1 + 3 * x2 - 2 * t0 - t1;
  const c3 = 2 * x1 - 2 * x2 + t0 + t1;
  return x1 + t0 * w + c2 * w * w + c3 * w * w * w;
}

/**
 * Open uniform Catmull-Rom curve with the given tension through the points
 * packed as x, y, z triples; the end segments extrapolate a mirrored point.
 */
export function catmullRom(points: Float64Array, tension: number, t: number, out: Vec3): Vec3 {
  const l = points.length / 3;
  const p = (l - 1) * t;
  let i = Math.floor(p);
  let w = p - i;
  if (w === 0 && i === l - 1) {
    i = l - 2;
    w = 1;
  }
  const i1 = 3 * i;
  const i2 = 3 * (i + 1);
  for (let c = 0; c < 3; c++) {
    const x1 = points[i1 + c]!;
    const x2 = points[i2 + c]!;
    const x0 = i > 0 ? points[i1 - 3 + c]! : 2 * points[c]! - points[3 + c]!;
    const x3 = i + 2 < l ? points[i2 + 3 + c]! : 2 * points[3 * (l - 1) + c]! - points[3 * (l - 2) + c]!;
    const v = cubic(x0, x1, x2, x3, tension, w);
    if (c === 0) out.x = v;
    else if (c === 1) out.y = v;
    else out.z = v;
  }
  return out;
}
