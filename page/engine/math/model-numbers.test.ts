import { describe, expect, it } from 'vitest';
import { SHAPE, headScale, legAnchors, legRadiusFor } from './shape';
import { createEyeLayout, eyeHalfSize, eyeLayout, foreheadMarks, mouthLayout } from './face';
import { createLegShape, legCoreRadius, legRimRadius, legShape } from './leg';
import { TAIL_UPRIGHT, snapCurl, tailPose, tailRadius } from './tail';
import { DECAL_VERTICES, HEAD_A, HEAD_B, HEAD_C, placeDecal } from './decal';
import { bodyPoint } from './body-surface';
import { buildProfile, profileAt } from './profile';
import { ss } from './scalar';

const close = (a: number, b: number, digits = 4) => expect(a).toBeCloseTo(b, digits);

describe('shape parameters', () => {
  it('give the documented head scale, shoulders and leg radius', () => {
    const [x, y, z] = headScale(SHAPE);
    close(x, 0.8084);
    close(y, 0.8686);
    close(z, 0.86);
    for (const n of [-1, 1]) {
      const a = legAnchors(SHAPE, n);
      close(a.shoulder.x, 0.25 * n);
      close(a.shoulder.y, 1.47);
      close(a.rest.x, 0.23 * n);
      close(a.raised.y, 1.078);
    }
    close(legRadiusFor(SHAPE), 0.1552);
  });
});

describe('smoothstep', () => {
  it.each([
    ['below a', -1, 0],
    ['at a', 0, 0],
    ['middle', 0.5, 0.5],
    ['quarter', 0.25, 0.15625],
    ['above b', 2, 1],
  ])('%s', (_label, x, want) => close(ss(0, 1, x), want, 10));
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
  it('closes its bottom to the centre line and its top to a fifth of the width', () => {
    const out = [0, 0, 0];
    bodyPoint(0, 0, SHAPE.neckW, SHAPE.shoulderW, out, 0);
    close(out[0]!, 0, 10);
    close(out[1]!, 0, 10);
    const side = [0, 0, 0];
    bodyPoint(0, 0.6, SHAPE.neckW, SHAPE.shoulderW, side, 0);
    const top = [0, 0, 0];
    bodyPoint(0, 1, SHAPE.neckW, SHAPE.shoulderW, top, 0);
    close(top[1]!, 2.5);
    // At the top: 0.37 half-width × 1.31 neck × 1.34 head widening × 0.2.
    close(top[0]!, 0.37 * 1.31 * 1.34 * 0.2, 3);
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
  it('have half-width 0.246 and half-height 0.182, and an open pupil 0.0738 × 0.121', () => {
    const { w, h } = eyeHalfSize(shape);
    close(w, 0.246);
    close(h, 0.182);
    const e = eyeLayout(createEyeLayout(), shape, 1, 0, 0, 0, 1);
    expect(e.closed).toBe(false);
    close(e.pupil.rx, 0.0738);
    close(e.pupil.ry, 0.121, 3);
    close(e.iris.rx, 0.246);
    close(e.iris.ry, 0.182);
    close(e.iris.x, 0.333);
    expect(e.pupil.visible).toBe(true);
    expect(e.lid.visible).toBe(false);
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

  it('opens only 0.3 of its height when shut, and the closed iris narrows', () => {
    const e = eyeLayout(createEyeLayout(), shape, -1, 1, 0, 0, 1);
    close(e.iris.ry, 0.3 * 0.182, 3);
    close(e.iris.rx, 0.92 * 0.246, 3);
    // Sunk by (0.7·r − H) and the lid sits 0.6·r above the iris centre.
    close(e.iris.y, 0.31 + 0.7 * 0.3 * 0.182 - 0.182, 3);
    close(e.lid.y - e.iris.y, 0.6 * 0.3 * 0.182, 3);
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
  it('shows the mouth only while the yawn is open past 0.04', () => {
    const m = { x: 0, y: 0, rx: 0, ry: 0, rotation: 0, lift: 0, visible: true };
    expect(mouthLayout(m, 0.04).visible).toBe(false);
    expect(mouthLayout(m, 1).visible).toBe(true);
    close(m.ry, 0.15);
  });

  it('puts the middle mark at 0.5 and the outer marks at 0.45', () => {
    const [l, c, r] = foreheadMarks(SHAPE.eyeY);
    close(c!.y, 0.5);
    close(l!.y, 0.45);
    close(r!.x, 0.16);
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
    // (0.78, 0.58) lies outside the ellipse's front: the depth floor holds z at c·sqrt(0.03) before projection.
    expect(out[2]!).toBeGreaterThan(0);
    const centreZ = HEAD_C * Math.sqrt(0.03);
    const k = 1 / Math.sqrt((0.78 / HEAD_A) ** 2 + (0.58 / HEAD_B) ** 2 + (centreZ / HEAD_C) ** 2);
    close(out[2]!, centreZ * k, 4);
  });

  it('floats the decal by its lift along the normal', () => {
    const out = new Float32Array(3 * DECAL_VERTICES);
    placeDecal(out, 0, 0, 0.1, 0.1, 0, 0.013);
    close(out[2]!, HEAD_C + 0.013, 5);
  });
});

describe('legs', () => {
  const s = { x: 0.25, y: 1.47, z: 0.19 };
  it.each([
    ['level with the shoulder', 0, 1],
    ['halfway down', 0.625, 0.5],
    ['1.25 below', 1.25, 0],
    ['further down', 2, 0],
  ])('raise with the paw %s', (_label, drop, raise) => {
    // The leg end sits 0.05·footSize above the paw.
    const paw = { x: 0.3, y: s.y - drop - 0.05 * 0.89, z: 0.8 };
    const leg = legShape(createLegShape(), paw, s, 0.89, 1);
    close(leg.raise, raise, 6);
  });

  it('keeps a short resting leg’s elbow at least 0.32 in front of the paw', () => {
    const paw = { x: 0.23, y: 0.11, z: 0.25 };
    const leg = legShape(createLegShape(), paw, s, 0.89, 1);
    expect(leg.stretch).toBe(0);
    close(leg.control.z, leg.end.z + 0.32, 6);
    close(leg.rimThickness, 0.03);
  });

  it('is 1.6 leg radii at the shoulder, thinning to 0.8 by t = 0.8, with no outline near the body', () => {
    close(legCoreRadius(0.1552, 0), 0.1552 * 1.6);
    close(legCoreRadius(0.1552, 0.8), 0.1552 * 0.8);
    close(legRimRadius(0.1552, 0.03, 0.2), legCoreRadius(0.1552, 0.2), 10);
    close(legRimRadius(0.1552, 0.03, 0.7), legCoreRadius(0.1552, 0.7) + 0.03, 10);
  });
});

describe('tail', () => {
  it('has radius 0.1168, and 0.1986 at the root', () => {
    close(tailRadius(SHAPE.tailThick, 0), 0.1986);
    close(tailRadius(SHAPE.tailThick, 0.5), 0.1168);
  });

  it('with curl 0 and swish 0 is exactly the upright curve', () => {
    expect(Array.from(tailPose(new Float64Array(18), 0, 0))).toEqual(TAIL_UPRIGHT);
  });

  it('moves only its last two points when it swishes', () => {
    const still = tailPose(new Float64Array(18), 0.4, 0);
    const swung = tailPose(new Float64Array(18), 0.4, -0.8);
    for (let i = 0; i < 12; i++) expect(swung[i]).toBe(still[i]);
    close(swung[12]! - still[12]!, 0.22 * -0.8 * 0.25, 10);
    close(swung[15]! - still[15]!, 0.22 * -0.8, 10);
    close(swung[16]! - still[16]!, 0.05 * 0.8, 10);
  });

  it.each([
    [0.0029, 0],
    [0.5, 0.5],
    [0.9971, 1],
  ])('snaps a curl of %s to %s', (d, want) => expect(snapCurl(d)).toBe(want));
});
