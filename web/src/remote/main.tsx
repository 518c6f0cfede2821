// The phone page: one connection for the page's life, handed to the provider.
// It never loads the native bridge nor the console's code.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createRemoteConnection } from "./connection";
import { RemoteApp } from "./RemoteApp";
import { RemoteProvider } from "./RemoteProvider";
import "./remote.css";

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <RemoteProvider conn={createRemoteConnection()}>
        <RemoteApp />
      </RemoteProvider>
    </StrictMode>,
  );
}
