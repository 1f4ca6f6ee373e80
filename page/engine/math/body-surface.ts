import { buildProfile, profileAt } from './profile';
import { ss } from './scalar';

/** Height of the body surface, from the desk to the top of the neck. */
export const BODY_HEIGHT = 2.5;

const halfWidth = buildProfile([
  [0, 0.86], [0.07, 0.9], [0.3, 1], [0.62, 1.03], [0.95, 0.93], [1.3, 0.75], [1.6, 0.58], [1.85, 0.47], [2.02, 0.41], [2.5, 0.37],
]);
const front = buildProfile([
  [0, 0.4], [0.07, 0.43], [0.3, 0.5], [0.6, 0.54], [0.95, 0.52], [1.3, 0.48], [1.6, 0.46], [1.9, 0.42], [2.02, 0.4], [2.5, 0.36],
]);
const back = buildProfile([
  [0, -1.14], [0.07, -1.19], [0.3, -1.32], [0.6, -1.38], [0.95, -1.24], [1.3, -1], [1.6, -0.76], [1.9, -0.56], [2.02, -0.5], [2.5, -0.44],
]);

/**
 * Point of the body surface at texture coordinates (u around from the right
 * flank, v up), written to out[off..off+2]. u = 0.25 is the front centre line.
 */
export function bodyPoint(u: number, v: number, neckW: number, shoulderW: number, out: Float32Array | number[], off: number): void {
  const h = BODY_HEIGHT * v;
  const theta = 2 * Math.PI * u;
  const lo = 1 - Math.min(1, h / 0.12);
  const a = Math.sqrt(1 - lo * lo);
  const head = 1 + 0.34 * ss(1.72, 2.2, h);
  const o = (1 + (neckW - 1) * ss(1.15, 1.95, h)) * (1 + (shoulderW - 1) * ss(0.55, 1.4, h) * (1 - ss(1.6, 2.25, h))) * head;
  const s = 1 + (o / head - 1) * 0.3;
  const c = 1 - 0.8 * ss(2.17, 2.46, h);
  const f = profileAt(front, h);
  const b = profileAt(back, h);
  const depth = (f - b) / 2;
  const centre = (f + b) / 2;
  out[off] = Math.cos(theta) * profileAt(halfWidth, h) * o * a * c;
  out[off + 1] = h;
  out[off + 2] = centre + 0.1 * (1 - c) + Math.sin(theta) * depth * s * a * c;
}
