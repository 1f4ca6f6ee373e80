// DOM overlays the engine floats over its canvas.

/** The "zzz" shown over a sleeping cat: three letters that float up in turn. */
export function createZzz(container: HTMLElement): HTMLDivElement {
  const el = document.createElement('div');
  el.className = 'zzz';
  for (let i = 0; i < 3; i++) {
    const span = document.createElement('span');
    span.textContent = 'Z';
    el.appendChild(span);
  }
  container.appendChild(el);
  return el;
}

/** The time between positions of the floating letters; see `placeZzz`. */
export const ZZZ_STEP_MS = 250;
const ZZZ_CYCLE_MS = 3300;
const ZZZ_DELAY_MS = 1100;

/**
 * Places the floating letters for the time `since` they were shown: each
 * rises 1.4em right and 2.6em up while it grows from 0.28 to full size over
 * 3.3 s, fading in over the first 12 % and out over the last 30 %, the second
 * and third 1.1 s and 2.2 s behind the first. Their time moves in steps of
 * `ZZZ_STEP_MS`: a browser animating them smoothly redraws the whole window
 * at every display frame, which costs a software renderer more than the
 * sleeping cat itself. Returns the step placed.
 */
export function placeZzz(zzz: HTMLElement, since: number, lastStep: number): number {
  const step = Math.floor(since / ZZZ_STEP_MS);
  if (step === lastStep) return step;
  const t = step * ZZZ_STEP_MS;
  const spans = zzz.children;
  for (let i = 0; i < spans.length; i++) {
    const span = spans[i] as HTMLElement;
    const local = t - i * ZZZ_DELAY_MS;
    if (local < 0) {
      span.style.opacity = '0';
      continue;
    }
    const u = (local % ZZZ_CYCLE_MS) / ZZZ_CYCLE_MS;
    const opacity = u < 0.12 ? u / 0.12 : u <= 0.7 ? 1 : (1 - u) / 0.3;
    span.style.opacity = opacity.toFixed(3);
    span.style.transform = `translate(${(1.4 * u).toFixed(3)}em, ${(-2.6 * u).toFixed(3)}em) scale(${(0.28 + 0.72 * u).toFixed(3)})`;
  }
  return step;
}

export function createChipElement(container: HTMLElement, label: string): HTMLDivElement {
  const el = document.createElement('div');
  el.className = 'chip';
  el.textContent = label;
  el.style.opacity = '0';
  container.appendChild(el);
  return el;
}

export const BACKDROPS = ['transparent', '#1f2226', '#2f5d8a', 'linear-gradient(135deg,#3b2f4a,#b8693f 55%,#e9c46a)'] as const;
