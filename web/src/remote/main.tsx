// The phone page. For now a frame that shows the shared renderer is loaded; the
// remote-control screens fill it later. It never loads the native bridge.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { EMPTY_PAYLOAD, SlideCanvas } from "../slides";
import "./remote.css";

function RemoteFrame() {
  return (
    <main className="flex min-h-screen flex-col items-center gap-4 p-4">
      <h1 className="text-lg font-semibold">Orvalen — Controle remoto</h1>
      <div className="aspect-video w-full max-w-xl overflow-hidden rounded-lg">
        <SlideCanvas data={EMPTY_PAYLOAD} className="h-full w-full" />
      </div>
      <p className="text-sm text-gray-400">Conectando ao computador…</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RemoteFrame />
  </StrictMode>,
);
