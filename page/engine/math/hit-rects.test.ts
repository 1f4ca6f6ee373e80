import { describe, expect, it } from 'vitest';
import { hitRects, sameRegion, type Box, type HitRect } from './hit-rects';

const box = (x0: number, y0: number, x1: number, y1: number): Box => ({ x0, y0, x1, y1 });

describe('hitRects', () => {
  it.each<[string, Box[], number, HitRect[]]>([
    ['widened by the margin, rounded outwards', [box(10.5, 20.2, 30.7, 40.9)], 4, [[6, 16, 29, 29]]],
    ['clipped to the page', [box(-20, 330, 30, 400)], 2, [[0, 328, 32, 12]]],
    ['off the page, or empty: dropped', [box(-50, -50, -10, -10), box(500, 10, 520, 20), box(50, 50, 50, 50)], 0, []],
    ['a box inside another goes', [box(0, 0, 100, 100), box(10, 10, 20, 20)], 0, [[0, 0, 100, 100]]],
    ['flush boxes of one height join', [box(0, 0, 50, 10), box(50, 0, 80, 10)], 0, [[0, 0, 80, 10]]],
    ['apart, both stay, top first', [box(200, 200, 220, 220), box(0, 0, 10, 10)], 0, [[0, 0, 10, 10], [200, 200, 20, 20]]],
  ])('%s', (_label, boxes, margin, expected) => {
    expect(hitRects(boxes, margin, 400, 340, 12)).toEqual(expected);
  });

  it('joins the pair that wastes least until few enough remain, covering every box', () => {
    // Three small boxes close together and one far away: the close ones join first.
    const boxes = [box(0, 0, 10, 10), box(12, 0, 22, 10), box(300, 300, 310, 310), box(24, 0, 34, 10)];
    const two = hitRects(boxes, 0, 400, 340, 2);
    expect(two).toEqual([[0, 0, 34, 10], [300, 300, 10, 10]]);
    const one = hitRects(boxes, 0, 400, 340, 1);
    expect(one).toEqual([[0, 0, 310, 310]]);
    const many = Array.from({ length: 60 }, (_, i) => box((i % 10) * 40, Math.floor(i / 10) * 50, (i % 10) * 40 + 5, Math.floor(i / 10) * 50 + 5));
    const capped = hitRects(many, 1, 400, 340, 12);
    expect(capped.length).toBeLessThanOrEqual(12);
    for (const b of many) {
      expect(capped.some(([x, y, w, h]) => x <= b.x0 && y <= b.y0 && x + w >= b.x1 && y + h >= b.y1)).toBe(true);
    }
  });
});

describe('sameRegion', () => {
  const a: HitRect[] = [[10, 10, 100, 50], [0, 200, 400, 140]];
  it.each<[string, HitRect[] | null, boolean]>([
    ['nothing sent yet', null, false],
    ['the same', [[10, 10, 100, 50], [0, 200, 400, 140]], true],
    ['two pixels out', [[12, 12, 96, 46], [0, 200, 400, 140]], true],
    ['four pixels in', [[6, 6, 108, 58], [0, 200, 400, 140]], true],
    ['three pixels out: past what the margin covers', [[13, 10, 97, 50], [0, 200, 400, 140]], false],
    ['five pixels in', [[10, 10, 100, 50], [0, 195, 400, 145]], false],
    ['one rectangle fewer', [[10, 10, 100, 50]], false],
  ])('%s', (_label, sent, same) => {
    expect(sameRegion(sent, a)).toBe(same);
  });
});
