import { lerp, ss } from './scalar';

export const TAIL_POINTS = 6;

/** Tail control points standing up behind the cat. */
export const TAIL_UPRIGHT: readonly number[] = [
  0.3, 0.36, -0.75, 0.82, 0.2, -0.64, 1.16, 0.3, -0.5, 1.3, 0.58, -0.42, 1.46, 0.8, -0.37, 1.66, 0.87, -0.35,
];
/** Tail control points curled on the desk around the front of the cat. */
export const TAIL_CURLED: readonly number[] = [
  0.3, 0.36, -0.75, 0.84, 0.15, -0.62, 1.22, 0.12, -0.42, 1.44, 0.12, -0.1, 1.46, 0.12, 0.26, 1.3, 0.12, 0.52,
];

/** Writes the tail's six control points for curl d in [0, 1] and swish w. */
export function tailPose(out: Float64Array, d: number, w: number): Float64Array {
  const k = d * d * (3 - 2 * d);
  for (let i = 0; i < TAIL_POINTS; i++) {
    const e = Math.max(0, (i - 3) / 2);
    for (let c = 0; c < 3; c++) out[3 * i + c] = lerp(TAIL_UPRIGHT[3 * i + c]!, TAIL_CURLED[3 * i + c]!, k);
    out[3 * i] = out[3 * i]! + 0.22 * w * e * e;
    out[3 * i + 1] = out[3 * i + 1]! + 0.05 * Math.abs(w) * e;
  }
  return out;
}

/** Tail radius along the tail: 1.7 times thicker at the root, easing out by t = 0.16. */
export function tailRadius(thickness: number, t: number): number {
  const r = 1 - ss(0, 0.16, t);
  return 0.16 * thickness * (1 + 0.7 * r * r);
}

/** Curl snapped at its ends so a resting tail compares equal and is not rebuilt. */
export function snapCurl(d: number): number {
  return d < 0.003 ? 0 : d > 0.997 ? 1 : d;
}
