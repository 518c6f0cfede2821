import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import { useProjectionStore } from "../projection";
import { useSettingsStore } from "../settings";
import {
  openFeedback,
  resetFeedback,
  useFeedbackStore,
  isValidContactEmail,
  CONTACT_EMAIL_MAX,
  FeedbackDialog,
  useFeedback,
  GuideHelpButton,
} from "../support";
import { GUIDE_HOME_URL, guideSectionUrl, openGuide } from "./guide";
import { useGuideMenuListener } from "./useGuideMenuListener";
import { resetCrashReport, useCrashReportStore } from "./crashReport";
import { useCrashReport } from "./useCrashReport";
import { CrashReportDialog } from "./CrashReportDialog";
import { resetErrorReports } from "./reporting";

let fake: FakeBridge;

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const tracked = (type: string) =>
  fake.callsOf("track_event").filter((e) => e.eventType === type).map((e) => JSON.parse(e.payload!));
const opened = () => fake.callsOf("plugin:opener|open_url").map((a) => a.url);

beforeEach(() => {
  vi.useFakeTimers();
  fake = createFakeBridge();
  fake.answer("check_connectivity", true);
  resetFeedback();
  resetCrashReport();
  resetErrorReports();
  useSettingsStore.setState({ feedbackUserName: "", feedbackUserEmail: "" });
  useProjectionStore.setState({ isProjecting: false });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("contact address", () => {
  const ofLength = (n: number) => `${"a".repeat(n - 7)}@ex.com`;
  it.each([
    ["a plain address", "a@b.c", true],
    ["dots on both sides", "maria.souza@igreja.org.br", true],
    ["254 characters", ofLength(CONTACT_EMAIL_MAX), true],
    ["255 characters", ofLength(CONTACT_EMAIL_MAX + 1), false],
    ["no dot after the at sign", "maria@igreja", false],
    ["nothing between the at sign and the dot", "maria@.com", false],
    ["nothing before the at sign", "@igreja.com", false],
    ["two at signs", "maria@@igreja.com", false],
    ["a blank inside", "ma ria@igreja.com", false],
    ["nothing after the dot", "maria@igreja.", false],
    ["empty", "", false],
  ])("%s", (_, address, valid) => {
    expect(isValidContactEmail(address)).toBe(valid);
  });
});

function FeedbackHost() {
  const feedback = useFeedback();
  return <FeedbackDialog feedback={feedback} />;
}

describe("feedback dialog", () => {
  async function openWith(name: string, email: string) {
    useSettingsStore.setState({ feedbackUserName: name, feedbackUserEmail: email });
    render(<FeedbackHost />);
    act(() => openFeedback());
    await flush();
  }

  it("fills the stored name and address, saves them in order and sends a blank address as null", async () => {
    await openWith("Ana", "  ");
    expect((screen.getByPlaceholderText("Seu nome") as HTMLInputElement).value).toBe("Ana");
    const send = screen.getByText("Enviar").closest("button")!;
    expect(send.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("Descreva seu problema, sugestão ou feedback..."), {
      target: { value: "  O projetor pisca  " },
    });
    fireEvent.change(screen.getByPlaceholderText("Seu nome"), { target: { value: " Ana Lima " } });
    fireEvent.click(send);
    await flush();
    expect(fake.calls.filter((c) => c.cmd === "save_setting" || c.cmd === "send_feedback")).toEqual([
      { cmd: "save_setting", args: { key: "feedback_user_name", value: "Ana Lima" } },
      { cmd: "save_setting", args: { key: "feedback_user_email", value: "" } },
      { cmd: "send_feedback", args: { name: "Ana Lima", message: "O projetor pisca", contactEmail: null } },
    ]);
    expect(useSettingsStore.getState().feedbackUserName).toBe("Ana Lima");
    expect(screen.getByText("Feedback enviado com sucesso!")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(useFeedbackStore.getState()).toMatchObject({ isOpen: false, success: false, message: "" });
  });

  it.each([
    ["255 characters", `${"a".repeat(CONTACT_EMAIL_MAX + 1 - 7)}@ex.com`],
    ["no dot after the at sign", "ana@igreja"],
  ])("an address of %s blocks sending with the field error", async (_, address) => {
    await openWith("Ana", address);
    fireEvent.change(screen.getByPlaceholderText("Descreva seu problema, sugestão ou feedback..."), {
      target: { value: "Oi" },
    });
    expect(screen.queryByText("Informe um email válido ou deixe o campo vazio.")).toBeNull();
    fireEvent.click(screen.getByText("Enviar"));
    await flush();
    expect(fake.callsOf("send_feedback")).toHaveLength(0);
    expect(fake.callsOf("save_setting")).toHaveLength(0);
    expect(screen.getByText("Informe um email válido ou deixe o campo vazio.")).toBeTruthy();
    const field = screen.getByLabelText("Email para contato");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(document.activeElement).toBe(field);
  });

  it("shows the back end's text on failure, and the offline body without a connection", async () => {
    fake.fail("send_feedback", "Webhook retornou status 404");
    await openWith("Ana", "ana@igreja.org");
    fireEvent.change(screen.getByPlaceholderText("Descreva seu problema, sugestão ou feedback..."), {
      target: { value: "Oi" },
    });
    fireEvent.click(screen.getByText("Enviar"));
    await flush();
    expect(screen.getByRole("alert").textContent).toBe("Webhook retornou status 404. Tente novamente.");
    expect(fake.callsOf("send_feedback")[0].contactEmail).toBe("ana@igreja.org");

    act(() => window.dispatchEvent(new Event("offline")));
    expect(screen.getByText("Sem conexão com a internet")).toBeTruthy();
    fake.answer("check_connectivity", false);
    act(() => window.dispatchEvent(new Event("online")));
    await flush();
    expect(screen.getByText("Sem conexão com a internet")).toBeTruthy();
    fake.answer("check_connectivity", true);
    act(() => window.dispatchEvent(new Event("online")));
    await flush();
    expect(screen.getByPlaceholderText("Seu nome")).toBeTruthy();
  });

  it("has one way out offline, and none that works while sending", async () => {
    let answer: (v: null) => void = () => {};
    fake.answer("send_feedback", () => new Promise<null>((r) => (answer = r)));
    await openWith("Ana", "");
    fireEvent.change(screen.getByPlaceholderText("Descreva seu problema, sugestão ou feedback..."), {
      target: { value: "Oi" },
    });
    fireEvent.click(screen.getByText("Enviar"));
    await flush();
    const ways = screen.getAllByRole("button", { name: /^(Fechar|Cancelar)$/ });
    expect(ways.length).toBeGreaterThan(0);
    expect(ways.filter((b) => !(b as HTMLButtonElement).disabled)).toEqual([]);
    act(() => answer(null));
    await flush();
    // The thank-you has no button of its own: the corner one is its way out.
    expect(screen.getAllByRole("button", { name: "Fechar" })).toHaveLength(1);

    await act(() => vi.advanceTimersByTimeAsync(2000));
    fake.answer("check_connectivity", false);
    act(() => window.dispatchEvent(new Event("offline")));
    act(() => openFeedback());
    await flush();
    expect(screen.getByText("Sem conexão com a internet")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Fechar" })).toHaveLength(1);
  });

  it("a late success timer of an earlier opening leaves a new opening alone", async () => {
    await openWith("Ana", "");
    fireEvent.change(screen.getByPlaceholderText("Descreva seu problema, sugestão ou feedback..."), {
      target: { value: "Oi" },
    });
    fireEvent.click(screen.getByText("Enviar"));
    await flush();
    fireEvent.click(screen.getByLabelText("Fechar"));
    act(() => openFeedback());
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(useFeedbackStore.getState().isOpen).toBe(true);
  });
});

describe("guide", () => {
  it("opens the section when it exists, the home on 404, the section when the check fails", async () => {
    fake.answer("guide_section_exists", true);
    await openGuide("icon_biblia", "biblia");
    fake.answer("guide_section_exists", false);
    await openGuide("icon_galeria", "galeria");
    fake.fail("guide_section_exists", "sem rede");
    await openGuide("icon_relogio", "relogio");
    await openGuide("settings_link");
    expect(opened()).toEqual([guideSectionUrl("biblia"), GUIDE_HOME_URL, guideSectionUrl("relogio"), GUIDE_HOME_URL]);
    expect(guideSectionUrl("visual")).toBe(`${GUIDE_HOME_URL}/configuracoes-visual`);
    expect(GUIDE_HOME_URL).toMatch(/\/guia$/);
    expect(fake.callsOf("guide_section_exists").map((a) => a.url)).toEqual(
      ["biblia", "galeria", "relogio"].map((s) => guideSectionUrl(s as "biblia")),
    );
    expect(tracked("guide_opened").map((p) => p.entry)).toEqual(["icon_biblia", "icon_galeria", "icon_relogio", "settings_link"]);
  });

  it("reports a browser that does not open", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    fake.fail("plugin:opener|open_url", "Command plugin:opener|open_url not allowed by ACL");
    await openGuide("menu");
    expect(tracked("error")).toEqual([
      { source: "guide.open", message: "Command plugin:opener|open_url not allowed by ACL", entry: "menu" },
    ]);
  });

  it("the help button shows its tooltip after 300 ms, opens its section, and hides while projecting", async () => {
    fake.answer("guide_section_exists", true);
    render(<GuideHelpButton section="culto" />);
    const button = screen.getByLabelText("Abrir guia do usuário");
    fireEvent.mouseEnter(button);
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(screen.queryByRole("tooltip")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.getByRole("tooltip").textContent).toBe("Guia: como montar e importar a lista do culto.");
    fireEvent.click(button);
    await flush();
    expect(opened()).toEqual([guideSectionUrl("culto")]);
    expect(tracked("guide_opened")).toEqual([{ entry: "icon_culto" }]);
    act(() => useProjectionStore.setState({ isProjecting: true }));
    expect(screen.queryByLabelText("Abrir guia do usuário")).toBeNull();
  });

  it("the menu's open-guide event opens the home page", async () => {
    renderHook(() => useGuideMenuListener());
    act(() => fake.emitNative("open-guide", null));
    await flush();
    expect(opened()).toEqual([GUIDE_HOME_URL]);
    expect(tracked("guide_opened")).toEqual([{ entry: "menu" }]);
  });
});

describe("crash report", () => {
  const REPORT = {
    report_id: "r-1",
    error_message: "boom",
    error_details: "",
    os_info: "linux",
    timestamp: "2026-12-17T03:00:00Z",
    action_log: [],
  };

  it("found while offline waits for the network; sending and failing follow", async () => {
    fake.answer("check_crash_report", REPORT);
    const online = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    const { result } = renderHook(() => useCrashReport());
    await flush();
    expect(result.current.state.kind).toBe("offline");
    online.mockReturnValue(true);
    act(() => window.dispatchEvent(new Event("online")));
    expect(result.current.state.kind).toBe("pending");

    fake.fail("send_crash_report", "Webhook retornou status 500");
    await act(() => result.current.send());
    expect(useCrashReportStore.getState().state).toEqual({ kind: "failed", report: REPORT, error: "Webhook retornou status 500" });
    fake.answer("send_crash_report", null);
    await act(() => result.current.send());
    expect(result.current.state.kind).toBe("idle");
    expect(fake.callsOf("dismiss_crash_report")).toHaveLength(0);
  });

  it.each(["pending", "sending", "failed"] as const)("the dialog in the state %s has one Fechar, off while sending", (kind) => {
    const state = kind === "failed" ? { kind, report: REPORT, error: "Falha" } : { kind, report: REPORT };
    render(<CrashReportDialog state={state} onSend={() => {}} onDismiss={() => {}} />);
    const close = screen.getAllByRole("button", { name: "Fechar" });
    expect(close).toHaveLength(1);
    expect((close[0] as HTMLButtonElement).disabled).toBe(kind === "sending");
  });

  it("no report, or a failed look, stays idle", async () => {
    fake.fail("check_crash_report", "Erro ao ler crash report: x");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { result } = renderHook(() => useCrashReport());
    await flush();
    expect(result.current.state.kind).toBe("idle");
  });
});
