import { BufferAttribute, BufferGeometry, DynamicDrawUsage, Mesh, type Material } from 'three';
import type { CurveSampler } from '../math/curves';
import { placeDecal } from '../math/decal';
import type { DecalPlacement } from '../math/face';
import type { Vec3 } from '../math/scalar';
import { sweepTube } from '../math/tube';
import { decalIndices, decalPositions } from '../geometry/decal-geometry';
import { tubeIndices, tubePositions } from '../geometry/tube-geometry';

// Shared index buffers: every decal and every tube has the same topology.
let decalIndex: BufferAttribute | null = null;
let tubeIndex: BufferAttribute | null = null;

function dynamicGeometry(positions: Float32Array, index: BufferAttribute): { geometry: BufferGeometry; attr: BufferAttribute } {
  const geometry = new BufferGeometry();
  const attr = new BufferAttribute(positions, 3);
  attr.setUsage(DynamicDrawUsage);
  geometry.setAttribute('position', attr);
  geometry.setIndex(index);
  return { geometry, attr };
}

/** A face decal whose 193 vertices are rewritten in place. */
export class DecalMesh {
  readonly mesh: Mesh;
  private readonly positions = decalPositions();
  private readonly attr: BufferAttribute;

  constructor(material: Material, renderOrder: number) {
    decalIndex ??= new BufferAttribute(decalIndices(), 1);
    const { geometry, attr } = dynamicGeometry(this.positions, decalIndex);
    this.attr = attr;
    this.mesh = new Mesh(geometry, material);
    this.mesh.frustumCulled = false;
    this.mesh.renderOrder = renderOrder;
  }

  // The last placement drawn: a resting face leaves the buffer and its upload alone.
  private readonly last = new Float64Array(6).fill(NaN);

  place(d: DecalPlacement): void {
    this.mesh.visible = d.visible;
    if (!d.visible) return;
    const l = this.last;
    if (l[0] === d.x && l[1] === d.y && l[2] === d.rx && l[3] === d.ry && l[4] === d.rotation && l[5] === d.lift) return;
    l[0] = d.x;
    l[1] = d.y;
    l[2] = d.rx;
    l[3] = d.ry;
    l[4] = d.rotation;
    l[5] = d.lift;
    placeDecal(this.positions, d.x, d.y, d.rx, d.ry, d.rotation, d.lift);
    this.attr.needsUpdate = true;
  }
}

/** A swept tube of 756 vertices rewritten in place. */
export class TubeMesh {
  readonly mesh: Mesh;
  readonly positions = tubePositions();
  private readonly attr: BufferAttribute;

  constructor(material: Material, renderOrder: number) {
    tubeIndex ??= new BufferAttribute(tubeIndices(), 1);
    const { geometry, attr } = dynamicGeometry(this.positions, tubeIndex);
    this.attr = attr;
    this.mesh = new Mesh(geometry, material);
    this.mesh.frustumCulled = false;
    this.mesh.renderOrder = renderOrder;
  }

  sweep(curve: CurveSampler, radii: Float64Array, ref: Vec3): void {
    sweepTube(this.positions, curve, radii, ref);
    this.attr.needsUpdate = true;
  }
}
