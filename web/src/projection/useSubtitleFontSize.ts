import { useLayoutEffect, useRef, useState } from "react";
import { cssFontWeight, fontFamilyCss, keepSlideMarkup, MIN_FIT_SIZE, SUBTITLE_DEFAULT_SIZE } from "../slides";

const STEP = Math.max(0.5, SUBTITLE_DEFAULT_SIZE * 0.03);

function makeMeasuringBox(): { box: HTMLDivElement; text: HTMLDivElement } {
  const box = document.createElement("div");
  Object.assign(box.style, {
    position: "absolute",
    left: "-9999px",
    top: "-9999px",
    visibility: "hidden",
    overflow: "hidden",
    display: "flex",
    alignItems: "flex-end",
    justifyContent: "center",
    padding: "2%",
    boxSizing: "border-box",
  });
  const text = document.createElement("div");
  Object.assign(text.style, { textAlign: "center", lineHeight: "1.3", whiteSpace: "nowrap" });
  box.appendChild(text);
  document.body.appendChild(box);
  return { box, text };
}

/** The size at which every slide fits the box, measured as the subtitle renderer draws it. */
export function measureSubtitleFontSize(
  box: HTMLDivElement,
  text: HTMLDivElement,
  slides: string[],
  width: number,
  height: number,
  font: string | undefined,
  weight: string | undefined,
): number {
  if (slides.length === 0 || !(width > 0) || !(height > 0)) return SUBTITLE_DEFAULT_SIZE;
  box.style.width = `${width}px`;
  box.style.height = `${height}px`;
  text.style.fontWeight = cssFontWeight(weight) ?? "bold";
  text.style.fontFamily = fontFamilyCss(font) ?? "";
  let smallest = SUBTITLE_DEFAULT_SIZE;
  for (const html of slides) {
    text.innerHTML = keepSlideMarkup(html);
    let size = SUBTITLE_DEFAULT_SIZE;
    box.style.fontSize = `${size}px`;
    const overflows = () => box.scrollHeight > box.clientHeight || box.scrollWidth > box.clientWidth;
    while (overflows() && size > MIN_FIT_SIZE) {
      size -= STEP;
      box.style.fontSize = `${size}px`;
    }
    smallest = Math.min(smallest, size);
  }
  return smallest;
}

export function useSubtitleFontSize(
  slides: string[],
  width: number,
  height: number,
  font?: string,
  weight?: string,
): number {
  const measuring = useRef<{ box: HTMLDivElement; text: HTMLDivElement } | null>(null);
  const [size, setSize] = useState(SUBTITLE_DEFAULT_SIZE);

  useLayoutEffect(() => {
    return () => {
      measuring.current?.box.remove();
      measuring.current = null;
    };
  }, []);

  useLayoutEffect(() => {
    if (!measuring.current) measuring.current = makeMeasuringBox();
    const { box, text } = measuring.current;
    setSize(measureSubtitleFontSize(box, text, slides, width, height, font, weight));
  }, [slides, width, height, font, weight]);

  return size;
}
