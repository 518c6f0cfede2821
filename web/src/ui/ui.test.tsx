import { useRef, useState } from "react";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DialogFrame } from "./DialogFrame";
import { useFocusTrap } from "../slides";

afterEach(cleanup);

function Trap({ onClose, closeOnEscape }: { onClose: () => void; closeOnEscape?: boolean }) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, onClose, { closeOnEscape });
  return (
    <div ref={ref}>
      <button>primeiro</button>
      <input aria-label="meio" />
      <button>último</button>
      <button disabled>desligado</button>
      <fieldset disabled>
        <a href="#x">dentro de um grupo desligado</a>
      </fieldset>
    </div>
  );
}

function Opener({ closeOnEscape }: { closeOnEscape?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>abrir</button>
      {open && <Trap onClose={() => setOpen(false)} closeOnEscape={closeOnEscape} />}
    </>
  );
}

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });

describe("useFocusTrap", () => {
  it("focuses the first element, wraps Tab and Shift+Tab, and skips disabled ones", () => {
    render(<Trap onClose={() => {}} />);
    const first = screen.getByText("primeiro");
    const last = screen.getByText("último");
    expect(document.activeElement).toBe(first);
    tab(true);
    expect(document.activeElement).toBe(last);
    tab();
    expect(document.activeElement).toBe(first);
    // Inside the cycle the browser moves the focus itself.
    screen.getByLabelText("meio").focus();
    expect(tab()).toBe(true);
    expect(document.activeElement).toBe(screen.getByLabelText("meio"));
  });

  it("brings the focus back in from outside", () => {
    render(
      <>
        <button>fora</button>
        <Trap onClose={() => {}} />
      </>,
    );
    screen.getByText("fora").focus();
    tab();
    expect(document.activeElement).toBe(screen.getByText("primeiro"));
    screen.getByText("fora").focus();
    tab(true);
    expect(document.activeElement).toBe(screen.getByText("último"));
  });

  it("Escape closes and the focus goes back to where it was", () => {
    render(<Opener />);
    const opener = screen.getByText("abrir");
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByText("primeiro"));
    act(() => {
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    });
    expect(screen.queryByText("primeiro")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("Escape does nothing when closeOnEscape is false", () => {
    render(<Opener closeOnEscape={false} />);
    fireEvent.click(screen.getByText("abrir"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.getByText("primeiro")).toBeTruthy();
  });
});

describe("DialogFrame", () => {
  it("closes on the backdrop and on Fechar, not on a click inside, and starts on the given element", () => {
    const onClose = vi.fn();
    function Dialog() {
      const confirm = useRef<HTMLButtonElement>(null);
      return (
        <DialogFrame titleId="t" title="Excluir Imagem" subtitle="Esta ação não pode ser desfeita" onClose={onClose} initialFocusRef={confirm}>
          <button>Cancelar</button>
          <button ref={confirm}>Excluir</button>
        </DialogFrame>
      );
    }
    render(<Dialog />);
    const dialog = screen.getByRole("dialog", { name: "Excluir Imagem" });
    expect(document.activeElement).toBe(screen.getByText("Excluir"));
    fireEvent.click(dialog);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(dialog.parentElement!);
    fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
