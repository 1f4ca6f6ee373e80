import { useEffect, useRef, useState, type ReactNode } from 'react';
import { invoke } from '../../bridge';
import { inputGroupCommand, leaveInputGroupCommand, resolveLanguage, textTable } from '../../i18n';
import { useDocumentTitle } from '../../lib/document-title';
import { useFocusKeeper } from '../../lib/focus-keeper';
import { sessionFrom } from '../../lib/session';
import { isPreferencesResponse } from '../../preferences';
import '../../lib/document-page.css';
import './guide.css';

export type Platform = 'macos' | 'linux' | 'other';

/** The platform the instructions are written for, from a user-agent string. */
export function platformFrom(userAgent: string): Platform {
  if (userAgent.includes('Mac')) return 'macos';
  if (userAgent.includes('Linux')) return 'linux';
  return 'other';
}

const groupCommands = [inputGroupCommand, leaveInputGroupCommand];

/** `text` with the input-group command it quotes set apart, so it reads and copies as a command. */
function withCommand(text: string): ReactNode {
  const command = groupCommands.find((c) => text.includes(c));
  if (command === undefined) return text;
  const [before, after] = text.split(command);
  return (
    <>
      {before}
      <code>{command}</code>
      {after}
    </>
  );
}

type StatusKey = 'opened' | 'openManually' | 'listening' | 'notYet' | 'cannotStart' | 'closeWindow';

/**
 * The guide window's page: why keyboard capture exists, how to allow it on
 * this platform, and a way to try again or go on without it.
 */
export function PermissionsPage() {
  const [platform] = useState<Platform>(() => platformFrom(navigator.userAgent));
  const [session] = useState(() => sessionFrom(window.location.search));
  const [language, setLanguage] = useState('auto');
  // Kept as a key so a message shown before the stored language arrives is
  // re-rendered in that language.
  const [status, setStatus] = useState<StatusKey | ''>('');
  const [busy, setBusy] = useState(false);
  const mountedRef = useRef(false);
  const firstAction = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    mountedRef.current = true;
    invoke<unknown>('get_preferences').then(
      (response) => {
        if (mountedRef.current && isPreferencesResponse(response) && typeof response.preferences.language === 'string') {
          setLanguage(response.preferences.language);
        }
      },
      // The guide is readable in the system's language without the host.
      () => {},
    );
    return () => {
      mountedRef.current = false;
    };
  }, []);

  const code = resolveLanguage(language);
  const texts = textTable[code];
  const g = texts.guide;
  useDocumentTitle(texts.menu.guideTitle);
  const keepFocus = useFocusKeeper(busy, firstAction);

  const show = (key: StatusKey) => {
    if (mountedRef.current) setStatus(key);
  };

  const runBusy = async (work: () => Promise<void>) => {
    keepFocus();
    setBusy(true);
    try {
      await work();
    } finally {
      if (mountedRef.current) setBusy(false);
    }
  };

  const requestPermission = () =>
    runBusy(async () => {
      try {
        await invoke('request_input_permission');
        show('opened');
      } catch {
        show('openManually');
      }
    });

  const recheck = () =>
    runBusy(async () => {
      try {
        const result = await invoke<unknown>('start_input');
        if (result !== 'listening') {
          show('notYet');
          return;
        }
        show('listening');
        const response = await invoke<unknown>('get_preferences');
        if (!isPreferencesResponse(response)) throw new Error('malformed answer');
        if (response.preferences.noticeSeen === false && response.preferences.showKeyboard === true) {
          await invoke('show_settings');
        }
        await invoke('dismiss_input_guide');
      } catch {
        show('cannotStart');
      }
    });

  const openSettings = () => {
    invoke('show_settings').catch(() => {});
  };

  const later = async () => {
    try {
      await invoke('stop_input');
      await invoke('dismiss_input_guide');
    } catch {
      show('closeWindow');
    }
  };

  // Joining the input group comes with a way back out, in a paragraph of its own so neither command is missed.
  const linuxSteps = session === 'wayland' ? [g.linuxWayland, g.linuxWaylandLeave] : [g.linuxX11];
  const platformSteps = platform === 'macos' ? [g.mac] : platform === 'linux' ? linuxSteps : [g.windows];

  return (
    <main className="permission-guide" lang={code} aria-busy={busy}>
      <span className="eyebrow">{g.eyebrow}</span>
      <h1>{g.title}</h1>
      <p>{platform === 'macos' ? g.introMac : g.introOther}</p>
      <ul>
        {g.points.map((point, index) => (
          <li key={index}>{point}</li>
        ))}
      </ul>
      <div className="platform-steps">
        {platformSteps.map((text, index) => (
          <p key={index}>{withCommand(text)}</p>
        ))}
      </div>
      <div className="guide-actions">
        {platform === 'macos' && (
          <button type="button" ref={firstAction} disabled={busy} onClick={() => void requestPermission()}>
            {g.open}
          </button>
        )}
        <button
          type="button"
          ref={platform === 'macos' ? undefined : firstAction}
          disabled={busy}
          onClick={() => void recheck()}
        >
          {g.recheck}
        </button>
        <button type="button" className="secondary" onClick={openSettings}>
          {g.openSettings}
        </button>
        <button type="button" className="secondary" onClick={() => void later()}>
          {g.later}
        </button>
      </div>
      <p className="guide-status" role="status">
        {status && g[status]}
      </p>
      <small>
        {g.footer} {g.menuHint}
      </small>
    </main>
  );
}
