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


// The form's fields, and what the dialog keeps between its openings.
function formFields(screen) {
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
  // The dialog's own line, in room kept for it: the screen's status line moved into the dialog
  // pushed the form under the pointer and took the words back to the page and the next card.
  const problemLine = el("p", "create-problem");
  problemLine.setAttribute("role", "alert");
  const picker = creationListPicker(list, (value) => {
    if (value === "") return screen.colors().none ?? DEFAULT_COLOR;
    return screen.lists().find((l) => String(l.id) === value)?.color;
  });
  return {
    screen, title, list, due, dueBox, estimate, priority, picker, problemLine,
    releaseSize: null, dialog: null, creating: false, draft: null, opened: false,
  };
}

const sliceList = (f) => {
  const pick = f.screen.pick();
  return pick === DAY || pick === null || typeof pick !== "number" ? "" : String(pick);
};
const resetDue = (f) => {
  f.due.value = f.screen.pick() === DAY ? todayKey() : "";
  f.dueBox.refresh();
};

function fillLists(f) {
  const { list, screen } = f;
  const keep = list.value;
  const options = [["", t("Без списка")], ...screen.lists().map((l) => [String(l.id), l.name])];
  list.replaceChildren(...options.map(([value, text]) => Object.assign(document.createElement("option"), { value, textContent: text })));
  list.value = keep;
}

function priorityButtons(f) {
  const { priority } = f;
  f.priorityButtons = PRIORITIES.map(([id, label]) => {
    const b = el("button", `pr-btn pr-${id}`, esc(t(label)));
    b.type = "button";
    b.addEventListener("click", () => { priority.value = id; paintPriority(f); });
    return b;
  });
  priority.addEventListener("draft-restored", () => paintPriority(f));
}

function paintPriority(f) {
  const { priority } = f;
  if (!PRIORITIES.some(([id]) => id === priority.value)) priority.value = "mid";
  f.priorityButtons.forEach((b, i) => {
    const on = PRIORITIES[i][0] === priority.value;
    b.classList.toggle("on", on);
    b.setAttribute("aria-pressed", on ? "true" : "false");
  });
}

// The estimate's field between its minus and plus.
function estimateBox(f) {
  const { estimate } = f;
  const stepBy = (delta) => {
    const n = Number(estimate.value);
    const next = (Number.isFinite(n) && estimate.value !== "" ? n : 0) + delta;
    estimate.value = next < 1 ? "" : String(Math.min(EST_MAX, next));
    estimate.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const minus = button("", { glyph: "minus", kind: "ghost est-step", title: t("Уменьшить число отрезков"), onClick: () => stepBy(-1) });
  const plus = button("", { glyph: "plus", kind: "ghost est-step", title: t("Увеличить число отрезков"), onClick: () => stepBy(1) });
  const estBox = el("span", "create-est");
  estBox.append(minus, estimate, plus);
  return estBox;
}

const problem = (f, text, field) => {
  f.problemLine.textContent = text;
  field.focus();
};

async function create(f) {
  const { screen, title, estimate, due, priority, list, createButton } = f;
  if (f.creating) return;
  f.problemLine.textContent = "";
  if (!title.value.trim()) { problem(f, t("Напишите, что нужно сделать"), title); return; }
  const raw = estimate.value.trim();
  const n = Number(raw);
  if (estimate.validity.badInput || (raw !== "" && (!Number.isInteger(n) || n < 1 || n > EST_MAX))) {
    problem(f, t("Укажите целое число отрезков от 1 до 40"), estimate);
    return;
  }
  if (!dateValid(due)) { problem(f, t("Такой даты нет — проверьте год"), due); return; }
  f.creating = true;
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
      f.draft?.clear();
      title.value = "";
      estimate.value = "";
      priority.value = "mid";
      paintPriority(f);
      resetDue(f);
      await f.dialog?.close();
    } else {
      f.problemLine.textContent = screen.status.textContent;
      screen.status.textContent = "";
    }
  } finally {
    f.creating = false;
    createButton.disabled = false;
    if (screen.newRow) screen.newRow.disabled = false;
  }
}

// The form itself: the title, the row of properties and the hidden priority; Enter creates.
function buildForm(f, estBox) {
  const { title, estimate, picker, dueBox, priority } = f;
  f.createButton = button(t("Создать задачу"), { kind: "primary" });
  f.createButton.addEventListener("click", afterTyping(f.createButton, [title, estimate], () => create(f)));

  const node = el("form", "create-form");
  node.noValidate = true;
  node.addEventListener("submit", (e) => { e.preventDefault(); create(f); });
  node.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) { e.preventDefault(); create(f); }
  });
  title.addEventListener("keydown", (e) => {
    if (e.key === "Enter" && !e.isComposing && !e.ctrlKey && !e.metaKey && !e.shiftKey) { e.preventDefault(); create(f); }
  });
  const prop = (caption, control, extra = "") => {
    const box = el("div", `create-prop ${extra}`.trim());
    box.append(el("span", "field-caption", esc(caption)), control);
    return box;
  };
  const prRow = el("div", "pr-row");
  prRow.append(...f.priorityButtons);
  const props = el("div", "create-props");
  props.append(prop(t("Список"), picker.node), prop(t("Дата выполнения"), dueBox.node), prop(t("Отрезков"), estBox), prop(t("Приоритет"), prRow));
  const titleBox = el("label", "create-title-box", `<span class="field-caption">${esc(t("Название"))}</span>`);
  titleBox.append(title);
  node.append(titleBox, props, f.problemLine, priority);
  f.form = node;
}

function open(f) {
  const { screen, title, list, due, estimate, priority, picker, form: node, createButton } = f;
  if (f.dialog || f.creating) return;
  screen.status.textContent = "";
  f.problemLine.textContent = "";
  fillLists(f);
  const slice = screen.pick();
  if (!f.opened || (slice !== f.lastSlice && !title.value.trim())) {
    list.value = sliceList(f);
    // Today's date belongs to My day: opened from a list, a new task starts without one.
    resetDue(f);
  }
  f.opened = true;
  f.lastSlice = slice;
  picker.refresh();
  paintPriority(f);
  if (!f.draft) f.draft = formDraft({ key: "task:new", fields: { title, due, estimate, list, priority }, parent: node });
  const foot = el("div");
  foot.append(button(t("Отмена"), { kind: "ghost", onClick: () => f.dialog?.close() }), createButton);
  f.dialog = formDialog({
    title: t("Новая задача"), glyph: "list-checks", body: node, foot, focus: title,
    onClose: () => {
      picker.close();
      f.releaseSize?.();
      f.releaseSize = null;
      f.dialog = null;
      screen.homeStatus();
    },
  });
  f.dialog.node.classList.add("task-create");
  f.releaseSize = autosize(title);
  title.focus();
}

function stop(f) {
  f.draft?.stop();
  f.draft = null;
  f.picker.destroy();
  f.dialog?.close();
}

// `screen` gives: pick(), lists(), colors(), run(work) → success, status (the status line),
// homeStatus() (puts it back under the toolbar), newRow (the row that opens the dialog).
export function taskCreation(screen) {
  const f = formFields(screen);
  priorityButtons(f);
  buildForm(f, estimateBox(f));
  return { open: () => open(f), stop: () => stop(f), resetDue: () => resetDue(f), isOpen: () => !!f.dialog };
}
