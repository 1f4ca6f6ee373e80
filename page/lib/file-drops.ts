const dragTypes = ['dragover', 'drop'] as const;

/**
 * Keeps a file dragged onto a page from being opened by the web view in the
 * page's place: no view takes a drop. Listens in the capture phase, so no
 * element in between can let one through. Returns the function that stops it.
 */
export function refuseDrops(target: Window = window): () => void {
  const refuse = (e: Event) => e.preventDefault();
  for (const type of dragTypes) target.addEventListener(type, refuse, true);
  return () => {
    for (const type of dragTypes) target.removeEventListener(type, refuse, true);
  };
}
