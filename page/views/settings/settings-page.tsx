import { useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';
import { invoke } from '../../bridge';
import { languageCodes, languageNames, resolveLanguage, textTable, type Texts } from '../../i18n';
import { useDocumentTitle } from '../../lib/document-title';
import { sessionFrom } from '../../lib/session';
import { coatIds } from '../../preferences';
import { ChoiceOrOther } from './choice-or-other';
import { useAutostart } from './use-autostart';
import { useSettingsSave } from './use-settings-save';
import '../../lib/document-page.css';
import './settings.css';

export const sizeChoices = [0.7, 0.85, 1, 1.25, 1.5] as const;
export const sleepChoices = [1, 3, 5, 10, 30] as const;

type Flag = 'privacyMode' | 'showKeyboard' | 'showMouse' | 'leftHandedMouse' | 'hideForFullScreen';

/** The host keeps `scale` as a 32-bit float, so compare at that precision. */
function sameScale(a: number, b: number): boolean {
  return Math.fround(a) === Math.fround(b);
}

/** The settings window's page: the host's record laid out as controls, each saved when changed. */
export function SettingsPage() {
  const firstControl = useRef<HTMLSelectElement>(null);
  const { held, passwordDetection, shown, busy, status, shortcutText, setShortcutText, save, saveShortcut } =
    useSettingsSave(firstControl);
  const autostart = useAutostart(firstControl);
  const [session] = useState(() => sessionFrom(window.location.search));
  // Resolved once per render and used for both the texts and the lang
  // attribute, which picks the right glyphs for Chinese and Japanese.
  const language = resolveLanguage(held.preferences.language);
  const texts: Texts = textTable[language];
  useDocumentTitle(texts.menu.settingsTitle);

  const onShortcutKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter' && !busy) {
      event.preventDefault();
      void saveShortcut();
    }
  };

  const declineHighlights = async () => {
    if (await save({ noticeSeen: true })) {
      invoke('dismiss_settings').catch(() => {});
    }
  };

  const s = texts.settings;
  const languageValue = (languageCodes as readonly string[]).includes(shown.language) ? shown.language : 'auto';
  const coatValue = (coatIds as readonly string[]).includes(shown.coatId) ? shown.coatId : coatIds[0];

  // Read beside the consent while it is asked for, then beside the question on undetected fields.
  const detectionNotice = !passwordDetection && <p className="password-detection-off">{s.passwordDetectionOff}</p>;

  const flags: [Flag, string][] = [
    ['privacyMode', s.privacyMode],
    ['showKeyboard', s.showKeyboard],
    ['showMouse', s.showMouse],
    ['leftHandedMouse', s.leftMouse],
    ['hideForFullScreen', s.hideForFullScreen],
  ];

  return (
    <main className="permission-guide settings-guide" lang={language} aria-busy={busy || autostart.busy}>
      <span className="eyebrow">{s.eyebrow}</span>
      <h1>{s.title}</h1>

      {!shown.highlightConsent && (
        <section className="highlight-notice" role="alert">
          <h2>{s.consentTitle}</h2>
          <p>{s.consentRisk}</p>
          <p>{s.consentSecure}</p>
          {detectionNotice}
          <div className="guide-actions">
            <button type="button" disabled={busy} onClick={() => void save({ highlightConsent: true, noticeSeen: true })}>
              {s.consentYes}
            </button>
            <button type="button" className="secondary" disabled={busy} onClick={() => void declineHighlights()}>
              {s.consentNo}
            </button>
          </div>
        </section>
      )}

      <section className="look-settings">
        <label className="setting-field">
          <span>{s.language}</span>
          <select
            ref={firstControl}
            value={languageValue}
            disabled={busy}
            onChange={(e: ChangeEvent<HTMLSelectElement>) => void save({ language: e.target.value })}
          >
            <option value="auto">{s.auto}</option>
            {languageCodes.map((code) => (
              <option key={code} value={code} lang={code}>
                {languageNames[code]}
              </option>
            ))}
          </select>
        </label>
        <label className="setting-field">
          <span>{s.coat}</span>
          <select value={coatValue} disabled={busy} onChange={(e) => void save({ coatId: e.target.value })}>
            {coatIds.map((id, index) => (
              <option key={id} value={id}>
                {texts.coats[index]}
              </option>
            ))}
          </select>
        </label>
        <label className="setting-field">
          <span>{s.size}</span>
          <ChoiceOrOther
            choices={sizeChoices}
            value={shown.scale}
            same={sameScale}
            label={(_, index) => s.sizes[index]}
            otherLabel={`${Math.round(shown.scale * 100)}%`}
            disabled={busy}
            onChoose={(scale) => void save({ scale })}
          />
        </label>
        <label className="setting-field">
          <span>{s.sleepAfter}</span>
          <ChoiceOrOther
            choices={sleepChoices}
            value={shown.sleepMinutes}
            label={(minutes) => s.minutes(minutes)}
            otherLabel={s.minutes(shown.sleepMinutes)}
            disabled={busy}
            onChoose={(sleepMinutes) => void save({ sleepMinutes })}
          />
        </label>
        <p className="setting-help">
          {s.moveHelp} {texts.guide.menuHint}
        </p>
      </section>

      {flags.map(([field, label]) => (
        <label key={field} className="setting-row">
          <input
            type="checkbox"
            checked={shown[field]}
            disabled={busy}
            onChange={(e) => void save({ [field]: e.target.checked })}
          />
          <span>{label}</span>
        </label>
      ))}
      {autostart.shown !== null && (
        <label className="setting-row">
          <input
            type="checkbox"
            checked={autostart.shown}
            // A preferences save holds every control, this one included.
            disabled={busy || autostart.busy}
            aria-describedby={autostart.failed ? 'autostart-failed' : undefined}
            onChange={(e) => void autostart.change(e.target.checked)}
          />
          <span>{s.autostart}</span>
        </label>
      )}
      {autostart.failed && (
        <p id="autostart-failed" className="setting-error" role="alert">
          {s.autostartFailed}
        </p>
      )}

      <label className="shortcut-label">
        <span>{s.shortcut}</span>
        <input
          type="text"
          value={shortcutText}
          disabled={busy}
          spellCheck={false}
          autoComplete="off"
          autoCapitalize="off"
          autoCorrect="off"
          aria-label={s.shortcut}
          onChange={(e) => setShortcutText(e.target.value)}
          onKeyDown={onShortcutKey}
        />
      </label>
      <p className="setting-help">
        {session === 'wayland' ? `${s.shortcutHelp} ${s.shortcutWayland}` : s.shortcutHelp}
      </p>
      <div className="guide-actions">
        <button type="button" disabled={busy} onClick={() => void saveShortcut()}>
          {s.saveShortcut}
        </button>
      </div>
      {!held.shortcutAvailable && (
        <p className="shortcut-unavailable" role="status">
          {held.shortcutPending ? s.shortcutPending : s.shortcutUnavailable}
        </p>
      )}

      {shown.highlightConsent && detectionNotice}
      <details>
        <summary>{s.secureQuestion}</summary>
        <p>{s.secureAnswer}</p>
      </details>
      <p className="footnote">{s.footnote}</p>
      <p className={status && status !== 'saved' ? 'settings-status is-error' : 'settings-status'} role="status">
        {status && s[status]}
      </p>
    </main>
  );
}
