// Section menus (rows under small headings) and the section layers they open as centred cards.
import { t } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { icon } from "../../core/icons.js";
import { openLayer, closeLayer, trapTab } from "../../core/layer.js";
import { el } from "../../widgets/ui.js";

const SECTION_FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href]';

export function mobileRow(glyph, title, detail, onClick) {
  const row = el("button", "ma-menu-row",
    `<span class="ma-row-icon">${icon(glyph, 22)}</span>`
    + `<span class="ma-row-copy"><b>${esc(title)}</b><small>${esc(detail)}</small></span>`
    + icon("chevron-right", 20));
  row.type = "button";
  row.setAttribute("aria-label", title);
  if (onClick) row.addEventListener("click", onClick);
  return row;
}

export function mobileGroup(title, rows) {
  const group = el("section", "ma-section", title ? `<h4 class="ma-section-label">${esc(title)}</h4>` : "");
  const box = el("div", "ma-group");
  box.append(...rows);
  group.append(box);
  return group;
}

export function openMobileSection(title, body, { onClose = null, desktopModal = true } = {}) {
  const actions = el("div", "ma-head-actions");
  const opener = document.activeElement;
  const layer = openLayer({
    title,
    body,
    aside: actions,
    desktop: false,
    onClose: () => {
      onClose?.();
      if (opener && opener !== document.body && opener.isConnected) opener.focus({ preventScroll: true });
    },
  });
  const root = layer.node;
  if (!desktopModal) return layer;
  root.classList.add("ma-layer", "ma-modal");
  root.setAttribute("aria-label", title);
  root.setAttribute("aria-modal", "true");
  const cardNode = el("section", "ma-modal-card");
  cardNode.append(...root.childNodes);
  root.append(cardNode);

  const back = cardNode.querySelector(".m-layer-head button");
  if (back) {
    back.innerHTML = icon("close", 18);
    back.title = t("Закрыть");
    back.setAttribute("aria-label", t("Закрыть"));
  }
  root.addEventListener("click", (e) => { if (e.target === root) closeLayer(root); });
  const heading = cardNode.querySelector("h2");
  cardNode.addEventListener("keydown", (e) => {
    if (e.key === "Tab" && e.shiftKey && document.activeElement === heading) {
      e.preventDefault();
      const list = [...cardNode.querySelectorAll(SECTION_FOCUSABLE)].filter((n) => n.getClientRects().length);
      list[list.length - 1]?.focus();
      return;
    }
    trapTab(e, cardNode, () => true, SECTION_FOCUSABLE);
  });
  if (heading) {
    heading.tabIndex = -1;
    heading.focus();
  }
  return layer;
}
