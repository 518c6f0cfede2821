// Slide HTML holds exactly two kinds of markup: the line break and the marker
// span. The renderer keeps those and shows any other tag as text, so content
// that did not come through the slide model can never run or style anything.
export const MARKER_OPEN = '<span class="text-yellow-400 font-bold italic">';
const ALLOWED = new Set(["<br />", "<br/>", "<br>", MARKER_OPEN, "</span>"]);

export function keepSlideMarkup(html: string): string {
  return html.replace(/<[^>]*>?/g, (tag) =>
    ALLOWED.has(tag) ? tag : tag.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;"),
  );
}
