import { curveTangent, type CurveFn } from './curves';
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

const P: Vec3 = { x: 0, y: 0, z: 0 };
const T: Vec3 = { x: 0, y: 0, z: 0 };
const A: Vec3 = { x: 0, y: 0, z: 0 };
const B: Vec3 = { x: 0, y: 0, z: 0 };

function ring(out: Float32Array, k: number, rho: number, rx: number, ry: number, rz: number): void {
  // A frame from the fixed reference vector: no twist along the tube, which
  // suits the gently bent legs and tail this sweeps.
  const d = rx * T.x + ry * T.y + rz * T.z;
  let nx = rx - T.x * d;
  let ny = ry - T.y * d;
  let nz = rz - T.z * d;
  const nl = Math.sqrt(nx * nx + ny * ny + nz * nz) || 1;
  nx /= nl;
  ny /= nl;
  nz /= nl;
  const bx = T.y * nz - T.z * ny;
  const by = T.z * nx - T.x * nz;
  const bz = T.x * ny - T.y * nx;
  const base = 3 * TUBE_STEPS * k;
  for (let j = 0; j < TUBE_STEPS; j++) {
    const c = COS[j]! * rho;
    const s = SIN[j]! * rho;
    out[base + 3 * j] = P.x + nx * c + bx * s;
    out[base + 3 * j + 1] = P.y + ny * c + by * s;
    out[base + 3 * j + 2] = P.z + nz * c + bz * s;
  }
}

/** Sweeps a tube along the curve, radii[k] at t = k / 48, into the 756-vertex buffer. */
export function sweepTube(out: Float32Array, curve: CurveFn, radii: Float64Array, ref: Vec3): void {
  for (let k = 0; k <= BODY_RINGS; k++) {
    const t = k / BODY_RINGS;
    curve(t, P);
    curveTangent(curve, t, A, B, T);
    ring(out, k, radii[k]!, ref.x, ref.y, ref.z);
  }
  const end = radii[BODY_RINGS]!;
  // T still holds the tangent at t = 1.
  curve(1, A);
  for (let k = BODY_RINGS + 1; k < TUBE_RINGS; k++) {
    const alpha = (((k - BODY_RINGS) / 5) * Math.PI) / 2;
    P.x = A.x + T.x * end * Math.sin(alpha);
    P.y = A.y + T.y * end * Math.sin(alpha);
    P.z = A.z + T.z * end * Math.sin(alpha);
    ring(out, k, end * Math.cos(alpha), ref.x, ref.y, ref.z);
  }
}
