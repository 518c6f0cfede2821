import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface FocusTrapOptions {
  initialFocusRef?: RefObject<HTMLElement | null>;
  /** Escape calls onClose; true when absent. */
  closeOnEscape?: boolean;
}

function focusablesIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.parentElement?.closest("[disabled]"),
  );
}

/**
 * Focus handling of a modal dialog: focus moves in on mount and back on unmount,
 * Tab and Shift+Tab cycle inside the container, Escape closes.
 */
export function useFocusTrap(
  containerRef: RefObject<HTMLElement | null>,
  onClose: () => void,
  options: FocusTrapOptions = {},
): void {
  // The latest callbacks, so that a new onClose on every render does not move the focus again.
  const latest = useRef({ onClose, options });
  useEffect(() => {
    latest.current = { onClose, options };
  });

  useEffect(() => {
    const container = containerRef.current;
    if (!container) return;
    const previous = document.activeElement as HTMLElement | null;
    const initial = latest.current.options.initialFocusRef?.current;
    (initial ?? focusablesIn(container)[0] ?? container).focus();

    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        if (latest.current.options.closeOnEscape === false) return;
        event.preventDefault();
        // The dialog takes this Escape: the window's own keys (Escape stops a projection) must not see it.
        event.stopPropagation();
        latest.current.onClose();
        return;
      }
      if (event.key !== "Tab") return;
      const items = focusablesIn(container);
      if (items.length === 0) return;
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (!container.contains(active)) {
        event.preventDefault();
        (event.shiftKey ? last : first).focus();
      } else if (event.shiftKey && active === first) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && active === last) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      previous?.focus?.();
    };
  }, [containerRef]);
}
