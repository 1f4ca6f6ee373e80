// DOM overlays the engine floats over its canvas.

import type { Camera, Vector3 } from 'three';

/** A floating key label over the keyboard. */
export interface Chip<K> {
  el: HTMLElement;
  k: K;
  code: string;
  born: number;
  /** When its fade began (may lie ahead), 0 while shown. */
  gone: number;
  /** Where and how opaque it was last placed, so a step that moves nothing writes no style. */
  left: number;
  top: number;
  opacity: number;
}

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

/** The "zzz" over the sleeping cat's head, sized by the view and moved in whole pixels. */
export class SleepLetters {
  readonly el: HTMLDivElement;
  private shown = false;
  private width = -1;
  private left = NaN;
  private top = NaN;

  /** `still`: standing letters, where every redraw of the window is dear. */
  constructor(container: HTMLElement, private readonly still: boolean) {
    this.el = createZzz(container);
    this.el.style.display = 'none';
  }

  fit(width: number): void {
    if (width === this.width) return;
    this.width = width;
    this.el.style.fontSize = `${0.063 * width}px`;
  }

  /** Shows the letters at a point of the view, in CSS pixels. */
  showAt(x: number, y: number): void {
    const el = this.el;
    if (!this.shown) {
      this.shown = true;
      el.classList.toggle('still', this.still);
      el.style.display = 'block';
    }
    // Whole pixels: the breath alone would move it by fractions at every wake.
    const left = Math.round(x);
    const top = Math.round(y);
    if (left !== this.left) {
      this.left = left;
      el.style.left = `${left}px`;
    }
    if (top !== this.top) {
      this.top = top;
      el.style.top = `${top}px`;
    }
  }

  hide(): void {
    if (!this.shown) return;
    this.shown = false;
    this.el.style.display = 'none';
  }
}

/** A key the labels float over: where it lies on the desk, its code and what it shows. */
export interface LabelledKey {
  x: number;
  z: number;
  code: string;
  label: string;
}

/** The labels of keys tapped, each shown from its paw's landing until it has faded after release. */
export class KeyLabels<K extends LabelledKey> {
  readonly chips: Chip<K>[] = [];

  constructor(private readonly container: HTMLElement) {}

  /** A paw landed on `key`: its label shows; a key already let go fades 160 ms later. */
  show(key: K, t: number, held: boolean): void {
    const chip: Chip<K> = {
      el: createChipElement(this.container, key.label), k: key, code: key.code, born: t, gone: 0, left: NaN, top: NaN, opacity: 0,
    };
    this.chips.push(chip);
    if (!held) chip.gone = t + 160;
  }

  /** The key was let go: the label still shown for it starts to fade. */
  letGo(code: string, t: number): void {
    const chip = this.chips.find((c) => c.code === code && c.gone === 0);
    if (chip) chip.gone = t;
  }

  place(t: number, width: number, height: number, camera: Camera, scratch: Vector3): void {
    placeChips(this.chips, t, width, height, camera, scratch);
  }

  clear(): void {
    for (const c of this.chips) c.el.remove();
    this.chips.length = 0;
  }
}

/** Floats each key label over its key, fading those let go and dropping the faded. */
function placeChips<K extends { x: number; z: number }>(
  chips: Chip<K>[], t: number, width: number, height: number, camera: Camera, scratch: Vector3,
): void {
  let kept = 0;
  for (let i = 0; i < chips.length; i++) {
    const c = chips[i]!;
    // A fade scheduled ahead has not begun: the chip neither sinks nor brightens before it.
    const fade = c.gone ? Math.max(0, (t - c.gone) / 240) : 0;
    if (fade >= 1) {
      c.el.remove();
      continue;
    }
    scratch.set(c.k.x, 0.75, c.k.z).project(camera);
    const left = ((scratch.x + 1) / 2) * width;
    const top = ((1 - scratch.y) / 2) * height - 8 * fade;
    // Moved by a transform, so a step moves its layer without laying the page out again.
    if (left !== c.left || top !== c.top) {
      c.left = left;
      c.top = top;
      c.el.style.transform = `translate(${left}px, ${top}px) translate(-50%, -100%)`;
    }
    const opacity = Math.min(1, (t - c.born) / 80) * (1 - fade);
    if (opacity !== c.opacity) {
      c.opacity = opacity;
      c.el.style.opacity = String(opacity);
    }
    chips[kept++] = c;
  }
  chips.length = kept;
}
