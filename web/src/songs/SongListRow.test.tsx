import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { AudioMark } from "./SongListRow";

afterEach(cleanup);

describe("AudioMark", () => {
  it("says Possui áudio to a screen reader and in a tooltip", () => {
    render(<AudioMark />);
    const mark = screen.getByRole("img", { name: "Possui áudio" });
    expect(mark.getAttribute("title")).toBe("Possui áudio");
  });
});
