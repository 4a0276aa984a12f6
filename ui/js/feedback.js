// The feedback form over the open view. Sending and screenshots come with the feedback module.
import { t } from "./i18n.js";
import { el, button, formDialog } from "./ui.js";

let open = null;

export function openFeedback() {
  if (open) return;
  const form = el("form", "fb-form");
  const text = el("textarea", "input fb-text");
  text.setAttribute("aria-label", t("Обратная связь"));
  form.append(text);
  form.addEventListener("submit", (e) => e.preventDefault());
  const foot = el("div", "");
  const dialog = formDialog({
    title: t("Обратная связь"),
    glyph: "dialog",
    body: form,
    foot,
    focus: text,
    onClose: () => { open = null; },
  });
  dialog.node.classList.add("fb-dialog");
  foot.append(button(t("Закрыть"), { kind: "ghost", onClick: () => dialog.close() }));
  open = dialog;
}
