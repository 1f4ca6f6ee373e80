import { bodyPoint } from '../math/body-surface';
import { createGrid, type GridArrays } from './grid-geometry';

export const BODY_SLICES = 56;
export const BODY_STACKS = 44;

/** The body surface for the given neck and shoulder widening. */
export function bodySurface(neckW: number, shoulderW: number): GridArrays {
  return createGrid(BODY_SLICES, BODY_STACKS, (u, v, out, off) => bodyPoint(u, v, neckW, shoulderW, out, off));
}
