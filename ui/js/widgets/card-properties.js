// Compact property buttons of the task and note cards, each opening its editor over the card.
import { t } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { holdBack, trapTab } from "../core/layer.js";
import { el, button } from "./ui.js";

const EDITOR_FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex="0"]';

export function cardProperty({ label, value, glyph = null, color = null, tone = "", editor }) {
  const b = el("button", ["card-property", ...String(tone).split(/\s+/)].filter(Boolean).join(" "));
  b.type = "button";
  b.dataset.property = label;
  b.setAttribute("aria-label", `${label}: ${value}`);
  b.setAttribute("aria-haspopup", "dialog");
  b.innerHTML = `<span class="card-property-label">${esc(label)}</span>`
    + `<span class="card-property-value">${glyph ? icon(glyph, 15) : ""}<span>${esc(value)}</span></span>`;
  if (color) {
    const dot = el("i", "card-property-dot");
    dot.style.background = color;
    dot.setAttribute("aria-hidden", "true");
    b.querySelector(".card-property-value").prepend(dot);
  }
  b.addEventListener("click", () => openEditor(b, label, editor));
  return b;
}

function openEditor(button_, label, editor) {
  const cardNode = button_.closest(".task-card, .note-card");
  const backdrop = el("div", "dialog-backdrop card-property-backdrop note-paper");
  const dialog = el("div", "dialog card-property-dialog");
  dialog.setAttribute("role", "dialog");
  dialog.setAttribute("aria-modal", "true");
  dialog.setAttribute("aria-label", label);
  dialog.tabIndex = -1;
  let closed = false;

  const restoreFocus = () => {
    let target = button_.isConnected ? button_ : null;
    if (!target && cardNode?.isConnected) {
      target = [...cardNode.querySelectorAll(".card-property")].find((p) => p.dataset.property === label) ?? null;
    }
    target?.focus({ preventScroll: true });
  };
  // The card's status line comes into the dialog while it is open, so a refusal of the core is
  // read where the change was made, and goes back after.
  const statusLine = cardNode?.querySelector(".status-line") ?? null;
  const statusHome = statusLine ? { parent: statusLine.parentNode, next: statusLine.nextSibling } : null;
  const takeDown = () => {
    // Date fields save on blur: blur first, so closing never loses the last change.
    if (dialog.contains(document.activeElement)) document.activeElement.blur();
    document.removeEventListener("keydown", onKey);
    if (statusLine && dialog.contains(statusLine) && statusHome.parent?.isConnected) {
      statusHome.parent.insertBefore(statusLine, statusHome.next?.parentNode === statusHome.parent ? statusHome.next : null);
    }
    backdrop.remove();
  };
  const release = holdBack(() => {
    if (closed) return;
    closed = true;
    takeDown();
    restoreFocus();
  });
  const close = () => {
    if (closed) return;
    closed = true;
    takeDown();
    release(restoreFocus);
  };
  const onKey = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
    } else {
      trapTab(e, dialog, () => true, EDITOR_FOCUSABLE);
    }
  };

  const headNode = el("div", "card-property-head", `<h4>${esc(label)}</h4>`);
  const closeBtn = button(t("Закрыть"), { glyph: "close", kind: "ghost card-property-close", title: t("Закрыть"), onClick: close });
  headNode.append(closeBtn);
  const choices = el("div", "card-property-choices");
  const made = editor(close);
  if (made) choices.append(made);
  // An editor with a `done` of its own (the reminder) sets what it shows first and keeps the
  // dialog open when that failed; the others have set everything as it was picked.
  let finishing = false;
  const done = async () => {
    if (finishing) return;
    finishing = true;
    try {
      if (typeof made?.done === "function" && !(await made.done())) return;
    } finally {
      finishing = false;
    }
    close();
  };
  dialog.append(headNode, choices);
  if (statusLine) dialog.append(statusLine);
  dialog.append(button(t("Готово"), { kind: "primary", onClick: done }));
  backdrop.append(dialog);
  backdrop.addEventListener("click", (e) => { if (e.target === backdrop) close(); });
  document.addEventListener("keydown", onKey);
  document.body.append(backdrop);
  dialog.focus({ preventScroll: true });
}
