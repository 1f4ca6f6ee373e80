export { createPetEngine } from './engine';
export { COAT_IDS } from './types';
export type { CoatId, PetEngine, PetEngineCreateOptions, PetEngineOptions, PetState, TapSide } from './types';
export type { HitRect } from './hit-region';
