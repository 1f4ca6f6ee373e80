/** Mutable 3-vector shape shared with three.js's Vector3. */
export interface Vec3 {
  x: number;
  y: number;
  z: number;
}

export function clamp(x: number, lo: number, hi: number): number {
  return x < lo ? lo : x > hi ? hi : x;
}

export function lerp(p: number, q: number, t: number): number {
  return p + (q - p) * t;
}

/** Hermite smoothstep of x between a and b. */
export function ss(a: number, b: number, x: number): number {
  const t = clamp((x - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
}

/** Exponential approach of x towards y at rate k over the capped step r (seconds). */
export function approach(x: number, y: number, k: number, r: number): number {
  return x + (y - x) * (1 - Math.exp(-r * k));
}

/** Exponential decay of x at rate k over the step r (seconds). */
export function decay(x: number, k: number, r: number): number {
  return x * Math.exp(-r * k);
}

export function setVec(v: Vec3, x: number, y: number, z: number): Vec3 {
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

export function copyVec(v: Vec3, from: Vec3): Vec3 {
  v.x = from.x;
  v.y = from.y;
  v.z = from.z;
  return v;
}

/** A uniform draw between lo and hi from a source of uniform numbers in [0, 1). */
export function uniform(random: () => number, lo: number, hi: number): number {
  return lo + (hi - lo) * random();
}
