import type { Page } from '@playwright/test';
import { PerspectiveCamera, Vector3 } from 'three';

export const artifacts = 'tests/e2e/artifacts';

export interface Pixels {
  width: number;
  height: number;
  data: Buffer;
}

/** Lets the canvas's own transparency show by taking away the preview page's backdrop. */
export async function clearPageBackground(page: Page): Promise<void> {
  await page.addStyleTag({
    content: 'html, body, #root, html body main.pet.preview { background: transparent !important; }',
  });
}

/** Waits for the engine's canvas to have drawn something. */
export async function waitForCat(page: Page): Promise<void> {
  await page.locator('.pet-scene canvas').waitFor();
  await page.waitForFunction(() => {
    const c = document.querySelector<HTMLCanvasElement>('.pet-scene canvas');
    return !!c && c.width > 0 && performance.now() > 600;
  });
  await page.waitForTimeout(400);
}

/** The canvas as seen on screen (halo included), with alpha, as RGBA bytes. */
export async function canvasPixels(page: Page, path?: string): Promise<Pixels> {
  const png = await page.locator('.pet-scene canvas').screenshot({ omitBackground: true, path });
  return decodePng(page, png);
}

/** RGBA bytes of a PNG, decoded by the page's browser. */
export async function decodePng(page: Page, png: Buffer): Promise<Pixels> {
  const result = await page.evaluate(async (b64: string) => {
    const img = new Image();
    img.src = `data:image/png;base64,${b64}`;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const ctx = c.getContext('2d')!;
    ctx.drawImage(img, 0, 0);
    const bytes = ctx.getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, b64: btoa(s) };
  }, png.toString('base64'));
  return { width: result.width, height: result.height, data: Buffer.from(result.b64, 'base64') };
}

export interface Region {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

const whole: Region = { x0: 0, y0: 0, x1: 1, y1: 1 };

function hexRgb(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** Pixels of the region for which `hit` holds, given the index of their red byte, as a fraction of the region. */
function regionShare(p: Pixels, r: Region, hit: (i: number) => boolean): number {
  let hits = 0;
  let all = 0;
  for (let y = Math.floor(r.y0 * p.height); y < Math.floor(r.y1 * p.height); y++) {
    for (let x = Math.floor(r.x0 * p.width); x < Math.floor(r.x1 * p.width); x++) {
      all++;
      if (hit(4 * (y * p.width + x))) hits++;
    }
  }
  return hits / Math.max(1, all);
}

/** Opaque pixels within `tolerance` of a colour, as a fraction of the region. */
export function share(p: Pixels, hex: string, tolerance = 14, r: Region = whole): number {
  const [R, G, B] = hexRgb(hex);
  const d = p.data;
  return regionShare(p, r, (i) => d[i + 3]! >= 250 && Math.abs(d[i]! - R) + Math.abs(d[i + 1]! - G) + Math.abs(d[i + 2]! - B) <= tolerance);
}

/** Opaque pixels whose blue exceeds their red by more than `margin`, as a fraction of the region. */
export function blueShare(p: Pixels, margin: number, r: Region = whole): number {
  const d = p.data;
  return regionShare(p, r, (i) => d[i + 3]! === 255 && d[i + 2]! - d[i]! > margin);
}

/** Fully transparent pixels as a fraction of the region. */
export function transparentShare(p: Pixels, r: Region = whole): number {
  const d = p.data;
  return regionShare(p, r, (i) => d[i + 3] === 0);
}

export function pixelAt(p: Pixels, fx: number, fy: number): [number, number, number, number] {
  const i = 4 * (Math.floor(fy * p.height) * p.width + Math.floor(fx * p.width));
  return [p.data[i]!, p.data[i + 1]!, p.data[i + 2]!, p.data[i + 3]!];
}

/** Where a scene point shows in a view of the given size, as fractions of the view (camera unspun). */
export function projectPoint(x: number, y: number, z: number, width: number, height: number): { fx: number; fy: number } {
  const cam = new PerspectiveCamera(width / height < 1 ? 38 : 31, width / height, 0.1, 100);
  cam.position.set(0, 5, 10.2);
  cam.lookAt(0, 1.35, 0.45);
  cam.updateMatrixWorld();
  const v = new Vector3(x, y, z).project(cam);
  return { fx: (v.x + 1) / 2, fy: (1 - v.y) / 2 };
}

/** Collects the label of every key chip the page ever shows. */
export async function recordChips(page: Page): Promise<void> {
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __chips: string[] }).__chips = seen;
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) if (n instanceof HTMLElement && n.classList.contains('chip')) seen.push(n.textContent ?? '');
      }
    }).observe(document, { childList: true, subtree: true });
  });
}

export async function chipsSeen(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { __chips: string[] }).__chips);
}
