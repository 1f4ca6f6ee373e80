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

type StatusKey = 'opened' | 'openManually' | 'listening' | 'notYet' | 'cannotStart' | 'closeWindow' | 'readerRefused';

/** Whether the host can start the input reader; `unknown` until it says (or without a host). */
type ReaderState = 'unknown' | 'available' | 'notInstalled' | 'noPkexec';

function readerStateFrom(answer: unknown): ReaderState {
  if (typeof answer !== 'object' || answer === null) return 'unknown';
  const { available, reason } = answer as { available?: unknown; reason?: unknown };
  if (available === true) return 'available';
  return reason === 'noPkexec' ? 'noPkexec' : reason === 'notInstalled' ? 'notInstalled' : 'unknown';
}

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
  const [reader, setReader] = useState<ReaderState>('unknown');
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
    if (platform === 'linux' && session === 'wayland') {
      invoke<unknown>('get_input_reader').then(
        (answer) => {
          if (mountedRef.current) setReader(readerStateFrom(answer));
        },
        () => {},
      );
    }
    return () => {
      mountedRef.current = false;
    };
  }, [platform, session]);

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

  // Listening now: the notice is shown where the keyboard is, then the guide goes.
  const finish = async (remember: boolean) => {
    show('listening');
    const response = await invoke<unknown>('get_preferences');
    if (!isPreferencesResponse(response)) throw new Error('malformed answer');
    if (remember && response.preferences.inputReader !== true) {
      // Only this field: the rest of the record may have changed meanwhile.
      await invoke('set_preferences', { preferences: { ...response.preferences, inputReader: true }, changed: ['inputReader'] });
    }
    if (response.preferences.noticeSeen === false && response.preferences.showKeyboard === true) {
      await invoke('show_settings');
    }
    await invoke('dismiss_input_guide');
  };

  const recheck = () =>
    runBusy(async () => {
      try {
        const result = await invoke<unknown>('start_input');
        if (result !== 'listening') {
          show('notYet');
          return;
        }
        await finish(false);
      } catch {
        show('cannotStart');
      }
    });

  // The desktop asks for the administrator password meanwhile, in a window of its own.
  const startReader = () =>
    runBusy(async () => {
      try {
        const result = await invoke<unknown>('start_input_reader');
        if (result !== 'listening') {
          show('readerRefused');
          return;
        }
        await finish(true);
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
  const wayland = platform === 'linux' && session === 'wayland';
  const linuxSteps = session === 'wayland' ? [g.linuxWayland, g.linuxWaylandLeave] : [g.linuxX11];
  const platformSteps = platform === 'macos' ? [g.mac] : platform === 'linux' ? linuxSteps : [g.windows];
  const readerOffered = reader === 'available' || reader === 'unknown';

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
      {wayland && (
        <section className="reader-steps" aria-labelledby="reader-heading">
          <h2 id="reader-heading">{g.readerHeading}</h2>
          <p>{g.readerText}</p>
          {readerOffered ? (
            <div className="guide-actions">
              <button type="button" ref={firstAction} disabled={busy} onClick={() => void startReader()}>
                {g.readerButton}
              </button>
            </div>
          ) : (
            <p className="reader-missing">{reader === 'noPkexec' ? g.readerNoPkexec : g.readerNotInstalled}</p>
          )}
        </section>
      )}
      {wayland && <h2 className="group-heading">{g.groupHeading}</h2>}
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
          className={wayland && readerOffered ? 'secondary' : undefined}
          ref={platform === 'macos' || (wayland && readerOffered) ? undefined : firstAction}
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
