export { PetView } from './pet-view';
export type { PetViewProps } from './pet-view';
