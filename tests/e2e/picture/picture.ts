// One still frame of the cat drawn two ways: as the engine draws it, and as it
// was drawn before its frame got cheaper (a multisampled context, the halo as
// four CSS drop-shadows on the canvas, every key cap a mesh of its own).
import { Color, Mesh, MeshBasicMaterial, WebGLRenderer, type Camera, type Object3D } from 'three';
import type { Halo } from '../../../page/engine/coats';
import { buildPetEngine, type RendererLike } from '../../../page/engine/engine';
import { KEY_COLORS, KEY_UNIT, KEYBOARD_X, keyLayout } from '../../../page/engine/math/keyboard';
import { keyPlate } from '../../../page/engine/scene/desk';
import { Painter } from '../../../page/engine/scene/painter';

class EarlierRenderer implements RendererLike {
  private readonly renderer: WebGLRenderer;

  constructor(multisample: boolean) {
    this.renderer = new WebGLRenderer({ antialias: multisample, alpha: true });
  }

  get domElement(): HTMLCanvasElement {
    return this.renderer.domElement;
  }

  setPixelRatio(ratio: number): void {
    this.renderer.setPixelRatio(ratio);
  }

  setSize(width: number, height: number, updateStyle?: boolean): void {
    this.renderer.setSize(width, height, updateStyle);
  }

  render(scene: Object3D, camera: Camera): void {
    this.renderer.render(scene, camera);
  }

  dispose(): void {
    this.renderer.dispose();
  }

  setHalo({ color, width: w }: Halo): void {
    this.domElement.style.filter = [`${w}px 0`, `${-w}px 0`, `0 ${w}px`, `0 ${-w}px`]
      .map((o) => `drop-shadow(${color} ${o} 0)`)
      .join(' ');
  }
}

/** Frames drawn in part, each compared with the same frame drawn whole. */
export interface MovingResult {
  /** Frames drawn, and those of them drawn over less than the whole canvas. */
  drawn: number;
  partial: number;
  /** Pixels over every compared frame where some channel differs from the whole frame. */
  differing: number;
  /** The most any channel differs, of 255. */
  most: number;
  /** Share of the canvas the frames drawn at rest drew over, on average. */
  restShare: number;
  /** Pixels drawn by a frame in which nothing moved. */
  stillPixels: number;
}

declare global {
  interface Window {
    drawStill: (how: 'engine' | 'earlier', multisample: boolean, coat: string) => void;
    drawMoving: (multisample: boolean, coat: string, pixelRatio: number) => MovingResult;
  }
}

window.drawStill = (how, multisample, coat) => {
  const stage = document.createElement('div');
  stage.className = 'stage';
  stage.id = how;
  document.body.appendChild(stage);
  const built = buildPetEngine(stage, { coat }, {
    now: () => 1000,
    random: () => 0.5,
    requestFrame: () => 0,
    cancelFrame: () => {},
    setTimeout: () => 0,
    setInterval: () => 0,
    search: '',
    reducedMotion: true,
    devicePixelRatio: 1,
    createRenderer: () => (how === 'engine' ? new Painter({ multisample }) : new EarlierRenderer(multisample)),
  });
  if (!built) throw new Error('no WebGL');
  if (how === 'earlier') {
    built.desk.caps.visible = false;
    for (const spec of keyLayout()) {
      const g = keyPlate(KEY_UNIT * spec.width - 0.03, 0.15, 0.035, 0.09);
      g.translate(0, -0.045, 0);
      const key = new Mesh(g, new MeshBasicMaterial({ color: new Color(KEY_COLORS[spec.role]) }));
      key.position.set(KEYBOARD_X + spec.ox, 0.145, spec.z);
      built.desk.keyboard.add(key);
    }
  }
  built.frame();
};

window.drawMoving = (multisample, coat, pixelRatio) => {
  const stage = document.createElement('div');
  stage.className = 'stage';
  stage.id = 'moving';
  document.body.appendChild(stage);
  let clock = 1000;
  let seed = 7;
  const painter = new Painter({ multisample });
  const built = buildPetEngine(stage, { coat, sleepMinutes: 5 }, {
    now: () => clock,
    // A fixed sequence: blinks, acts and glances come as they would.
    random: () => (seed = (seed * 16807) % 2147483647) / 2147483647,
    requestFrame: () => 0,
    cancelFrame: () => {},
    setTimeout: () => 0,
    setInterval: () => 0,
    search: '',
    reducedMotion: false,
    devicePixelRatio: pixelRatio,
    createRenderer: () => painter,
  });
  if (!built) throw new Error('no WebGL');
  const { api } = built;
  api.setOptions({ showKeyboard: true, showMouse: true, followKeys: true, coat });
  const gl = painter.renderer.getContext();
  // The engine sizes the drawing buffer at its first frame.
  built.frame();
  const width = gl.drawingBufferWidth;
  const height = gl.drawingBufferHeight;
  const partial = new Uint8Array(4 * width * height);
  const whole = new Uint8Array(4 * width * height);
  const result: MovingResult = { drawn: 0, partial: 0, differing: 0, most: 0, restShare: 0, stillPixels: 0 };
  let restFrames = 0;
  let checking = false;
  const render = painter.render.bind(painter);
  // At a checkpoint the frame is drawn as the engine draws it, then whole, before the engine moves on.
  painter.render = (s, c) => {
    render(s, c);
    const drawn = painter.drawn;
    if (drawn) {
      result.drawn++;
      const share = (drawn.width * drawn.height) / (width * height);
      if (share < 1) result.partial++;
      if (resting) {
        result.restShare += share;
        restFrames++;
      }
    }
    if (!checking) return;
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, partial);
    painter.invalidate();
    render(s, c);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, whole);
    for (let i = 0; i < partial.length; i += 4) {
      let most = 0;
      for (let k = 0; k < 4; k++) most = Math.max(most, Math.abs(partial[i + k]! - whole[i + k]!));
      if (most > 0) result.differing++;
      result.most = Math.max(result.most, most);
    }
  };
  let resting = false;
  const held = new Set<string>();
  const codes = ['KeyQ', 'KeyH', 'Space', 'KeyP', 'Digit1', 'KeyM', 'Enter', 'KeyZ'];
  // Typing over the whole keyboard, then the mouse, then a long rest, as a session goes.
  for (let i = 0; i < 1000; i++) {
    clock += i < 400 ? 1000 / 60 : 120;
    if (i < 240 && i % 9 === 0) {
      const code = codes[(i / 9) % codes.length]!;
      if (held.has(code)) held.delete(code);
      else held.add(code);
      api.setInput(held, []);
    } else if (i >= 240 && i < 330 && i % 6 === 0) {
      held.clear();
      api.mouseMoved();
      api.setInput(held, i % 24 === 0 ? ['left'] : []);
    }
    resting = i >= 800;
    checking = i % 10 === 9;
    built.frame();
  }
  checking = false;
  resting = false;
  result.restShare /= Math.max(1, restFrames);
  // The clock stands still: once what the last step posed after its draw is drawn, a frame finds nothing moved.
  api.setOptions({});
  built.frame();
  api.setOptions({});
  built.frame();
  const still = painter.drawn;
  result.stillPixels = still ? still.width * still.height : 0;
  return result;
};
