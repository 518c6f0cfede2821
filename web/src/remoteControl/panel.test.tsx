import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge, type FakeBridge } from "../bridge/fake";
import type { RemoteDevice, RemoteInfo } from "../bridge";
import { RemotePanel } from "./RemotePanel";
import { setQrEncoder } from "./qr";
import { resetRemoteStore, useRemoteStore } from "./remoteStore";

const INFO: RemoteInfo = {
  url: "http://192.168.0.10:8765/#k=00112233445566778899aabbccddeeff",
  ip: "192.168.0.10",
  port: 8765,
  key: "00112233445566778899aabbccddeeff",
  code: "123456",
};
const device = (id: number): RemoteDevice => ({ id, ip: `192.168.0.${20 + id}`, since: 1_765_000_000 });

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
};

let fake: FakeBridge;

beforeEach(() => {
  fake = createFakeBridge();
  resetRemoteStore();
  setQrEncoder(() => async () => "data:image/png;base64,AAAA");
});

afterEach(() => {
  cleanup();
  setQrEncoder();
  vi.restoreAllMocks();
});

describe("remote panel", () => {
  it.each([
    [0, "0 dispositivos conectados"],
    [1, "1 dispositivo conectado"],
    [2, "2 dispositivos conectados"],
  ])("%i phones read %s", async (n, text) => {
    fake.answer("remote_list_devices", []);
    useRemoteStore.setState({ running: true, info: INFO, devices: n });
    render(<RemotePanel />);
    await act(settle);
    expect(screen.getByText(text)).toBeTruthy();
  });

  it("keeps the newest device list when answers arrive out of order", async () => {
    const pending: Array<(list: RemoteDevice[]) => void> = [];
    fake.answer("remote_list_devices", () => new Promise<RemoteDevice[]>((resolve) => pending.push(resolve)));
    useRemoteStore.setState({ running: true, info: INFO, devices: 1 });
    render(<RemotePanel />);
    await act(settle);
    act(() => useRemoteStore.getState().setDevices(2));
    await act(settle);
    expect(pending).toHaveLength(2);
    await act(async () => {
      pending[1]([device(1), device(2)]);
      await settle();
      pending[0]([device(1)]);
      await settle();
    });
    expect(screen.getAllByRole("button", { name: /^Desconectar 192/ })).toHaveLength(2);
  });

  it("a stopped server lists no phones and its password goes to the start", async () => {
    fake.answer("remote_list_devices", [device(1)]);
    fake.answer("remote_start", INFO);
    render(<RemotePanel />);
    await act(settle);
    expect(fake.callsOf("remote_list_devices")).toHaveLength(0);
    expect(screen.queryByRole("list", { name: "Dispositivos conectados" })).toBeNull();
    const input = screen.getByLabelText("Senha (opcional)") as HTMLInputElement;
    expect(input.autocomplete).toBe("new-password");
  });
});
