// The frame of the quiet timer's panels: the head with the way to the section and the close
// button, and the closing that hands the focus back to what opened the panel.
import { t } from "../../core/i18n.js";
import { icon } from "../../core/icons.js";
import { esc } from "../../core/html.js";
import { el } from "../../widgets/ui.js";

export function panelHead(q, title, meta, section, go) {
  const { panel } = q;
  const id = `quiet-panel-${Math.random().toString(36).slice(2, 8)}`;
  const head = el("div", "panel-head", `<h3 id="${id}">${esc(title)}</h3>` + (meta ? `<span class="panel-meta">${esc(meta)}</span>` : ""));
  const arrow = el("button", "btn ghost round panel-go", icon("chevron-right", 18));
  arrow.type = "button";
  const goLabel = t("Перейти в раздел «{name}»", { name: section });
  arrow.title = goLabel;
  arrow.setAttribute("aria-label", goLabel);
  arrow.addEventListener("click", () => { closePanel(q, false); go(); });
  const x = el("button", "btn ghost round panel-close", icon("close", 18));
  x.type = "button";
  x.title = t("Закрыть");
  x.setAttribute("aria-label", t("Закрыть"));
  x.addEventListener("click", () => closePanel(q));
  head.append(arrow, x);
  panel.setAttribute("aria-labelledby", id);
  return head;
}

export function closePanel(q, refocus = true) {
  const { scrim, panel, dayField } = q;
  if (!q.openPanel) return;
  const inside = panel.contains(document.activeElement);
  q.openPanel = null;
  dayField.open = false;
  scrim.hidden = true;
  panel.hidden = true;
  panel.replaceChildren();
  if (refocus && inside && q.panelOpener?.isConnected) q.panelOpener.focus({ preventScroll: true });
}
