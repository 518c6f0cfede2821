import { memo, useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { Play } from "lucide-react";
import { keepSlideMarkup } from "../slides";
import type { Tab } from "../frame";
import { useClickOrDoubleClick } from "../ui";
import { highlightInHtml, slideLabel } from "../projection";

export interface SlideCardProps {
  index: number;
  isActive: boolean;
  isProjecting: boolean;
  slideHTML: string;
  searchQuery: string;
  activeTab: Tab;
  navFocusIntentRef: RefObject<boolean>;
  onSelect: (index: number) => void;
  /** Offered on the Bible tab in the default mode: a double click adds the verse to the service list. */
  onAddToPlaylist?: (index: number) => void;
}

const NOTHING = () => {};

/** One slide of the list; re-renders only when its own properties change. */
export const SlideCard = memo(function SlideCard({
  index,
  isActive,
  isProjecting,
  slideHTML,
  searchQuery,
  activeTab,
  navFocusIntentRef,
  onSelect,
  onAddToPlaylist,
}: SlideCardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const clickOrDouble = useClickOrDoubleClick(
    () => onSelect(index),
    () => (onAddToPlaylist ?? NOTHING)(index),
  );
  const onClick = onAddToPlaylist ? clickOrDouble : () => onSelect(index);

  useEffect(() => {
    const card = ref.current;
    if (!isActive || !card) return;
    card.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
    if (navFocusIntentRef.current) {
      card.focus({ preventScroll: true });
      navFocusIntentRef.current = false;
    }
  }, [isActive, navFocusIntentRef]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onSelect(index);
    }
  };

  const state = isActive
    ? isProjecting
      ? "border-[hsl(var(--primary)/0.6)] bg-[hsl(var(--primary)/0.08)]"
      : "border-[hsl(var(--primary))] bg-[hsl(var(--primary)/0.15)] shadow-sm"
    : "border-[hsl(var(--border))] hover:border-[hsl(var(--primary)/0.4)]";

  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      aria-current={isActive || undefined}
      data-slide-card={index}
      onClick={onClick}
      onKeyDown={onKeyDown}
      className={`relative cursor-pointer rounded-lg border p-3 text-left outline-none transition-colors focus-visible:ring-2 focus-visible:ring-[hsl(var(--ring))] ${state}`}
    >
      <div className="mb-1 flex items-center gap-2 text-[11px] font-semibold uppercase tracking-wider text-[hsl(var(--muted-foreground))]">
        <span>
          {slideLabel(activeTab === "bible")} {index + 1}
        </span>
        {isActive && (
          <span className="ml-auto inline-flex items-center text-[hsl(var(--primary))]" data-playing="">
            <Play size={12} fill="currentColor" aria-hidden />
          </span>
        )}
      </div>
      <div
        className="text-sm leading-snug"
        dangerouslySetInnerHTML={{ __html: highlightInHtml(keepSlideMarkup(slideHTML), searchQuery) }}
      />
    </div>
  );
});
