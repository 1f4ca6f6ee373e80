import { afterEach, describe, expect, it } from 'vitest';
import { createHarness, type Harness } from './testing/harness';

let h: Harness;
afterEach(() => h?.api.destroy());

describe('key taps', () => {
  it('lands the paw on the key, lights it and floats its chip', () => {
    h = createHarness();
    h.api.setOptions({ showKeyboard: true, showMouse: true, followKeys: true });
    h.run(100);
    h.api.setInput(['KeyH'], []);
    h.run(300);
    const chips = h.container.querySelectorAll('.chip');
    expect(chips.length).toBe(1);
    expect(h.desk.keys.get('KeyH')!.down).toBe(true);
    expect(h.flags.lookingAtKeys).toBe(true);
    expect(h.st.lid).toBeLessThan(0.1);
  });
});
