import { Vector2, WebGLRenderer, type Camera, type Object3D } from 'three';
import type { Halo } from '../coats';
import { HaloPass } from './halo-pass';

/** Whether the renderer names itself as one that draws on the CPU (Mesa's llvmpipe, SwiftShader). */
function namedSoftware(gl: WebGLRenderingContext | WebGL2RenderingContext): boolean {
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  return /llvmpipe|softpipe|swrast|swiftshader|software/i.test(name);
}

export interface PainterOptions {
  /** The page was told that WebGL is drawn on the CPU (a browser may hide the renderer's name). */
  software?: boolean;
  /** Fixes whether the scene is multisampled (for comparing pictures). */
  multisample?: boolean;
}

/**
 * The WebGL renderer with the halo drawn in the scene's own pass. The context
 * itself is not multisampled: on graphics hardware the scene is, offscreen,
 * and the halo pass resolves it. Where WebGL is drawn on the CPU four samples
 * a pixel cost as much as the rest of the frame, so there the edges are left
 * unsmoothed and the engine draws sparingly.
 */
export class Painter {
  readonly renderer: WebGLRenderer;
  /** Drawn on the CPU: edges unsmoothed, and each drawn frame dear. */
  readonly software: boolean;
  private readonly halo: HaloPass;
  private readonly size = new Vector2();
  private pixelRatio = 1;

  constructor(options: PainterOptions = {}) {
    this.renderer = new WebGLRenderer({ antialias: false, alpha: true });
    // Counted over both passes of a frame, for the benchmark.
    this.renderer.info.autoReset = false;
    this.software = options.software === true || namedSoftware(this.renderer.getContext());
    this.halo = new HaloPass(this.renderer.capabilities.isWebGL2 && (options.multisample ?? !this.software));
  }

  get domElement(): HTMLCanvasElement {
    return this.renderer.domElement;
  }

  /** Draw calls and triangles of the last drawn frame, for the benchmark. */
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
    this.renderer.info.reset();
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
