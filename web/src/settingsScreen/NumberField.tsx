import { useState, type ComponentProps } from "react";

export interface NumberFieldProps extends Omit<ComponentProps<"input">, "value" | "onChange" | "type"> {
  value: number;
  /** Takes the typed text; returns the number it stored, or null when it stored nothing. */
  onText: (text: string) => number | null;
}

/**
 * A number field that keeps what is being typed (an emptied field, "33.")
 * while it holds the focus, and shows the stored number otherwise or when the
 * stored number differs from the typed one (a clamped value).
 * `onText` decides what a text stores.
 */
export function NumberField({ value, onText, onBlur, ...rest }: NumberFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const [shownValue, setShownValue] = useState(value);
  // A value changed from elsewhere (a drag in the area editor) replaces the draft.
  if (shownValue !== value) {
    setShownValue(value);
    if (draft !== null && Number(draft) !== value && draft.trim() !== "") setDraft(null);
  }
  return (
    <input
      type="number"
      {...rest}
      value={draft ?? String(value)}
      onChange={(e) => {
        const text = e.target.value;
        const stored = onText(text);
        setDraft(stored === null || text.trim() === "" || Number(text) === stored ? text : String(stored));
      }}
      onBlur={(e) => {
        setDraft(null);
        onBlur?.(e);
      }}
    />
  );
}
