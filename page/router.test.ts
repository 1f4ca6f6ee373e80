import { describe, expect, it } from 'vitest';
import { viewFor } from './router';

describe('viewFor', () => {
  it.each([
    ['', 'pet'],
    ['?view=', 'pet'],
    ['?view=pet', 'pet'],
    ['?view=Settings', 'pet'],
    ['?view=anything', 'pet'],
    ['?view=settings', 'settings'],
    ['?coat=orange&view=permissions', 'permissions'],
  ])('%j mounts the %s view', (search, view) => {
    expect(viewFor(search)).toBe(view);
  });
});
