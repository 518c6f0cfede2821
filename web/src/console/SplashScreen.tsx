// The animated splash: the static splash's look with a progress bar. At 100 it
// fades out and, 500 ms later, tells its owner it is done.
import { useEffect, useState } from "react";

export const SPLASH_FADE_MS = 500;

export function SplashScreen({ progress, onComplete }: { progress: number; onComplete: () => void }) {
  const [leaving, setLeaving] = useState(false);
  useEffect(() => {
    if (progress < 100) return;
    setLeaving(true);
    const timer = setTimeout(onComplete, SPLASH_FADE_MS);
    return () => clearTimeout(timer);
    // onComplete is read once, when the progress is complete.
  }, [progress >= 100]);

  return (
    <div
      data-testid="splash"
      className="fixed inset-0 z-[9999] flex flex-col items-center justify-center bg-[#060810] font-[Inter,system-ui,sans-serif]"
      style={{ opacity: leaving ? 0 : 1, transition: "opacity 0.5s ease", pointerEvents: leaving ? "none" : "auto" }}
    >
      <img src="/orvalen-logo.svg" alt="" className="mb-6 h-[180px] w-[180px]" />
      <p className="m-0 mb-6 text-[14px] font-medium tracking-[0.5px] text-white/60">Carregando...</p>
      <div
        role="progressbar"
        aria-label="Carregando app"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={progress}
        className="h-1 w-[220px] overflow-hidden rounded-[2px] bg-white/[0.08]"
      >
        <div
          className="splash-bar h-full rounded-[2px] bg-gradient-to-r from-[#3b82f6] to-[#60a5fa]"
          style={{ width: `${progress}%`, transition: "width 0.4s ease" }}
        />
      </div>
    </div>
  );
}
