// The header's launcher of open-ended segments: a focus, a short break or a long rest without a
// time limit, finished by hand.
import { t } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { icon } from "../../core/icons.js";
import { openLayer, closeLayer, focusables, trapTab } from "../../core/layer.js";
import { el } from "../../widgets/ui.js";

const OPTIONS = [
  { kind: "focus", label: "Фокус", glyph: "target", note: "Поработать над задачей" },
  { kind: "break_short", label: "Перерыв", glyph: "cup", note: "Немного переключиться" },
  { kind: "break_long", label: "Длинный отдых", glyph: "moon", note: "Отдохнуть без спешки" },
];
const MARGIN = 12;
const GAP = 10;

// Focus waits its turn while the session waits for a break or a custom segment.
const focusBlocked = (snap) => !!snap?.awaiting && snap.awaiting !== "focus";

export function unplannedLauncher({ snapshot, onStart }) {
  const trigger = el("button", "btn unplanned-start",
    `${icon("infinity", 18)}<span>${esc(t("Внеплановый"))}</span>${icon("chevron-down", 14)}`);
  trigger.type = "button";
  trigger.setAttribute("aria-label", t("Внеплановый отрезок"));
  trigger.setAttribute("aria-haspopup", "dialog");
  let layer = null;
  let starting = false;

  function place() {
    if (!layer) return;
    const card = layer.node.querySelector(".unplanned-popover-card");
    const r = trigger.getBoundingClientRect();
    const w = card.offsetWidth;
    const h = card.offsetHeight;
    let left = r.right - w;
    left = Math.min(Math.max(MARGIN, left), window.innerWidth - MARGIN - w);
    let top = r.bottom + GAP;
    if (top + h > window.innerHeight - MARGIN && r.top - GAP - h >= MARGIN) top = r.top - GAP - h;
    top = Math.max(MARGIN, Math.min(top, window.innerHeight - MARGIN - h));
    card.style.left = `${Math.round(left)}px`;
    card.style.top = `${Math.round(top)}px`;
  }

  function close(then = null) {
    if (!layer) {
      then?.();
      return;
    }
    closeLayer(layer.node, then);
  }

  function pick(kind) {
    const snap = snapshot();
    if (starting || snap?.kind || (kind === "focus" && focusBlocked(snap))) return;
    starting = true;
    for (const b of layer?.node.querySelectorAll(".unplanned-option") ?? []) b.disabled = true;
    close(() => {
      starting = false;
      onStart(kind);
    });
  }

  function open() {
    const snap = snapshot();
    if (snap?.kind) return;
    const body = el("div", "unplanned-options");
    for (const o of OPTIONS) {
      const b = el("button", `unplanned-option phase-${o.kind}`,
        `<span class="unplanned-option-icon">${icon(o.glyph, 20)}</span><span class="unplanned-option-copy"><b>${esc(t(o.label))}</b><span>${esc(t(o.note))}</span></span>${icon("chevron-right", 16)}`);
      b.type = "button";
      b.dataset.kind = o.kind;
      b.disabled = o.kind === "focus" && focusBlocked(snap);
      b.addEventListener("click", () => pick(o.kind));
      body.append(b);
    }
    body.append(el("p", "unplanned-menu-note", `${icon("infinity", 14)}<span>${esc(t("Без лимита времени. Завершите отрезок, когда закончите."))}</span>`));
    layer = openLayer({
      title: t("Внеплановый отрезок"), body, tint: "unplanned-popover", desktop: false,
      onClose: () => {
        window.removeEventListener("resize", place);
        window.removeEventListener("scroll", place, true);
        layer = null;
        trigger.setAttribute("aria-expanded", "false");
        if (trigger.isConnected && !trigger.hidden && trigger.getClientRects().length) trigger.focus({ preventScroll: true });
      },
    });
    // The layer is the scrim; its parts move into a card beside the launcher, and back becomes
    // "Закрыть".
    const node = layer.node;
    const card = el("section", "unplanned-popover-card");
    card.append(...node.childNodes);
    node.append(card);
    const back = card.querySelector(".m-layer-head > button");
    if (back) {
      back.innerHTML = icon("close", 18);
      back.title = t("Закрыть");
      back.setAttribute("aria-label", t("Закрыть"));
    }
    node.setAttribute("aria-label", t("Внеплановый отрезок"));
    node.addEventListener("click", (e) => { if (e.target === node) close(); });
    card.addEventListener("keydown", (e) => trapTab(e, card));
    trigger.setAttribute("aria-expanded", "true");
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    place();
    const first = focusables(card, ".unplanned-option:not([disabled])")[0];
    first?.focus({ preventScroll: true });
  }

  trigger.addEventListener("click", () => {
    if (layer) close();
    else open();
  });
  trigger.close = () => { if (layer) close(); };
  return trigger;
}
