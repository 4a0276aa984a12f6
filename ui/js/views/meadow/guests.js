// Guest marks: one black silhouette per species, used as a mask; the variant is told by the
// material painted through it (style sheet), by its rim and by a small badge.
import { icon } from "../../core/icons.js";

export const OVERLAY = {
  base: null, dawn: "sunrise", evening: "sun", night: "moon", winter: "snow", spring: "leaf", summer: "sun",
  autumn: "leaf", elder: "flame", loyal: "link", weekend: "calendar", star: "star",
};

const variantOf = (v) => (typeof v === "string" && Object.prototype.hasOwnProperty.call(OVERLAY, v) ? v : "base");

// The silhouette's address: only a-z, 0-9 and "_" survive, so no code reaches outside the folder.
export function guestFile(code) {
  return `img/guests/${String(code ?? "").replace(/[^a-z0-9_]/g, "")}.svg`;
}

export function guestMark(code, variant = "base", size = 40) {
  const v = variantOf(variant);
  const px = Number.isFinite(Number(size)) && Number(size) > 0 ? Number(size) : 40;
  const k = Math.min(1, px / 56).toFixed(2);
  const url = guestFile(code);
  // The mask is set here, not through a variable: a variable's relative address would resolve
  // against the style sheet's folder.
  const mask = `-webkit-mask-image:url('${url}');mask-image:url('${url}')`;
  const badge = OVERLAY[v]
    ? `<span class="g-badge">${icon(OVERLAY[v], Math.max(10, Math.round(0.32 * px)), 2.6)}</span>`
    : "";
  return `<span class="guest v-${v}" style="--s:${px}px;--k:${k}" aria-hidden="true">`
    + `<span class="g-glow"></span><span class="g-body"><span class="g-sil" style="${mask}"></span>`
    + `<span class="g-tex" style="${mask}"></span></span>${badge}</span>`;
}
