// The phone page: one connection for the page's life, handed to the provider.
// It never loads the native bridge nor the console's code.
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { createRemoteConnection } from "./connection";
import { RemoteApp } from "./RemoteApp";
import { RemoteProvider } from "./RemoteProvider";
import "./remote.css";

const root = document.getElementById("root");
if (root) {
  const app = createRoot(root);
  // Rendered at once, effects included: the connection starts before the first
  // paint, so a phone without credentials shows the login form in its first frame.
  flushSync(() =>
    app.render(
      <StrictMode>
        <RemoteProvider conn={createRemoteConnection()}>
          <RemoteApp />
        </RemoteProvider>
      </StrictMode>,
    ),
  );
}
