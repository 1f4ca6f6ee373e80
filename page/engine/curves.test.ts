// The engine's own curves must trace what three.js's curves trace, so the
// shapes match the library's own sweeps.
import { CatmullRomCurve3, QuadraticBezierCurve3, SplineCurve, Vector2, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { catmullRom, curveTangent, quadraticBezier } from './math/curves';
import { splinePoint } from './math/profile';
import { TAIL_CURLED } from './math/tail';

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
