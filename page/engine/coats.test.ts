import { afterEach, describe, expect, it } from 'vitest';
import { COATS } from './coats';
import { createHarness, type Harness } from './testing/harness';
import { COAT_IDS } from './types';

let h: Harness;
afterEach(() => h?.api.destroy());

const hex = (c: { getHexString(): string }) => '#' + c.getHexString();

describe('coats', () => {
  it('lists the six coat ids in order', () => {
    h = createHarness();
    expect(h.api.coats).toEqual(['tuxedo', 'orange', 'tabby', 'calico', 'white', 'blue']);
    expect(COATS.map((c) => c.id)).toEqual([...COAT_IDS]);
  });

  it.each([
    // id, shut colour, whisker tip, tail, halo
    ['tuxedo', '#e2b93b', '#8b8f86', '#151515', { color: '#f1eee2', width: 1 }],
    ['orange', '#7a4312', '#7a4312', '#e9973f', { color: '#f1eee2', width: 1 }],
    ['calico', '#8a8676', '#b5b1a2', '#1d1c1a', { color: '#b5b1a2', width: 0.7 }],
    ['white', '#8a8676', '#b5b1a2', '#f8f6ef', { color: '#b5b1a2', width: 0.7 }],
    ['blue', '#3c4650', '#3c4650', '#8090a0', { color: '#f1eee2', width: 1 }],
  ])('%s: closed eyes %s, whisker tips %s, tail %s and its halo', (id, shut, whiskerOut, tail, halo) => {
    h = createHarness();
    h.api.setOptions({ coat: id });
    const coat = COATS.find((c) => c.id === id)!;
    const m = h.materials;
    expect(hex(m.shut.color)).toBe(shut);
    expect(hex(m.whiskerOut.color)).toBe(whiskerOut);
    expect(hex(m.tail.color)).toBe(tail);
    expect(hex(m.eye.color)).toBe(coat.eye);
    expect(hex(m.ear.color)).toBe(coat.fur);
    expect(hex(m.lid.color)).toBe(coat.fur);
    expect(hex(m.body.color)).toBe('#ffffff');
    expect(hex(h.desk.glow)).toBe(coat.eye);
    expect(h.halo()).toEqual(halo);
  });

  it.each([['nonsense'], [''], [undefined], [3]])('selects the tuxedo for coat id %s', (id) => {
    h = createHarness({ coat: 'white' });
    h.api.setOptions({ coat: id });
    expect(hex(h.materials.fur.color)).toBe('#151515');
  });

  it('paints tabby stripes three times across the seam and calico patches on the face', () => {
    h = createHarness({ coat: 'orange' });
    const fills = h.paint.body.filter((c) => c.op === 'fill' && c.fill === '#c26a1f');
    // 12 flank stripes and the spine stripe, each at three shifts.
    expect(fills.length).toBe(13 * 3);
    h.paint.head.length = 0;
    h.api.setOptions({ coat: 'calico' });
    const patches = h.paint.head.filter((c) => c.op === 'ellipse');
    expect(patches.length).toBe(9);
    const orange = patches.find((c) => c.fill === '#e9973f' && c.args[0] === 0.11 * 256)!;
    // Upper left of the face: u 0.11, v 0.7.
    const [y, ru, rv, rot] = orange.args.slice(1, 5) as number[];
    expect(y).toBeCloseTo(0.3 * 256, 9);
    expect(ru).toBeCloseTo(0.13 * 256, 9);
    expect(rv).toBeCloseTo(0.24 * 256, 9);
    expect(rot).toBe(0.3);
  });
});
