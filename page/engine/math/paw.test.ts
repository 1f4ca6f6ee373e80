import { describe, expect, it } from 'vitest';
import { createPaw, pawStep, startTap, type Paw, type PawContext } from './paw';

const TAPPED_AT = 1000;

function context(now: number, hovering: boolean): PawContext {
  return {
    now, r: 0.016, mousePaw: 'R', onMouse: false, mouseTarget: { x: 0, y: 0, z: 0 }, licking: false,
    lickTarget: { x: 0, y: 0, z: 0 }, swatting: false, swatSide: 'L', stretching: false, hovering, fwd: 0,
  };
}

/** A left paw that taps a key at TAPPED_AT and is let go at once, stepped every 16 ms until `until`, the last step exactly then. */
function tapAndStep(until: number, hovering: boolean): { paw: Paw<null>; landedAt: { x: number; y: number; z: number } } {
  const paw = createPaw<null>('L', { x: -0.23, y: 0.11, z: 0.76 }, { x: -0.46, y: 1.078, z: 0.9 });
  const land = (p: Paw<null>, t: number) => {
    p.landed = true;
    p.landedAt = t;
  };
  startTap(paw, -0.5, 1.4, TAPPED_AT, null, land);
  let landedAt = { ...paw.pos };
  for (let t = TAPPED_AT + 16; t < until; t += 16) {
    pawStep(paw, context(t, hovering), land);
    if (paw.landed && paw.landedAt === t) landedAt = { ...paw.pos };
  }
  pawStep(paw, context(until, hovering), land);
  return { paw, landedAt };
}

describe('a paw after its tap lands', () => {
  // The flight ends 76 ms after the tap began; the paw stays on the key until
  // 186 ms after it began, so a quick tap reads as a press, then goes back.
  it.each([
    [100, false, 'key', true],
    [186, false, 'key', true],
    [187, false, 'rest', false],
    [186, true, 'key', true],
    [187, true, 'up', false],
  ] as const)('%i ms after the tap (hovering %s): %s, still where it landed %s', (ms, hovering, mode, still) => {
    const { paw, landedAt } = tapAndStep(TAPPED_AT + ms, hovering);
    expect(paw.landed).toBe(true);
    expect(paw.mode).toBe(mode);
    if (still) expect(paw.pos).toEqual(landedAt);
    else expect(paw.pos).not.toEqual(landedAt);
  });
});
