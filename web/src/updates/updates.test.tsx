import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { useAppInitStore } from "../console";
import { resetErrorReports } from "../diagnostics";
import { useSettingsStore } from "../settings";
import { resetUpdater } from "./controller";
import { DEB_TEXT, TEXTS } from "./model";
import { BetaNotice } from "./BetaNotice";
import { betaNoticeShows, closeBetaNotice } from "./betaNotice";
import { UpdateBanner } from "./UpdateBanner";
import { useUpdateChecker } from "./useUpdateChecker";
import { useUpdater } from "./useUpdater";
import { useUpdateStore } from "./updateStore";

const APPIMAGE_ERROR = "Variavel de ambiente APPIMAGE nao encontrada — app nao esta rodando como AppImage";
const STABLE = { rid: 7, currentVersion: "0.6.0", version: "0.7.0", date: null, body: null, rawJson: {} };

let fake: FakeBridge;

/** Lets pending promises and timers due by then run. */
const advance = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

/** How many update checks reached the native side (either channel). */
const checks = () => fake.callsOf("check_channel_update").length + fake.callsOf("plugin:updater|check").length;

beforeEach(() => {
  vi.useFakeTimers();
  fake = createFakeBridge();
  fake.answer("check_connectivity", true);
  fake.answer("get_clock_skew_secs", 0);
  fake.answer("get_platform", "linux-x86_64");
  fake.answer("plugin:updater|check", null);
  resetUpdater();
  resetErrorReports();
  useSettingsStore.setState({ betaChannel: false });
  useAppInitStore.setState({ isInitialized: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useUpdateChecker", () => {
  it("checks 5 s after mounting, then every 30 minutes and when the network returns", async () => {
    const { unmount } = renderHook(() => useUpdateChecker());
    await advance(4999);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    await advance(1_800_000 - 5000 - 1);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
    window.dispatchEvent(new Event("online"));
    await advance();
    expect(checks()).toBe(3);
    unmount();
    await advance(1_800_000);
    expect(checks()).toBe(3);
  });

  it("offline: asks only the clock, and sets no status while the clock is right", async () => {
    fake.answer("check_connectivity", false);
    fake.answer("get_clock_skew_secs", 86_399);
    renderHook(() => useUpdateChecker());
    await advance(5000);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["check_connectivity", "get_clock_skew_secs"]);
    expect(useUpdateStore.getState().updateStatus).toBe("idle");
  });

  it.each([86_400, -86_400, 200_000])("a skew of %i s shows the clock banner, and retry runs a check", async (skew) => {
    fake.answer("check_connectivity", false);
    fake.answer("get_clock_skew_secs", skew);
    render(<UpdateBanner />);
    renderHook(() => useUpdateChecker());
    await advance(5000);
    expect(screen.getByRole("alert").textContent).toContain(TEXTS.clock);
    expect(screen.getByText(TEXTS.clockHint)).toBeTruthy();
    expect(useUpdateStore.getState().updateErrorKind).toBe("clock");

    fake.answer("check_connectivity", true);
    fake.answer("get_clock_skew_secs", 0);
    fireEvent.click(screen.getByText("Tentar novamente"));
    await advance();
    expect(fake.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(fake.callsOf("get_platform")).toHaveLength(0);
    expect(useUpdateStore.getState().updateStatus).toBe("idle");
  });

  it("a failed scheduled check stays silent", async () => {
    fake.fail("plugin:updater|check", "erro de rede");
    render(<UpdateBanner />);
    renderHook(() => useUpdateChecker());
    await advance(5000);
    expect(useUpdateStore.getState().updateStatus).toBe("idle");
    expect(screen.queryByTestId("update-banner")).toBeNull();
    const error = fake.callsOf("track_event").find((e) => e.eventType === "error");
    expect(JSON.parse(error!.payload!)).toEqual({ source: "updater.check", message: "erro de rede", channel: "stable" });
  });

  it("skips the scheduled run while a download is under way, keeping the progress", async () => {
    useSettingsStore.setState({ betaChannel: true });
    fake.answer("check_channel_update", { manifestFound: true, version: "0.7.0-beta.2" });
    let finish!: (path: string) => void;
    fake.answer("download_and_replace_appimage", () => new Promise<string>((resolve) => (finish = resolve)));
    render(<UpdateBanner />);
    renderHook(() => useUpdateChecker());
    await advance(5000);
    fireEvent.click(screen.getByText("Atualizar agora"));
    await advance();
    act(() => fake.emitNative("update-download-progress", { downloaded: 250, total: 1000 }));
    expect(screen.getByText("25%")).toBeTruthy();

    const before = checks();
    await advance(1_800_000);
    window.dispatchEvent(new Event("online"));
    await advance();
    expect(checks()).toBe(before);
    expect(useUpdateStore.getState()).toMatchObject({
      updateStatus: "downloading",
      updateProgress: { downloaded: 250, total: 1000 },
    });

    finish("/opt/Orvalen.AppImage");
    await advance();
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "installing", updateProgress: null });
    expect(screen.getByText("Instalando atualização...")).toBeTruthy();
    await advance(2000);
    expect(fake.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("a change of the beta channel after start-up checks at once; while busy it waits", async () => {
    renderHook(() => useUpdateChecker());
    act(() => useSettingsStore.getState().setBetaChannel(true));
    await advance();
    expect(checks()).toBe(0);
    useAppInitStore.setState({ isInitialized: true });
    fake.answer("check_channel_update", { manifestFound: true, version: null });
    act(() => useSettingsStore.getState().setBetaChannel(false));
    await advance();
    expect(fake.callsOf("plugin:updater|check")).toHaveLength(1);

    useUpdateStore.setState({ updateStatus: "downloading", updateVersion: "0.7.0" });
    act(() => useSettingsStore.getState().setBetaChannel(true));
    await advance();
    expect(checks()).toBe(1);
    expect(useUpdateStore.getState().updateVersion).toBe("0.7.0");
  });
});

describe("finding and installing an update", () => {
  async function findWith(setup: () => void) {
    setup();
    render(<UpdateBanner />);
    renderHook(() => useUpdateChecker());
    await advance(5000);
  }

  it("a missing beta manifest leaves it to the stable channel, installed with its progress", async () => {
    await findWith(() => {
      useSettingsStore.setState({ betaChannel: true });
      fake.answer("check_channel_update", { manifestFound: false, version: null });
      fake.answer("plugin:updater|check", STABLE);
    });
    expect(fake.callsOf("check_channel_update")).toEqual([{ channel: "beta" }]);
    expect(screen.getByText("Nova versão 0.7.0 disponível")).toBeTruthy();
    expect(screen.queryByLabelText("Versão beta")).toBeNull();

    let finish!: () => void;
    fake.answer("plugin:updater|download_and_install", () => new Promise((resolve) => (finish = () => resolve(null))));
    fireEvent.click(screen.getByText("Atualizar agora"));
    await advance();
    expect(fake.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 7 }]);
    act(() => {
      fake.emitNative("updater-download-event", { event: "Started", data: { contentLength: 400 } });
      fake.emitNative("updater-download-event", { event: "Progress", data: { chunkLength: 100 } });
      fake.emitNative("updater-download-event", { event: "Progress", data: { chunkLength: 100 } });
    });
    expect(screen.getByText("50%")).toBeTruthy();
    expect(screen.getByLabelText("Progresso do download")).toBeTruthy();
    act(() => fake.emitNative("updater-download-event", { event: "Finished" }));
    finish();
    await advance(2000);
    expect(fake.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(fake.callsOf("download_and_replace_appimage")).toHaveLength(0);
  });

  it("shows the beta badge only with the beta channel on", async () => {
    await findWith(() => {
      useSettingsStore.setState({ betaChannel: true });
      fake.answer("check_channel_update", { manifestFound: true, version: "0.7.0-beta.2" });
    });
    expect(fake.callsOf("plugin:updater|check")).toHaveLength(0);
    expect(screen.getByLabelText("Versão beta").textContent).toBe("Beta");
    act(() => useSettingsStore.setState({ betaChannel: false }));
    expect(screen.queryByLabelText("Versão beta")).toBeNull();
  });

  it("without an AppImage file, a beta install shows the manual-download text", async () => {
    await findWith(() => {
      useSettingsStore.setState({ betaChannel: true });
      fake.answer("check_channel_update", { manifestFound: true, version: "0.7.0-beta.2" });
      fake.fail("download_and_replace_appimage", APPIMAGE_ERROR);
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    fireEvent.click(screen.getByText("Atualizar agora"));
    await advance();
    const [args] = fake.callsOf("download_and_replace_appimage");
    expect(args.url).toMatch(/\/download\/Orvalen-Linux-beta\.AppImage$/);
    expect(args.signatureUrl).toBe(`${args.url}.sig`);
    expect(DEB_TEXT).toMatch(
      /^Atualização automática indisponível para instalações via \.deb\. Baixe a nova versão manualmente em [^:]+\/projecao-app\.$/,
    );
    expect(screen.getByRole("alert").textContent).toContain(DEB_TEXT);
    expect(screen.getByLabelText("Atualizar manualmente (abre no navegador)")).toBeTruthy();
    expect(useUpdateStore.getState()).toMatchObject({ updateStatus: "error", updateError: DEB_TEXT, updateProgress: null });

    // Retry goes for the found update again.
    fake.answer("download_and_replace_appimage", "/opt/Orvalen.AppImage");
    fireEvent.click(screen.getByText("Tentar novamente"));
    await advance();
    expect(fake.callsOf("download_and_replace_appimage")).toHaveLength(2);
    expect(useUpdateStore.getState().updateStatus).toBe("installing");
  });

  it("offline, \"Atualizar agora\" does nothing", async () => {
    await findWith(() => fake.answer("plugin:updater|check", STABLE));
    fake.answer("check_connectivity", false);
    fireEvent.click(screen.getByText("Atualizar agora"));
    await advance();
    expect(fake.callsOf("get_platform")).toHaveLength(0);
    expect(useUpdateStore.getState().updateStatus).toBe("available");
  });
});

describe("manual check", () => {
  it("says the version is current, or shows the generic error on a failure", async () => {
    const showSuccess = vi.fn();
    render(<UpdateBanner />);
    const { result } = renderHook(() => useUpdater({ showSuccess }));
    await act(() => result.current.checkForUpdate());
    expect(showSuccess).toHaveBeenCalledWith("Versão atualizada!");
    expect(screen.queryByTestId("update-banner")).toBeNull();

    fake.fail("plugin:updater|check", "Falha ao buscar");
    await act(() => result.current.checkForUpdate());
    expect(screen.getByRole("alert").textContent).toContain("Erro ao atualizar");
    expect(screen.getByText("atualizar manualmente")).toBeTruthy();
    fireEvent.click(screen.getByText("Dispensar"));
    expect(screen.queryByTestId("update-banner")).toBeNull();
  });
});

describe("beta notice", () => {
  const scene = { ready: true, crashDialogDrawn: false, feedbackOpen: false, seenVersion: "" };
  it.each([
    ["a beta build not yet seen", { version: "0.7.0-beta.2" }, true],
    ["this program's own version", { version: "0.6.0" }, false],
    ["a version with text after the digits", { version: "0.7.0-beta.2x" }, false],
    ["a beta without a number", { version: "0.7.0-beta." }, false],
    ["the version already seen", { version: "0.7.0-beta.2", seenVersion: "0.7.0-beta.2" }, false],
    ["before the splash has finished", { version: "0.7.0-beta.2", ready: false }, false],
    ["under the crash-report dialog", { version: "0.7.0-beta.2", crashDialogDrawn: true }, false],
    ["while the feedback dialog is open", { version: "0.7.0-beta.2", feedbackOpen: true }, false],
  ])("%s", (_, change, shows) => {
    expect(betaNoticeShows({ ...scene, ...change })).toBe(shows);
  });

  it("focuses \"Entendi\" first; both buttons store the version and say which was used", () => {
    const onClose = vi.fn(() => closeBetaNotice("dismissed", "0.7.0-beta.2"));
    const onFeedback = vi.fn(() => closeBetaNotice("feedback", "0.7.0-beta.2"));
    render(<BetaNotice version="0.7.0-beta.2" onClose={onClose} onFeedback={onFeedback} />);
    expect(screen.getByText("v0.7.0-beta.2")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Entendi");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    fireEvent.click(screen.getByText("Enviar feedback"));
    expect(useSettingsStore.getState().betaNoticeSeenVersion).toBe("0.7.0-beta.2");
    const events = fake.callsOf("track_event").filter((e) => e.eventType === "beta_notice").map((e) => JSON.parse(e.payload!));
    expect(events).toEqual([
      { action: "dismissed", app_version: "0.7.0-beta.2" },
      { action: "feedback", app_version: "0.7.0-beta.2" },
    ]);
  });
});
