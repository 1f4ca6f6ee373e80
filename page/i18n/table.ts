import { de } from './de';
import { en } from './en';
import { es } from './es';
import { fr } from './fr';
import { ja } from './ja';
import { ko } from './ko';
import { browserLanguages, resolveLanguage } from './resolve';
import type { LanguageCode, Texts } from './types';
import { zhCN } from './zh-cn';
import { zhTW } from './zh-tw';

export const textTable: Readonly<Record<LanguageCode, Texts>> = Object.freeze({
  'zh-CN': zhCN,
  'zh-TW': zhTW,
  en,
  ja,
  ko,
  es,
  fr,
  de,
});

/** Each language offered under its own name, in menu order. */
export const languageNames: Readonly<Record<LanguageCode, string>> = Object.freeze({
  'zh-CN': '简体中文',
  'zh-TW': '繁體中文',
  en: 'English',
  ja: '日本語',
  ko: '한국어',
  es: 'Español',
  fr: 'Français',
  de: 'Deutsch',
});

/** The text set for a stored `language` preference; "auto" is re-resolved on every call. */
export function textsFor(preference: string | undefined, systemLanguages: readonly string[] = browserLanguages()): Texts {
  return textTable[resolveLanguage(preference, systemLanguages)];
}
