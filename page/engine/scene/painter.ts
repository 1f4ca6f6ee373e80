import { Vector2, WebGLRenderer, type Camera, type Object3D } from 'three';
import type { Halo } from '../coats';
import { HaloPass } from './halo-pass';

/**
 * Whether WebGL is drawn by the CPU (Mesa's llvmpipe, SwiftShader): there
 * four samples a pixel cost as much as the rest of the frame together, so the
 * edges are left unsmoothed. Unknown renderers count as hardware.
 */
export function softwareRenderer(gl: WebGLRenderingContext | WebGL2RenderingContext): boolean {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  return /llvmpipe|softpipe|swrast|swiftshader|software/i.test(name);
}

/**
 * The WebGL renderer with the halo drawn in the scene's own pass. The context
 * itself is not multisampled: on graphics hardware the scene is, offscreen,
 * and the halo pass resolves it.
 */
export class Painter {
  readonly renderer: WebGLRenderer;
  /** Drawn by the CPU: edges unsmoothed, and each drawn frame dear. */
  readonly software: boolean;
  private readonly halo: HaloPass;
  private readonly size = new Vector2();
  private pixelRatio = 1;

  /** `multisample` overrides the choice made from the renderer (for comparing pictures). */
  constructor(options: { multisample?: boolean } = {}) {
    this.renderer = new WebGLRenderer({ antialias: false, alpha: true });
    this.software = softwareRenderer(this.renderer.getContext());
    this.halo = new HaloPass(this.renderer.capabilities.isWebGL2 && (options.multisample ?? !this.software));
  }

  get domElement(): HTMLCanvasElement {
    return this.renderer.domElement;
  }

  /** Draw calls and triangles of the last frame, for the benchmark. */
  get info(): WebGLRenderer['info'] {
    return this.renderer.info;
  }

  setPixelRatio(ratio: number): void {
    this.pixelRatio = ratio;
    this.renderer.setPixelRatio(ratio);
  }

  setSize(width: number, height: number, updateStyle?: boolean): void {
    this.renderer.setSize(width, height, updateStyle);
    this.renderer.getDrawingBufferSize(this.size);
    this.halo.setSize(this.size.x, this.size.y, this.pixelRatio);
  }

  setHalo(halo: Halo): void {
    this.halo.setHalo(halo);
  }

  render(scene: Object3D, camera: Camera): void {
    this.halo.render(this.renderer, scene, camera);
  }

  dispose(): void {
    this.halo.dispose();
    this.renderer.dispose();
  }

  forceContextLoss(): void {
    this.renderer.forceContextLoss();
  }
}
