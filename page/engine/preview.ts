import { COAT_IDS, type CoatId } from './types';

/** Query parameters that pin the cat in a pose or state for previews and screenshots. */
export interface PreviewParams {
  eyes: 'shut' | 'happy' | null;
  coat: number | null;
  wall: number | null;
  /** Raw `sleep` value, seconds. */
  sleep: string | null;
  pose: string | null;
  /** Remaining time of the forced act, ms. */
  poseLeft: number;
  hover: boolean;
  /** Camera spin angle, radians. */
  spin: number | null;
}

function index(value: string | null, count: number, ids?: readonly string[]): number | null {
  if (value === null || value === '') return null;
  const byId = ids ? ids.indexOf(value) : -1;
  if (byId >= 0) return byId;
  const n = Number(value);
  return Number.isInteger(n) && n >= 0 && n < count ? n : null;
}

export function readPreview(search: string): PreviewParams {
  const q = new URLSearchParams(search);
  const eyes = q.get('eyes');
  const left = q.get('left');
  const leftMs = left === null || left.trim() === '' ? NaN : Number(left);
  const a = q.get('a');
  const spin = a === null || a.trim() === '' ? NaN : Number(a);
  const pose = q.get('pose');
  return {
    eyes: eyes === 'shut' || eyes === 'happy' ? eyes : null,
    coat: index(q.get('coat'), COAT_IDS.length, COAT_IDS as readonly CoatId[]),
    wall: index(q.get('wall'), 4),
    sleep: q.get('sleep'),
    pose: pose === null || pose === '' ? null : pose,
    poseLeft: Number.isFinite(leftMs) ? leftMs : 900,
    hover: q.has('hover'),
    spin: Number.isFinite(spin) ? spin : null,
  };
}
