// The mouse the user holds: when it was last used, whether a button is down,
// and the wiggle its use gives the mouse on the desk. Its use comes three
// ways: the host reports moves anywhere on the desktop and the buttons held,
// and the page sees the pointer move over it.

import { noteActivity, STUCK_MS, type BehaviourState } from './math/behaviour';
import { clamp, decay, uniform } from './math/scalar';

export interface MouseState {
  /** When the mouse was last used; long ago at first. */
  lastUsed: number;
  /** A button is held, as far as the scene is concerned. */
  buttonDown: boolean;
  /** The desk mouse's wiggle, settling back to 0. */
  wigX: number;
  wigZ: number;
}

export interface MouseUseParts {
  /** Told of every use; the behaviour owns it. */
  behaviour: BehaviourState;
  now: () => number;
  /** Uniform in [0, 1). */
  random: () => number;
}

export class MouseUse {
  readonly state: MouseState = { lastUsed: -1e9, buttonDown: false, wigX: 0, wigZ: 0 };
  private buttonCount = 0;
  private buttonDownAt = 0;

  constructor(private readonly parts: MouseUseParts) {}

  /** The host saw the mouse move: it does not say how far, so the desk mouse jiggles at random. */
  hostMoved(): void {
    const { random } = this.parts;
    const s = this.state;
    this.used(this.parts.now());
    s.wigX = clamp(s.wigX + uniform(random, -0.07, 0.07), -0.16, 0.16);
    s.wigZ = clamp(s.wigZ + uniform(random, -0.06, 0.06), -0.12, 0.12);
  }

  /** The pointer moved over the page by (dx, dy) client pixels, far enough to count as use. */
  pointerMoved(dx: number, dy: number): void {
    const s = this.state;
    this.used(this.parts.now());
    s.wigX = clamp(s.wigX + 0.004 * dx, -0.16, 0.16);
    s.wigZ = clamp(s.wigZ + 0.004 * dy, -0.12, 0.12);
  }

  /** Held button names; only their number matters, and only a change of it is use. */
  setButtons(buttons: Iterable<string>): void {
    let count = 0;
    for (const _ of buttons) count++;
    if (count === this.buttonCount) return;
    const t = this.parts.now();
    this.used(t);
    this.state.buttonDown = count > 0;
    this.buttonCount = count;
    this.buttonDownAt = count > 0 ? t : 0;
  }

  /**
   * Lets go, in the scene, of a button held longer than a real press lasts:
   * its release was lost. Returns whether it did.
   */
  letGoStuck(t: number): boolean {
    if (this.state.buttonDown && this.buttonDownAt !== 0 && t - this.buttonDownAt > STUCK_MS) {
      this.state.buttonDown = false;
      return true;
    }
    return false;
  }

  /** Lets go of every button; the next input starts afresh. */
  releaseButtons(): void {
    this.buttonCount = 0;
    this.buttonDownAt = 0;
    this.state.buttonDown = false;
  }

  /** The wiggle settles; runs even while nothing is drawn. */
  settle(step: number): void {
    const s = this.state;
    s.wigX = decay(s.wigX, 5, step);
    s.wigZ = decay(s.wigZ, 5, step);
  }

  private used(t: number): void {
    noteActivity(this.parts.behaviour, t);
    this.state.lastUsed = t;
  }
}
