// Guest silhouettes. The drawings come with the guests at the fire; until then a guest is an
// empty mark of its size.
import { esc } from "./html.js";

export function guestMark(code, variant = "base", size = 24) {
  const px = Math.max(1, Number(size) || 24);
  return `<span class="guest-mark" data-guest="${esc(code)}" data-variant="${esc(variant)}" style="width:${px}px;height:${px}px"></span>`;
}
