import { afterEach, describe, expect, it } from 'vitest';
import { KEY_ROWS, keyLayout, pawForKey, keyTarget, type PawSide } from './math/keyboard';
import { createPaw, pawFlight, startTap } from './math/paw';
import { createHarness, type Harness } from './testing/harness';

let h: Harness;
afterEach(() => h?.api.destroy());

const SHOWN = { showKeyboard: true, showMouse: true, followKeys: true };
const chips = () => [...h.container.querySelectorAll<HTMLElement>('.chip')];

describe('keyboard layout', () => {
  it('has 60 keys in five rows of 15 units, the first key of each row at the viewer’s right', () => {
    expect(KEY_ROWS.map((r) => r.reduce((s, [, w]) => s + w, 0))).toEqual([15, 15, 15, 15, 15]);
    const keys = keyLayout();
    expect(keys.length).toBe(60);
    const tab = keys.find((k) => k.code === 'Tab')!;
    expect(tab.ox).toBeCloseTo((7.5 - 0.75) * 0.18, 10);
    expect(keys.find((k) => k.code === 'Backquote')!.z).toBeCloseTo(1.73, 10);
    expect(keys.find((k) => k.code === 'Space')!.z).toBeCloseTo(1.01, 10);
  });

  it.each([
    ['Enter', 'accent'],
    ['Backquote', 'accent'],
    ['Space', 'plain'],
    ['KeyA', 'plain'],
    ['Tab', 'mod'],
    ['ShiftRight', 'mod'],
    ['AltLeft', 'mod'],
    ['MetaRight', 'mod'],
  ])('colours %s as %s', (code, role) => {
    expect(keyLayout().find((k) => k.code === code)!.role).toBe(role);
  });
});

describe('which paw taps', () => {
  it.each<[string, string, number, PawSide, PawSide]>([
    ['a left-hand letter', 'KeyA', 1e9, 'L', 'R'],
    ['a right-hand letter', 'KeyL', 1e9, 'L', 'L'],
    ['Escape', 'Escape', 1e9, 'L', 'R'],
    ['F5', 'F5', 1e9, 'L', 'R'],
    ['F6', 'F6', 1e9, 'L', 'L'],
    ['an arrow', 'ArrowUp', 1e9, 'L', 'L'],
    ['Space long after the mouse', 'Space', 1600, 'L', 'L'],
    ['Space just after the mouse', 'Space', 1599, 'L', 'R'],
    ['Space after the mouse, left-handed', 'Space', 100, 'R', 'L'],
  ])('%s', (_label, code, sinceMouse, mousePaw, want) => {
    expect(pawForKey(code, 10_000, 10_000 - sinceMouse, mousePaw)).toBe(want);
  });

  it.each<[string, PawSide, number, number]>([
    ['Escape', 'R', 0.8, 1.47],
    ['F12', 'L', -0.8, 1.47],
    ['Delete', 'L', -0.8, 1.47],
  ])('taps %s, which the keyboard lacks, beside it', (code, side, x, z) => {
    const t = keyTarget(code, side, undefined);
    expect(t.x).toBe(x);
    expect(t.z).toBeCloseTo(z, 10);
  });

  it('moves the space bar target 0.3 towards the tapping paw', () => {
    expect(keyTarget('Space', 'L', { x: 0.1, z: 1 }).x).toBeCloseTo(-0.2, 10);
    expect(keyTarget('Space', 'R', { x: 0.1, z: 1 }).x).toBeCloseTo(0.4, 10);
  });
});

describe('paw flight', () => {
  const land = () => {};
  const fly = (startY = 0.11) => {
    const paw = createPaw<null>('L', { x: -0.23, y: startY, z: 0.76 }, { x: -0.46, y: 1.078, z: 0.9 });
    startTap(paw, 0.5, 1.4, 1000, null, land);
    return paw;
  };

  it('rises for 30 ms to 0.7 above the key, falls for 46 ms ending 0.03 into it', () => {
    const paw = fly();
    const at = (a: number) => (pawFlight(paw, 1000 + a), { ...paw.pos });
    expect(at(0).y).toBeCloseTo(0.11, 10);
    expect(at(30).y).toBeCloseTo(0.29 + 0.7, 10);
    expect(at(15).y).toBeCloseTo((0.11 + 0.99) / 2, 10);
    expect(at(75.999).y).toBeCloseTo(0.26, 3);
    expect(pawFlight(paw, 1076)).toBe(false);
  });

  it('covers the horizontal distance in 60 ms with a cubic ease-out', () => {
    const paw = fly();
    pawFlight(paw, 1030);
    expect(paw.pos.x).toBeCloseTo(-0.23 + (0.5 + 0.23) * (1 - 0.5 ** 3), 10);
    pawFlight(paw, 1060);
    expect(paw.pos.x).toBeCloseTo(0.5, 10);
    expect(paw.pos.z).toBeCloseTo(1.4, 10);
  });

  it('starts a paw that was hovering at the top of its flight, from the raised anchor', () => {
    const paw = fly();
    paw.mode = 'up';
    paw.landed = true;
    startTap(paw, 0.3, 1.2, 2000, null, land);
    expect(paw.tapAt).toBe(1970);
    expect(paw.from).toEqual({ x: -0.46, y: 1.078, z: 0.9 });
  });

  it('lands an earlier tap still in flight when a new one starts', () => {
    const landed: number[] = [];
    const paw = createPaw<string>('R', { x: 0.23, y: 0.11, z: 0.76 }, { x: 0.46, y: 1.078, z: 0.9 });
    const land = (p: typeof paw, t: number) => {
      landed.push(t);
      p.landed = true;
    };
    startTap(paw, 0.5, 1.4, 1000, 'KeyA', land);
    startTap(paw, 0.6, 1.4, 1020, 'KeyS', land);
    expect(landed).toEqual([1020]);
    expect(paw.pending).toBe('KeyS');
  });
});

describe('key taps in the scene', () => {
  function typing() {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.run(50);
  }

  it('lights the key and floats its chip at landing, keeps the paw down while held', () => {
    typing();
    h.api.setInput(['KeyH'], []);
    const start = h.clock.t;
    h.run(64);
    expect(chips()).toHaveLength(0);
    h.run(32);
    const key = h.desk.keys.get('KeyH')!;
    expect(h.paws.L.landedAt - start).toBeGreaterThanOrEqual(76);
    expect(key.glow).toBe(1);
    expect(key.down).toBe(true);
    expect(key.y).toBe(0.1);
    expect(chips().map((c) => c.textContent)).toEqual(['H']);
    h.run(1000);
    expect(h.paws.L.mode).toBe('key');
    expect(h.paws.L.pos.y).toBeCloseTo(0.29 - 0.04, 3);
    expect(Number(chips()[0]!.style.opacity)).toBe(1);
    expect(h.api.state()).toBe('typing');
  });

  it('gives a key released before its paw lands its glow and a chip that fades 160 ms after landing', () => {
    typing();
    h.api.setInput(['KeyE'], []);
    h.run(32);
    h.api.setInput([], []);
    h.run(64);
    const key = h.desk.keys.get('KeyE')!;
    expect(key.glow).toBeGreaterThan(0.9);
    expect(key.down).toBe(false);
    const chip = h.state.chips[0]!;
    expect(chip.gone - h.paws.R.landedAt).toBe(160);
    const el = chip.el;
    // No sinking before the fade begins.
    const top = () => Number(/translate\([^,]+, ([-\d.e]+)px\)/.exec(el.style.transform)![1]);
    const top0 = top();
    h.run(100);
    expect(top()).toBeCloseTo(top0, 5);
    h.run(400);
    expect(el.isConnected).toBe(false);
    expect(key.glow).toBe(0);
  });

  it('fades a held key’s chip over 240 ms once the key is released', () => {
    typing();
    h.api.setInput(['KeyO'], []);
    h.run(300);
    h.api.setInput([], []);
    const el = chips()[0]!;
    h.run(112);
    expect(Number(el.style.opacity)).toBeLessThan(0.6);
    expect(Number(el.style.opacity)).toBeGreaterThan(0.4);
    h.run(160);
    expect(el.isConnected).toBe(false);
  });

  it('clears every chip after the same key is pressed twice before its paw lands', () => {
    typing();
    h.api.setInput(['KeyK'], []);
    h.run(16);
    h.api.setInput([], []);
    h.run(16);
    h.api.setInput(['KeyK'], []);
    h.run(200);
    h.api.setInput([], []);
    h.run(600);
    expect(chips()).toHaveLength(0);
    expect(h.state.chips).toHaveLength(0);
  });

  it('does nothing for a second press of a held key', () => {
    typing();
    h.api.setInput(['KeyA'], []);
    const tap = h.state.keys.lastKey;
    h.run(100);
    h.api.setInput(['KeyA', 'KeyS'], []);
    expect(h.state.keys.lastKey).toBeGreaterThan(tap);
    const second = h.state.keys.lastKey;
    h.run(20);
    h.api.setInput(['KeyA', 'KeyS'], []);
    expect(h.state.keys.lastKey).toBe(second);
    h.run(100);
    expect(chips().map((c) => c.textContent)).toEqual(['A', 'S']);
  });

  it('lets a key held longer than 1.4 s go, and taps it again only after release and a new press', () => {
    typing();
    h.api.setInput(['KeyJ'], []);
    h.run(1300);
    expect(h.desk.keys.get('KeyJ')!.down).toBe(true);
    h.run(300);
    expect(h.desk.keys.get('KeyJ')!.down).toBe(false);
    expect(h.paws.L.held).toBe(0);
    const tap = h.state.keys.lastKey;
    h.api.setInput(['KeyJ'], []);
    expect(h.state.keys.lastKey).toBe(tap);
    h.api.setInput([], []);
    h.api.setInput(['KeyJ'], []);
    expect(h.state.keys.lastKey).toBeGreaterThan(tap);
  });

  it('taps keys the keyboard lacks beside it without a glow or chip', () => {
    typing();
    h.api.setInput(['Escape'], []);
    expect(h.paws.R.to.x).toBe(0.8);
    h.run(200);
    expect(chips()).toHaveLength(0);
  });

  it('gives the space bar to the free paw after mouse use, the left paw otherwise', () => {
    typing();
    h.api.mouseMoved();
    h.api.setInput(['Space'], []);
    expect(h.state.keys.down.get('Space')).toBe('R');
    h.api.setInput([], []);
    h.run(1700);
    h.api.setInput(['Space'], []);
    expect(h.state.keys.down.get('Space')).toBe('L');
    h.api.setInput([], []);
    h.api.setOptions({ leftMouse: true });
    h.api.mouseMoved();
    h.api.setInput(['Space'], []);
    expect(h.state.keys.down.get('Space')).toBe('L');
  });

  it('releases every held key on clear and when followKeys turns off', () => {
    typing();
    h.api.setInput(['KeyA', 'KeyL'], ['left']);
    h.run(100);
    h.api.clear();
    expect(h.state.keys.down.size).toBe(0);
    expect(h.state.mouse.buttonDown).toBe(false);
    expect(h.paws.L.held + h.paws.R.held).toBe(0);
    h.api.setInput(['KeyA'], []);
    h.api.setOptions({ followKeys: false });
    expect(h.state.keys.down.size).toBe(0);
  });
});

describe('side taps', () => {
  it('taps the keyboard half at once when keys are not followed, with no glow or chip', () => {
    h = createHarness({ random: () => 0 });
    h.api.setOptions({ ...SHOWN, followKeys: false });
    h.api.tap('Left');
    expect(h.paws.R.to.x).toBeCloseTo(0.45, 10);
    expect(h.paws.R.to.z).toBeCloseTo(0.92 + 0.35, 10);
    h.api.tap('Right');
    expect(h.paws.L.to.x).toBeCloseTo(-0.45, 10);
    h.run(300);
    expect(chips()).toHaveLength(0);
    expect(h.api.state()).toBe('typing');
  });

  describe('with followKeys, 45 ms after the tap event', () => {
    function follow() {
      h = createHarness();
      h.api.setOptions(SHOWN);
      h.run(20);
    }

    it('makes the side tap when no keyed tap came', () => {
      follow();
      h.api.tap('Left');
      h.advance(44);
      expect(h.state.keys.lastKey).toBe(-1e9);
      h.advance(2);
      expect(h.state.keys.lastKey).toBeGreaterThan(0);
    });

    it('drops it when a keyed tap starts within 45 ms', () => {
      follow();
      h.api.tap('Left');
      h.advance(20);
      h.api.setInput(['KeyA'], []);
      h.api.setInput([], []);
      const keyed = h.state.keys.lastKey;
      h.advance(40);
      expect(h.state.keys.lastKey).toBe(keyed);
    });

    it('drops it while a key is still held', () => {
      follow();
      h.api.setInput(['KeyA'], []);
      h.advance(100);
      const keyed = h.state.keys.lastKey;
      h.api.tap('Right');
      h.advance(50);
      expect(h.state.keys.lastKey).toBe(keyed);
    });

    it('drops it while a key let go in the scene is still in the input', () => {
      follow();
      h.api.setInput(['KeyA'], []);
      h.advance(1700);
      expect(h.state.keys.down.size).toBe(0);
      const keyed = h.state.keys.lastKey;
      h.api.tap('Right');
      h.advance(50);
      expect(h.state.keys.lastKey).toBe(keyed);
      h.api.setInput([], []);
      h.api.tap('Right');
      h.advance(50);
      expect(h.state.keys.lastKey).toBeGreaterThan(keyed);
    });

    it('drops it when the keyed tap of the same press came first, even with the key let go', () => {
      follow();
      h.api.setInput(['KeyA'], []);
      h.api.setInput([], []);
      const keyed = h.state.keys.lastKey;
      h.advance(10);
      h.api.tap('Left');
      h.advance(50);
      expect(h.state.keys.lastKey).toBe(keyed);
    });

    it('answers each press once: a second tap event after one keyed tap still taps', () => {
      follow();
      h.api.setInput(['KeyA'], []);
      h.api.setInput([], []);
      const keyed = h.state.keys.lastKey;
      h.api.tap('Left');
      h.advance(50);
      expect(h.state.keys.lastKey).toBe(keyed);
      h.api.tap('Left');
      h.advance(50);
      expect(h.state.keys.lastKey).toBeGreaterThan(keyed);
    });

    it('drops it once the engine is destroyed', () => {
      follow();
      h.api.tap('Left');
      h.api.destroy();
      h.advance(50);
      expect(h.state.keys.lastKey).toBe(-1e9);
    });
  });
});

describe('mouse', () => {
  it.each([
    [false, 0.16, -1.5125 + 0.05],
    [false, -0.16, -1.5125 - 0.16],
    [true, -0.16, 1.5125 - 0.05],
    [true, 0.16, 1.5125 + 0.16],
  ])('left-handed %s, wiggle %s: never more than 0.05 towards the keyboard', (left, wig, x) => {
    h = createHarness();
    h.api.setOptions({ leftMouse: left });
    h.desk.placeMouse(wig, 0, false);
    expect(h.desk.mouse.position.x).toBeCloseTo(x, 10);
  });

  it('moves the keyboard 0.565 towards the viewer’s left with the left-handed layout', () => {
    h = createHarness();
    const x = h.desk.keys.get('KeyG')!.x;
    h.api.setOptions({ leftMouse: true });
    expect(h.desk.keys.get('KeyG')!.x).toBeCloseTo(x - 0.565, 10);
  });

  it('puts the mouse paw on the mouse and lights the mouse while a button is held', () => {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.api.setInput([], ['left']);
    h.run(400);
    expect(h.paws.L.mode).toBe('mouse');
    expect(h.paws.L.pos.x).toBeCloseTo(h.desk.mouse.position.x, 1);
    expect('#' + h.desk.mouseBody.color.getHexString()).toBe('#' + h.desk.glow.getHexString());
    h.api.setOptions({ showMouse: false });
    h.run(400);
    expect(h.paws.L.mode).not.toBe('mouse');
    expect(h.api.state()).toBe('idle');
  });

  it('mouseMoved wiggles the mouse within its bounds', () => {
    h = createHarness({ random: () => 0.999 });
    for (let i = 0; i < 10; i++) h.api.mouseMoved();
    expect(h.state.mouse.wigX).toBeCloseTo(0.16, 10);
    expect(h.state.mouse.wigZ).toBeCloseTo(0.12, 10);
  });
});
