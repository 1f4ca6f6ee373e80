import { WebGLRenderer } from 'three';
import { COAT_IDS, type PetEngine, type PetEngineCreateOptions } from './types';

// Placeholder while the scene is filled in: creates the renderer so the view
// can tell a machine without WebGL, and answers the API.
export function createPetEngine(container: HTMLElement, _options: PetEngineCreateOptions = {}): PetEngine | null {
  let renderer: WebGLRenderer;
  try {
    renderer = new WebGLRenderer({ antialias: true, alpha: true });
  } catch {
    return null;
  }
  container.appendChild(renderer.domElement);
  return {
    coats: COAT_IDS,
    setInput() {},
    tap() {},
    setOptions() {},
    mouseMoved() {},
    clear() {},
    state: () => 'idle',
    destroy() {
      renderer.domElement.remove();
      renderer.dispose();
    },
  };
}
