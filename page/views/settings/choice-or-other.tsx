import type { ReactNode } from 'react';

export interface ChoiceOrOtherProps<T extends number> {
  choices: readonly T[];
  /** The stored value, which need not be one of the choices. */
  value: number;
  /** Whether the stored value is this choice; exact equality unless given. */
  same?: (choice: T, value: number) => boolean;
  /** The entry's text for each choice. */
  label: (choice: T, index: number) => ReactNode;
  /** The text for a stored value that matches no choice. */
  otherLabel: string;
  disabled: boolean;
  onChoose: (choice: T) => void;
}

/**
 * A select over fixed numeric choices. A value stored by hand that matches
 * none of them shows as an extra greyed entry rather than as a wrong one,
 * and stays until the user picks a real choice.
 */
export function ChoiceOrOther<T extends number>({
  choices,
  value,
  same = (choice, stored) => choice === stored,
  label,
  otherLabel,
  disabled,
  onChoose,
}: ChoiceOrOtherProps<T>) {
  const current = choices.find((choice) => same(choice, value));
  return (
    <select
      value={current === undefined ? 'other' : String(current)}
      disabled={disabled}
      onChange={(e) => {
        const chosen = choices.find((choice) => String(choice) === e.target.value);
        if (chosen !== undefined) onChoose(chosen);
      }}
    >
      {current === undefined && (
        <option value="other" disabled>
          {otherLabel}
        </option>
      )}
      {choices.map((choice, index) => (
        <option key={choice} value={String(choice)}>
          {label(choice, index)}
        </option>
      ))}
    </select>
  );
}
