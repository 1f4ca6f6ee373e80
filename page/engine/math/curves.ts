import type { Vec3 } from './scalar';

/** A curve over t in [0, 1] that writes its point into out. */
export type CurveFn = (t: number, out: Vec3) => void;

/**
 * A curve taken at many t at once: the point at ts[i] into out[3i], out[3i + 1],
 * out[3i + 2]. A sweep asks for all its points in one call: a number passed
 * to a call that is not inlined is boxed on the heap, and a closure called for
 * every point of every ring made most of a frame's garbage.
 */
export type CurveSampler = (ts: Float64Array, out: Float64Array) => void;

/** The step of the central difference that gives a curve's tangent. */
export const TANGENT_DELTA = 0.0001;

/**
 * Unit tangent by a central difference, as three.js curves compute it, so the
 * tube frames match the library's own sweeps.
 */
export function curveTangent(curve: CurveFn, t: number, a: Vec3, b: Vec3, out: Vec3): Vec3 {
  curve(Math.max(0, t - TANGENT_DELTA), a);
  curve(Math.min(1, t + TANGENT_DELTA), b);
  const x = b.x - a.x;
  const y = b.y - a.y;
  const z = b.z - a.z;
  const l = Math.sqrt(x * x + y * y + z * z) || 1;
  out.x = x / l;
  out.y = y / l;
  out.z = z / l;
  return out;
}

/** A sampler that takes a pointwise curve at each t; for tests and shapes, not frames. */
export function samplerOf(curve: CurveFn): CurveSampler {
  const at: Vec3 = { x: 0, y: 0, z: 0 };
  return (ts, out) => {
    for (let i = 0; i < ts.length; i++) {
      curve(ts[i]!, at);
      out[3 * i] = at.x;
      out[3 * i + 1] = at.y;
      out[3 * i + 2] = at.z;
    }
  };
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

/** `quadraticBezier` at every t of ts, to the same bits. */
export function quadraticBezierAt(p0: Vec3, p1: Vec3, p2: Vec3, ts: Float64Array, out: Float64Array): void {
  for (let i = 0; i < ts.length; i++) {
    const t = ts[i]!;
    const k = 1 - t;
    const a = k * k;
    const b = 2 * k * t;
    const c = t * t;
    out[3 * i] = a * p0.x + b * p1.x + c * p2.x;
    out[3 * i + 1] = a * p0.y + b * p1.y + c * p2.y;
    out[3 * i + 2] = a * p0.z + b * p1.z + c * p2.z;
  }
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

const SAMPLE: Vec3 = { x: 0, y: 0, z: 0 };

/** `catmullRom` at every t of ts. */
export function catmullRomAt(points: Float64Array, tension: number, ts: Float64Array, out: Float64Array): void {
  for (let i = 0; i < ts.length; i++) {
    catmullRom(points, tension, ts[i]!, SAMPLE);
    out[3 * i] = SAMPLE.x;
    out[3 * i + 1] = SAMPLE.y;
    out[3 * i + 2] = SAMPLE.z;
  }
}
