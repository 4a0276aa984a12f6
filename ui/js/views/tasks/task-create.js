// The dialog in which a new task is written: title, list, due date, estimate and priority, checked
// on the spot and sent through the tasks screen's action runner. The form outlives its dialog, so
// a half-written task is still there at the next opening (and in its draft).
import { t } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { el, button } from "../../widgets/ui.js";
import { formDialog } from "../../widgets/dialogs.js";
import { autosize } from "../../widgets/autosize.js";
import { boundDate, dateValid, creationListPicker, datePlaceholder, EST_MAX } from "../../widgets/pickers.js";
import { dateCalendar } from "../../widgets/month-calendar.js";
import { formDraft } from "../../core/drafts.js";
import { afterTyping } from "../../core/typed.js";
import { DAY, DEFAULT_COLOR } from "../../widgets/list-bar.js";
import { PRIORITIES } from "./task-card.js";
import { todayKey } from "../../core/format.js";

// `screen` gives: pick(), lists(), colors(), run(work) → success, status (the status line),
// homeStatus() (puts it back under the toolbar), newRow (the row that opens the dialog).
export function taskCreation(screen) {
  const title = el("textarea", "create-title");
  title.rows = 2;
  title.required = true;
  title.placeholder = t("Что нужно сделать?");
  title.setAttribute("aria-label", t("Название задачи"));
  const list = el("select", "input");
  const due = boundDate(Object.assign(el("input", "input"), { type: "date" }));
  const dueBox = datePlaceholder(due, t("без срока"));
  dateCalendar(due);
  const estimate = Object.assign(el("input", "input create-estimate"), { type: "number", min: "1", max: String(EST_MAX), step: "1", placeholder: "—" });
  estimate.setAttribute("aria-label", t("Отрезков"));
  const priority = Object.assign(el("input"), { type: "hidden", value: "mid" });
  const picker = creationListPicker(list, (value) => {
    if (value === "") return screen.colors().none ?? DEFAULT_COLOR;
    return screen.lists().find((l) => String(l.id) === value)?.color;
  });
  let releaseSize = null;
  let dialog = null;
  let creating = false;
  let draft = null;
  let opened = false;
  let lastSlice;

  const sliceList = () => {
    const pick = screen.pick();
    return pick === DAY || pick === null || typeof pick !== "number" ? "" : String(pick);
  };
  const resetDue = () => {
    due.value = screen.pick() === DAY ? todayKey() : "";
    dueBox.refresh();
  };

  function fillLists() {
    const keep = list.value;
    const options = [["", t("Без списка")], ...screen.lists().map((l) => [String(l.id), l.name])];
    list.replaceChildren(...options.map(([value, text]) => Object.assign(document.createElement("option"), { value, textContent: text })));
    list.value = keep;
  }

  const priorityButtons = PRIORITIES.map(([id, label]) => {
    const b = el("button", `pr-btn pr-${id}`, esc(t(label)));
    b.type = "button";
    b.addEventListener("click", () => { priority.value = id; paintPriority(); });
    return b;
  });
  function paintPriority() {
    if (!PRIORITIES.some(([id]) => id === priority.value)) priority.value = "mid";
    priorityButtons.forEach((b, i) => {
      const on = PRIORITIES[i][0] === priority.value;
      b.classList.toggle("on", on);
      b.setAttribute("aria-pressed", on ? "true" : "false");
    });
  }
  priority.addEventListener("draft-restored", paintPriority);

  const stepBy = (delta) => {
    const n = Number(estimate.value);
    const next = (Number.isFinite(n) && estimate.value !== "" ? n : 0) + delta;
    estimate.value = next < 1 ? "" : String(Math.min(EST_MAX, next));
    estimate.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const minus = button("", { glyph: "minus", kind: "ghost est-step", title: t("Уменьшить число отрезков"), onClick: () => stepBy(-1) });
  const plus = button("", { glyph: "plus", kind: "ghost est-step", title: t("Увеличить число отрезков"), onClick: () => stepBy(1) });

  const problem = (text, field) => {
    screen.status.textContent = text;
    field.focus();
  };

  async function create() {
    if (creating) return;
    if (!title.value.trim()) { problem(t("Напишите, что нужно сделать"), title); return; }
    const raw = estimate.value.trim();
    const n = Number(raw);
    if (estimate.validity.badInput || (raw !== "" && (!Number.isInteger(n) || n < 1 || n > EST_MAX))) {
      problem(t("Укажите целое число отрезков от 1 до 40"), estimate);
      return;
    }
    if (!dateValid(due)) { problem(t("Такой даты нет — проверьте год"), due); return; }
    creating = true;
    createButton.disabled = true;
    if (screen.newRow) screen.newRow.disabled = true;
    try {
      const ok = await screen.run(() => screen.invoke("tasks_create", {
        title: title.value,
        estimate: raw === "" ? null : n,
        priority: priority.value,
        dueDate: due.value || null,
        listId: list.value === "" ? null : Number(list.value),
      }));
      if (ok) {
        draft?.clear();
        title.value = "";
        estimate.value = "";
        priority.value = "mid";
        paintPriority();
        resetDue();
        await dialog?.close();
      }
    } finally {
      creating = false;
      createButton.disabled = false;
      if (screen.newRow) screen.newRow.disabled = false;
    }
  }

  const createButton = button(t("Создать задачу"), { kind: "primary" });
  createButton.addEventListener("click", afterTyping(createButton, [title, estimate], create));

  const form = el("form", "create-form");
  form.noValidate = true;
  form.addEventListener("submit", (e) => { e.preventDefault(); create(); });
  form.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); create(); }
  });
  title.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.isComposing && !e.ctrlKey && !e.metaKey && !e.shiftKey) { e.preventDefault(); create(); }
  });
  const prop = (caption, control, extra = "") => {
    const box = el("div", `create-prop ${extra}`.trim());
    box.append(el("span", "field-caption", esc(caption)), control);
    return box;
  };
  const estBox = el("span", "create-est");
  estBox.append(minus, estimate, plus);
  const prRow = el("div", "pr-row");
  prRow.append(...priorityButtons);
  const props = el("div", "create-props");
  props.append(prop(t("Список"), picker.node), prop(t("Дата выполнения"), dueBox.node), prop(t("Отрезков"), estBox), prop(t("Приоритет"), prRow));
  const titleBox = el("label", "create-title-box", `<span class="field-caption">${esc(t("Название"))}</span>`);
  titleBox.append(title);
  form.append(titleBox, props, priority);

  function open() {
    if (dialog || creating) return;
    screen.status.textContent = "";
    fillLists();
    const slice = screen.pick();
    if (!opened || (slice !== lastSlice && !title.value.trim())) {
      list.value = sliceList();
      // Today's date belongs to My day: opened from a list, a new task starts without one.
      resetDue();
    }
    opened = true;
    lastSlice = slice;
    picker.refresh();
    paintPriority();
    if (!draft) draft = formDraft({ key: "task:new", fields: { title, due, estimate, list, priority }, parent: form });
    const foot = el("div");
    foot.append(button(t("Отмена"), { kind: "ghost", onClick: () => dialog?.close() }), createButton);
    dialog = formDialog({
      title: t("Новая задача"), glyph: "list-checks", body: form, foot, focus: title,
      onClose: () => {
        picker.close();
        releaseSize?.();
        releaseSize = null;
        dialog = null;
        screen.homeStatus();
      },
    });
    dialog.node.classList.add("task-create");
    form.prepend(screen.status);
    releaseSize = autosize(title);
    title.focus();
  }

  function stop() {
    draft?.stop();
    draft = null;
    picker.destroy();
    dialog?.close();
  }

  return { open, stop, resetDue, isOpen: () => !!dialog };
}
