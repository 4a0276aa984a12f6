// Avatars: shop portrait, the owner's picture, initials or a person icon, with the bought frame.
import { t } from "../core/i18n.js";
import { icon } from "../core/icons.js";
import { initials } from "../core/format.js";
import { portrait as portraitArt } from "./portraits.js";

export const BADGE_GLYPH = {
  leaf: "leaf", star: "star", flame: "flame", moon: "moon", target: "target", cup: "cup", wreath: "laurel", crown: "crown",
};

// Only embedded pictures: the page loads nothing from elsewhere.
const picture = (owner) => (typeof owner?.avatar === "string" && owner.avatar.startsWith("data:image/") ? owner.avatar : null);

export function paintFace(node, { owner, look, size = 19 }) {
  for (const c of [...node.classList]) if (c.startsWith("frame-")) node.classList.remove(c);
  node.classList.add(`frame-${look?.frame || "plain"}`);
  const name = owner?.name || "";
  // A portrait code without a drawing shows the user's own picture or initials.
  const art = look?.portrait && look.portrait !== "own" ? portraitArt(look.portrait) : null;
  const portrait = art ? look.portrait : null;
  node.replaceChildren();
  if (portrait) {
    const p = document.createElement("span");
    p.className = `portrait portrait-${portrait}`;
    p.innerHTML = art;
    node.append(p);
  } else if (picture(owner)) {
    const img = document.createElement("img");
    img.alt = "";
    img.src = picture(owner);
    node.append(img);
  } else if (name.trim()) {
    node.textContent = initials(name);
  } else {
    node.innerHTML = icon("user", size);
  }
  node.classList.toggle("blank", !portrait && !picture(owner) && !name.trim());
}

export function paintBadge(node, look) {
  const glyph = Object.prototype.hasOwnProperty.call(BADGE_GLYPH, look?.badge) ? BADGE_GLYPH[look.badge] : null;
  if (!glyph) {
    node.hidden = true;
    node.replaceChildren();
    return;
  }
  node.hidden = false;
  node.innerHTML = icon(glyph, 13);
  node.title = t("Знак из лавки");
}
