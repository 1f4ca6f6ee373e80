import type { HitRect } from './math/hit-rects';

/** Coat ids in coat order; a coat's index is its position here. */
export const COAT_IDS = ['tuxedo', 'orange', 'tabby', 'calico', 'white', 'blue'] as const;

export type CoatId = (typeof COAT_IDS)[number];

/** What the cat is doing, as reported by `state()`. */
export type PetState = 'idle' | 'typing' | 'mouse' | 'petting' | 'sleeping';

/** A half of the miniature keyboard, as the host's tap events name it. */
export type TapSide = 'Left' | 'Right';

/** Scheduling and input sources the engine uses; tests replace them to drive frames by hand. */
export interface EngineDeps {
  /** Monotonic clock in milliseconds. */
  now: () => number;
  /** Uniform random number in [0, 1). */
  random: () => number;
  requestFrame: (callback: () => void) => number;
  cancelFrame: (handle: number) => void;
  setTimeout: (callback: () => void, ms: number) => unknown;
  setInterval: (callback: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
  clearTimeout: (handle: unknown) => void;
  /** The page address's query string (preview parameters). */
  search: string;
  /** Whether the user prefers reduced motion. */
  reducedMotion: boolean;
  /** Device pixel ratio, or 0 when the page reports none. */
  devicePixelRatio: number;
  /** Window the pointer listeners go on. */
  eventTarget: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

/** Options read at creation. */
export interface PetEngineCreateOptions {
  coat?: string;
  sleepMinutes?: number;
  /** Told where the cat and the desk are drawn, in CSS pixels, whenever that changes; a rejection is retried at the next change. */
  onHitRegion?: (rects: readonly HitRect[]) => Promise<unknown> | void;
}

/** Options applied by `setOptions`; each member present is applied, whatever its value. */
export interface PetEngineOptions {
  showKeyboard?: unknown;
  showMouse?: unknown;
  followKeys?: unknown;
  leftMouse?: unknown;
  coat?: unknown;
  sleepMinutes?: unknown;
}

/** The object the pet view drives. */
export interface PetEngine {
  readonly coats: readonly CoatId[];
  /** Held key codes and held button names; only the number of buttons matters. */
  setInput(keys: Iterable<string>, buttons: Iterable<string>): void;
  tap(side: TapSide): void;
  setOptions(options: PetEngineOptions): void;
  mouseMoved(): void;
  clear(): void;
  state(): PetState;
  destroy(): void;
}
