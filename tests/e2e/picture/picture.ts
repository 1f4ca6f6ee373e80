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

declare global {
  interface Window {
    drawStill: (how: 'engine' | 'earlier', multisample: boolean, coat: string) => void;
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
