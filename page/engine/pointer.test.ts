import { Vector3 } from 'three';
import { afterEach, describe, expect, it } from 'vitest';
import { createHarness, type Harness } from './testing/harness';

let h: Harness;
afterEach(() => h?.api.destroy());

function pointer(type: string, target: EventTarget, x: number, y: number, pointerType = 'mouse', relatedTarget: EventTarget | null = null) {
  const e = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, relatedTarget: relatedTarget as Element | null });
  Object.defineProperty(e, 'pointerType', { value: pointerType });
  target.dispatchEvent(e);
}

/** Client position of a point in the scene, in the harness's 400 × 400 view. */
function clientOf(p: Vector3): [number, number] {
  const v = p.clone().project(h.camera);
  return [((v.x + 1) / 2) * 400, ((1 - v.y) / 2) * 400];
}

function start() {
  h = createHarness();
  h.api.setOptions({ showKeyboard: true, showMouse: true, followKeys: true });
  h.run(50);
}

describe('pointer tracking', () => {
  it('maps the pointer to [−1, 1] over the container and forgets it when it leaves the window', () => {
    start();
    pointer('pointermove', h.renderer.domElement, 300, 100);
    expect(h.state.pointer.at).toEqual({ x: 0.5, y: -0.5 });
    pointer('pointerout', h.renderer.domElement, 300, 100, 'mouse', h.container);
    expect(h.state.pointer.at).not.toBeNull();
    pointer('pointerout', h.renderer.domElement, 300, 100);
    expect(h.state.pointer.at).toBeNull();
  });

  it.each([
    ['a 2 px move', 'mouse', 1, 1, false],
    ['a 3 px move', 'mouse', 2, 1, true],
    ['a touch move', 'touch', 30, 30, false],
    ['a pen move', 'pen', 3, 0, true],
  ])('counts %s as mouse use: %s', (_label, type, dx, dy, counts) => {
    start();
    pointer('pointermove', h.renderer.domElement, 100, 100, type);
    pointer('pointermove', h.renderer.domElement, 100 + dx, 100 + dy, type);
    expect(h.state.mouse.lastUsed > 0).toBe(counts);
    expect(h.state.mouse.wigX).toBeCloseTo(counts ? 0.004 * dx : 0, 10);
  });
});

describe('petting', () => {
  it('pets on a press on the head, towards the side pressed, until 900 ms after release', () => {
    start();
    const head = h.model.headGroup.getWorldPosition(new Vector3());
    const [x, y] = clientOf(head);
    pointer('pointerdown', h.renderer.domElement, x + 20, y);
    expect(h.state.pointer.petting).toBe(true);
    expect(h.state.pointer.petSide).toBe(-1);
    expect(h.api.state()).toBe('petting');
    h.run(2000);
    expect(h.api.state()).toBe('petting');
    // Never quiet while petted: every frame is drawn.
    const drawn = h.renders;
    h.run(160);
    expect(h.renders - drawn).toBe(10);
    expect(h.state.pose.tilt).toBeLessThan(0);
    pointer('pointerup', window, 0, 0);
    h.run(880);
    expect(h.api.state()).toBe('petting');
    h.run(40);
    expect(h.api.state()).toBe('idle');
    pointer('pointerdown', h.renderer.domElement, x - 20, y);
    expect(h.state.pointer.petSide).toBe(1);
    pointer('pointercancel', window, 0, 0);
    expect(h.state.pointer.petting).toBe(false);
  });

  // A press that becomes a window move never sees its release: the window manager takes the pointer.
  it.each([
    ['its capture is lost', () => pointer('lostpointercapture', h.renderer.domElement, 0, 0)],
    ['the window loses focus', () => window.dispatchEvent(new FocusEvent('blur'))],
  ])('ends petting without a release when %s, with the usual afterglow', (_label, end) => {
    start();
    const [x, y] = clientOf(h.model.headGroup.getWorldPosition(new Vector3()));
    pointer('pointerdown', h.renderer.domElement, x, y);
    expect(h.state.pointer.petting).toBe(true);
    end();
    expect(h.state.pointer.petting).toBe(false);
    h.run(880);
    expect(h.api.state()).toBe('petting');
    h.run(40);
    expect(h.api.state()).toBe('idle');
  });

  it('pets on an ear tip too', () => {
    start();
    h.scene.updateMatrixWorld();
    const ear = h.model.earPivots[1].localToWorld(new Vector3(0, 0.45, 0));
    const [x, y] = clientOf(ear);
    pointer('pointerdown', h.renderer.domElement, x, y);
    expect(h.state.pointer.petting).toBe(true);
  });

  it.each([
    ['the body', new Vector3(0, 1.0, 0.6)],
    ['the keyboard', new Vector3(0.9, 0.2, 1.6)],
    ['empty space', new Vector3(-2.5, 3, 0)],
  ])('does not pet on a press on %s', (_label, p) => {
    start();
    const [x, y] = clientOf(p);
    pointer('pointerdown', h.renderer.domElement, x, y);
    expect(h.state.pointer.petting).toBeFalsy();
    expect(h.api.state()).toBe('idle');
  });

  it('ignores presses outside the container or on a button inside it', () => {
    start();
    const [x, y] = clientOf(h.model.headGroup.getWorldPosition(new Vector3()));
    const outside = document.createElement('div');
    document.body.appendChild(outside);
    pointer('pointerdown', outside, x, y);
    const button = document.createElement('button');
    h.container.appendChild(button);
    pointer('pointerdown', button, x, y);
    expect(h.state.pointer.petting).toBeFalsy();
  });
});
