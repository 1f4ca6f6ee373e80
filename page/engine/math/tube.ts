import { TANGENT_DELTA, type CurveSampler } from './curves';
import type { Vec3 } from './scalar';

export const TUBE_RINGS = 54;
export const TUBE_STEPS = 14;
export const TUBE_VERTICES = TUBE_RINGS * TUBE_STEPS;
/** Rings along the curve; the rest close the end with a hemispherical cap. */
const BODY_RINGS = 48;
/** Radii a sweep takes, one per ring along the curve (t = k / 48). */
export const TUBE_RADII = BODY_RINGS + 1;

export function tubeRadii(): Float64Array {
  return new Float64Array(TUBE_RADII);
}

/** Fills a radius table from a radius function of t; for shape changes, not frames. */
export function fillRadii(out: Float64Array, rho: (t: number) => number): Float64Array {
  for (let k = 0; k < TUBE_RADII; k++) out[k] = rho(k / BODY_RINGS);
  return out;
}

const COS = Float64Array.from({ length: TUBE_STEPS }, (_, j) => Math.cos((2 * Math.PI * j) / TUBE_STEPS));
const SIN = Float64Array.from({ length: TUBE_STEPS }, (_, j) => Math.sin((2 * Math.PI * j) / TUBE_STEPS));

/**
 * The t of every point a sweep takes from its curve: for each ring along it,
 * t − δ and t + δ for the tangent (as curveTangent takes them), then t.
 */
const SAMPLE_T = new Float64Array(3 * TUBE_RADII);
for (let k = 0; k <= BODY_RINGS; k++) {
  const t = k / BODY_RINGS;
  SAMPLE_T[3 * k] = Math.max(0, t - TANGENT_DELTA);
  SAMPLE_T[3 * k + 1] = Math.min(1, t + TANGENT_DELTA);
  SAMPLE_T[3 * k + 2] = t;
}
const SAMPLES = new Float64Array(3 * SAMPLE_T.length);

/**
 * Sweeps a tube along the curve, radii[k] at t = k / 48, into the 756-vertex
 * buffer. One loop without calls: a number handed to a function that is not
 * inlined is boxed on the heap, and a sweep runs for each leg at every step.
 */
export function sweepTube(out: Float32Array, curve: CurveSampler, radii: Float64Array, ref: Vec3): void {
  curve(SAMPLE_T, SAMPLES);
  const s = SAMPLES;
  const rx = ref.x;
  const ry = ref.y;
  const rz = ref.z;
  const end = radii[BODY_RINGS]!;
  // The curve's end, where the cap starts.
  const e = 9 * BODY_RINGS + 6;
  const ex = s[e]!;
  const ey = s[e + 1]!;
  const ez = s[e + 2]!;
  let tx = 0;
  let ty = 0;
  let tz = 0;
  for (let k = 0; k < TUBE_RINGS; k++) {
    let px: number;
    let py: number;
    let pz: number;
    let rho: number;
    if (k <= BODY_RINGS) {
      const a = 9 * k;
      const x = s[a + 3]! - s[a]!;
      const y = s[a + 4]! - s[a + 1]!;
      const z = s[a + 5]! - s[a + 2]!;
      const l = Math.sqrt(x * x + y * y + z * z) || 1;
      tx = x / l;
      ty = y / l;
      tz = z / l;
      px = s[a + 6]!;
      py = s[a + 7]!;
      pz = s[a + 8]!;
      rho = radii[k]!;
    } else {
      // The cap: a hemisphere along the tangent at t = 1.
      const alpha = (((k - BODY_RINGS) / 5) * Math.PI) / 2;
      px = ex + tx * end * Math.sin(alpha);
      py = ey + ty * end * Math.sin(alpha);
      pz = ez + tz * end * Math.sin(alpha);
      rho = end * Math.cos(alpha);
    }
    // A frame from the fixed reference vector: no twist along the tube, which
    // suits the gently bent legs and tail this sweeps.
    const d = rx * tx + ry * ty + rz * tz;
    let nx = rx - tx * d;
    let ny = ry - ty * d;
    let nz = rz - tz * d;
    const nl = Math.sqrt(nx * nx + ny * ny + nz * nz) || 1;
    nx /= nl;
    ny /= nl;
    nz /= nl;
    const bx = ty * nz - tz * ny;
    const by = tz * nx - tx * nz;
    const bz = tx * ny - ty * nx;
    const base = 3 * TUBE_STEPS * k;
    for (let j = 0; j < TUBE_STEPS; j++) {
      const c = COS[j]! * rho;
      const sn = SIN[j]! * rho;
      out[base + 3 * j] = px + nx * c + bx * sn;
      out[base + 3 * j + 1] = py + ny * c + by * sn;
      out[base + 3 * j + 2] = pz + nz * c + bz * sn;
    }
  }
}
