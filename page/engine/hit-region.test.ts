import { Mesh, Vector3, type BufferAttribute, type BufferGeometry, type Object3D } from 'three';
import { afterEach, describe, expect, it } from 'vitest';
import { HIT_MARGIN, HIT_MOST, HIT_PERIOD, type HitRect } from './hit-region';
import { sameRegion } from './math/hit-rects';
import { createHarness, type Harness } from './testing/harness';

const W = 400;
const H = 340;
const SHOWN = { showKeyboard: true, showMouse: true, followKeys: true };

let h: Harness;
afterEach(() => h?.api.destroy());

function start(sent?: HitRect[][]): Harness {
  h = createHarness({ width: W, height: H, onHitRegion: sent ? (rects) => void sent.push([...rects]) : undefined });
  h.api.setOptions(SHOWN);
  h.run(100);
  return h;
}

const inside = (rects: readonly HitRect[], x: number, y: number): boolean =>
  rects.some(([rx, ry, rw, rh]) => x >= rx && x <= rx + rw && y >= ry && y <= ry + rh);

/** Every vertex of what is shown below `root`, on the page. */
function drawnPoints(root: Object3D): [number, number][] {
  h.scene.updateMatrixWorld();
  const out: [number, number][] = [];
  const v = new Vector3();
  root.traverseVisible((o) => {
    if (!(o instanceof Mesh)) return;
    const position = (o.geometry as BufferGeometry).getAttribute('position') as BufferAttribute;
    // Every few vertices is plenty to find a miss, and keeps the keyboard's many caps quick.
    for (let i = 0; i < position.count; i += 5) {
      v.fromBufferAttribute(position, i).applyMatrix4(o.matrixWorld).project(h.camera);
      out.push([((v.x + 1) / 2) * W, ((1 - v.y) / 2) * H]);
    }
  });
  return out;
}

/** Pixels the region covers, counted on a page of `width` × `height`. */
function area(rects: readonly HitRect[], width = W, height = H): number {
  let n = 0;
  for (let y = 0; y < height; y += 2) for (let x = 0; x < width; x += 2) if (inside(rects, x + 0.5, y + 0.5)) n += 4;
  return n;
}

/** The breath moves the cat by a pixel now and then. */
function expectSame(a: readonly HitRect[] | undefined, b: readonly HitRect[]): void {
  expect(sameRegion(a ?? null, b), `${JSON.stringify(a)} vs ${JSON.stringify(b)}`).toBe(true);
}

describe('hit region', () => {
  it('covers the cat and the desk with the margin round them, and leaves the corners open', () => {
    start();
    const rects = h.hitRegion(W, H);
    expect(rects.length).toBeGreaterThan(1);
    expect(rects.length).toBeLessThanOrEqual(HIT_MOST);
    for (const [x, y, w, hh] of rects) {
      expect([x, y, w, hh].every(Number.isInteger)).toBe(true);
      expect(x >= 0 && y >= 0 && w > 0 && hh > 0 && x + w <= W && y + hh <= H).toBe(true);
    }
    const missed: [number, number][] = [];
    const m = HIT_MARGIN - 0.01;
    for (const [x, y] of drawnPoints(h.scene)) {
      if (x < 0 || x > W || y < 0 || y > H) continue;
      const cx = Math.min(W, Math.max(0, x));
      for (const [px, py] of [[cx - m, y], [cx + m, y], [cx, y - m], [cx, y + m]] as const) {
        if (px < 0 || px > W || py < 0 || py > H) continue;
        if (!inside(rects, px, py)) missed.push([px, py]);
      }
    }
    expect(missed).toEqual([]);
    for (const [x, y] of [[2, 2], [W - 2, 2], [2, H - 2], [W - 2, H - 2], [W / 2, 2]] as const) {
      expect(inside(rects, x, y), `${x},${y}`).toBe(false);
    }
    // Most of the window is empty; the region is a good deal less than all of it.
    expect(area(rects)).toBeLessThan(0.75 * W * H);
  });

  it('shrinks when the keyboard and the mouse are hidden, and grows back', () => {
    start();
    const all = h.hitRegion(W, H);
    const keyboard = drawnPoints(h.desk.keyboard);
    const mouse = drawnPoints(h.desk.mouse);
    h.api.setOptions({ showKeyboard: false, showMouse: false });
    h.run(50);
    const cat = h.hitRegion(W, H);
    expect(area(cat)).toBeLessThan(0.8 * area(all));
    // The keyboard's far corners and the mouse stand out of the cat: no longer covered.
    expect(keyboard.filter(([x, y]) => !inside(cat, x, y)).length).toBeGreaterThan(0);
    expect(mouse.filter(([x, y]) => !inside(cat, x, y)).length).toBe(mouse.length);
    h.api.setOptions({ showKeyboard: true, showMouse: true });
    h.run(50);
    expectSame(h.hitRegion(W, H), all);
  });

  it('grows with the window: the cat is drawn larger, the margin stays a few pixels', () => {
    start();
    const small = area(h.hitRegion(W, H));
    const big = h.hitRegion(1.5 * W, 1.5 * H);
    const ratio = area(big, 1.5 * W, 1.5 * H) / small;
    // 1.5² for the picture, a little less as the margin does not grow.
    expect(ratio).toBeGreaterThan(1.9);
    expect(ratio).toBeLessThan(2.25);
    expect(big.every(([x, y, w, hh]) => x + w <= 1.5 * W && y + hh <= 1.5 * H)).toBe(true);
  });

  it('follows the picture, a few times a second at most, and says nothing while it holds still', () => {
    const sent: HitRect[][] = [];
    start(sent);
    expect(sent.length).toBe(1);
    expectSame(sent[0], h.hitRegion(W, H));

    // Typing leans the cat and turns its head; the region moves with it, throttled.
    const before = sent.length;
    for (let i = 0; i < 40; i++) {
      h.api.tap(i % 2 ? 'Left' : 'Right');
      h.run(50);
    }
    const during = sent.length - before;
    expect(during).toBeGreaterThan(0);
    expect(during).toBeLessThanOrEqual(Math.ceil((40 * 50) / HIT_PERIOD) + 1);
    // The last change is sent after the period even with no frame after it.
    h.advance(HIT_PERIOD);
    expectSame(sent.at(-1), h.hitRegion(W, H));

    // Hiding the desk is told at once (within a period).
    const hiddenAt = sent.length;
    h.api.setOptions({ showKeyboard: false, showMouse: false });
    h.run(HIT_PERIOD + 20);
    expect(sent.length).toBeGreaterThan(hiddenAt);
    expect(area(sent.at(-1)!)).toBeLessThan(area(sent[hiddenAt - 1]!));

    // At rest the breath and the swaying tail move it a few pixels now and then: about once
    // a second, never a stream of frames.
    h.run(4000);
    const count = sent.length;
    const renders = h.renders;
    h.run(10_000);
    expect(h.renders - renders).toBeGreaterThan(40);
    expect(sent.length - count).toBeLessThanOrEqual(15);
  });

  it('sends again after a failed send once the picture changes, and never after destroy', async () => {
    const calls: HitRect[][] = [];
    let fail = true;
    h = createHarness({
      width: W,
      height: H,
      onHitRegion: (rects) => {
        calls.push([...rects]);
        return fail ? Promise.reject(new Error('refused')) : Promise.resolve(null);
      },
    });
    h.api.setOptions(SHOWN);
    h.run(50);
    expect(calls.length).toBe(1);
    await Promise.resolve();
    fail = false;
    // The same picture after the failure: it is sent again.
    h.api.setOptions({ showMouse: false });
    h.run(HIT_PERIOD + 20);
    h.api.setOptions({ showMouse: true });
    h.run(HIT_PERIOD + 20);
    expectSame(calls.at(-1), calls[0]!);
    const n = calls.length;
    h.api.destroy();
    h.advance(HIT_PERIOD * 4);
    expect(calls.length).toBe(n);
  });
});
