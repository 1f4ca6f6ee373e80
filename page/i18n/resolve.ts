import { languageCodes, type LanguageCode } from './types';

const baseCodes: ReadonlySet<string> = new Set(['en', 'ja', 'ko', 'es', 'fr', 'de']);

function isLanguageCode(value: string): value is LanguageCode {
  return (languageCodes as readonly string[]).includes(value);
}

/**
 * The web view's preferred language tags, best first. Some engines leave the
 * list empty but still report a single language.
 */
export function browserLanguages(): readonly string[] {
  if (typeof navigator === 'undefined') return [];
  if (Array.isArray(navigator.languages) && navigator.languages.length > 0) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

/**
 * One of the eight codes for a stored preference. Only an exact code wins on
 * its own; "auto" and anything malformed (zh-cn, en-US) defer to the system.
 */
export function resolveLanguage(
  preference: string | undefined,
  systemLanguages: readonly string[] = browserLanguages(),
): LanguageCode {
  if (preference && isLanguageCode(preference)) return preference;
  for (const raw of systemLanguages) {
    const tag = raw.toLowerCase();
    // The first Chinese tag ends the search; its script or region picks the set.
    if (tag.startsWith('zh')) {
      return ['hant', '-tw', '-hk', '-mo'].some((mark) => tag.includes(mark)) ? 'zh-TW' : 'zh-CN';
    }
    const base = tag.split('-', 1)[0] ?? '';
    if (baseCodes.has(base)) return base as LanguageCode;
  }
  return 'en';
}
