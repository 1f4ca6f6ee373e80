import { Vector2, WebGLRenderer, type Camera, type Object3D, type Scene } from 'three';
import type { Halo } from '../coats';
import { DirtyRegion, type PixelRect } from './dirty-region';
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
  /** Every frame drawn whole, as a reference for the frames drawn in part. */
  whole?: boolean;
}

/**
 * The WebGL renderer with the halo drawn in the scene's own pass. The context
 * itself is not multisampled: on graphics hardware the scene is, offscreen,
 * and the halo pass resolves it. Where WebGL is drawn on the CPU four samples
 * a pixel cost as much as the rest of the frame, so there the edges are left
 * unsmoothed and the engine draws sparingly.
 *
 * A frame redraws only the part of the canvas that changed since the one
 * before (see DirtyRegion), grown by the halo's reach; the drawing buffer is
 * preserved, so the rest stays as it was drawn.
 */
export class Painter {
  readonly renderer: WebGLRenderer;
  /** Drawn on the CPU: edges unsmoothed, and each drawn frame dear. */
  readonly software: boolean;
  private readonly halo: HaloPass;
  private readonly dirty = new DirtyRegion();
  private readonly whole: boolean;
  private readonly size = new Vector2();
  private pixelRatio = 1;
  /** The part of the canvas the last frame drew, device pixels; null when it drew nothing. */
  drawn: Readonly<PixelRect> | null = null;

  constructor(options: PainterOptions = {}) {
    // Kept in the canvas's own buffer rather than in a target copied whole to it
    // at every frame: measured in the web view, the copy cost more than the browser's
    // own copy of a preserved buffer.
    // The canvas only receives the halo pass, which tests no depth: the depth and stencil
    // buffers are the scene target's, and the canvas has none to keep and clear.
    this.renderer = new WebGLRenderer({ antialias: false, alpha: true, preserveDrawingBuffer: true, depth: false, stencil: false });
    // Counted over both passes of a frame, for the benchmark.
    this.renderer.info.autoReset = false;
    // Each pass clears what it draws over itself, inside the region it draws.
    this.renderer.autoClear = false;
    // What the scene's own clear would set; three.js starts from opaque black.
    this.renderer.setClearColor(0x000000, 0);
    this.whole = options.whole === true;
    this.renderer.domElement.addEventListener('webglcontextrestored', () => this.dirty.invalidate());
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
    this.dirty.invalidate();
  }

  setHalo(halo: Halo): void {
    this.halo.setHalo(halo);
    this.dirty.invalidate();
  }

  /** The next frame is drawn whole. */
  invalidate(): void {
    this.dirty.invalidate();
  }

  render(scene: Object3D, camera: Camera): void {
    this.renderer.info.reset();
    // The matrices are brought up to date here, once, for the region and the draw.
    scene.updateMatrixWorld();
    if (camera.parent === null) camera.updateMatrixWorld();
    if (this.whole) this.dirty.invalidate();
    const region = this.dirty.take(scene, camera, this.size.x, this.size.y, this.halo.reach);
    this.drawn = region;
    if (!region) return;
    const s = scene as Partial<Scene>;
    const autoUpdate = s.autoUpdate;
    if (autoUpdate !== undefined) s.autoUpdate = false;
    const full = region.width === this.size.x && region.height === this.size.y;
    this.halo.render(this.renderer, scene, camera, full ? null : region);
    if (autoUpdate !== undefined) s.autoUpdate = autoUpdate;
  }

  dispose(): void {
    this.halo.dispose();
    this.renderer.dispose();
  }

  forceContextLoss(): void {
    this.renderer.forceContextLoss();
  }
}
