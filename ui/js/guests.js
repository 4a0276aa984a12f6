// Guest marks: stand-in with the shared export only (guestMark), until the silhouettes land.
const BADGES = new Set(["dawn", "evening", "night", "winter", "spring", "summer", "autumn", "elder", "loyal", "weekend", "star"]);

export function guestMark(code, variant = "base", size = 40) {
  const file = String(code ?? "").replace(/[^a-z0-9_]/g, "");
  const v = String(variant ?? "base").replace(/[^a-z0-9_]/g, "") || "base";
  const s = Math.max(1, Number(size) || 40);
  const k = Math.min(1, s / 56).toFixed(2);
  const badge = BADGES.has(v) ? '<span class="guest-badge"></span>' : "";
  return `<span class="guest v-${v}" style="--s:${s}px;--k:${k}" aria-hidden="true"><span class="body">`
    + `<span class="sil" style="--mask:url(img/guests/${file}.svg);-webkit-mask-image:var(--mask);mask-image:var(--mask)"></span>`
    + `</span>${badge}</span>`;
}
