import {
  Color, LinearFilter, Mesh, NearestFilter, OrthographicCamera, PlaneGeometry, RGBAFormat, Scene, ShaderMaterial, Vector2,
  WebGLMultisampleRenderTarget, WebGLRenderTarget, NoBlending, type Camera, type Object3D, type WebGLRenderer,
} from 'three';
import type { Halo } from '../coats';
import type { PixelRect } from './dirty-region';

// The outline around the cat, keyboard and mouse. A chain of four CSS
// drop-shadows on the canvas drew it before, but under a software rasteriser
// the compositor's filter passes cost more than the whole scene. This pass
// computes the same chain from the scene's alpha in one draw: each drop-shadow
// (offset d, no blur) lays the colour under the picture with the alpha moved by
// d, so after the four steps alpha is A4 and premultiplied colour is
// P0 + c·(A4 − A0). The same pass resolves the scene's multisampled target.
// Shifts of less than a pixel (the finer halo of the pale coats) have a
// program of their own; shifts of more than one that are not whole (the finer
// halo at twice the pixel density) are taken as if whole, a close likeness.
const vertexShader = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = vec4(position.xy, 0.0, 1.0);
}
`;

const fragmentShader = /* glsl */ `
uniform sampler2D scene;
uniform vec2 texel;
uniform float d;
uniform vec3 color;
varying vec2 vUv;

float a(vec2 at) { return texture2D(scene, at).a; }

// "p over q" for alphas: both lay coverage, one under the other.
float over(float p, float q) { return p + q - p * q; }

#ifdef WHOLE
// A shift by whole pixels moves every pixel onto another. Along one axis the
// first shadow lays A(q − d) under A(q), the second lays that result, moved
// by −d, under it: A(p) over A(p − d) over A(p + d) over A(p) again.
float pair(float here, float before, float after) { return over(over(here, before), over(after, here)); }

void main() {
  vec2 dx = vec2(texel.x * d, 0.0);
  vec2 dy = vec2(0.0, texel.y * d);
  vec4 src = texture2D(scene, vUv);
  float mid = pair(src.a, a(vUv - dx), a(vUv + dx));
  float below = pair(a(vUv - dy), a(vUv - dy - dx), a(vUv - dy + dx));
  float above = pair(a(vUv + dy), a(vUv + dy - dx), a(vUv + dy + dx));
  float alpha = pair(mid, below, above);
  gl_FragColor = vec4(src.rgb + color * (alpha - src.a), alpha);
}
#else
// A shift by a fraction d of a pixel blends each pixel with its neighbour, and
// each later shadow blends the previous result again, so the chain is
// followed step by step over the pixel and its neighbours.
float a1(vec2 q) { return over(a(q), a(q - vec2(texel.x * d, 0.0))); }

float a2(vec2 r) {
  float here = a1(r);
  return over(here, mix(here, a1(r + vec2(texel.x, 0.0)), d));
}

void main() {
  vec2 up = vec2(0.0, texel.y);
  vec4 src = texture2D(scene, vUv);
  float below = a2(vUv - up);
  float mid = a2(vUv);
  float above = a2(vUv + up);
  float a3 = over(mid, mix(mid, above, d));
  float a3below = over(below, mix(below, mid, d));
  float alpha = over(a3, mix(a3, a3below, d));
  gl_FragColor = vec4(src.rgb + color * (alpha - src.a), alpha);
}
#endif
`;

/** Draws a scene through an offscreen target and lays the halo under it. */
export class HaloPass {
  private readonly target: WebGLRenderTarget;
  private readonly material: ShaderMaterial;
  private readonly quad: Scene;
  private readonly camera = new OrthographicCamera(-1, 1, 1, -1, 0, 1);
  private readonly texel = new Vector2();
  private halo: Halo = { color: '#000000', width: 0 };
  private pixelRatio = 1;

  constructor(multisample: boolean) {
    this.target = HaloPass.createTarget(multisample);
    this.material = new ShaderMaterial({
      uniforms: {
        scene: { value: this.target.texture },
        texel: { value: this.texel },
        d: { value: 0 },
        color: { value: new Color() },
      },
      defines: { WHOLE: 1 },
      vertexShader,
      fragmentShader,
      depthTest: false,
      depthWrite: false,
      blending: NoBlending,
      transparent: false,
    });
    this.quad = new Scene();
    const quad = new Mesh(new PlaneGeometry(2, 2), this.material);
    // It covers the view whatever the camera: no bounding sphere to test at every draw.
    quad.frustumCulled = false;
    this.quad.add(quad);
  }

  // Without WebGL 2 there are no multisampled targets; the edges then stay unsmoothed.
  private static createTarget(multisample: boolean): WebGLRenderTarget {
    const options = { format: RGBAFormat, minFilter: LinearFilter, magFilter: LinearFilter, depthBuffer: true };
    return multisample ? new WebGLMultisampleRenderTarget(1, 1, options) : new WebGLRenderTarget(1, 1, options);
  }

  /** The size in device pixels of the drawing buffer, and how many of them make a CSS pixel. */
  setSize(width: number, height: number, pixelRatio: number): void {
    this.target.setSize(width, height);
    this.pixelRatio = pixelRatio;
    this.update();
  }

  setHalo(halo: Halo): void {
    this.halo = halo;
    (this.material.uniforms.color!.value as Color).set(halo.color);
    this.update();
  }

  /**
   * How far in device pixels the halo reaches from what it outlines: a
   * change of the scene changes the halo this far around it.
   */
  get reach(): number {
    return Math.ceil(this.halo.width * this.pixelRatio) + 1;
  }

  /**
   * Draws the scene into its target and the halo onto the canvas, both only
   * inside `region` (device pixels, the halo's reach included); the rest of
   * the target and of the canvas is kept from the frames before. The whole
   * canvas when `region` is null.
   */
  render(renderer: WebGLRenderer, scene: Object3D, camera: Camera, region: PixelRect | null): void {
    const target = this.target;
    if (region) target.scissor.set(region.x, region.y, region.width, region.height);
    target.scissorTest = region !== null;
    renderer.setRenderTarget(target);
    renderer.clear();
    renderer.render(scene, camera);
    renderer.setRenderTarget(null);
    if (region) {
      // three.js counts the canvas's scissor in CSS pixels, and rounds down after scaling:
      // at an uneven ratio the rectangle is widened so that it still covers the region.
      const r = this.pixelRatio;
      const pad = Number.isInteger(r) ? 0 : 2;
      renderer.setScissor(region.x / r, region.y / r, (region.width + pad) / r, (region.height + pad) / r);
    }
    renderer.setScissorTest(region !== null);
    // The quad covers every pixel it is drawn over and blends nothing: no clear before it.
    renderer.render(this.quad, this.camera);
    renderer.setScissorTest(false);
  }

  dispose(): void {
    this.target.dispose();
    this.material.dispose();
    for (const child of this.quad.children) (child as Mesh).geometry.dispose();
  }

  private update(): void {
    const d = this.halo.width * this.pixelRatio;
    this.texel.set(1 / this.target.width, 1 / this.target.height);
    this.material.uniforms.d!.value = d;
    const whole = Number.isInteger(d);
    const fraction = d < 1 && !whole;
    if (('WHOLE' in this.material.defines) === fraction) {
      if (fraction) delete this.material.defines.WHOLE;
      else this.material.defines.WHOLE = 1;
      this.material.needsUpdate = true;
    }
    // Whole pixels need no filtering, which a software renderer pays for at every sample.
    const filter = whole ? NearestFilter : LinearFilter;
    const texture = this.target.texture;
    if (texture.magFilter !== filter) {
      texture.minFilter = filter;
      texture.magFilter = filter;
      // The target is set up again, with the new filter, when next drawn into.
      this.target.dispose();
    }
  }
}
