// One line of text that shows its whole label in a tooltip, after 300 ms of
// hover, only when the line is cut.
import { useEffect, useRef, useState, type ReactNode } from "react";

export const TOOLTIP_DELAY_MS = 300;

export function TruncatedLabel({ label, className = "", children }: { label: string; className?: string; children?: ReactNode }) {
  const ref = useRef<HTMLSpanElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [open, setOpen] = useState(false);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const enter = () => {
    timer.current = setTimeout(() => {
      const el = ref.current;
      if (el && el.scrollWidth > el.clientWidth) setOpen(true);
    }, TOOLTIP_DELAY_MS);
  };
  const leave = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setOpen(false);
  };

  return (
    <span className="relative block min-w-0" onMouseEnter={enter} onMouseLeave={leave}>
      <span ref={ref} className={`block truncate ${className}`}>
        {children ?? label}
      </span>
      {open && (
        <span
          role="tooltip"
          className="absolute left-0 top-full z-50 mt-1 max-w-[320px] rounded-md border border-border bg-popover px-2 py-1 text-xs font-normal text-popover-foreground shadow-lg"
        >
          {label}
        </span>
      )}
    </span>
  );
}
