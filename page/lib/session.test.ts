import { describe, expect, it } from 'vitest';
import { sessionFrom } from './session';

describe('sessionFrom', () => {
  it.each([
    ['no query at all', '', 'x11'],
    ['a query without the hint', '?view=settings&graphics=software', 'x11'],
    ['x11', '?view=permissions&session=x11', 'x11'],
    ['wayland', '?view=permissions&session=wayland', 'wayland'],
    ['wayland after the software-graphics hint', '?view=settings&graphics=software&session=wayland', 'wayland'],
    ['wayland as the only parameter', '?session=wayland', 'wayland'],
    ['an empty value', '?session=', 'x11'],
    ['another case', '?session=Wayland', 'x11'],
    ['a longer word', '?session=wayland-0', 'x11'],
    ['an unknown session', '?session=mir', 'x11'],
    ['the name under another key', '?view=wayland', 'x11'],
  ])('%s: %j is %s', (_, search, session) => {
    expect(sessionFrom(search)).toBe(session);
  });
});
