import { useEffect, useRef, type RefObject } from 'react';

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
