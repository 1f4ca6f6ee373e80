export { inputGroupCommand, languageCodes, leaveInputGroupCommand, minutesWithUnit } from './types';
export type { LanguageCode, MenuLabels, Texts } from './types';
export { browserLanguages, resolveLanguage } from './resolve';
export { languageNames, textTable, textsFor } from './table';
