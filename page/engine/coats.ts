import { COAT_IDS, type CoatId } from './types';

export interface Coat {
  id: CoatId;
  pattern?: 'tabby' | 'calico';
  fur: string;
  patch: string;
  line: string;
  eye: string;
  whisker: string;
  whiskerOut?: string;
  stripe: string;
  inner: string;
  tail?: string;
  patchA?: string;
  patchB?: string;
}

export const COATS: readonly Coat[] = [
  { id: 'tuxedo', fur: '#151515', patch: '#f8f6ef', line: '#8b8f86', eye: '#e2b93b', whisker: '#f4f4ee', stripe: '#151515', inner: '#151515' },
  { id: 'orange', pattern: 'tabby', fur: '#e9973f', patch: '#fbe8c9', line: '#7a4312', eye: '#5c8a3a', whisker: '#fffaf0', stripe: '#c26a1f', inner: '#e9973f' },
  { id: 'tabby', pattern: 'tabby', fur: '#a08a6c', patch: '#a08a6c', line: '#3f3324', eye: '#8fae4a', whisker: '#f4f0e4', stripe: '#4d3d2b', inner: '#d9a79a' },
  {
    id: 'calico', pattern: 'calico', fur: '#f8f6ef', patch: '#f8f6ef', line: '#8a8676', eye: '#c79a2e', whisker: '#b5b1a2',
    whiskerOut: '#b5b1a2', stripe: '#f8f6ef', inner: '#f2b9b0', tail: '#1d1c1a', patchA: '#e9973f', patchB: '#1d1c1a',
  },
  { id: 'white', fur: '#f8f6ef', patch: '#f8f6ef', line: '#8a8676', eye: '#5aa9c9', whisker: '#b5b1a2', whiskerOut: '#b5b1a2', stripe: '#f8f6ef', inner: '#f2b9b0' },
  { id: 'blue', fur: '#8090a0', patch: '#8090a0', line: '#3c4650', eye: '#e0a63a', whisker: '#f4f4ee', stripe: '#667686', inner: '#c59aa0' },
];

/** Index of the coat with this id; anything else selects the tuxedo. */
export function coatIndex(id: unknown): number {
  const i = COAT_IDS.indexOf(id as CoatId);
  return i < 0 ? 0 : i;
}

export interface Halo {
  color: string;
  width: number;
}

/** The outline drawn around the canvas: finer and greyer on the pale coats. */
export function haloFor(coat: Coat): Halo {
  return coat.fur === '#f8f6ef' ? { color: '#b5b1a2', width: 0.7 } : { color: '#f1eee2', width: 1 };
}


/** Closed eyes show in the eye colour on near-black fur, where the line colour would vanish. */
export function shutColor(coat: Coat): string {
  return coat.fur === '#101010' || coat.fur === '#151515' ? coat.eye : coat.line;
}
