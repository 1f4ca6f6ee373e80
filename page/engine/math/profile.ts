// A profile is a smooth curve through control points, read as y for a given x.
// The curve is a uniform Catmull-Rom spline with repeated end points (as
// three.js's SplineCurve), sampled once; a lookup interpolates the samples.

const SAMPLES = 121;

export interface Profile {
  readonly xs: Float64Array;
  readonly ys: Float64Array;
}

export type ControlPoints = readonly (readonly [number, number])[];

function catmullRom(t: number, p0: number, p1: number, p2: number, p3: number): number {
  const v0 = (p2 - p0) * 0.5;
  const v1 = (p3 - p1) * 0.5;
  const t2 = t * t;
  const t3 = t * t2;
  return (2 * p1 - 2 * p2 + v0 + v1) * t3 + (-3 * p1 + 3 * p2 - 2 * v0 - v1) * t2 + v0 * t + p1;
}

/** Point of the spline through `points` at curve parameter t in [0, 1]. */
export function splinePoint(points: ControlPoints, t: number, out: [number, number]): [number, number] {
  const n = points.length;
  const p = (n - 1) * t;
  const i = Math.floor(p);
  const w = p - i;
  const p0 = points[i === 0 ? i : i - 1]!;
  const p1 = points[i]!;
  const p2 = points[i > n - 2 ? n - 1 : i + 1]!;
  const p3 = points[i > n - 3 ? n - 1 : i + 2]!;
  out[0] = catmullRom(w, p0[0], p1[0], p2[0], p3[0]);
  out[1] = catmullRom(w, p0[1], p1[1], p2[1], p3[1]);
  return out;
}

export function buildProfile(points: ControlPoints): Profile {
  const xs = new Float64Array(SAMPLES);
  const ys = new Float64Array(SAMPLES);
  const pt: [number, number] = [0, 0];
  for (let d = 0; d < SAMPLES; d++) {
    splinePoint(points, d / (SAMPLES - 1), pt);
    xs[d] = pt[0];
    ys[d] = pt[1];
  }
  return { xs, ys };
}

export function profileAt(profile: Profile, x: number): number {
  const { xs, ys } = profile;
  let n = 0;
  while (n < SAMPLES - 2 && xs[n + 1]! < x) n++;
  const x0 = xs[n]!;
  const f = Math.min(1, Math.max(0, (x - x0) / Math.max(0.000001, xs[n + 1]! - x0)));
  return ys[n]! + (ys[n + 1]! - ys[n]!) * f;
}
