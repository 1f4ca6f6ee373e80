import { BackSide, DoubleSide, FrontSide, MeshBasicMaterial, type Side } from 'three';

export type MaterialRole =
  | 'fur' | 'patch' | 'line' | 'eye' | 'shut' | 'pupil' | 'lid' | 'stripe' | 'inner'
  | 'whisker' | 'whiskerOut' | 'mouth' | 'body' | 'head' | 'tail' | 'ear';

export type MaterialTable = Record<MaterialRole, MeshBasicMaterial> & { tongue: MeshBasicMaterial };

// [colour, side, polygon offset step]: the offset lets decals win the depth
// test over the surface under them, later layers more strongly.
const TABLE: Record<MaterialRole, [number, Side, number]> = {
  fur: [0x101010, FrontSide, 0],
  patch: [0x101010, FrontSide, 0],
  line: [0x8b8f86, BackSide, 0],
  eye: [0xb9d36b, DoubleSide, 1],
  shut: [0x8b8f86, FrontSide, 1],
  pupil: [0x0b0b0b, DoubleSide, 2],
  lid: [0x101010, FrontSide, 3],
  stripe: [0x101010, DoubleSide, 1],
  inner: [0x101010, DoubleSide, 0],
  whisker: [0xf4f4ee, FrontSide, 0],
  whiskerOut: [0x101010, FrontSide, 0],
  mouth: [0xd8667c, FrontSide, 2],
  body: [0x101010, DoubleSide, 0],
  head: [0xffffff, FrontSide, 0],
  tail: [0x101010, FrontSide, 0],
  ear: [0x101010, DoubleSide, 0],
};

export function createMaterials(): MaterialTable {
  const out = {} as MaterialTable;
  for (const role of Object.keys(TABLE) as MaterialRole[]) {
    const [color, side, offset] = TABLE[role];
    const m = new MeshBasicMaterial({ color, side });
    if (offset > 0) {
      m.polygonOffset = true;
      m.polygonOffsetFactor = -4 * offset;
      m.polygonOffsetUnits = -4 * offset;
    }
    out[role] = m;
  }
  // The licking paw rests in front of the mouth and would hide the tongue
  // entirely; drawn last and over everything, it shows licking the paw.
  out.tongue = new MeshBasicMaterial({ color: 0xf08a98, depthTest: false, depthWrite: false });
  return out;
}
