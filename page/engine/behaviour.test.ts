import { afterEach, describe, expect, it } from 'vitest';
import { classifyState } from './math/behaviour';
import { createHarness, type Harness } from './testing/harness';

let h: Harness;
afterEach(() => h?.api.destroy());

const SHOWN = { showKeyboard: true, showMouse: true, followKeys: true };

describe('sleep', () => {
  it('falls asleep 300000 ms after the last activity with the default delay, and wakes on input', () => {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.advance(299_000);
    h.run(900);
    expect(h.api.state()).toBe('idle');
    h.run(200);
    expect(h.api.state()).toBe('sleeping');
    expect(h.zzz.style.display).toBe('block');
    h.api.mouseMoved();
    expect(h.api.state()).not.toBe('sleeping');
    h.run(50);
    expect(h.zzz.style.display).toBe('none');
  });

  it('floats the letters where frames are cheap and stands them still where WebGL is drawn on the CPU', () => {
    for (const software of [false, true]) {
      h = createHarness({ software, sleepMinutes: 1 });
      h.api.setOptions(SHOWN);
      h.advance(60_000);
      h.run(300);
      expect(h.zzz.style.display).toBe('block');
      expect(h.zzz.classList.contains('still')).toBe(software);
      h.api.destroy();
    }
  });

  it.each([
    ['"abc"', 'abc', 5],
    ['0', 0, 5],
    ['null', null, 5],
    ['500', 500, 120],
    ['0.5', 0.5, 1],
    ['-3', -3, 1],
    ['"10"', '10', 10],
    ['30', 30, 30],
  ])('sleepMinutes %s gives %s minutes', (_label, value, minutes) => {
    h = createHarness();
    h.api.setOptions({ sleepMinutes: value });
    expect(h.sleepDelay()).toBe(minutes * 60000);
  });

  it('takes the preview delay in seconds over the creation option and any later option', () => {
    h = createHarness({ search: '?sleep=2', sleepMinutes: 30 });
    expect(h.sleepDelay()).toBe(2000);
    h.api.setOptions({ sleepMinutes: 10 });
    expect(h.sleepDelay()).toBe(2000);
    h.run(2100);
    expect(h.api.state()).toBe('sleeping');
  });

  it('reads the creation option unclamped, and 5 minutes when it is 0', () => {
    h = createHarness({ sleepMinutes: 0 });
    expect(h.sleepDelay()).toBe(300000);
    h.api.destroy();
    h = createHarness({ sleepMinutes: 200 });
    expect(h.sleepDelay()).toBe(200 * 60000);
  });

  it('wakes with a dip for 150 ms, then a bounce, eyes shut for 320 ms and a head shake', () => {
    h = createHarness({ search: '?sleep=1', reducedMotion: true });
    h.run(1500);
    expect(h.api.state()).toBe('sleeping');
    const wake = h.clock.t;
    h.api.mouseMoved();
    const base = 0.98;
    const seen: { t: number; y: number; shake: number; lid: number }[] = [];
    for (let i = 0; i < 50; i++) {
      h.run(16);
      seen.push({ t: h.clock.t - wake, y: h.model.bodyGroup.scale.y, shake: h.pose.headShake, lid: h.state.pose.lid });
    }
    const dip = seen.filter((s) => s.t > 10 && s.t < 140);
    const bounce = seen.filter((s) => s.t > 170 && s.t < 550);
    expect(dip.length).toBeGreaterThan(3);
    expect(dip.every((s) => s.y < base)).toBe(true);
    expect(bounce.every((s) => s.y > base)).toBe(true);
    expect(seen.filter((s) => s.t < 112).every((s) => s.shake === 0)).toBe(true);
    expect(seen.some((s) => s.t > 150 && s.t < 740 && s.shake !== 0)).toBe(true);
    expect(seen.filter((s) => s.t < 300).every((s) => s.lid > 0.9)).toBe(true);
  });
});

describe('blinks and acts', () => {
  it('blinks first 2500 ms after creation', () => {
    h = createHarness();
    const born = h.clock.t;
    h.run(2480);
    expect(h.state.behaviour.blinkUntil).toBe(0);
    h.run(40);
    expect(h.state.behaviour.blinkUntil).toBeGreaterThan(born + 2500);
    expect(h.state.behaviour.blinkUntil - h.state.behaviour.blinkAt).toBeLessThan(0);
  });

  it('starts no act within 6000 ms of creation, then picks one and schedules the next 6–14 s later', () => {
    h = createHarness({ random: () => 0.5 });
    const born = h.clock.t;
    let firstAct = 0;
    for (let i = 0; i < 500 && !firstAct; i++) {
      h.run(16);
      if (h.state.behaviour.act) firstAct = h.clock.t;
    }
    // At rest the cat is stepped from timers between display frames: the act
    // began at the step that drew the next one 6000 + 0.5 × 8000 ms ahead.
    const picked = h.state.behaviour.nextAct - 10000;
    expect(picked).toBeLessThanOrEqual(firstAct);
    expect(picked - born).toBeGreaterThan(6000);
    // random 0.5 picks the fourth of lookL, lookR, tilt, ear, ear, lick, lick.
    expect(h.state.behaviour.act).toBe('ear');
    expect(h.state.behaviour.actUntil - picked).toBe(420);
  });

  it('drops an act as soon as the cat is no longer free', () => {
    h = createHarness({ random: () => 0.99 });
    h.api.setOptions(SHOWN);
    h.run(6100);
    expect(h.state.behaviour.act).toBe('lick');
    h.api.setInput(['KeyA'], []);
    h.run(20);
    expect(h.state.behaviour.act).toBeNull();
  });

  it('licks for 3200 ms: the right paw at the mouth, the tongue drawn over it, then both put away', () => {
    h = createHarness({ random: () => 0.99 });
    h.api.setOptions(SHOWN);
    h.run(6100);
    expect(h.state.behaviour.act).toBe('lick');
    const until = h.state.behaviour.actUntil;
    h.run(1500);
    expect(h.paws.R.mode).toBe('lick');
    expect(h.paws.L.mode).toBe('rest');
    const tongue = h.model.tongue;
    expect(tongue.visible).toBe(true);
    // The paw sits in front of the mouth: a tongue that took part in the depth test would never be seen.
    const material = tongue.material as { depthTest: boolean };
    expect(material.depthTest).toBe(false);
    let drawnAfter = true;
    h.scene.traverse((o) => {
      if (o !== tongue && o.renderOrder >= tongue.renderOrder) drawnAfter = false;
    });
    expect(drawnAfter).toBe(true);
    h.run(until - h.clock.t + 100);
    expect(h.state.behaviour.act).toBeNull();
    h.run(500);
    expect(tongue.visible).toBe(false);
    expect(h.paws.R.mode).toBe('rest');
  });

  it('with reduced motion keeps blinking but neither breathes nor acts', () => {
    h = createHarness({ reducedMotion: true });
    const scales = new Set<number>();
    let blinked = false;
    for (let i = 0; i < 600; i++) {
      h.run(16);
      scales.add(h.model.bodyGroup.scale.y);
      if (h.state.behaviour.blinkUntil > 0) blinked = true;
      expect(h.state.behaviour.act).toBeNull();
    }
    expect(scales.size).toBe(1);
    expect(blinked).toBe(true);
  });

  it('forces the pose act with the remaining time from `left`', () => {
    h = createHarness({ search: '?pose=yawn&left=950' });
    h.run(100);
    expect(h.state.behaviour.act).toBe('yawn');
    expect(h.state.behaviour.actUntil - h.clock.t).toBeLessThanOrEqual(950);
    expect(h.model.mouth.mesh.visible).toBe(true);
    expect(h.state.pose.lid).toBeGreaterThan(0.9);
  });
});

describe('frame loop', () => {
  it('after a stall of more than a second shuts the lid in one frame but turns the head by one capped step', () => {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.run(100);
    h.state.behaviour.happyUntil = h.clock.t + 5000;
    h.state.pointer.petSide = 1;
    h.state.pose.turn = 0;
    h.clock.t += 3000;
    h.state.behaviour.happyUntil = h.clock.t + 5000;
    h.frame();
    expect(h.state.pose.lid).toBeGreaterThan(0.999);
    // Nod towards −0.12 at rate 6 over the 0.05 s cap.
    expect(h.state.pose.nod).toBeCloseTo(-0.12 * (1 - Math.exp(-0.3)), 2);
  });

  it('draws every frame while the user is active, then at rest only when the picture moved', () => {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.api.tap('Left');
    const active = h.renders;
    h.run(160);
    expect(h.renders - active).toBe(10);
    // Long after the last tap: breathing and the tail's sway are slow, so a
    // frame is drawn only every few wakes, and the wakes are timers.
    h.run(8000);
    expect(h.pendingFrame()).toBe(false);
    const resting = h.renders;
    h.state.behaviour.blinkAt = 1e12;
    h.state.behaviour.nextAct = 1e12;
    h.run(2000);
    expect(h.renders - resting).toBeGreaterThan(0);
    // Of the 125 display frames of those two seconds.
    expect(h.renders - resting).toBeLessThan(20);
  });

  it('on a software renderer draws the active cat at every third frame, yet answers input from rest at once', () => {
    h = createHarness({ software: true });
    h.api.setOptions(SHOWN);
    h.run(4000);
    h.state.behaviour.blinkAt = 1e12;
    h.state.behaviour.nextAct = 1e12;
    h.run(2000);
    const resting = h.renders;
    h.api.tap('Left');
    h.advance(45);
    h.run(16);
    expect(h.renders).toBe(resting + 1);
    h.run(480);
    expect(h.renders - resting - 1).toBe(10);
  });

  it('keeps no repeating timer at rest: the look for lost releases runs only while a key or button is held', () => {
    const holds: [string, Set<string>, Set<string>][] = [
      ['a key', new Set(['KeyA']), new Set()],
      ['a button', new Set(), new Set(['left'])],
    ];
    for (const [what, keys, buttons] of holds) {
      h = createHarness();
      h.api.setOptions(SHOWN);
      h.run(4000);
      expect(h.intervals(), what).toBe(0);
      // Held and let go in time: the look stops at its next round.
      h.api.setInput(keys, buttons);
      expect(h.intervals(), what).toBe(1);
      h.run(300);
      h.api.setInput(new Set(), new Set());
      h.run(250);
      expect(h.intervals(), what).toBe(0);
      // Held and its release lost: let go after 1400 ms, then the look stops.
      h.api.setInput(keys, buttons);
      h.run(1700);
      expect(h.state.keys.down.size + (h.state.mouse.buttonDown ? 1 : 0), what).toBe(0);
      h.run(250);
      expect(h.intervals(), what).toBe(0);
      h.api.destroy();
    }
  });

  it('draws nothing in a quiet frame in which nothing moved', () => {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.run(4000);
    h.frame();
    const drawn = h.renders;
    h.frame();
    h.frame();
    expect(h.renders).toBe(drawn);
  });

  it('comes back to every frame within one frame of any input', () => {
    const inputs: [string, (x: Harness) => void][] = [
      ['a key', (x) => x.api.setInput(new Set(['KeyA']), new Set())],
      // A side tap waits 45 ms for a keyed tap that may answer it instead.
      ['a side tap', (x) => {
        x.api.tap('Right');
        x.advance(45);
      }],
      ['the mouse', (x) => x.api.mouseMoved()],
      ['a button', (x) => x.api.setInput(new Set(), new Set(['left']))],
      ['the pointer', () => window.dispatchEvent(new MouseEvent('pointermove', { clientX: 5, clientY: 5 }))],
    ];
    for (const [what, give] of inputs) {
      h = createHarness();
      h.api.setOptions(SHOWN);
      h.run(4000);
      h.state.behaviour.blinkAt = 1e12;
      h.state.behaviour.nextAct = 1e12;
      h.run(2000);
      expect(h.pendingFrame()).toBe(false);
      give(h);
      expect(h.pendingFrame(), what).toBe(true);
      const before = h.renders;
      h.run(16);
      expect(h.renders).toBe(before + 1);
      h.api.destroy();
    }
  });

  it.each([false, true])('keeps the speed of quiet motion (software renderer: %s): breathing runs at half speed, as at every other frame', (software) => {
    h = createHarness({ software });
    h.api.setOptions(SHOWN);
    h.run(4000);
    h.state.behaviour.blinkAt = 1e12;
    h.state.behaviour.nextAct = 1e12;
    h.state.keys.rate = 0;
    const phase = h.state.pose.phase;
    const from = h.scheduler.last;
    h.run(10_000);
    // Over the time the steps covered, whatever their spacing.
    expect(h.scheduler.last - from).toBeGreaterThan(9_700);
    expect(h.state.pose.phase - phase).toBeCloseTo((0.5 * 1.7 * (h.scheduler.last - from)) / 1000, 2);
    // And at full speed while the user is active.
    h.api.mouseMoved();
    h.run(16);
    const busy = h.state.pose.phase;
    for (let i = 0; i < 10; i++) {
      h.api.mouseMoved();
      h.run(96);
    }
    expect(h.state.pose.phase - busy).toBeCloseTo(1.7 * 0.96, 1);
  });

  it('starts a blink on time from rest and follows it frame by frame', () => {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.run(4000);
    h.state.behaviour.nextAct = 1e12;
    h.state.behaviour.blinkAt = h.clock.t + 1000;
    h.run(990);
    expect(h.state.pose.lid).toBeLessThan(0.01);
    const before = h.renders;
    let most = 0;
    for (let i = 0; i < 13; i++) {
      h.run(16);
      most = Math.max(most, h.state.pose.lid);
    }
    expect(most).toBeGreaterThan(0.8);
    // Closing in 130 ms and opening again: drawn step by step, not in one jump.
    expect(h.renders - before).toBeGreaterThanOrEqual(3);
  });

  it('draws nothing while the container has no size, yet keeps asking for frames', () => {
    h = createHarness({ width: 0 });
    h.run(200);
    expect(h.renders).toBe(0);
    expect(h.pendingFrame()).toBe(true);
  });

  it('widens the field of view for a view narrower than tall', () => {
    h = createHarness({ width: 300, height: 400 });
    h.run(20);
    expect(h.camera.fov).toBe(38);
    h.api.destroy();
    h = createHarness({ width: 400, height: 400 });
    h.run(20);
    expect(h.camera.fov).toBe(31);
  });

  it('stops its frames and timers at destroy and removes what it added', () => {
    h = createHarness();
    h.api.setInput(['KeyA'], []);
    h.run(200);
    expect(h.container.querySelector('.chip')).not.toBeNull();
    h.api.destroy();
    expect(h.pendingFrame()).toBe(false);
    expect(h.container.children.length).toBe(0);
    h.run(500);
    expect(h.pendingFrame()).toBe(false);
  });
});

describe('state', () => {
  const base = { lastKey: -1e9, lastMouse: -1e9, sleepAt: 0, happyUntil: 0 };
  it.each([
    ['idle when nothing happened', base, true, false, 'idle'],
    ['sleeping over everything', { ...base, sleepAt: 500, lastKey: 990, happyUntil: 2000 }, true, true, 'sleeping'],
    ['not yet sleeping at the moment sleep began', { ...base, sleepAt: 1000 }, true, false, 'idle'],
    ['petting while the press lasts', base, true, true, 'petting'],
    ['petting in the afterglow', { ...base, happyUntil: 1500 }, true, false, 'petting'],
    ['typing within 3000 ms of a tap', { ...base, lastKey: -1999 }, true, false, 'typing'],
    ['typing even while the mouse moves', { ...base, lastKey: 0, lastMouse: 999 }, true, false, 'typing'],
    ['mouse within 2200 ms', { ...base, lastMouse: -1199 }, true, false, 'mouse'],
    ['not mouse with the mouse hidden', { ...base, lastMouse: 999 }, false, false, 'idle'],
  ] as const)('%s', (_label, times, mouseShown, petting, want) => {
    expect(classifyState(times, 1000, mouseShown, petting)).toBe(want);
  });

  it('counts a change in the number of held buttons as mouse use, not a change of names', () => {
    h = createHarness();
    h.api.setOptions(SHOWN);
    h.api.setInput([], ['left']);
    expect(h.api.state()).toBe('mouse');
    const t = h.state.mouse.lastUsed;
    h.clock.t += 100;
    h.api.setInput([], ['right']);
    expect(h.state.mouse.lastUsed).toBe(t);
    expect(h.state.mouse.buttonDown).toBe(true);
  });

  it('lets a button held longer than 1.4 s go in the scene', () => {
    h = createHarness();
    h.api.setInput([], ['left']);
    h.advance(1400);
    expect(h.state.mouse.buttonDown).toBe(true);
    h.advance(200);
    expect(h.state.mouse.buttonDown).toBe(false);
  });
});

describe('preview parameters', () => {
  it('keeps the eyes shut with eyes=shut and the cat happy with eyes=happy', () => {
    h = createHarness({ search: '?eyes=shut' });
    h.run(200);
    expect(h.state.pose.lid).toBeGreaterThan(0.99);
    expect(h.model.lids[0].mesh.visible).toBe(true);
    h.api.destroy();
    h = createHarness({ search: '?eyes=happy' });
    expect(h.api.state()).toBe('petting');
  });

  it('applies the coat and backdrop by zero-delay timers', () => {
    h = createHarness({ search: '?coat=3&wall=3' });
    h.api.setOptions({ coat: 'tuxedo' });
    h.run(20);
    expect('#' + h.materials.tail.color.getHexString()).toBe('#1d1c1a');
    expect(h.container.style.background).toContain('linear-gradient');
  });

  it('spins the camera by `a`', () => {
    h = createHarness({ search: '?a=0.5' });
    h.run(20);
    expect(h.camera.position.x).toBeCloseTo(10.2 * Math.sin(0.5), 6);
  });
});
