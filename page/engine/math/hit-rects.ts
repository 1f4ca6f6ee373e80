// The pet window's hit region as a handful of rectangles: the screen boxes
// of what is drawn, merged where merging lets in little that is not drawn.

/** A box on the page in CSS pixels, edges as fractions. */
export interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** A rectangle in whole CSS pixels: x, y, width, height. */
export type HitRect = readonly [number, number, number, number];

export function emptyBox(): Box {
  return { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
}

export function growBox(b: Box, x: number, y: number): void {
  if (x < b.x0) b.x0 = x;
  if (x > b.x1) b.x1 = x;
  if (y < b.y0) b.y0 = y;
  if (y > b.y1) b.y1 = y;
}

function area(b: Box): number {
  return Math.max(0, b.x1 - b.x0) * Math.max(0, b.y1 - b.y0);
}

/** What the box holding both lets in that neither covers. */
function waste(a: Box, b: Box): number {
  const bound = (Math.max(a.x1, b.x1) - Math.min(a.x0, b.x0)) * (Math.max(a.y1, b.y1) - Math.min(a.y0, b.y0));
  const overlap = Math.max(0, Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0)) * Math.max(0, Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0));
  return bound - area(a) - area(b) + overlap;
}

/**
 * Rectangles covering every box widened by `margin`, within the page of
 * `width` × `height`: boxes off the page or empty are dropped, a box inside
 * another goes, and the pair whose joint box wastes least is joined until at
 * most `most` remain. Edges are rounded outwards, so nothing drawn is missed.
 */
export function hitRects(boxes: readonly Box[], margin: number, width: number, height: number, most: number): HitRect[] {
  const live: Box[] = [];
  for (const b of boxes) {
    const x0 = Math.max(0, Math.floor(b.x0 - margin));
    const y0 = Math.max(0, Math.floor(b.y0 - margin));
    const x1 = Math.min(width, Math.ceil(b.x1 + margin));
    const y1 = Math.min(height, Math.ceil(b.y1 + margin));
    if (!(x1 > x0 && y1 > y0)) continue;
    live.push({ x0, y0, x1, y1 });
  }
  for (;;) {
    let best = Infinity;
    let bi = -1;
    let bj = -1;
    for (let i = 0; i < live.length; i++) {
      for (let j = i + 1; j < live.length; j++) {
        const w = waste(live[i]!, live[j]!);
        if (w < best) {
          best = w;
          bi = i;
          bj = j;
        }
      }
    }
    // Joining boxes that waste nothing (one inside the other, or flush) is free.
    if (bi < 0 || (best > 0 && live.length <= most)) break;
    const a = live[bi]!;
    const b = live[bj]!;
    a.x0 = Math.min(a.x0, b.x0);
    a.y0 = Math.min(a.y0, b.y0);
    a.x1 = Math.max(a.x1, b.x1);
    a.y1 = Math.max(a.y1, b.y1);
    live.splice(bj, 1);
  }
  // A stable order, so the same picture gives the same list.
  live.sort((a, b) => a.y0 - b.y0 || a.x0 - b.x0);
  return live.map((b) => [b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0] as const);
}

/**
 * Whether the region `sent` still serves for `next`: the same rectangles, no
 * edge of `next` more than `grow` pixels outside `sent` (the margin covers
 * that) and none more than `shrink` inside it (a little more room to click
 * does no harm, and spares a message at every breath).
 */
export function sameRegion(sent: readonly HitRect[] | null, next: readonly HitRect[], grow = 2, shrink = 4): boolean {
  if (sent === null || sent.length !== next.length) return false;
  const within = (outwards: number) => outwards <= grow && -outwards <= shrink;
  for (let i = 0; i < sent.length; i++) {
    const [ax, ay, aw, ah] = sent[i]!;
    const [bx, by, bw, bh] = next[i]!;
    if (!within(ax - bx) || !within(ay - by) || !within(bx + bw - (ax + aw)) || !within(by + bh - (ay + ah))) return false;
  }
  return true;
}
