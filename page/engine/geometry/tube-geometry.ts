import { TUBE_RINGS, TUBE_STEPS, TUBE_VERTICES } from '../math/tube';

export { TUBE_VERTICES };

/** Triangle indices of a tube: quads between consecutive rings; the first ring stays open. */
export function tubeIndices(): Uint16Array {
  const out = new Uint16Array(6 * TUBE_STEPS * (TUBE_RINGS - 1));
  let w = 0;
  for (let k = 0; k < TUBE_RINGS - 1; k++) {
    for (let j = 0; j < TUBE_STEPS; j++) {
      const n = TUBE_STEPS * k + j;
      const i = TUBE_STEPS * k + ((j + 1) % TUBE_STEPS);
      const a = n + TUBE_STEPS;
      const o = i + TUBE_STEPS;
      out[w++] = n;
      out[w++] = i;
      out[w++] = a;
      out[w++] = i;
      out[w++] = o;
      out[w++] = a;
    }
  }
  return out;
}

export function tubePositions(): Float32Array {
  return new Float32Array(3 * TUBE_VERTICES);
}
