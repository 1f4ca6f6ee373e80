import { describe, expect, it } from 'vitest';
import { samplerOf } from '../math/curves';
import { placeDecal } from '../math/decal';
import { sweepTube, tubeRadii } from '../math/tube';
import { bodySurface, BODY_SLICES, BODY_STACKS } from './body-geometry';
import { decalIndices, decalPositions, DECAL_VERTICES } from './decal-geometry';
import { earLathePoints, innerEar } from './ear-geometry';
import { gridVertexCount } from './grid-geometry';
import { tubeIndices, tubePositions, TUBE_VERTICES } from './tube-geometry';

function expectIndexed(indices: ArrayLike<number>, vertices: number) {
  expect(indices.length % 3).toBe(0);
  let max = 0;
  for (let i = 0; i < indices.length; i++) max = Math.max(max, indices[i]!);
  expect(max).toBe(vertices - 1);
  // No degenerate triangle.
  for (let i = 0; i < indices.length; i += 3) {
    const [a, b, c] = [indices[i], indices[i + 1], indices[i + 2]];
    expect(a !== b && b !== c && a !== c).toBe(true);
  }
}

function expectFinite(positions: Float32Array) {
  expect(positions.every((v) => Number.isFinite(v))).toBe(true);
}

describe('decal mesh', () => {
  it('has 193 vertices, a 32-triangle fan and five ring strips', () => {
    const positions = decalPositions();
    expect(DECAL_VERTICES).toBe(193);
    expect(positions.length).toBe(579);
    const idx = decalIndices();
    expect(idx.length / 3).toBe(32 + 5 * 64);
    expectIndexed(idx, 193);
    placeDecal(positions, 0.78, 0.58, 0.3, 0.3, 1, 0.02);
    expectFinite(positions);
  });
});

describe('tube mesh', () => {
  const line = (t: number, out: { x: number; y: number; z: number }) => {
    out.x = 0;
    out.y = 2 * t;
    out.z = 0;
  };

  it('has 756 vertices in 54 rings and 53 bands of quads', () => {
    expect(TUBE_VERTICES).toBe(756);
    expect(tubePositions().length).toBe(2268);
    const idx = tubeIndices();
    expect(idx.length / 6).toBe(53 * 14);
    expectIndexed(idx, 756);
  });

  it('sweeps rings of the given radius and closes the end to a point one radius past the curve', () => {
    const out = tubePositions();
    sweepTube(out, samplerOf(line), tubeRadii().fill(0.1), { x: 1, y: 0, z: 0 });
    expectFinite(out);
    for (const k of [0, 24, 48]) {
      for (let j = 0; j < 14; j++) {
        const i = 3 * (14 * k + j);
        expect(Math.hypot(out[i]!, out[i + 2]!)).toBeCloseTo(0.1, 5);
        expect(out[i + 1]).toBeCloseTo((2 * k) / 48, 5);
      }
    }
    const tip = 3 * 14 * 53;
    expect(out[tip + 1]).toBeCloseTo(2.1, 5);
    expect(Math.hypot(out[tip]!, out[tip + 2]!)).toBeCloseTo(0, 5);
  });

  it('stays finite when the reference vector runs along the curve', () => {
    const out = tubePositions();
    sweepTube(out, samplerOf(line), tubeRadii().fill(0.1), { x: 0, y: 1, z: 0 });
    expectFinite(out);
  });
});

describe('body surface', () => {
  it('is a 57 × 45 grid, indexed in range, all finite', () => {
    const body = bodySurface(1.31, 1.15);
    const n = gridVertexCount(BODY_SLICES, BODY_STACKS);
    expect(n).toBe(57 * 45);
    expect(body.positions.length).toBe(3 * n);
    expect(body.uvs.length).toBe(2 * n);
    expectIndexed(body.indices, n);
    expectFinite(body.positions);
  });
});

describe('ears', () => {
  it('lathe 29 points from radius 0.3 at the base to a point at 0.588', () => {
    const pts = earLathePoints();
    expect(pts.length).toBe(29);
    expect(pts[0]![0]).toBeCloseTo(0.3, 6);
    expect(pts[28]).toEqual([0, 0.588]);
    expect(pts.every(([r]) => r >= 0)).toBe(true);
  });

  it('put the inner ear in front of the flattened outer ear', () => {
    const inner = innerEar();
    expectIndexed(inner.indices, 21 * 29);
    expectFinite(inner.positions);
    for (let i = 0; i < inner.positions.length; i += 3) expect(inner.positions[i + 2]!).toBeGreaterThan(0);
  });
});
