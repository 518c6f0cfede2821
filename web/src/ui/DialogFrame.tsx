import { useRef, type ReactNode, type RefObject } from "react";
import { X } from "lucide-react";
import { useFocusTrap } from "../slides";
import "./ui.css";

export interface DialogFrameProps {
  titleId: string;
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  initialFocusRef?: RefObject<HTMLElement | null>;
  /** The corner button "Fechar"; off for dialogs whose own buttons are the only way out. */
  showClose?: boolean;
  children?: ReactNode;
}

/** A modal dialog over a backdrop: the backdrop, Escape and "Fechar" close it; the focus stays inside. */
export function DialogFrame({ titleId, title, subtitle, onClose, initialFocusRef, showClose = true, children }: DialogFrameProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  useFocusTrap(containerRef, onClose, { initialFocusRef });
  const subtitleId = `${titleId}-subtitle`;
  return (
    <div
      className="dialog-backdrop fixed inset-0 z-50 flex items-center justify-center p-4"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={containerRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={subtitle ? subtitleId : undefined}
        tabIndex={-1}
        className="dialog-content w-full max-w-md rounded-[var(--radius)] border border-[hsl(var(--border))] bg-[hsl(var(--card))] p-5 shadow-xl"
      >
        <header className="mb-4 flex items-start gap-3">
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-base font-semibold">
              {title}
            </h2>
            {subtitle && (
              <p id={subtitleId} className="mt-1 text-sm text-[hsl(var(--muted-foreground))]">
                {subtitle}
              </p>
            )}
          </div>
          {showClose && (
            <button type="button" className="rounded p-1 opacity-70 hover:opacity-100" aria-label="Fechar" onClick={onClose}>
              <X size={16} aria-hidden />
            </button>
          )}
        </header>
        {children}
      </div>
    </div>
  );
}
