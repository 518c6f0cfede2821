// Slide HTML holds exactly two kinds of markup: the line break and the marker
// span. The renderer keeps those and shows any other tag as text, so content
// that did not come through the slide model can never run or style anything.
export const MARKER_OPEN = '<span class="text-yellow-400 font-bold italic">';
const ALLOWED = new Set(["<br />", "<br/>", "<br>", MARKER_OPEN, "</span>"]);
// The phone page's cleaner keeps only some of the marker classes of a span (or
// none); those spans are markup too, never text.
const MARKER_CLASS = "(?:text-yellow-400|font-bold|italic)";
const REDUCED_MARKER = new RegExp(`^<span(?: class="${MARKER_CLASS}(?: ${MARKER_CLASS}){0,2}")?>$`);

export function keepSlideMarkup(html: string): string {
  return html.replace(/<[^>]*>?/g, (tag) =>
    ALLOWED.has(tag) || REDUCED_MARKER.test(tag)
      ? tag
      : tag.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;"),
  );
}
