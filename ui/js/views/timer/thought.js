// "Мысль": a small layer with one field that parks a thought and closes itself. The core signs the
// thought with the running focus and the bound task; the layer only shows which task that is.
import { t } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { invoke } from "../../core/api.js";
import { el, button } from "../../widgets/ui.js";
import { openLayer, closeLayer } from "../../core/layer.js";
import { formDraft } from "../../core/drafts.js";
import { showToast } from "../../widgets/toast.js";

let current = null;

const clock = () => {
  const d = new Date();
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
};

async function boundTitle() {
  const snap = await invoke("timer_snapshot");
  if (!snap?.active || snap.task_id === null || snap.task_id === undefined) return null;
  const tasks = await invoke("tasks_list");
  return (tasks ?? []).find((x) => x.id === snap.task_id)?.title ?? null;
}

export function openThought() {
  if (current) return current;
  const body = el("div", "thought");
  body.append(el("p", "thought-lead", esc(t("Пишется в парковку. Разобрать — потом, на перерыве."))));
  const field = el("textarea", "input thought-field");
  field.rows = 4;
  field.setAttribute("aria-label", t("Мысль"));
  const pill = el("span", "thought-when", esc(clock()));
  const problem = el("p", "error thought-error");
  problem.setAttribute("role", "alert");
  problem.hidden = true;
  const go = button(t("Записать и закрыть"), { kind: "primary thought-go" });
  body.append(field, pill, problem, go, el("p", "muted thought-hint", esc(t("Enter — записано, поле пустое, экран закрывается сам"))));

  let closed = false;
  let parking = false;
  let draft = null;
  const layer = openLayer({
    title: t("Мысль"), body, tint: "thought-layer",
    onClose: () => {
      closed = true;
      draft?.stop();
      current = null;
    },
  });
  current = layer;
  draft = formDraft({ key: "thought:new", fields: { text: field }, parent: body });
  field.focus();
  invoke("keyboard_show").catch(() => {});
  boundTitle().then((title) => {
    if (title && !closed) pill.textContent = `${clock()} · ${t("во время «{title}»", { title })}`;
  }, () => {});

  async function park() {
    const text = field.value.trim();
    if (!text || parking || closed) return;
    parking = true;
    go.disabled = true;
    try {
      await invoke("notes_park", { text });
      draft?.clear();
      field.value = "";
      showToast(t("Мысль запаркована"), "good");
      closeLayer(layer.node);
    } catch (e) {
      if (closed) return;
      problem.textContent = e instanceof Error ? e.message : String(e);
      problem.hidden = false;
    } finally {
      parking = false;
      go.disabled = false;
    }
  }
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.shiftKey && !e.isComposing) {
      e.preventDefault();
      park();
    }
  });
  go.addEventListener("click", park);
  return layer;
}
