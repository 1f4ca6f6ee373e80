import { useEffect, useRef, type RefObject } from 'react';
import type { PreferencesResponse } from '../../preferences';

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Enough of a "get_preferences" / "set_preferences" answer to render from without throwing. */
export function isPreferencesResponse(value: unknown): value is PreferencesResponse {
  return isRecord(value) && isRecord(value.preferences) && typeof value.shortcutAvailable === 'boolean';
}

/** Keeps the document title on `title`, so the host's window title and the page agree. */
export function useDocumentTitle(title: string): void {
  useEffect(() => {
    document.title = title;
  }, [title]);
}

/**
 * Disabling the focused control while a command runs drops keyboard focus to
 * the page body. Call the returned function before going busy; when busy ends,
 * focus goes back to that control, or to `fallback` if it has gone.
 */
export function useFocusKeeper(busy: boolean, fallback?: RefObject<HTMLElement | null>): () => void {
  const saved = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (busy) return;
    const element = saved.current;
    saved.current = null;
    if (!element) return;
    const lost = document.activeElement === null || document.activeElement === document.body;
    if (!lost) return;
    if (element.isConnected) element.focus();
    else fallback?.current?.focus();
  }, [busy, fallback]);
  return () => {
    saved.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  };
}
