import { buildProfile, profileAt } from '../math/profile';
import { createGrid, type GridArrays } from './grid-geometry';

export const EAR_HEIGHT = 0.588;

const earProfile = buildProfile([
  [0, 0.3], [0.12, 0.285], [0.32, 0.22], [0.48, 0.13], [0.56, 0.062], [0.588, 0],
]);

/** Ear radius at height y. */
export function earRadius(y: number): number {
  return profileAt(earProfile, y);
}

/** The 29 (radius, height) points the outer ear is lathed from. */
export function earLathePoints(): [number, number][] {
  const out: [number, number][] = [];
  for (let k = 0; k <= 28; k++) {
    const y = (EAR_HEIGHT * k) / 28;
    out.push([Math.max(0, earRadius(y)), y]);
  }
  return out;
}

export const INNER_EAR_SLICES = 20;
export const INNER_EAR_STACKS = 28;

/** The inner-ear patch on the front of the flattened cone, lifted just off it. */
export function innerEar(): GridArrays {
  return createGrid(INNER_EAR_SLICES, INNER_EAR_STACKS, (u, v, out, off) => {
    const y = 0.1 + 0.37 * v;
    const rho = earRadius(y);
    const half = 0.72 * Math.sqrt(Math.max(0, 1 - v ** 5)) * (0.72 + 0.28 * Math.min(1, 6 * v));
    const phi = (2 * u - 1) * half;
    out[off] = rho * Math.sin(phi);
    out[off + 1] = y;
    out[off + 2] = 0.5 * rho * Math.cos(phi) + 0.007;
  });
}
