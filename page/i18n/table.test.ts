import { describe, expect, it } from 'vitest';
import { languageNames, textTable } from './table';
import { inputGroupCommand, languageCodes, leaveInputGroupCommand } from './types';

type Shape = string | { list: number } | 'formatter' | { [key: string]: Shape };

/** The tree of a text set, with lists by length and formatters by kind. */
function shapeOf(value: unknown): Shape {
  if (typeof value === 'string') return 'string';
  if (typeof value === 'function') return 'formatter';
  if (Array.isArray(value)) return { list: value.length };
  return Object.fromEntries(Object.entries(value as object).map(([k, v]) => [k, shapeOf(v)]));
}

/** Every leaf text with its dotted key; list items keep their index. */
function leaves(value: unknown, prefix = ''): [string, string][] {
  if (typeof value === 'string') return [[prefix, value]];
  if (typeof value === 'function') return [];
  return Object.entries(value as object).flatMap(([k, v]) => leaves(v, prefix ? `${prefix}.${k}` : k));
}

function entryCount(value: unknown): number {
  if (typeof value === 'string' || typeof value === 'function' || Array.isArray(value)) return 1;
  return Object.values(value as object).reduce((n: number, v) => n + entryCount(v), 0);
}

const reference = textTable['zh-CN'];
const referenceShape = shapeOf(reference);

describe('text table', () => {
  it('offers the eight languages in menu order under their own names', () => {
    expect(Object.keys(textTable)).toEqual([...languageCodes]);
    expect(Object.keys(languageNames)).toEqual([...languageCodes]);
    expect(entryCount(reference)).toBe(85);
  });

  it.each(languageCodes)('%s has the same 85 entries, list lengths and formatter', (code) => {
    expect(shapeOf(textTable[code])).toEqual(referenceShape);
  });

  it.each(languageCodes)('%s has no empty or padded text', (code) => {
    for (const [key, text] of leaves(textTable[code])) {
      expect(text, key).not.toBe('');
      expect(text, key).toBe(text.trim());
    }
  });

  it.each(languageCodes)('%s names Tovi wherever Chinese and English both do', (code) => {
    const zh = new Map(leaves(textTable['zh-CN']));
    const en = new Map(leaves(textTable.en));
    for (const [key, text] of leaves(textTable[code])) {
      if (zh.get(key)?.includes('Tovi') && en.get(key)?.includes('Tovi')) expect(text, key).toContain('Tovi');
    }
  });

  it.each(languageCodes)('%s menu labels fit the host limit of 1 to 80 characters', (code) => {
    for (const [key, text] of Object.entries(textTable[code].menu)) {
      const length = [...text].length;
      expect(length, key).toBeGreaterThanOrEqual(1);
      expect(length, key).toBeLessThanOrEqual(80);
    }
  });

  // The guide sets the commands apart to be copied into a terminal; a translation
  // that rewords one would leave a command that does something else, or nothing.
  it.each(languageCodes)('%s quotes the input-group commands verbatim, one a paragraph, on Wayland only', (code) => {
    const guide = textTable[code].guide;
    expect(guide.linuxWayland.split(inputGroupCommand)).toHaveLength(2);
    expect(guide.linuxWaylandLeave.split(leaveInputGroupCommand)).toHaveLength(2);
    expect(guide.linuxWaylandLeave).not.toContain(inputGroupCommand);
    expect(guide.linuxX11).not.toMatch(/usermod|gpasswd/);
  });

  it('formats minutes as digits followed by the unit of each language', () => {
    expect(textTable.ko.settings.minutes(10)).toBe('10분');
    expect(textTable.de.settings.minutes(10)).toBe('10 Min.');
    expect(textTable['zh-CN'].settings.minutes(30)).toBe('30 分钟');
    expect(textTable.en.settings.minutes(1)).toBe('1 min');
    for (const code of languageCodes) {
      for (const n of [1, 3, 5, 10, 30]) expect(textTable[code].settings.minutes(n)).toMatch(new RegExp(`^${n}\\D`));
    }
  });
});
