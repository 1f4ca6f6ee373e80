import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserLanguages, resolveLanguage } from './resolve';
import { textsFor } from './table';

describe('resolveLanguage', () => {
  const cases: [label: string, preference: string | undefined, system: string[], expected: string][] = [
    ['a stored code wins over the system', 'ja', ['de-DE'], 'ja'],
    ['auto: first supported tag, region ignored', 'auto', ['fr-CA', 'en-US'], 'fr'],
    ['auto: unsupported tags are skipped', 'auto', ['pt-BR', 'de-DE'], 'de'],
    ['auto: nothing supported falls back to English', 'auto', ['pt-BR'], 'en'],
    ['absent preference follows the system', undefined, ['ko-KR'], 'ko'],
    ['empty preference follows the system', '', ['es-419'], 'es'],
    ['a regional tag is not a code', 'en-US', ['ja-JP', 'ja'], 'ja'],
    ['codes are case-sensitive', 'zh-cn', ['de'], 'de'],
    ['zh-HK is Traditional', 'auto', ['zh-HK'], 'zh-TW'],
    ['zh-Hant is Traditional', 'auto', ['zh-Hant'], 'zh-TW'],
    ['zh-MO is Traditional', 'auto', ['zh-MO'], 'zh-TW'],
    ['zh-TW is Traditional', 'auto', ['zh-TW'], 'zh-TW'],
    ['bare zh is Simplified', 'auto', ['zh'], 'zh-CN'],
    ['zh-CN is Simplified', 'auto', ['zh-CN'], 'zh-CN'],
    ['zh-SG is Simplified', 'auto', ['zh-SG'], 'zh-CN'],
    ['zh-Hans-HK counts as Hong Kong', 'auto', ['zh-Hans-HK'], 'zh-TW'],
    ['tags are compared without case', 'auto', ['ZH-hant-TW'], 'zh-TW'],
    ['a Chinese tag ends the search before a later match', 'auto', ['pt-BR', 'zh-SG', 'ko-KR'], 'zh-CN'],
    ['a supported tag before Chinese wins', 'auto', ['ko-KR', 'zh-TW'], 'ko'],
    ['an underscore tag matches nothing', 'auto', ['de_DE'], 'en'],
    ['an empty system list gives English', 'auto', [], 'en'],
  ];

  it.each(cases)('%s', (_label, preference, system, expected) => {
    expect(resolveLanguage(preference, system)).toBe(expected);
  });

  it('re-resolves "auto" from the system list on every call', () => {
    expect(textsFor('auto', ['ja']).settings.auto).toBe('システムに合わせる');
    expect(textsFor('auto', ['de']).settings.auto).toBe('Wie System');
    expect(textsFor('fr', ['de']).settings.auto).toBe('Identique au système');
  });
});

describe('browserLanguages', () => {
  afterEach(() => vi.restoreAllMocks());

  it('prefers the full list', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue(['fr-CA', 'en-US']);
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('de-DE');
    expect(browserLanguages()).toEqual(['fr-CA', 'en-US']);
    expect(resolveLanguage('auto')).toBe('fr');
  });

  it('falls back to the single preferred language when the list is empty', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue([]);
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('ko-KR');
    expect(browserLanguages()).toEqual(['ko-KR']);
  });

  it('is empty when the web view reports nothing', () => {
    vi.spyOn(navigator, 'languages', 'get').mockReturnValue([]);
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('');
    expect(browserLanguages()).toEqual([]);
    expect(resolveLanguage('auto')).toBe('en');
  });
});
