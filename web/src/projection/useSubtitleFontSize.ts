import { useLayoutEffect, useRef, useState } from "react";
import { cssFontWeight, DEFAULT_WEIGHTS, fontFamilyCss, keepSlideMarkup, MIN_FIT_SIZE, SUBTITLE_DEFAULT_SIZE } from "../slides";

const STEP = Math.max(0.5, SUBTITLE_DEFAULT_SIZE * 0.03);
// Layout works in fractions of a pixel; a line exactly as wide as the box fits.
const EPSILON = 0.01;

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
  // The renderer pads by 2 % of the slide's width; a percentage here would take
  // the width of the page doing the measuring instead.
  const padding = width * 0.02;
  box.style.width = `${width}px`;
  box.style.height = `${height}px`;
  box.style.padding = `${padding}px`;
  text.style.fontWeight = cssFontWeight(weight) ?? DEFAULT_WEIGHTS.subtitle;
  text.style.fontFamily = fontFamilyCss(font) ?? "";
  // The text sits at the bottom, so lines too many for the height spill over the
  // top, where the box's scroll height does not see them: compare the text itself.
  const overflows = () => {
    const drawn = text.getBoundingClientRect();
    return drawn.height > height - 2 * padding + EPSILON || drawn.width > width - 2 * padding + EPSILON;
  };
  let smallest = SUBTITLE_DEFAULT_SIZE;
  for (const html of slides) {
    text.innerHTML = keepSlideMarkup(html);
    let size = SUBTITLE_DEFAULT_SIZE;
    box.style.fontSize = `${size}px`;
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
