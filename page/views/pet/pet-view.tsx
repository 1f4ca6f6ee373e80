import { useEffect, useRef, useState, type MouseEvent, type PointerEvent } from 'react';
import { insideHost, invoke, listen } from '../../bridge';
import { createPetEngine, type PetEngine, type PetState } from '../../engine';
import { textsFor, type MenuLabels, type Texts } from '../../i18n';
import { isRecord } from '../../lib/records';
import { defaultPreferences, type Preferences } from '../../preferences';
import { engineOptionsFor } from './engine-options';
import { emptySnapshot, filterSnapshot, type InputSnapshot } from './snapshot-filter';
import './pet.css';

export interface PetViewProps {
  /** Starts a native move of this window with the mouse; rejects when the platform cannot. */
  startDragging: () => Promise<void>;
}

type ErrorKind = keyof Pick<Texts['pet'], 'loadError' | 'noGraphics' | 'dragError'>;

interface Press {
  x: number;
  y: number;
  dragging: boolean;
}

/** Where a running session reports what the view renders. */
interface Sinks {
  preferences(preferences: Preferences): void;
  secure(secure: boolean): void;
  debug(debug: boolean): void;
  error(kind: ErrorKind): void;
}

interface Session {
  readonly engine: PetEngine | null;
  readonly unmounted: boolean;
  stop(): void;
}

// A small wobble of the hand while clicking must not turn into a window move.
const dragThreshold = 4;
const debugPeriod = 200;
const previewButtons = ['left', 'middle', 'right'] as const;

// Exactly the eight fields the host accepts; anything else in the text set
// would make it refuse the whole record.
function menuLabelsOf(preferences: Preferences): MenuLabels {
  const m = textsFor(preferences.language).menu;
  return {
    toggle: m.toggle,
    privacy: m.privacy,
    settings: m.settings,
    guide: m.guide,
    debug: m.debug,
    quit: m.quit,
    settingsTitle: m.settingsTitle,
    guideTitle: m.guideTitle,
  };
}

/**
 * Creates the engine in `container` and connects it to the host (or, in a
 * plain browser, to the page's own keyboard and pointer). Everything that
 * arrives after `stop` is dropped, so no late answer touches a destroyed engine.
 */
function startPetSession(container: HTMLElement, sinks: Sinks): Session {
  let engine: PetEngine | null = null;
  let unmounted = false;
  let preferences: Preferences = defaultPreferences;
  let secure = false;
  let snapshot: InputSnapshot = emptySnapshot();
  const unlisteners: (() => void)[] = [];
  const cleanups: (() => void)[] = [];

  const session: Session = {
    get engine() {
      return engine;
    },
    get unmounted() {
      return unmounted;
    },
    stop,
  };

  engine = createPetEngine(container, {
    coat: defaultPreferences.coatId,
    sleepMinutes: defaultPreferences.sleepMinutes,
    // Outside the cat and the desk, clicks go to whatever lies beneath the window.
    onHitRegion: insideHost ? (rects) => invoke('set_hit_region', { rects }) : undefined,
  });
  if (!engine) {
    sinks.error('noGraphics');
    return session;
  }
  const pet = engine;
  applyEngineOptions();
  if (insideHost) void startWithHost();
  else startPreview();
  return session;

  function applyEngineOptions(): void {
    pet.setOptions(engineOptionsFor(preferences, secure, insideHost));
  }

  function applyPreferences(next: Preferences): void {
    preferences = next;
    sinks.preferences(next);
    applyEngineOptions();
    if (insideHost) invoke('set_menu_labels', { labels: menuLabelsOf(next) }).catch(() => {});
  }

  function applySnapshot(next: InputSnapshot): void {
    // Held keys live no longer than the picture that shows them.
    snapshot.keys.clear();
    snapshot.buttons.clear();
    snapshot = next;
    // Only a change reaches the view: React keeps every state update that changes
    // nothing until the component next renders, and at two snapshots a key that
    // list would grow for as long as the user types.
    if (next.secure !== secure) {
      secure = next.secure;
      sinks.secure(secure);
      applyEngineOptions();
    }
    pet.setInput(new Set(next.keys), new Set(next.buttons));
  }

  function clearInput(): void {
    applySnapshot(emptySnapshot());
    pet.clear();
  }

  async function startWithHost(): Promise<void> {
    const handlers: Record<string, (payload: unknown) => void> = {
      'tap:left': () => pet.tap('Left'),
      'tap:right': () => pet.tap('Right'),
      'mouse:moving': () => {
        if (preferences.showMouse) pet.mouseMoved();
      },
      'debug:state': (payload) => sinks.debug(payload === true),
      'props:state': (payload) => applySnapshot(filterSnapshot(payload, preferences)),
      'props:clear': () => clearInput(),
      'preferences:changed': (payload) => {
        if (isRecord(payload)) applyPreferences(payload as unknown as Preferences);
        clearInput();
      },
    };
    try {
      await Promise.all(
        Object.entries(handlers).map(async ([event, handle]) => {
          const unlisten = await listen(event, (payload) => {
            if (!unmounted) handle(payload);
          });
          if (unmounted) unlisten();
          else unlisteners.push(unlisten);
        }),
      );
      if (unmounted) return;
      const response = await invoke('get_preferences');
      if (unmounted) return;
      if (!isRecord(response) || !isRecord(response.preferences)) throw new Error('get_preferences: no record');
      applyPreferences(response.preferences as unknown as Preferences);
      const status = await invoke('start_input');
      if (unmounted) return;
      if (status !== 'listening') await invoke('show_input_guide');
      else if (!preferences.noticeSeen && preferences.showKeyboard) await invoke('show_settings');
    } catch {
      if (!unmounted) sinks.error('loadError');
    }
  }

  function startPreview(): void {
    const keys = new Set<string>();
    const buttons = new Set<string>();
    const push = () => pet.setInput(new Set(keys), new Set(buttons));
    const onKeyDown = (e: KeyboardEvent) => {
      if (!e.code || keys.has(e.code)) return;
      keys.add(e.code);
      push();
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (keys.delete(e.code)) push();
    };
    const onPointerDown = (e: globalThis.PointerEvent) => {
      const name = previewButtons[e.button];
      if (!name || buttons.has(name)) return;
      buttons.add(name);
      push();
    };
    const onPointerUp = (e: globalThis.PointerEvent) => {
      const name = previewButtons[e.button];
      if (name && buttons.delete(name)) push();
    };
    // Releases that happen outside the window never reach it.
    const onBlur = () => {
      if (keys.size === 0 && buttons.size === 0) return;
      keys.clear();
      buttons.clear();
      push();
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('pointerdown', onPointerDown);
    window.addEventListener('pointerup', onPointerUp);
    window.addEventListener('blur', onBlur);
    cleanups.push(() => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('pointerdown', onPointerDown);
      window.removeEventListener('pointerup', onPointerUp);
      window.removeEventListener('blur', onBlur);
      keys.clear();
      buttons.clear();
    });
    if (new URLSearchParams(window.location.search).has('left')) {
      preferences = { ...defaultPreferences, leftHandedMouse: true };
      applyEngineOptions();
    }
  }

  function stop(): void {
    if (unmounted) return;
    unmounted = true;
    snapshot.keys.clear();
    snapshot.buttons.clear();
    for (const unlisten of unlisteners.splice(0)) {
      try {
        unlisten();
      } catch {
        // The host may already have dropped the subscription with its window.
      }
    }
    for (const cleanup of cleanups.splice(0)) cleanup();
    engine?.destroy();
    engine = null;
  }
}

/** The transparent pet window: the cat, its small status marks and the window drag. */
export function PetView({ startDragging }: PetViewProps) {
  const sceneRef = useRef<HTMLDivElement>(null);
  const sessionRef = useRef<Session | null>(null);
  const pressRef = useRef<Press | null>(null);
  const [preferences, setPreferences] = useState<Preferences>(defaultPreferences);
  const [secure, setSecure] = useState(false);
  const [debug, setDebug] = useState(false);
  const [debugState, setDebugState] = useState<PetState | null>(null);
  const [error, setError] = useState<ErrorKind | null>(null);

  useEffect(() => {
    const container = sceneRef.current;
    if (!container) return;
    const session = startPetSession(container, {
      preferences: setPreferences,
      secure: setSecure,
      debug: setDebug,
      error: setError,
    });
    sessionRef.current = session;
    return () => {
      session.stop();
      if (sessionRef.current === session) sessionRef.current = null;
      pressRef.current = null;
    };
  }, []);

  useEffect(() => {
    if (!debug) return;
    // Read once at once, so the label never shows up empty. An unchanged state is not
    // set again, or React would keep each of those updates until the label next changes.
    let shown: PetState | null = null;
    const read = () => {
      const state = sessionRef.current?.engine?.state();
      if (state === undefined || state === shown) return;
      shown = state;
      setDebugState(state);
    };
    read();
    const timer = window.setInterval(read, debugPeriod);
    return () => window.clearInterval(timer);
  }, [debug]);

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; the press still counts.
    }
    pressRef.current = { x: e.clientX, y: e.clientY, dragging: false };
  };

  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    const press = pressRef.current;
    if (!press || press.dragging) return;
    if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < dragThreshold) return;
    press.dragging = true;
    if (!insideHost) return;
    // The window manager takes the pointer for the move and the release never reaches the page,
    // so the press is cancelled here for everything that follows it, the cat's petting included.
    const scene = e.currentTarget;
    try {
      scene.releasePointerCapture(e.pointerId);
    } catch {
      // Not captured: nothing to let go of.
    }
    scene.dispatchEvent(new PointerEvent('pointercancel', { bubbles: true, pointerId: e.pointerId }));
    const session = sessionRef.current;
    let drag: Promise<void>;
    try {
      drag = startDragging();
    } catch (err) {
      drag = Promise.reject(err);
    }
    // The native move swallows the button release, so the press ends with the drag.
    drag
      .catch(() => {
        if (session && !session.unmounted) setError('dragError');
      })
      .finally(() => {
        if (pressRef.current === press) pressRef.current = null;
      });
  };

  const endPress = () => {
    pressRef.current = null;
  };

  const onContextMenu = (e: MouseEvent<HTMLDivElement>) => {
    e.preventDefault();
    if (insideHost) invoke('show_pet_menu').catch(() => {});
  };

  const texts = textsFor(preferences.language);
  let mark = null;
  if (preferences.privacyMode) {
    mark = (
      <span className="privacy-mark" title={texts.settings.privacyMode}>
        {texts.pet.privacy}
      </span>
    );
  } else if (secure) {
    // A status of its own, so a screen reader says why the keys went dark.
    mark = (
      <span className="privacy-mark" role="status">
        {texts.pet.secure}
      </span>
    );
  }

  return (
    <main className={insideHost ? 'pet' : 'pet preview'}>
      <div
        ref={sceneRef}
        className="pet-scene"
        role="img"
        aria-label={texts.pet.aria}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endPress}
        onPointerCancel={endPress}
        onContextMenu={onContextMenu}
      />
      {mark}
      {debug && (
        <output className="state-debug" aria-live="polite">
          {debugState ? `${texts.pet.states[debugState] ?? debugState} · ${debugState}` : ''}
        </output>
      )}
      {error && <p role="alert">{texts.pet[error]}</p>}
    </main>
  );
}
