// Compiled only into the browser-test build: installs the fake bridge and hands
// it to the test through window.__ORVALEN_FAKE__ before the page renders.
import { createFakeBridge } from "../bridge/fake";
import { MAIN_WINDOW_LABEL, PROJECTION_ROUTE, PROJECTION_WINDOW_LABEL } from "../bridge";

const label = location.hash.startsWith(`#${PROJECTION_ROUTE}`) ? PROJECTION_WINDOW_LABEL : MAIN_WINDOW_LABEL;
const fake = createFakeBridge(label);
(window as unknown as Record<string, unknown>).__ORVALEN_FAKE__ = fake;
const setup = (window as unknown as { __ORVALEN_FAKE_SETUP__?: (f: typeof fake) => void }).__ORVALEN_FAKE_SETUP__;
setup?.(fake);
