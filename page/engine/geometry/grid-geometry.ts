// A (slices + 1) × (stacks + 1) grid of surface points over (u, v) in [0, 1]²,
// laid out row by row from v = 0 as three.js's ParametricGeometry lays it out,
// so texture coordinates mean the same thing.

export type SurfaceFn = (u: number, v: number, out: Float32Array, offset: number) => void;

export interface GridArrays {
  positions: Float32Array;
  uvs: Float32Array;
  indices: Uint16Array | Uint32Array;
}

export function gridVertexCount(slices: number, stacks: number): number {
  return (slices + 1) * (stacks + 1);
}

export function gridIndices(slices: number, stacks: number): Uint16Array | Uint32Array {
  const count = 6 * slices * stacks;
  const out = gridVertexCount(slices, stacks) > 65535 ? new Uint32Array(count) : new Uint16Array(count);
  const row = slices + 1;
  let w = 0;
  for (let i = 0; i < stacks; i++) {
    for (let j = 0; j < slices; j++) {
      const a = i * row + j;
      const b = i * row + j + 1;
      const c = (i + 1) * row + j + 1;
      const d = (i + 1) * row + j;
      out[w++] = a;
      out[w++] = b;
      out[w++] = d;
      out[w++] = b;
      out[w++] = c;
      out[w++] = d;
    }
  }
  return out;
}

/** Fills positions (and texture coordinates when given) from the surface function. */
export function fillGrid(slices: number, stacks: number, fn: SurfaceFn, positions: Float32Array, uvs?: Float32Array): void {
  let p = 0;
  for (let i = 0; i <= stacks; i++) {
    const v = i / stacks;
    for (let j = 0; j <= slices; j++) {
      const u = j / slices;
      fn(u, v, positions, 3 * p);
      if (uvs) {
        uvs[2 * p] = u;
        uvs[2 * p + 1] = v;
      }
      p++;
    }
  }
}

export function createGrid(slices: number, stacks: number, fn: SurfaceFn): GridArrays {
  const n = gridVertexCount(slices, stacks);
  const positions = new Float32Array(3 * n);
  const uvs = new Float32Array(2 * n);
  fillGrid(slices, stacks, fn, positions, uvs);
  return { positions, uvs, indices: gridIndices(slices, stacks) };
}
