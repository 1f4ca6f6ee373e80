import { describe, expect, it } from 'vitest';
import { SHAPE, legAnchors } from './shape';
import { createEyeLayout, eyeHalfSize, eyeLayout, foreheadMarks, mouthLayout } from './face';
import { createLegShape, legCoreRadius, legRimRadius, legShape } from './leg';
import { TAIL_UPRIGHT, snapCurl, tailPose, tailRadius } from './tail';
import { DECAL_VERTICES, HEAD_A, HEAD_B, HEAD_C, placeDecal } from './decal';
import { bodyPoint } from './body-surface';
import { buildProfile, profileAt } from './profile';
import { ss } from './scalar';

const close = (a: number, b: number, digits = 4) => expect(a).toBeCloseTo(b, digits);

describe('shape parameters', () => {
  it('mirror the two sides’ leg anchors, the raised paw above the resting one and the shoulder above both', () => {
    const left = legAnchors(SHAPE, -1);
    const right = legAnchors(SHAPE, 1);
    for (const k of ['shoulder', 'rest', 'raised'] as const) {
      expect(right[k].x).toBeGreaterThan(0);
      expect(left[k]).toEqual({ ...right[k], x: -right[k].x });
    }
    expect(right.raised.y).toBeGreaterThan(right.rest.y);
    expect(right.shoulder.y).toBeGreaterThan(right.raised.y);
  });
});

describe('smoothstep', () => {
  it.each([
    ['below a', -1, 0],
    ['at a', 0, 0],
    ['at b', 1, 1],
    ['above b', 2, 1],
  ])('holds its ends: %s', (_label, x, want) => close(ss(0, 1, x), want, 10));

  it('rises symmetrically about the middle, easing in and out, flat at both ends', () => {
    close(ss(0, 1, 0.5), 0.5, 10);
    for (const x of [0.01, 0.1, 0.25, 0.4]) {
      close(ss(0, 1, x) + ss(0, 1, 1 - x), 1, 10);
      expect(ss(0, 1, x)).toBeLessThan(x);
    }
    expect(ss(0, 1, 0.01)).toBeLessThan(0.001);
  });
});

describe('profile lookup', () => {
  const p = buildProfile([[0, 1], [1, 3], [2, 2]]);
  it('holds the end values outside the control points and passes through them', () => {
    close(profileAt(p, -5), 1, 10);
    close(profileAt(p, 9), 2, 10);
    close(profileAt(p, 1), 3, 3);
  });
});

describe('body surface', () => {
  it('closes its bottom to the centre line and narrows to an open rim at its top', () => {
    const out = [0, 0, 0];
    bodyPoint(0, 0, SHAPE.neckW, SHAPE.shoulderW, out, 0);
    close(out[0]!, 0, 10);
    close(out[1]!, 0, 10);
    const side = [0, 0, 0];
    bodyPoint(0, 0.6, SHAPE.neckW, SHAPE.shoulderW, side, 0);
    const top = [0, 0, 0];
    bodyPoint(0, 1, SHAPE.neckW, SHAPE.shoulderW, top, 0);
    expect(top[1]!).toBeGreaterThan(side[1]!);
    expect(top[0]!).toBeGreaterThan(0);
    expect(side[0]!).toBeGreaterThan(top[0]!);
  });

  it('puts u = 0.25 on the front centre line and u = 0.75 on the spine', () => {
    const front = [0, 0, 0];
    const back = [0, 0, 0];
    bodyPoint(0.25, 0.3, 1.31, 1.15, front, 0);
    bodyPoint(0.75, 0.3, 1.31, 1.15, back, 0);
    close(front[0]!, 0, 6);
    close(back[0]!, 0, 6);
    expect(front[2]!).toBeGreaterThan(0.3);
    expect(back[2]!).toBeLessThan(-1);
  });
});

describe('eyes', () => {
  const shape = SHAPE;
  it('open, fill the eye’s size with the iris and show the pupil inside it, the two eyes mirrored', () => {
    const { w, h } = eyeHalfSize(shape);
    const e = eyeLayout(createEyeLayout(), shape, 1, 0, 0, 0, 1);
    const other = eyeLayout(createEyeLayout(), shape, -1, 0, 0, 0, 1);
    expect(e.closed).toBe(false);
    expect(e.pupil.visible).toBe(true);
    expect(e.lid.visible).toBe(false);
    close(e.iris.rx, w, 10);
    close(e.iris.ry, h, 10);
    expect(e.pupil.rx).toBeLessThan(e.iris.rx);
    expect(e.pupil.ry).toBeLessThan(e.iris.ry);
    expect(e.iris.x).toBeGreaterThan(0);
    expect(other.iris.x).toBe(-e.iris.x);
    expect(other.iris.y).toBe(e.iris.y);
  });

  it.each([
    // lambda, closed, pupil shown, lid shown
    [0, false, true, false],
    [0.44, false, true, false],
    [0.45, false, false, false],
    [0.7, false, false, false],
    [0.71, true, false, true],
    [1, true, false, true],
  ])('at lid closure %s: closed %s, pupil %s, lid %s', (lambda, closed, pupil, lid) => {
    const e = eyeLayout(createEyeLayout(), shape, -1, lambda, 0, 0, 1);
    expect(e.closed).toBe(closed);
    expect(e.pupil.visible).toBe(pupil);
    expect(e.lid.visible).toBe(lid);
  });

  it('shut, flattens, narrows and sinks the iris, with the lid over its top', () => {
    const open = eyeLayout(createEyeLayout(), shape, -1, 0, 0, 0, 1);
    const e = eyeLayout(createEyeLayout(), shape, -1, 1, 0, 0, 1);
    expect(e.iris.ry).toBeLessThan(0.5 * open.iris.ry);
    expect(e.iris.rx).toBeLessThan(open.iris.rx);
    expect(e.iris.y).toBeLessThan(open.iris.y);
    expect(e.lid.y).toBeGreaterThan(e.iris.y);
    expect(e.lid.y - e.lid.ry).toBeLessThan(e.iris.y);
  });

  it('keeps the pupil inside the eye however far it looks', () => {
    for (const mu of [1, 1.25, 1.9]) {
      for (const [gx, gy] of [[1, 1], [-1, -1], [1, -1], [-1, 1]] as const) {
        const e = eyeLayout(createEyeLayout(), shape, 1, 0, gx, gy, mu);
        const L = 0.246;
        expect(Math.abs(e.pupil.x - e.iris.x) + e.pupil.rx).toBeLessThanOrEqual(0.9 * L + 1e-9);
        expect(Math.abs(e.pupil.y - e.iris.y) + e.pupil.ry).toBeLessThanOrEqual(e.iris.ry + 1e-9);
      }
    }
  });

  it('looks down for a positive gaze y', () => {
    const e = eyeLayout(createEyeLayout(), shape, 1, 0, 0, 1, 1);
    expect(e.pupil.y).toBeLessThan(e.iris.y);
  });
});

describe('mouth and forehead marks', () => {
  it('shows the mouth only while the yawn is open past 0.04, wider and taller the more it is', () => {
    const mouth = (f: number) => mouthLayout({ x: 0, y: 0, rx: 0, ry: 0, rotation: 0, lift: 0, visible: true }, f);
    expect(mouth(0.04).visible).toBe(false);
    expect(mouth(0.05).visible).toBe(true);
    expect(mouth(1).rx).toBeGreaterThan(mouth(0.5).rx);
    expect(mouth(1).ry).toBeGreaterThan(mouth(0.5).ry);
  });

  it('lays the three forehead marks symmetrically, the middle one highest', () => {
    const [l, c, r] = foreheadMarks(SHAPE.eyeY);
    expect(c!.x).toBe(0);
    expect(l!.x).toBe(-r!.x);
    expect(l!.y).toBe(r!.y);
    expect(c!.y).toBeGreaterThan(l!.y);
  });
});

describe('decal placement', () => {
  const onEllipsoid = (out: Float32Array, i: number) =>
    (out[3 * i]! / HEAD_A) ** 2 + (out[3 * i + 1]! / HEAD_B) ** 2 + (out[3 * i + 2]! / HEAD_C) ** 2;

  it('presses every vertex onto the head surface when there is no lift', () => {
    const out = new Float32Array(3 * DECAL_VERTICES);
    placeDecal(out, 0.3, 0.3, 0.2, 0.1, 0.4, 0);
    for (let i = 0; i < DECAL_VERTICES; i++) close(onEllipsoid(out, i), 1, 4);
  });

  it('clamps the centre and never sinks below the depth floor near the rim', () => {
    const out = new Float32Array(3 * DECAL_VERTICES);
    const clamped = new Float32Array(3 * DECAL_VERTICES);
    placeDecal(out, 5, -5, 0.01, 0.01, 0, 0);
    placeDecal(clamped, 0.78, -0.58, 0.01, 0.01, 0, 0);
    expect(Array.from(out)).toEqual(Array.from(clamped));
    // (0.78, 0.58) lies outside the ellipse's front: the depth floor keeps the centre on the surface, facing out.
    expect(out[2]!).toBeGreaterThan(0);
    close(onEllipsoid(out, 0), 1, 4);
  });

  it('floats the decal by its lift along the normal', () => {
    const out = new Float32Array(3 * DECAL_VERTICES);
    placeDecal(out, 0, 0, 0.1, 0.1, 0, 0.013);
    close(out[2]!, HEAD_C + 0.013, 5);
  });
});

describe('legs', () => {
  const s = { x: 0.25, y: 1.47, z: 0.19 };
  // The leg end sits 0.05·footSize above the paw.
  const raiseAt = (drop: number) => legShape(createLegShape(), { x: 0.3, y: s.y - drop - 0.05 * 0.89, z: 0.8 }, s, 0.89, 1).raise;

  it.each([
    ['level with the shoulder', 0, 1],
    ['1.25 below', 1.25, 0],
    ['further down', 2, 0],
  ])('raise with the paw %s', (_label, drop, raise) => close(raiseAt(drop), raise, 6));

  it('lower their raise steadily as the paw drops between', () => {
    const raises = [0.2, 0.5, 0.8, 1.1].map(raiseAt);
    for (let i = 1; i < raises.length; i++) expect(raises[i]!).toBeLessThan(raises[i - 1]!);
  });

  it('keeps a short resting leg’s elbow at least 0.32 in front of the paw, and its outline thicker than a lifted leg’s', () => {
    const resting = legShape(createLegShape(), { x: 0.23, y: 0.11, z: 0.25 }, s, 0.89, 1);
    const lifted = legShape(createLegShape(), { x: 0.46, y: 1.08, z: 0.9 }, s, 0.89, 1);
    expect(resting.stretch).toBe(0);
    expect(resting.control.z).toBeGreaterThanOrEqual(resting.end.z + 0.32 - 1e-9);
    expect(lifted.stretch).toBeGreaterThan(0);
    expect(resting.rimThickness).toBeGreaterThan(lifted.rimThickness);
  });

  it('thins from the shoulder to an even lower leg, with no outline near the body and the whole rim below', () => {
    const r = 0.1552;
    expect(legCoreRadius(r, 0)).toBeGreaterThan(legCoreRadius(r, 0.4));
    expect(legCoreRadius(r, 0.4)).toBeGreaterThan(legCoreRadius(r, 0.8));
    expect(legCoreRadius(r, 1)).toBe(legCoreRadius(r, 0.8));
    close(legRimRadius(r, 0.03, 0.2), legCoreRadius(r, 0.2), 10);
    close(legRimRadius(r, 0.03, 0.7), legCoreRadius(r, 0.7) + 0.03, 10);
  });
});

describe('tail', () => {
  it('is thickest at its root, easing to an even radius along the rest', () => {
    const radius = (t: number) => tailRadius(SHAPE.tailThick, t);
    expect(radius(0)).toBeGreaterThan(radius(0.08));
    expect(radius(0.08)).toBeGreaterThan(radius(0.16));
    expect(radius(0.5)).toBe(radius(0.16));
    expect(radius(1)).toBe(radius(0.16));
  });

  it('with curl 0 and swish 0 is exactly the upright curve', () => {
    expect(Array.from(tailPose(new Float64Array(18), 0, 0))).toEqual(TAIL_UPRIGHT);
  });

  it.each([-0.8, 0.8])('moves only its last two points when it swishes by %s, the tip most, and lifts the tip', (w) => {
    const still = tailPose(new Float64Array(18), 0.4, 0);
    const swung = tailPose(new Float64Array(18), 0.4, w);
    for (let i = 0; i < 12; i++) expect(swung[i]).toBe(still[i]);
    const fifth = swung[12]! - still[12]!;
    const tip = swung[15]! - still[15]!;
    expect(Math.sign(fifth)).toBe(Math.sign(w));
    expect(Math.sign(tip)).toBe(Math.sign(w));
    expect(Math.abs(tip)).toBeGreaterThan(Math.abs(fifth));
    expect(swung[16]!).toBeGreaterThan(still[16]!);
  });

  it.each([
    [0.0029, 0],
    [0.5, 0.5],
    [0.9971, 1],
  ])('snaps a curl of %s to %s', (d, want) => expect(snapCurl(d)).toBe(want));
});
