import { useEffect, useRef, useState } from "react";
import { CircleHelp } from "lucide-react";
import { useProjectionStore } from "../projection";
import { TOOLTIP_DELAY_MS } from "../ui";
import { GUIDE_SECTIONS, openGuide, type GuideSection } from "../diagnostics";

/** The small "?" in a screen's header that opens its section of the guide; hidden while projecting. */
export function GuideHelpButton({ section }: { section: GuideSection }) {
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  const [tooltip, setTooltip] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hide = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setTooltip(false);
  };
  const show = () => {
    hide();
    timer.current = setTimeout(() => setTooltip(true), TOOLTIP_DELAY_MS);
  };
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  if (isProjecting) return null;
  const tooltipId = `guide-tooltip-${section}`;
  return (
    <span className="relative inline-flex">
      <button
        type="button"
        aria-label="Abrir guia do usuário"
        aria-describedby={tooltip ? tooltipId : undefined}
        className="inline-flex h-6 w-6 items-center justify-center rounded-full border border-[hsl(var(--border))] opacity-70 hover:opacity-100"
        onMouseEnter={show}
        onMouseLeave={hide}
        onFocus={show}
        onBlur={hide}
        onClick={() => {
          hide();
          void openGuide(`icon_${section}`, section);
        }}
      >
        <CircleHelp size={14} aria-hidden />
      </button>
      {tooltip && (
        <span
          id={tooltipId}
          role="tooltip"
          className="absolute top-full left-1/2 z-50 mt-1 w-max max-w-64 -translate-x-1/2 rounded border border-[hsl(var(--border))] bg-[hsl(var(--card))] px-2 py-1 text-xs shadow"
        >
          {GUIDE_SECTIONS[section].tooltip}
        </span>
      )}
    </span>
  );
}
