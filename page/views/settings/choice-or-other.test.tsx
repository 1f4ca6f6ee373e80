import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ChoiceOrOther } from './choice-or-other';

const minutes = [1, 5, 30] as const;

function renderChoice(value: number, same?: (a: number, b: number) => boolean) {
  const onChoose = vi.fn();
  render(
    <ChoiceOrOther
      choices={minutes}
      value={value}
      same={same}
      label={(choice) => `${choice} min`}
      otherLabel={`${value} min`}
      disabled={false}
      onChoose={onChoose}
    />,
  );
  const select = screen.getByRole('combobox') as HTMLSelectElement;
  const options = [...select.options].map((o) => [o.textContent, o.disabled]);
  return { select, options, onChoose };
}

afterEach(cleanup);

describe('ChoiceOrOther', () => {
  it.each([
    ['a stored choice', 5, undefined, '5', []],
    ['a value no choice matches', 7, undefined, 'other', [['7 min', true]]],
    ['a value the given comparison matches', 29.6, (choice: number, stored: number) => choice === Math.round(stored), '30', []],
  ])('selects %s, adding a greyed entry only for an unmatched value', (_, value, same, selected, extra) => {
    const { select, options } = renderChoice(value, same);
    expect(select.value).toBe(selected);
    expect(options).toEqual([...extra, ['1 min', false], ['5 min', false], ['30 min', false]]);
  });

  it('hands back the chosen entry as its number, also when leaving an unmatched value', () => {
    const { select, onChoose } = renderChoice(7);
    fireEvent.change(select, { target: { value: '30' } });
    expect(onChoose).toHaveBeenCalledExactlyOnceWith(30);
  });
});
