import { DECAL_RINGS, DECAL_STEPS, DECAL_VERTICES } from '../math/decal';

export { DECAL_VERTICES };

/** Triangle indices of a decal: a fan around the centre, then strips between the rings. */
export function decalIndices(): Uint16Array {
  const out = new Uint16Array(3 * (DECAL_STEPS + 2 * DECAL_STEPS * (DECAL_RINGS - 1)));
  let w = 0;
  for (let j = 0; j < DECAL_STEPS; j++) {
    out[w++] = 0;
    out[w++] = 1 + j;
    out[w++] = 1 + ((j + 1) % DECAL_STEPS);
  }
  for (let e = 0; e < DECAL_RINGS - 1; e++) {
    for (let j = 0; j < DECAL_STEPS; j++) {
      const n = 1 + DECAL_STEPS * e + j;
      const i = 1 + DECAL_STEPS * e + ((j + 1) % DECAL_STEPS);
      const a = n + DECAL_STEPS;
      const o = i + DECAL_STEPS;
      out[w++] = n;
      out[w++] = a;
      out[w++] = i;
      out[w++] = i;
      out[w++] = a;
      out[w++] = o;
    }
  }
  return out;
}

export function decalPositions(): Float32Array {
  return new Float32Array(3 * DECAL_VERTICES);
}
