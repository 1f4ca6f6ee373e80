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

export function createChipElement(container: HTMLElement, label: string): HTMLDivElement {
  const el = document.createElement('div');
  el.className = 'chip';
  el.textContent = label;
  el.style.opacity = '0';
  container.appendChild(el);
  return el;
}

export const BACKDROPS = ['transparent', '#1f2226', '#2f5d8a', 'linear-gradient(135deg,#3b2f4a,#b8693f 55%,#e9c46a)'] as const;
