// Confirmation, question, creation form and in-place editing. The system's own dialogs are never
// used; each open dialog holds one history entry, so Back refuses it instead of leaving the screen.
import { t } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { holdBack, trapTab } from "../core/layer.js";
import { el, button, input, nextFieldNumber } from "./ui.js";
import { liftToasts } from "./toast.js";

const laidOut = (node) => node.getClientRects().length > 0;

export function dialogBackdrop() {
  const backdrop = el("div", "dialog-backdrop");
  const overNote = document.activeElement?.closest?.(".note-paper")
    || [...document.querySelectorAll(".note-card.note-paper:not([hidden]), .m-layer.note-layer.note-paper")]
      .some(laidOut);
  if (overNote) backdrop.classList.add("note-paper");
  return backdrop;
}

function dialogCard(titleHtml, bodyText) {
  const box = el("div", "dialog");
  box.setAttribute("role", "dialog");
  box.setAttribute("aria-modal", "true");
  const top = el("div", "", titleHtml + (bodyText ? `<div class="dialog-body">${esc(bodyText)}</div>` : ""));
  box.append(top);
  return box;
}

export function confirmDialog({ title, body = "", action = null, kind = "danger", onYes = null }) {
  const opener = document.activeElement;
  const backdrop = dialogBackdrop();
  const box = dialogCard(`<h4>${esc(title)}?</h4>`, body);
  box.tabIndex = -1;
  let closed = false;

  const close = () => {
    if (closed) return false;
    closed = true;
    document.removeEventListener("keydown", onKey);
    backdrop.remove();
    return true;
  };
  const refocus = () => { if (opener?.isConnected) opener.focus({ preventScroll: true }); };
  const release = holdBack(() => { if (close()) refocus(); });
  const refuse = () => {
    if (!close()) return;
    release();
    refocus();
  };
  const accept = () => {
    if (!close()) return;
    release(() => onYes?.());
  };
  const onKey = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      refuse();
    } else {
      trapTab(e, box);
    }
  };

  const actions = el("div", "dialog-actions");
  actions.append(
    button(t("Отмена"), { kind: "ghost", onClick: refuse }),
    button(action ?? t("Удалить"), { kind, onClick: accept }),
  );
  box.append(actions);
  backdrop.append(box);
  backdrop.addEventListener("click", (e) => { if (e.target === backdrop) refuse(); });
  document.body.append(backdrop);
  document.addEventListener("keydown", onKey);
  box.focus({ preventScroll: true });
  return backdrop;
}

export function promptDialog({
  title, value = "", placeholder = "", hint = "", action = null, maxLength = 0, submit = null,
}) {
  return new Promise((resolve) => {
    const opener = document.activeElement;
    const backdrop = dialogBackdrop();
    const box = dialogCard(`<h4>${esc(title)}</h4>`, hint);
    const field = input({ value, placeholder });
    field.setAttribute("aria-label", title);
    if (maxLength > 0) field.maxLength = maxLength;
    const problem = el("div", "error");
    problem.setAttribute("role", "alert");
    let settled = false;
    let busy = false;

    const settle = (result, fromOutside = false) => {
      if (settled) return;
      settled = true;
      document.removeEventListener("keydown", onKey);
      backdrop.remove();
      if (result === null && opener?.isConnected) opener.focus({ preventScroll: true });
      if (fromOutside) resolve(null);
      else release(() => resolve(result));
    };
    const release = holdBack(() => settle(null, true));
    const onKey = (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        settle(null);
      } else {
        trapTab(e, box);
      }
    };

    const save = async () => {
      if (settled || busy) return;
      const text = field.value;
      if (!submit) {
        settle(text);
        return;
      }
      busy = true;
      ok.disabled = true;
      problem.textContent = "";
      try {
        await submit(text);
        settle(text);
      } catch (e) {
        problem.textContent = e instanceof Error ? e.message : String(e);
        field.focus();
      } finally {
        busy = false;
        ok.disabled = false;
      }
    };

    field.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        save();
      }
    });
    const actions = el("div", "dialog-actions");
    const ok = button(action ?? t("Сохранить"), { kind: "primary", onClick: save });
    actions.append(button(t("Отмена"), { kind: "ghost", onClick: () => settle(null) }), ok);
    box.append(field, problem, actions);
    backdrop.append(box);
    backdrop.addEventListener("click", (e) => { if (e.target === backdrop) settle(null); });
    document.body.append(backdrop);
    document.addEventListener("keydown", onKey);
    field.focus();
    field.select();
  });
}

export function formDialog({ title, glyph, body, foot, focus = null, onClose = null }) {
  const opener = document.activeElement;
  const dialog = el("dialog", "creation-dialog");
  const titleId = `creation-title-${nextFieldNumber()}`;
  dialog.setAttribute("aria-labelledby", titleId);
  const header = el("header", "creation-head",
    `<span class="creation-emblem">${icon(glyph, 22)}</span><h2 id="${titleId}">${esc(title)}</h2>`);
  const content = el("div", "creation-content");
  if (body) content.append(body);
  if (foot) foot.classList.add("creation-actions");
  dialog.append(header, content);
  if (foot) dialog.append(foot);

  let removed = false;
  let closing = null;
  let dropToasts = () => {};
  const removeDialog = () => {
    if (removed) return false;
    removed = true;
    dropToasts();
    if (dialog.open) dialog.close();
    dialog.remove();
    return true;
  };
  const finish = () => {
    onClose?.();
    if (opener?.isConnected) opener.focus({ preventScroll: true });
  };
  const release = holdBack(() => { if (removeDialog()) finish(); });
  const close = () => {
    if (closing) return closing;
    if (removed) return Promise.resolve();
    removeDialog();
    closing = new Promise((resolve) => release(() => {
      finish();
      resolve();
    }));
    return closing;
  };

  header.append(button("", { glyph: "close", kind: "ghost creation-close", title: t("Закрыть"), onClick: close }));
  dialog.addEventListener("cancel", (e) => {
    e.preventDefault();
    close();
  });
  dialog.addEventListener("click", (e) => {
    if (e.target !== dialog) return;
    const r = dialog.getBoundingClientRect();
    const inside = e.clientX >= r.left && e.clientX <= r.right && e.clientY >= r.top && e.clientY <= r.bottom;
    if (!inside) close();
  });

  document.body.append(dialog);
  dialog.showModal();
  dropToasts = liftToasts(dialog);
  focus?.focus({ preventScroll: true });
  return { node: dialog, body: content, close };
}

export function editInPlace(node, { value = "", placeholder = "", extra = "", label = "", save }) {
  const field = input({ value, placeholder, extra });
  if (label) field.setAttribute("aria-label", label);
  let busy = false;

  const putBack = () => { if (field.isConnected) field.replaceWith(node); };
  const finish = async (commit) => {
    if (busy) return;
    busy = true;
    const next = field.value.trim();
    if (!commit || !next || next === value) {
      putBack();
      return;
    }
    if (await save(next)) {
      putBack();
      return;
    }
    busy = false;
    field.focus();
    field.select();
  };

  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      finish(true);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      finish(false);
    }
  });
  field.addEventListener("blur", () => finish(true));
  node.replaceWith(field);
  field.focus();
  field.select();
  return field;
}
