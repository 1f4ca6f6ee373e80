import { describe, expect, it } from 'vitest';
import { BoxGeometry, BufferAttribute, BufferGeometry, Group, Mesh, MeshBasicMaterial, PerspectiveCamera, Scene, Vector3 } from 'three';
import { DirtyRegion, type PixelRect } from './dirty-region';

const W = 200;
const H = 160;

/** Two boxes far apart, seen from the front: one that the cases change, one that stays. */
function world() {
  const scene = new Scene();
  const camera = new PerspectiveCamera(40, W / H, 0.1, 100);
  camera.position.set(0, 0, 10);
  camera.lookAt(0, 0, 0);
  const group = new Group();
  const moving = new Mesh(new BoxGeometry(0.5, 0.5, 0.5), new MeshBasicMaterial({ color: 0x336699 }));
  moving.position.set(-2, 0, 0);
  group.add(moving);
  const still = new Mesh(new BoxGeometry(0.5, 0.5, 0.5), new MeshBasicMaterial());
  still.position.set(2.5, 1.5, 0);
  scene.add(group, still);
  const region = new DirtyRegion();
  const take = (grow = 0): PixelRect | null => {
    scene.updateMatrixWorld();
    camera.updateMatrixWorld();
    const r = region.take(scene, camera, W, H, grow);
    return r && { ...r };
  };
  // The first frame is drawn whole.
  expect(take()).toEqual({ x: 0, y: 0, width: W, height: H });
  return { scene, camera, group, moving, still, region, take };
}

/** A mesh's bounds on screen, device pixels from the bottom left. */
function onScreen(mesh: Mesh, camera: PerspectiveCamera) {
  mesh.updateMatrixWorld();
  mesh.geometry.computeBoundingBox();
  const box = mesh.geometry.boundingBox!;
  const out = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (let k = 0; k < 8; k++) {
    const p = new Vector3(k & 1 ? box.max.x : box.min.x, k & 2 ? box.max.y : box.min.y, k & 4 ? box.max.z : box.min.z);
    p.applyMatrix4(mesh.matrixWorld).project(camera);
    const x = ((p.x + 1) / 2) * W;
    const y = ((p.y + 1) / 2) * H;
    out.minX = Math.min(out.minX, x);
    out.maxX = Math.max(out.maxX, x);
    out.minY = Math.min(out.minY, y);
    out.maxY = Math.max(out.maxY, y);
  }
  return out;
}

function covers(r: PixelRect, b: ReturnType<typeof onScreen>): boolean {
  return r.x <= Math.floor(b.minX) && r.y <= Math.floor(b.minY) && r.x + r.width >= Math.ceil(b.maxX) && r.y + r.height >= Math.ceil(b.maxY);
}

function overlaps(r: PixelRect, b: ReturnType<typeof onScreen>): boolean {
  return r.x < b.maxX && b.minX < r.x + r.width && r.y < b.maxY && b.minY < r.y + r.height;
}

type World = ReturnType<typeof world>;

describe('DirtyRegion', () => {
  it('finds nothing to draw when nothing changed, however often it looks', () => {
    const w = world();
    expect(w.take()).toBeNull();
    expect(w.take(5)).toBeNull();
  });

  // Each change must redraw where the box was drawn and where it is now, and leave the still box alone.
  const changes: { label: string; change: (w: World) => void; gone?: boolean }[] = [
    { label: 'moved', change: (w) => w.moving.position.set(-1.2, -0.8, 0) },
    { label: 'turned', change: (w) => w.moving.rotation.set(0.3, 0.5, 0) },
    { label: 'moved with its parent', change: (w) => w.group.position.set(0.4, 0.3, 0) },
    { label: 'reshaped in place', change: (w) => {
      const p = w.moving.geometry.attributes.position as BufferAttribute;
      for (let i = 0; i < p.count; i++) p.setX(i, p.getX(i) * 1.6);
      p.needsUpdate = true;
    } },
    { label: 'given a new geometry', change: (w) => (w.moving.geometry = new BoxGeometry(0.8, 0.3, 0.3)) },
    { label: 'recoloured by less than an 8-bit step', change: (w) => {
      (w.moving.material as MeshBasicMaterial).color.r += 1e-4;
    } },
    { label: 'given another material', change: (w) => (w.moving.material = new MeshBasicMaterial()) },
    { label: 'hidden', change: (w) => (w.moving.visible = false), gone: true },
    { label: 'hidden with its parent', change: (w) => (w.group.visible = false), gone: true },
    { label: 'taken out of the scene', change: (w) => w.group.remove(w.moving), gone: true },
  ];
  for (const { label, change, gone } of changes) {
    it(`redraws a mesh ${label} where it was and where it is, and nothing else`, () => {
      const w = world();
      const before = onScreen(w.moving, w.camera);
      change(w);
      const r = w.take();
      expect(r).not.toBeNull();
      expect(covers(r!, before)).toBe(true);
      if (!gone) expect(covers(r!, onScreen(w.moving, w.camera))).toBe(true);
      expect(overlaps(r!, onScreen(w.still, w.camera))).toBe(false);
      // Taken as drawn: the next frame finds nothing.
      expect(w.take()).toBeNull();
    });
  }

  it('redraws a mesh shown again, or added, where it now is', () => {
    const w = world();
    w.moving.visible = false;
    w.take();
    w.moving.visible = true;
    expect(covers(w.take()!, onScreen(w.moving, w.camera))).toBe(true);
    const added = new Mesh(new BoxGeometry(0.2, 0.2, 0.2), new MeshBasicMaterial());
    added.position.set(0, -1.5, 0);
    w.scene.add(added);
    const r = w.take()!;
    expect(covers(r, onScreen(added, w.camera))).toBe(true);
    expect(overlaps(r, onScreen(w.moving, w.camera))).toBe(false);
  });

  it('grows the rectangle by the given pixels and keeps it inside the buffer', () => {
    const w = world();
    w.moving.position.x = -1.9;
    const tight = w.take()!;
    w.moving.position.x = -2;
    const grown = w.take(4)!;
    expect(grown).toEqual({ x: tight.x - 4, y: tight.y - 4, width: tight.width + 8, height: tight.height + 8 });
    // A mesh half off the left edge.
    w.moving.position.x = -4.6;
    const edge = w.take(30)!;
    expect(edge.x).toBe(0);
    expect(edge.y).toBeGreaterThanOrEqual(0);
    expect(edge.y + edge.height).toBeLessThanOrEqual(H);
  });

  const wholes: { label: string; change: (w: World) => void }[] = [
    { label: 'the camera moved', change: (w) => w.camera.position.set(0.1, 0, 10) },
    { label: 'the lens changed', change: (w) => {
      w.camera.fov = 45;
      w.camera.updateProjectionMatrix();
    } },
    { label: 'the owner asked for it', change: (w) => w.region.invalidate() },
    { label: 'a mesh reached behind the camera', change: (w) => w.moving.position.set(0, 0, 10.2) },
    { label: 'a mesh holds no number', change: (w) => w.moving.position.set(NaN, 0, 0) },
  ];
  for (const { label, change } of wholes) {
    it(`redraws everything when ${label}`, () => {
      const w = world();
      change(w);
      expect(w.take()).toEqual({ x: 0, y: 0, width: W, height: H });
    });
  }

  it('redraws everything at a new size, and an empty geometry lights nothing', () => {
    const w = world();
    w.scene.updateMatrixWorld();
    expect(w.region.take(w.scene, w.camera, W + 1, H, 0)).toEqual({ x: 0, y: 0, width: W + 1, height: H });
    expect(w.region.take(w.scene, w.camera, W + 1, H, 0)).toBeNull();
    w.scene.add(new Mesh(new BufferGeometry(), new MeshBasicMaterial()));
    w.scene.updateMatrixWorld();
    expect(w.region.take(w.scene, w.camera, W + 1, H, 0)).toBeNull();
  });
});
