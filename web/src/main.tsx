import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter, Route, Routes } from "react-router";
import { PROJECTION_ROUTE } from "./bridge";
import { App, ErrorBoundary, installConsoleTestHook, listenSpikeTicks, ThemeApplier } from "./console";
import { ProjectionView } from "./projection";
import "./styles/main.css";

async function start() {
  // The browser tests swap the native bridge for the fake before anything runs.
  if (import.meta.env.MODE === "browsertest") {
    await import("./testing/browserFake");
    await import("./testing/harness");
  }
  listenSpikeTicks();
  installConsoleTestHook();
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
