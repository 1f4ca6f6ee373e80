import type { Coat } from '../coats';

export const COAT_CANVAS_SIZE = 256;

/** The part of a 2D context the coat painter uses. */
export type Paint2D = Pick<
  CanvasRenderingContext2D,
  'fillStyle' | 'fillRect' | 'beginPath' | 'moveTo' | 'quadraticCurveTo' | 'closePath' | 'fill' | 'ellipse'
>;

const S = COAT_CANVAS_SIZE;
// Each shape is painted at three shifts so it wraps across the texture seam.
const SHIFTS = [-S, 0, S];

/** A lens-shaped stripe from texture point (u0, v0) to (u1, v1), w wide. */
function stripe(ctx: Paint2D, u0: number, v0: number, u1: number, v1: number, w: number): void {
  const x0 = S * u0;
  const y0 = S * (1 - v0);
  const x1 = S * u1;
  const y1 = S * (1 - v1);
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len = Math.hypot(dx, dy) || 1;
  const nx = (-dy / len) * S * w;
  const ny = (dx / len) * S * w;
  const mx = (x0 + x1) / 2;
  const my = (y0 + y1) / 2;
  for (const o of SHIFTS) {
    ctx.beginPath();
    ctx.moveTo(x0 + o, y0);
    ctx.quadraticCurveTo(mx + nx + o, my + ny, x1 + o, y1);
    ctx.quadraticCurveTo(mx - 0.9 * nx + o, my - 0.9 * ny, x0 + o, y0);
    ctx.closePath();
    ctx.fill();
  }
}

function patch(ctx: Paint2D, color: string, u: number, v: number, ru: number, rv: number, rotation = 0): void {
  ctx.fillStyle = color;
  for (const o of SHIFTS) {
    ctx.beginPath();
    ctx.ellipse(S * u + o, S * (1 - v), S * ru, S * rv, rotation, 0, 2 * Math.PI);
    ctx.fill();
  }
}

const FLANK_STRIPES: readonly [number, number, number][] = [
  [0.2, 0.17, 0.05], [0.285, 0.1, 0.03], [0.37, 0.19, 0.06], [0.455, 0.12, 0.035], [0.54, 0.16, 0.05], [0.62, 0.09, 0.03],
];

/** Paints a coat's fur, tabby stripes and calico patches onto the body and head canvases. */
export function paintCoat(body: Paint2D, head: Paint2D, coat: Coat): void {
  for (const ctx of [body, head]) {
    ctx.fillStyle = coat.fur;
    ctx.fillRect(0, 0, S, S);
  }
  if (coat.pattern === 'tabby') {
    body.fillStyle = coat.stripe;
    head.fillStyle = coat.stripe;
    for (const [v, length, drop] of FLANK_STRIPES) {
      stripe(body, 0.86, v + 0.02, 0.86 + length + 0.12, v - drop, 0.02);
      stripe(body, 0.64, v + 0.02, 0.64 - length - 0.12, v - drop, 0.02);
    }
    stripe(body, 0.75, 0.12, 0.75, 0.7, 0.02);
    stripe(head, 0.75, 0.35, 0.75, 0.85, 0.022);
    stripe(head, 0.68, 0.45, 0.62, 0.72, 0.016);
    stripe(head, 0.82, 0.45, 0.88, 0.72, 0.016);
  }
  if (coat.pattern === 'calico' && coat.patchA && coat.patchB) {
    patch(body, coat.patchA, 0.04, 0.42, 0.15, 0.2);
    patch(body, coat.patchB, 0.56, 0.22, 0.13, 0.13);
    patch(body, coat.patchB, 0.78, 0.5, 0.16, 0.22);
    patch(body, coat.patchA, 0.5, 0.56, 0.1, 0.12);
    patch(head, coat.patchA, 0.11, 0.7, 0.13, 0.24, 0.3);
    patch(head, coat.patchB, 0.42, 0.72, 0.11, 0.22, -0.3);
    patch(head, coat.patchB, 0.75, 0.5, 0.2, 0.3);
  }
}
