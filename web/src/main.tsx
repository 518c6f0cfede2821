import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter, Route, Routes } from "react-router";
import { PROJECTION_ROUTE } from "./bridge/names";
import { App } from "./console/App";
import { ThemeApplier } from "./console/ThemeApplier";
import { ErrorBoundary } from "./console/ErrorBoundary";
import { installConsoleTestHook } from "./console/testHook";
import { ProjectionView } from "./projection/ProjectionView";
import "./styles/main.css";

async function start() {
  // The browser tests swap the native bridge for the fake before anything runs.
  if (import.meta.env.MODE === "browsertest") await import("./testing/browserFake");
  installConsoleTestHook(window as unknown as Record<string, unknown>);
  document.getElementById("splash-screen")?.remove();
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <ErrorBoundary>
        <HashRouter>
          <ThemeApplier />
          <Routes>
            <Route path="/" element={<App />} />
            <Route path={PROJECTION_ROUTE} element={<ProjectionView />} />
          </Routes>
        </HashRouter>
      </ErrorBoundary>
    </StrictMode>,
  );
}

void start();
