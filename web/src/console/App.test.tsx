import { StrictMode } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { useAppInitStore } from "./appInitStore";
import { resetErrorReports } from "../diagnostics";
import { App, resetSplash } from "./App";
import { resetBoot } from "./boot";
import { ErrorBoundary } from "./ErrorBoundary";
import { useUiStore } from "../frame";
import { answerWindowsWithConsoleAt, testMonitor } from "../testing/projection";

const eventTypes = (fake: FakeBridge) => fake.callsOf("track_event").map((e) => e.eventType);

let fake: FakeBridge;
beforeEach(() => {
  fake = createFakeBridge();
  resetBoot();
  resetSplash();
  resetErrorReports();
  useAppInitStore.setState({ isInitialized: false, isLoading: false });
});
afterEach(() => {
  cleanup();
  resetBoot();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("boot", () => {
  it("runs once for a double mount and for a later mount, and the splash leaves after the stores load", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fake.answer("init_database", { collections: [], settings: { auto_sync_enabled: "false" }, lastSyncAt: null, autoSyncEnabled: false });
    // The projection window never says ready: the frame must not wait for it.
    const first = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await vi.waitFor(() =>
      expect(screen.getByRole("progressbar", { name: "Carregando app" }).getAttribute("aria-valuenow")).toBe("100"),
    );
    expect(fake.callsOf("init_database")).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(screen.queryByTestId("splash")).toBeNull();
    expect(screen.getByRole("navigation", { name: "Navegação" })).toBeTruthy();
    first.unmount();

    render(<App />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(600);
    });
    expect(screen.queryByTestId("splash")).toBeNull();
    expect(fake.callsOf("init_database")).toHaveLength(1);
    const types = eventTypes(fake);
    expect(types.filter((t) => t === "boot.start")).toHaveLength(1);
    expect(types.indexOf("app_opened")).toBeLessThan(types.indexOf("boot.start"));
  });
});

describe("the start-up's projection window", () => {
  it("is prepared where the monitor owner decided: never on a remembered monitor that holds the console", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fake.answer("init_database", { collections: [], settings: { last_projected_monitor: "HDMI-1" }, lastSyncAt: null, autoSyncEnabled: false });
    fake.answer("get_monitors", [testMonitor("HDMI-1", 0), testMonitor("HDMI-2", 1920)]);
    answerWindowsWithConsoleAt(fake, 300);
    useUiStore.setState({ selectedMonitor: null, lastProjectedMonitor: null, hasManuallyChangedMonitor: false });
    render(<App />);
    await vi.waitFor(() => expect(fake.callsOf("plugin:webview|create_webview_window")).toHaveLength(1));
    expect(fake.callsOf("plugin:webview|create_webview_window")[0].options).toMatchObject({ x: 1920, visible: false });
    expect(useUiStore.getState().selectedMonitor).toBe("HDMI-2");
  });
});

function Boom(): never {
  throw new Error("quebrou <b>aqui</b>");
}

describe("boot-error screen", () => {
  it("shows the message as text, restarts and exits", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.fail("plugin:process|restart", "não deu");
    render(
      <ErrorBoundary>
        <Boom />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: "Erro ao iniciar o app" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Mensagem de erro" }).textContent).toBe("quebrou <b>aqui</b>");
    const restart = screen.getByRole("button", { name: "Reiniciar app" });
    fireEvent.click(restart);
    expect(restart.textContent).toBe("Reiniciando...");
    expect((restart as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {});
    expect(restart.textContent).toBe("Reiniciar app");
    fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
    expect(fake.callsOf("plugin:process|exit")).toEqual([{ code: 1 }]);
    const boot = fake.callsOf("report_boot_error")[0];
    expect(boot).toMatchObject({ message: "quebrou <b>aqui</b>" });
    expect(boot.phase).not.toBe("bootstrap");
  });
});
