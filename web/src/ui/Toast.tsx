import { CircleAlert, CircleCheck } from "lucide-react";
import "./ui.css";

export type ToastVariant = "success" | "error";

export interface ToastProps {
  isVisible: boolean;
  message: string;
  variant?: ToastVariant;
}

/** The status toast at the bottom right; its owner decides when it shows. */
export function Toast({ isVisible, message, variant = "success" }: ToastProps) {
  const error = variant === "error";
  const Icon = error ? CircleAlert : CircleCheck;
  // The live region stays mounted so that a toast appearing in it is announced.
  return (
    <div role="status" aria-live="polite" className="pointer-events-none fixed right-4 bottom-4 z-50">
      {isVisible && (
        <div
          className={`toast-enter pointer-events-auto flex items-center gap-2 rounded-[var(--radius)] border bg-[hsl(var(--card))] px-4 py-3 text-sm shadow-lg ${
            error ? "border-[hsl(var(--destructive))]" : "border-[hsl(var(--primary))]"
          }`}
          data-variant={variant}
        >
          <Icon
            size={16}
            aria-hidden
            className={error ? "text-[hsl(var(--destructive))]" : "text-[hsl(var(--primary))]"}
          />
          <span>{message}</span>
        </div>
      )}
    </div>
  );
}

/** The same toast under the name the frame and the song editor use. */
export const StatusToast = Toast;
