import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeBridge } from "../bridge/fake";
import { GalleryUndoToast, UNDO_SHIELD_MS } from "./GalleryUndoToast";
import { resetGalleryStore, useGalleryStore } from "./galleryStore";

beforeEach(() => {
  createFakeBridge();
  resetGalleryStore();
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("GalleryUndoToast", () => {
  it("keeps an invisible copy of an undone toast in its place for 500 ms, swallowing the second click", async () => {
    const message = "1 imagem arquivada";
    useGalleryStore.setState({ undoSlot: { kind: "archive", filenames: ["x.png"], message } });
    render(<GalleryUndoToast isPlayerVisible={false} />);
    const undo = vi.spyOn(useGalleryStore.getState(), "undoLast");
    fireEvent.click(screen.getByRole("button", { name: "Desfazer" }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(undo).toHaveBeenCalledTimes(1);
    expect(useGalleryStore.getState().undoSlot).toBeNull();

    const shield = screen.getByTestId("gallery-undo-shield");
    expect(shield.getAttribute("aria-hidden")).toBe("true");
    expect(shield.textContent).toContain(message);
    expect(shield.textContent).toContain("Desfazer");
    await act(async () => void (await vi.advanceTimersByTimeAsync(UNDO_SHIELD_MS - 1)));
    expect(screen.getByTestId("gallery-undo-shield")).toBe(shield);
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(screen.queryByTestId("gallery-undo-shield")).toBeNull();
    expect(undo).toHaveBeenCalledTimes(1);
  });

  it("shows the gallery's error as an alert that the operator can close", () => {
    useGalleryStore.setState({ galleryError: "Não foi possível desfazer a ação." });
    render(<GalleryUndoToast isPlayerVisible={false} />);
    expect(screen.getByRole("alert").textContent).toContain("Não foi possível desfazer a ação.");
    fireEvent.click(screen.getByRole("button", { name: "Fechar aviso" }));
    expect(useGalleryStore.getState().galleryError).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("stands higher while the now-playing bar is at the foot of the window", () => {
    const { rerender } = render(<GalleryUndoToast isPlayerVisible={false} />);
    const low = screen.getByTestId("gallery-toasts").className;
    rerender(<GalleryUndoToast isPlayerVisible />);
    expect(screen.getByTestId("gallery-toasts").className).not.toBe(low);
  });
});
