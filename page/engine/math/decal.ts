// Face decals are ellipses drawn in the tangent plane of the head ellipsoid at
// their centre, pressed back onto the surface and floated along its normal.

/** Head ellipsoid semi-axes, in the head group's own frame. */
export const HEAD_A = 0.86;
export const HEAD_B = 0.66;
export const HEAD_C = 0.7;

export const DECAL_RINGS = 6;
export const DECAL_STEPS = 32;
export const DECAL_VERTICES = 1 + DECAL_RINGS * DECAL_STEPS;

/** Lowest depth factor under a decal centre, so decals near the rim never fold over. */
export const DECAL_DEPTH_FLOOR = 0.03;

const COS = Float64Array.from({ length: DECAL_STEPS }, (_, j) => Math.cos((2 * Math.PI * j) / DECAL_STEPS));
const SIN = Float64Array.from({ length: DECAL_STEPS }, (_, j) => Math.sin((2 * Math.PI * j) / DECAL_STEPS));

function project(out: Float32Array, i: number, px: number, py: number, pz: number, lift: number): void {
  const k = 1 / Math.sqrt((px / HEAD_A) ** 2 + (py / HEAD_B) ** 2 + (pz / HEAD_C) ** 2);
  const sx = px * k;
  const sy = py * k;
  const sz = pz * k;
  const nx = sx / (HEAD_A * HEAD_A);
  const ny = sy / (HEAD_B * HEAD_B);
  const nz = sz / (HEAD_C * HEAD_C);
  const nl = Math.sqrt(nx * nx + ny * ny + nz * nz);
  out[3 * i] = sx + (lift * nx) / nl;
  out[3 * i + 1] = sy + (lift * ny) / nl;
  out[3 * i + 2] = sz + (lift * nz) / nl;
}

/** Writes the 193 decal vertices for an ellipse of radii (rx, ry) at (x, y), rotated by phi. */
export function placeDecal(out: Float32Array, x: number, y: number, rx: number, ry: number, phi: number, lift: number): void {
  const cx = Math.min(0.78, Math.max(-0.78, x));
  const cy = Math.min(0.58, Math.max(-0.58, y));
  const q = Math.max(DECAL_DEPTH_FLOOR, 1 - (cx / HEAD_A) ** 2 - (cy / HEAD_B) ** 2);
  const cz = HEAD_C * Math.sqrt(q);
  // Tangents of the surface z(x, y) along x and along y.
  const dzx = -(cx / (HEAD_A * HEAD_A)) / (cz / (HEAD_C * HEAD_C));
  const dzy = -(cy / (HEAD_B * HEAD_B)) / (cz / (HEAD_C * HEAD_C));
  const lx = Math.sqrt(1 + dzx * dzx);
  const ly = Math.sqrt(1 + dzy * dzy);
  const txx = 1 / lx;
  const txz = dzx / lx;
  const tyy = 1 / ly;
  const tyz = dzy / ly;
  project(out, 0, cx, cy, cz, lift);
  const cosP = Math.cos(phi);
  const sinP = Math.sin(phi);
  for (let e = 1; e <= DECAL_RINGS; e++) {
    for (let j = 0; j < DECAL_STEPS; j++) {
      const f = (COS[j]! * rx * e) / DECAL_RINGS;
      const m = (SIN[j]! * ry * e) / DECAL_RINGS;
      const g = f * cosP - m * sinP;
      const h = f * sinP + m * cosP;
      project(out, 1 + DECAL_STEPS * (e - 1) + j, cx + g * txx, cy + h * tyy, cz + g * txz + h * tyz, lift);
    }
  }
}
