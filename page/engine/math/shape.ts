/** The cat's fixed proportions. */
export const SHAPE = {
  headSize: 0.86,
  headW: 0.94,
  headH: 1.01,
  neck: 0.02,
  neckW: 1.31,
  earSize: 1.05,
  earSpread: 0.95,
  eyeSize: 1.2,
  eyeSpread: 0.9,
  eyeY: 0.31,
  eyeTilt: -0.08,
  bodyW: 0.86,
  bodyH: 0.98,
  legThick: 0.97,
  legGap: 1,
  footSize: 0.89,
  tailThick: 0.73,
  shoulderW: 1.15,
  whiskY: 0.08,
} as const;

export type Shape = { readonly [K in keyof typeof SHAPE]: number };

export function headScale(s: Shape): [number, number, number] {
  return [s.headSize * s.headW, s.headSize * s.headH, s.headSize];
}

export function legRadiusFor(s: Shape): number {
  return 0.16 * s.legThick;
}

/** Shoulder, resting-paw and raised-paw anchors of the side with sign n (−1 left, +1 right). */
export function legAnchors(s: Shape, n: number) {
  return {
    shoulder: { x: n * Math.min(0.25 * s.legGap, 0.42 * s.bodyW), y: 1.5 * s.bodyH, z: 0.19 },
    rest: { x: n * 0.23 * s.legGap, y: 0.11, z: 0.76 },
    raised: { x: n * 0.46 * s.legGap, y: 1.1 * s.bodyH, z: 0.9 },
  };
}

/** Whisker pivot i (0 top to 2 bottom) on side s, just outside the head surface. */
export function whiskerPivot(shape: Shape, s: number, i: number): { x: number; y: number; z: number } {
  const x = 0.4 * s;
  const y = 0.35 * shape.eyeY - 0.2 + shape.whiskY - 0.085 * i;
  const z = 0.7 * Math.sqrt(Math.max(0.03, 1 - (x / 0.86) ** 2 - (y / 0.66) ** 2)) + 0.008;
  return { x, y, z };
}
