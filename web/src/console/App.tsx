// The console route. Until the console screens land it is a small frame around
// the projection panel.
import { useEffect, useState } from "react";
import { useTelemetry } from "../diagnostics";
import { ProjectionPanel } from "../projection";
import { APP_VERSION } from "../version";
import { useAppInitStore } from "./appInitStore";
import { boot } from "./boot";

export function App() {
  useTelemetry();
  const isInitialized = useAppInitStore((s) => s.isInitialized);
  const [bootError, setBootError] = useState<unknown>(null);
  useEffect(() => {
    if (useAppInitStore.getState().isInitialized) return;
    boot().catch(setBootError);
  }, []);
  if (bootError) throw bootError;
  if (!isInitialized) return <p className="p-6 text-sm opacity-70">Carregando...</p>;
  return <ConsoleFrame />;
}

function ConsoleFrame() {
  return (
    <div className="flex h-screen flex-col">
      <header className="flex items-center gap-3 border-b border-[hsl(var(--border))] px-6 py-3">
        <img src="/orvalen-logo.svg" alt="" className="h-8 w-8" />
        <h1 className="text-lg font-semibold">Orvalen</h1>
        <span className="ml-auto text-xs opacity-60">v{APP_VERSION}</span>
      </header>
      <ProjectionPanel />
    </div>
  );
}
