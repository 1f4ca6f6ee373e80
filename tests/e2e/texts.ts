// The page's own texts, so that these tests follow a reworded text instead
// of failing on it, and fail when a view shows the wrong one.
import { textTable, type Texts } from '../../page/i18n';

export { inputGroupCommand, leaveInputGroupCommand, textTable } from '../../page/i18n';
export type { Texts };

export const zh = textTable['zh-CN'];
export const en = textTable.en;
export const ja = textTable.ja;
export const de = textTable.de;

/** The debug label the pet view shows for a state: its name in the page's language, then the state itself. */
export function stateLabel(texts: Texts, state: keyof Texts['pet']['states']): string {
  return `${texts.pet.states[state]} · ${state}`;
}
