import {
  BufferAttribute, BufferGeometry, CatmullRomCurve3, Group, LatheGeometry, Mesh, QuadraticBezierCurve3,
  SphereGeometry, TubeGeometry, Vector2, Vector3, type Material, type Object3D,
} from 'three';
import { bodySurface } from '../geometry/body-geometry';
import { earLathePoints, innerEar } from '../geometry/ear-geometry';
import { catmullRomAt, quadraticBezierAt, type CurveSampler } from '../math/curves';
import { createEyeLayout, eyeLayout, foreheadMarks, mouthLayout, type DecalPlacement } from '../math/face';
import { createLegShape, legCoreRadius, legRimWeight, legShape, type LegShape } from '../math/leg';
import type { PawSide } from '../math/keyboard';
import type { PetPose } from '../math/pose';
import type { Vec3 } from '../math/scalar';
import { TAIL_UPRIGHT, tailPose, tailRadius } from '../math/tail';
import { fillRadii, TUBE_RADII, tubeRadii } from '../math/tube';
import { legAnchors, legRadiusFor, SHAPE, whiskerPivot, type Shape } from '../math/shape';
import { DecalMesh, TubeMesh } from './dynamic-mesh';
import type { MaterialTable } from './materials';

// Where WebGL is drawn on the CPU a frame's cost follows its triangles more than its pixels. The
// head, some fifty pixels across, needs the fine sphere for a smooth outline; the feet, shoulders
// and tongue, a third of that or less, lose nothing a pixel shows on the coarse one (its outline
// strays under a fifth of a pixel from the true curve there) and drew a quarter of all triangles.
const ELLIPSOID = new SphereGeometry(1, 40, 28);
const SMALL_ELLIPSOID = new SphereGeometry(1, 24, 16);

function ellipsoid(material: Material, a: number, b: number, c: number, renderOrder = 0, small = true): Mesh {
  const m = new Mesh(small ? SMALL_ELLIPSOID : ELLIPSOID, material);
  m.scale.set(a, b, c);
  m.renderOrder = renderOrder;
  return m;
}

/** A foot: a paler pad inside a slightly larger outline shell. */
function foot(materials: MaterialTable, outlineOrder: number, padOrder: number): { group: Group; outline: Mesh } {
  const group = new Group();
  const outline = ellipsoid(materials.line, 0.216, 0.118, 0.325, outlineOrder);
  outline.position.set(0, -0.012, 0.022);
  group.add(outline, ellipsoid(materials.patch, 0.2, 0.11, 0.31, padOrder));
  return { group, outline };
}

export interface LegSet {
  side: PawSide;
  sign: number;
  rim: TubeMesh;
  core: TubeMesh;
  shoulder: Mesh;
  foot: Group;
  footOutline: Mesh;
  shape: LegShape;
  /** Shoulder point of this frame. */
  s: Vec3;
  /** The paw point the leg was last built to; NaN when it must be built again. */
  builtTo: Vec3;
  curve: CurveSampler;
  /** Radii per ring: the core's follow the shape, the rim's are refilled each frame from its thickness. */
  coreRadii: Float64Array;
  rimRadii: Float64Array;
  /** Anchors from the shape parameters. */
  shoulderAnchor: Vec3;
  rest: Vec3;
  raised: Vec3;
}

const X_AXIS: Vec3 = { x: 1, y: 0, z: 0 };
const Z_AXIS: Vec3 = { x: 0, y: 0, z: 1 };
const RIM_WEIGHTS = fillRadii(tubeRadii(), legRimWeight);

/** The cat: static pieces built once, moving pieces rewritten in place. */
export class CatModel {
  readonly catGroup = new Group();
  readonly torso = new Group();
  readonly bodyGroup = new Group();
  readonly headCarrier = new Group();
  readonly headGroup = new Group();
  readonly bodyMesh: Mesh;
  readonly head: Mesh;
  readonly tongue: Mesh;
  readonly earPivots: [Group, Group];
  readonly whiskers: Group[] = [];
  readonly irises: [DecalMesh, DecalMesh];
  readonly pupils: [DecalMesh, DecalMesh];
  readonly lids: [DecalMesh, DecalMesh];
  readonly marks: DecalMesh[];
  readonly mouth: DecalMesh;
  readonly hindFeet: [Group, Group];
  readonly tail: TubeMesh;
  readonly legs: Record<PawSide, LegSet>;
  legRadius = 0.16;
  footSize = 1;
  tailThickness = 1;
  private bodyKey = NaN;
  private readonly tailPoints = new Float64Array(TAIL_UPRIGHT);
  private lastCurl = 0;
  private lastSwish = 0;
  private readonly eye = createEyeLayout();
  private readonly mouthPlacement: DecalPlacement = { x: 0, y: 0, rx: 0, ry: 0, rotation: 0, lift: 0, visible: false };
  private readonly tailCurve: CurveSampler;
  private readonly tailRadii = tubeRadii();
  private shape: Shape = SHAPE;

  constructor(
    private readonly materials: MaterialTable,
    scene: Object3D,
  ) {
    const m = materials;
    this.catGroup.position.set(0, 0, 0.08);
    this.torso.matrixAutoUpdate = false;
    this.headCarrier.matrixAutoUpdate = false;
    this.catGroup.add(this.torso);
    this.torso.add(this.bodyGroup, this.headCarrier);
    this.headCarrier.add(this.headGroup);
    this.headGroup.position.set(0, 2.3, 0.1);

    this.bodyMesh = new Mesh(new BufferGeometry(), m.body);
    this.bodyGroup.add(this.bodyMesh);

    this.head = ellipsoid(m.head, 0.86, 0.66, 0.7, 0, false);
    this.tongue = ellipsoid(m.tongue, 0.06, 0.085, 0.04, 10);
    this.tongue.position.set(0.02, -0.36, 0.6);
    this.tongue.visible = false;
    this.headGroup.add(this.head, this.tongue);

    const outer = new LatheGeometry(earLathePoints().map(([r, y]) => new Vector2(r, y)), 32);
    const inner = innerEar();
    const innerGeometry = new BufferGeometry();
    innerGeometry.setAttribute('position', new BufferAttribute(inner.positions, 3));
    innerGeometry.setAttribute('uv', new BufferAttribute(inner.uvs, 2));
    innerGeometry.setIndex(new BufferAttribute(inner.indices, 1));
    const pivots = [-1, 1].map((s) => {
      const pivot = new Group();
      pivot.position.set(0.46 * s, 0.3, -0.04);
      pivot.rotation.z = -0.24 * s;
      const ear = new Mesh(outer, m.ear);
      ear.scale.z = 0.5;
      const innerMesh = new Mesh(innerGeometry, m.inner);
      innerMesh.renderOrder = 3;
      pivot.add(ear, innerMesh);
      this.headGroup.add(pivot);
      return pivot;
    });
    this.earPivots = [pivots[0]!, pivots[1]!];

    const decal = (material: Material, order: number) => {
      const d = new DecalMesh(material, order);
      this.headGroup.add(d.mesh);
      return d;
    };
    this.irises = [decal(m.eye, 3), decal(m.eye, 3)];
    this.pupils = [decal(m.pupil, 4), decal(m.pupil, 4)];
    this.lids = [decal(m.lid, 5), decal(m.lid, 5)];
    this.marks = [decal(m.stripe, 3), decal(m.stripe, 3), decal(m.stripe, 3)];
    this.mouth = decal(m.mouth, 4);
    this.mouth.mesh.visible = false;

    for (const s of [-1, 1]) {
      const bend = new QuadraticBezierCurve3(new Vector3(0, 0, 0), new Vector3(0.24 * s, 0.005, 0), new Vector3(0.44 * s, -0.075, 0));
      const pts = bend.getPoints(14);
      const innerTube = new TubeGeometry(new CatmullRomCurve3(pts.slice(0, 7)), 8, 0.008, 5);
      const outerTube = new TubeGeometry(new CatmullRomCurve3(pts.slice(6, 15)), 10, 0.008, 5);
      for (let i = 0; i < 3; i++) {
        const pivot = new Group();
        pivot.rotation.set(0, -0.52 * s, s * (0.2 - 0.2 * i));
        pivot.add(new Mesh(innerTube, m.whisker), new Mesh(outerTube, m.whiskerOut));
        this.headGroup.add(pivot);
        this.whiskers.push(pivot);
      }
    }

    this.tail = new TubeMesh(m.tail, 1);
    this.catGroup.add(this.tail.mesh);
    const tailPts = this.tailPoints;
    this.tailCurve = (ts, out) => catmullRomAt(tailPts, 0.5, ts, out);

    const legs = {} as Record<PawSide, LegSet>;
    for (const side of ['L', 'R'] as const) {
      const sign = side === 'L' ? -1 : 1;
      const rim = new TubeMesh(m.line, 1);
      const core = new TubeMesh(m.fur, 2);
      const shoulder = ellipsoid(m.fur, 1, 1, 1, 0);
      const f = foot(m, 2, 3);
      scene.add(rim.mesh, core.mesh, shoulder, f.group);
      const shape = createLegShape();
      const s: Vec3 = { x: 0, y: 0, z: 0 };
      const leg: LegSet = {
        side, sign, rim, core, shoulder, foot: f.group, footOutline: f.outline, shape, s, builtTo: { x: NaN, y: NaN, z: NaN },
        curve: (ts, out) => quadraticBezierAt(s, shape.control, shape.end, ts, out),
        coreRadii: tubeRadii(),
        rimRadii: tubeRadii(),
        shoulderAnchor: { x: 0, y: 0, z: 0.19 },
        rest: { x: 0, y: 0.11, z: 0.76 },
        raised: { x: 0, y: 0, z: 0.9 },
      };
      legs[side] = leg;
    }
    this.legs = legs;

    const feet = [-1, 1].map((s) => {
      const f = foot(m, 0, 1);
      f.group.position.set(0.6 * s, 0.1, 0.25);
      this.catGroup.add(f.group);
      return f.group;
    });
    this.hindFeet = [feet[0]!, feet[1]!];
    scene.add(this.catGroup);
  }

  /** Lays out every piece that depends on the shape parameters. */
  applyShape(shape: Shape): void {
    this.shape = shape;
    this.headGroup.scale.set(shape.headSize * shape.headW, shape.headSize * shape.headH, shape.headSize);
    this.earPivots.forEach((p, i) => {
      p.position.x = (i === 0 ? -0.46 : 0.46) * shape.earSpread;
      p.scale.setScalar(shape.earSize);
    });
    const key = shape.neckW + 100 * shape.shoulderW;
    if (key !== this.bodyKey) {
      this.bodyKey = key;
      const body = bodySurface(shape.neckW, shape.shoulderW);
      const g = new BufferGeometry();
      g.setAttribute('position', new BufferAttribute(body.positions, 3));
      g.setAttribute('uv', new BufferAttribute(body.uvs, 2));
      g.setIndex(new BufferAttribute(body.indices, 1));
      this.bodyMesh.geometry.dispose();
      this.bodyMesh.geometry = g;
    }
    foreheadMarks(shape.eyeY).forEach((d, i) => this.marks[i]!.place(d));
    this.whiskers.forEach((w, k) => {
      const s = k < 3 ? -1 : 1;
      const p = whiskerPivot(shape, s, k % 3);
      w.position.set(p.x, p.y, p.z);
    });
    this.hindFeet.forEach((f, i) => {
      f.position.x = (i === 0 ? -0.6 : 0.6) * shape.bodyW;
      f.scale.setScalar(shape.footSize);
    });
    this.legRadius = legRadiusFor(shape);
    this.footSize = shape.footSize;
    for (const leg of [this.legs.L, this.legs.R]) {
      fillRadii(leg.coreRadii, (t) => legCoreRadius(this.legRadius, t));
      leg.builtTo.x = NaN;
      leg.foot.scale.setScalar(shape.footSize);
      const a = legAnchors(shape, leg.sign);
      Object.assign(leg.shoulderAnchor, a.shoulder);
      Object.assign(leg.rest, a.rest);
      Object.assign(leg.raised, a.raised);
    }
    this.tailThickness = shape.tailThick;
    fillRadii(this.tailRadii, (t) => tailRadius(this.tailThickness, t));
    this.buildTail();
  }

  setWhiskerScale(scale: number): void {
    for (const w of this.whiskers) w.scale.setScalar(scale);
  }

  buildTail(): void {
    this.tail.sweep(this.tailCurve, this.tailRadii, Z_AXIS);
  }

  /** Poses the tail; a pose within 0.002 of the last drawn one is left alone. */
  poseTail(curl: number, swish: number): void {
    if (Math.abs(curl - this.lastCurl) < 0.002 && Math.abs(swish - this.lastSwish) < 0.002) return;
    this.lastCurl = curl;
    this.lastSwish = swish;
    tailPose(this.tailPoints, curl, swish);
    this.buildTail();
  }

  /** The tail's six control points, packed x, y, z (read-only). */
  get tailControlPoints(): Float64Array {
    return this.tailPoints;
  }

  drawEyes(lid: number, gx: number, gy: number, pupilScale: number, shape: Shape): void {
    for (let i = 0; i < 2; i++) {
      const e = eyeLayout(this.eye, shape, i === 0 ? -1 : 1, lid, gx, gy, pupilScale);
      const iris = this.irises[i]!;
      iris.mesh.material = e.closed ? this.materials.shut : this.materials.eye;
      iris.place(e.iris);
      this.pupils[i]!.place(e.pupil);
      this.lids[i]!.place(e.lid);
    }
  }

  drawMouth(f: number): void {
    this.mouth.place(mouthLayout(this.mouthPlacement, f));
  }

  /** The body, its lean and the tail. */
  applyBody(pose: PetPose): void {
    this.bodyGroup.scale.set(pose.bodyScale.x, pose.bodyScale.y, pose.bodyScale.z);
    const { shear, lean } = pose;
    this.torso.matrix.set(1, shear, 0, 0, 0, pose.squash, 0, 0, 0, lean, 1, 0, 0, 0, 0, 1);
    this.torso.matrixWorldNeedsUpdate = true;
    this.poseTail(pose.tailCurl, pose.tailSwish);
    this.tail.mesh.rotation.z = pose.tailSway;
  }

  /**
   * The head, ears and eyes. The head rides the torso's lean but is sheared
   * back upright around its own centre, so it leans without slanting.
   */
  applyHead(pose: PetPose): void {
    const head = this.headGroup;
    head.rotation.set(pose.headNod, pose.headTurn, pose.headTilt);
    const { shear, lean, headY } = pose;
    head.position.set(0, headY, pose.headZ);
    this.headCarrier.matrix.set(1, -shear, 0, shear * headY, 0, 1, 0, 0, 0, -lean, 1, lean * headY, 0, 0, 0, 1);
    this.headCarrier.matrixWorldNeedsUpdate = true;
    const [earL, earR] = this.earPivots;
    earL.rotation.set(0, 0, pose.earLeft);
    earR.rotation.set(0, 0, pose.earRight);
    this.drawEyes(pose.lid, pose.gazeX, pose.gazeY, pose.pupil, this.shape);
  }

  /** Both front legs, from the pose's shoulders to the paws. */
  applyLegs(pose: PetPose, left: Vec3, right: Vec3): void {
    this.buildLeg(this.legs.L, left, pose.shoulders.L);
    this.buildLeg(this.legs.R, right, pose.shoulders.R);
  }

  /** The tongue and the yawning mouth. */
  applyMouth(pose: PetPose): void {
    const tongue = this.tongue;
    tongue.visible = pose.tongueOut;
    if (pose.tongueOut) {
      tongue.position.y = pose.tongueY;
      tongue.scale.set(0.06, pose.tongueLength, 0.04);
    }
    this.drawMouth(pose.yawn);
  }

  /** The head's centre in the world, as last posed. */
  headWorldPosition(out: Vector3): Vector3 {
    return this.headGroup.getWorldPosition(out);
  }

  /**
   * Rebuilds a front leg from its shoulder point s to the paw at p. A leg
   * whose ends stand where they stood is left alone: its sweep and upload are
   * most of a resting step's work, and an untouched leg is not redrawn.
   */
  buildLeg(leg: LegSet, p: Vec3, s: Vec3): void {
    const b = leg.builtTo;
    if (b.x === p.x && b.y === p.y && b.z === p.z && leg.s.x === s.x && leg.s.y === s.y && leg.s.z === s.z) return;
    b.x = p.x;
    b.y = p.y;
    b.z = p.z;
    leg.foot.position.set(p.x, p.y, p.z);
    leg.s.x = s.x;
    leg.s.y = s.y;
    leg.s.z = s.z;
    const shape = legShape(leg.shape, p, leg.s, this.footSize, leg.sign);
    leg.footOutline.position.set(shape.footOutlinePos.x, shape.footOutlinePos.y, shape.footOutlinePos.z);
    leg.footOutline.scale.set(shape.footOutlineScale.x, shape.footOutlineScale.y, shape.footOutlineScale.z);
    const rim = shape.rimThickness;
    for (let k = 0; k < TUBE_RADII; k++) leg.rimRadii[k] = leg.coreRadii[k]! + rim * RIM_WEIGHTS[k]!;
    leg.core.sweep(leg.curve, leg.coreRadii, X_AXIS);
    leg.rim.sweep(leg.curve, leg.rimRadii, X_AXIS);
    leg.shoulder.position.set(s.x, s.y, s.z);
    leg.shoulder.scale.setScalar(1.02 * leg.coreRadii[0]!);
  }

}
