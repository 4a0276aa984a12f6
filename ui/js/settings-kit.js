// Pieces of the settings screens: stand-in with `tile` only, the tinted glyph square other
// sections borrow, until the settings screens land.
import { icon } from "./icons.js";

const TONES = new Set(["peach", "honey", "sage", "sky", "plum", "sand"]);

export function tile(glyph, tone, size = 22) {
  const node = document.createElement("span");
  const s = Number(size) || 22;
  node.className = `glyph-tile ${TONES.has(tone) ? tone : "sand"}`;
  node.style.setProperty("--tile", `${s}px`);
  node.innerHTML = icon(glyph, Math.round(s * 0.6));
  node.setAttribute("aria-hidden", "true");
  return node;
}
