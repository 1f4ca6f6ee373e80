import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { textsFor } from '../../i18n';
import { defaultPreferences, type Preferences } from '../../preferences';
import { SettingsPage } from './settings-page';

const fake = vi.hoisted(() => ({
  stored: null as unknown,
  saves: [] as ((value: unknown) => void)[],
}));

vi.mock('../../bridge', () => ({
  insideHost: true,
  invoke: (command: string) => {
    if (command === 'get_preferences') return Promise.resolve(fake.stored);
    if (command === 'set_preferences') return new Promise((resolve) => fake.saves.push(resolve));
    return Promise.resolve(null);
  },
  listen: () => Promise.resolve(() => {}),
  startDragging: () => Promise.resolve(),
}));

const answer = (preferences: Preferences) => ({ preferences, shortcutAvailable: true });
const { settings: s } = textsFor('en');

async function renderPage(): Promise<void> {
  render(<SettingsPage />);
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

const notice = () => screen.queryByText(s.passwordDetectionOff);

beforeEach(() => {
  fake.saves = [];
});

afterEach(cleanup);

describe('SettingsPage on password detection', () => {
  const detections = [
    ['false', { passwordDetection: false }, true],
    ['true', { passwordDetection: true }, false],
    ['left out', {}, false],
  ] as const;
  it.each(detections.flatMap(([label, field, shown]) => [false, true].map((consent) => [label, consent, field, shown] as const)))(
    'with passwordDetection %s and consent %s, says that fields cannot be detected only when it is false',
    async (_, highlightConsent, field, shown) => {
      fake.stored = { ...answer({ ...defaultPreferences, language: 'en', highlightConsent }), ...field };
      await renderPage();
      expect(notice() !== null).toBe(shown);
      // While consent is asked for, the notice stands with what the user weighs.
      if (shown) expect(screen.queryByRole('alert')?.contains(notice()) ?? false).toBe(!highlightConsent);
    },
  );

  it('keeps the notice after a save whose answer leaves the field out', async () => {
    const stored = { ...defaultPreferences, language: 'en', highlightConsent: true };
    fake.stored = { ...answer(stored), passwordDetection: false };
    await renderPage();

    fireEvent.click(screen.getByRole('checkbox', { name: s.showMouse }));
    await act(async () => fake.saves.at(-1)?.(answer({ ...stored, showMouse: false })));

    expect(screen.getByText(s.saved)).toBeTruthy();
    expect(notice()).not.toBeNull();
  });
});
