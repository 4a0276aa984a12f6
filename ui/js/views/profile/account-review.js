// The preview shown before a server backup is restored: what would be added, changed and removed.
import { t } from "../../core/i18n.js";
import { invoke } from "../../core/api.js";
import { el, button } from "../../widgets/ui.js";
import { openAccountLayer } from "./account-layer.js";

const message = (e) => (e instanceof Error ? e.message : String(e));

function titleOf(value) {
  return value && typeof value === "object" && typeof value.title === "string" && value.title.trim() ? value.title : "";
}

export function blockText(value) {
  if (value && typeof value === "object" && Object.prototype.hasOwnProperty.call(value, "__deleted")) return t("Удалена");
  if (typeof value === "string") return value;
  if (value === undefined || value === null) return "—";
  return JSON.stringify(value, null, 2);
}

function compareBlock(label, value) {
  const box = el("div", "account-compare");
  const head = el("b");
  head.textContent = label;
  const body = el("pre", "account-preview");
  body.textContent = blockText(value);
  box.append(head, body);
  return box;
}

export function previewBackup(row, restore) {
  const body = el("div", "account-review");
  const heading = el("h2");
  heading.textContent = t("Предпросмотр восстановления");
  const status = el("p", "note");
  status.setAttribute("role", "status");
  status.textContent = t("Сравниваем с текущими данными…");
  const error = el("div", "error");
  error.setAttribute("role", "alert");
  const list = el("div", "account-list");
  const actions = el("div", "dialog-actions account-review-actions");
  let open = true;
  const layer = openAccountLayer({ title: t("Предпросмотр восстановления"), body, onClose: () => { open = false; } });
  const cancel = button(t("Отмена"), { kind: "ghost", onClick: () => layer.close() });
  actions.append(cancel);
  body.append(heading, status, error, list, actions);

  invoke("account_action", { action: "preview_backup", id: row.id }).then((answer) => {
    if (!open) return;
    const a = answer && typeof answer === "object" ? answer : {};
    status.textContent = t("Добавится: {added}. Изменится: {changed}. Удалится: {removed}.",
      { added: Number(a.added) || 0, changed: Number(a.changed) || 0, removed: Number(a.removed) || 0 });
    const note = el("p", "note");
    note.textContent = t("Перед восстановлением сохраним текущее состояние. Изменения появятся на всех устройствах.");
    status.after(note);
    for (const example of Array.isArray(a.examples) ? a.examples : []) {
      const item = el("div", "card account-item");
      const title = el("h4");
      title.textContent = titleOf(example?.after) || titleOf(example?.before) || t("Запись");
      item.append(title, compareBlock(t("Сейчас"), example?.before), compareBlock(t("После восстановления"), example?.after));
      list.append(item);
    }
    const go = button(t("Восстановить копию"), { kind: "primary" });
    go.addEventListener("click", async () => {
      go.disabled = true;
      error.textContent = "";
      try {
        await restore({ id: row.id, basis: a.basis ?? null });
        layer.close();
      } catch (e) {
        if (!open) return;
        error.textContent = message(e);
        go.disabled = false;
      }
    });
    actions.prepend(go);
  }, (e) => {
    if (!open) return;
    status.textContent = "";
    error.textContent = message(e);
  });
  return layer;
}
