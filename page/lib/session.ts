export type Session = 'x11' | 'wayland';

/**
 * The display session the host names in a page's address (`session=wayland`).
 * Anything else is X11: the host adds the hint only on Linux, and a host too
 * old to add it drives X11 alone.
 */
export function sessionFrom(search: string): Session {
  return new URLSearchParams(search).get('session') === 'wayland' ? 'wayland' : 'x11';
}
