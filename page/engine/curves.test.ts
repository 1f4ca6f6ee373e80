// The engine's own curves must trace what three.js's curves trace, so the
// shapes match the library's own sweeps.
import { CatmullRomCurve3, QuadraticBezierCurve3, SplineCurve, Vector2, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { catmullRom, catmullRomAt, curveTangent, quadraticBezier, quadraticBezierAt, samplerOf, type CurveFn } from './math/curves';
import { splinePoint } from './math/profile';
import { TAIL_CURLED, TAIL_UPRIGHT } from './math/tail';
import { sweepTube, tubeRadii, TUBE_STEPS } from './math/tube';
import { tubePositions } from './geometry/tube-geometry';

describe('curves match three.js', () => {
  const ts = [0, 0.1, 0.33, 0.5, 0.77, 0.999, 1];

  it('uniform spline through control points', () => {
    const pts: [number, number][] = [[0, 0.86], [0.07, 0.9], [0.3, 1], [0.62, 1.03], [2.5, 0.37]];
    const curve = new SplineCurve(pts.map(([x, y]) => new Vector2(x, y)));
    const out: [number, number] = [0, 0];
    for (const t of ts) {
      const p = curve.getPoint(t);
      splinePoint(pts, t, out);
      expect(out[0]).toBeCloseTo(p.x, 10);
      expect(out[1]).toBeCloseTo(p.y, 10);
    }
  });

  it('open Catmull-Rom with tension 0.5, and its tangent', () => {
    const packed = new Float64Array(TAIL_CURLED);
    const vs: Vector3[] = [];
    for (let i = 0; i < 6; i++) vs.push(new Vector3(packed[3 * i], packed[3 * i + 1], packed[3 * i + 2]));
    const curve = new CatmullRomCurve3(vs, false, 'catmullrom', 0.5);
    const out = { x: 0, y: 0, z: 0 };
    const fn = (t: number, o: typeof out) => catmullRom(packed, 0.5, t, o);
    for (const t of ts) {
      const p = curve.getPoint(t);
      fn(t, out);
      expect([out.x, out.y, out.z].map((v) => +v.toFixed(9))).toEqual([p.x, p.y, p.z].map((v) => +v.toFixed(9)));
      const tan = curve.getTangent(t);
      curveTangent(fn, t, { x: 0, y: 0, z: 0 }, { x: 0, y: 0, z: 0 }, out);
      expect(out.x).toBeCloseTo(tan.x, 6);
      expect(out.y).toBeCloseTo(tan.y, 6);
      expect(out.z).toBeCloseTo(tan.z, 6);
    }
  });

  it('quadratic Bézier', () => {
    const a = new Vector3(0.25, 1.47, 0.19);
    const b = new Vector3(0.4, 0.9, 1.2);
    const c = new Vector3(0.3, 0.2, 0.8);
    const curve = new QuadraticBezierCurve3(a, b, c);
    const out = { x: 0, y: 0, z: 0 };
    for (const t of ts) {
      const p = curve.getPoint(t);
      quadraticBezier(a, b, c, t, out);
      expect(out.x).toBeCloseTo(p.x, 10);
      expect(out.y).toBeCloseTo(p.y, 10);
      expect(out.z).toBeCloseTo(p.z, 10);
    }
  });
});

describe('curves taken at many t at once', () => {
  const ts = Float64Array.from([0, 0.0001, 1e-9, 0.1, 1 / 3, 0.5, 0.77, 0.9999, 1 - 1e-12, 1]);
  const a = { x: 0.25, y: 1.47, z: 0.19 };
  const b = { x: 0.4, y: 0.9, z: 1.2 };
  const c = { x: 0.3, y: 0.2, z: 0.8 };
  const cases: { label: string; points: (ts: Float64Array, out: Float64Array) => void; pointwise: CurveFn }[] = [
    { label: 'quadratic Bézier', points: (t, o) => quadraticBezierAt(a, b, c, t, o), pointwise: (t, o) => quadraticBezier(a, b, c, t, o) },
    ...[['upright tail', TAIL_UPRIGHT], ['curled tail', TAIL_CURLED]].map(([label, packed]) => {
      const points = new Float64Array(packed as ArrayLike<number>);
      return {
        label: label as string,
        points: (t: Float64Array, o: Float64Array) => catmullRomAt(points, 0.5, t, o),
        pointwise: (t: number, o: { x: number; y: number; z: number }) => catmullRom(points, 0.5, t, o),
      };
    }),
  ];

  it.each(cases)('$label: the same bits as point by point', ({ points, pointwise }) => {
    const batch = new Float64Array(3 * ts.length);
    const single = new Float64Array(3 * ts.length);
    points(ts, batch);
    samplerOf(pointwise)(ts, single);
    expect(Array.from(batch)).toEqual(Array.from(single));
  });

  it.each(cases)('$label: a swept ring stands across the tangent at its t, round the curve', ({ points, pointwise }) => {
    const out = tubePositions();
    sweepTube(out, points, tubeRadii().fill(0.05), { x: 1, y: 0, z: 0 });
    const at = { x: 0, y: 0, z: 0 };
    const tangent = { x: 0, y: 0, z: 0 };
    for (const k of [0, 1, 17, 24, 47, 48]) {
      const t = k / 48;
      pointwise(t, at);
      curveTangent(pointwise, t, { x: 0, y: 0, z: 0 }, { x: 0, y: 0, z: 0 }, tangent);
      for (let j = 0; j < TUBE_STEPS; j++) {
        const i = 3 * (TUBE_STEPS * k + j);
        const dx = out[i]! - at.x;
        const dy = out[i + 1]! - at.y;
        const dz = out[i + 2]! - at.z;
        expect(Math.hypot(dx, dy, dz)).toBeCloseTo(0.05, 6);
        expect(dx * tangent.x + dy * tangent.y + dz * tangent.z).toBeCloseTo(0, 6);
      }
    }
  });
});
