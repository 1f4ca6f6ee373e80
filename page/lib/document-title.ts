import { useEffect } from 'react';

/** Keeps the document title on `title`, so the host's window title and the page agree. */
export function useDocumentTitle(title: string): void {
  useEffect(() => {
    document.title = title;
  }, [title]);
}
