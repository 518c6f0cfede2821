import type { ComponentProps } from "react";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps extends Omit<ComponentProps<"select">, "onChange" | "value" | "children"> {
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  /** The one entry shown, with the empty value, while there are no options ("Carregando...", "Nenhum monitor"). */
  emptyLabel?: string;
}

export function Select({ value, options, onChange, emptyLabel, className = "", ...rest }: SelectProps) {
  return (
    <select
      className={`rounded border border-[hsl(var(--border))] bg-transparent px-2 py-1 ${className}`.trim()}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      {...rest}
    >
      {options.length === 0 && emptyLabel !== undefined && <option value="">{emptyLabel}</option>}
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
