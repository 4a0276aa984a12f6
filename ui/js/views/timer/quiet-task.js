// The quiet timer's bound task: the pill that names it or offers the choice, and its steps (the
// card beside the clock, the rows and the adder the day panel reuses). Like every piece of the
// layout, module functions over `q`, the layout's record (timer-quiet.js).
import { invoke } from "../../core/api.js";
import { t } from "../../core/i18n.js";
import { icon } from "../../core/icons.js";
import { esc } from "../../core/html.js";
import { el } from "../../widgets/ui.js";
import { dueLabel } from "../../core/format.js";
import { showToast } from "../../widgets/toast.js";

export const BREAKS = new Set(["break_short", "break_long"]);
export const phaseOf = (s) => s?.awaiting || s?.kind || null;

// The task pill: the bound task with its plan and due day, or the way to choose one.
export function paintPill(q) {
  const { read, pill } = q;
  const task = read.selectedTask();
  const snap = read.snapshot();
  const brk = BREAKS.has(phaseOf(snap));
  const key = task ? JSON.stringify([task.id, task.title, task.priority, task.due_date, task.done_pomodoros, task.estimate_pomodoros, brk]) : "none";
  if (key === q.pillKey) return;
  q.pillKey = key;
  if (!task) {
    pill.classList.remove("has-task");
    pill.innerHTML = `${icon("list", 18)}<b>${esc(t("Выбрать задачу"))}</b>${icon("chevron-down", 16)}`;
    pill.title = t("Выбрать задачу — отрезок запишется на неё");
    pill.setAttribute("aria-label", t("Выбрать задачу"));
    return;
  }
  const name = brk ? t("Дальше: {title}", { title: task.title ?? "" }) : String(task.title ?? "");
  const sub = [];
  if (task.estimate_pomodoros !== null && task.estimate_pomodoros !== undefined) {
    sub.push(t("{n} из {plan}", { n: Number(task.done_pomodoros) || 0, plan: task.estimate_pomodoros }));
  }
  sub.push(dueLabel(task.due_date ?? null));
  pill.classList.add("has-task");
  pill.innerHTML = `${icon("check-circle", 18)}<span class="task-pill-text"><b>${esc(name)}</b><span>${esc(sub.join(" · "))}</span></span><span class="task-pill-change">${esc(t("Сменить"))}</span>`;
  pill.title = String(task.title ?? "");
  pill.setAttribute("aria-label", t("Сменить задачу: {title}", { title: task.title ?? "" }));
}

// Step commands run one after another, whatever the outcome of the one before.
function stepCommand(q, name, args) {
  const { act } = q;
  const run = q.stepQueue.then(async () => {
    let ok = true;
    try {
      await invoke(name, args);
    } catch (e) {
      ok = false;
      showToast(e.message, "bad");
    }
    await act.reloadTasks();
    return ok;
  });
  q.stepQueue = run.catch(() => false);
  return run;
}

export function stepRows(q, task) {
  const { read } = q;
  const box = el("div", "step-rows");
  const steps = Array.isArray(task.steps) ? task.steps : [];
  if (!steps.length) {
    box.append(el("p", "steps-empty", esc(t("Разбейте задачу на шаги — тот, что в работе, встанет здесь."))));
    return box;
  }
  const currentAt = steps.findIndex((x) => !x.done);
  steps.forEach((step, i) => {
    const current = i === currentAt;
    const cls = step.done ? "step-row done" : current ? "step-row current" : "step-row";
    const row = el("button", cls);
    row.type = "button";
    row.title = step.done ? t("Вернуть шаг") : t("Отметить шаг сделанным");
    const sub = current ? (read.openFocus() ? t("в этом отрезке") : t("следующий шаг")) : "";
    row.innerHTML = `<span class="step-mark">${step.done ? icon("check", 14) : ""}</span><span class="step-text"><span>${esc(step.title ?? "")}</span>`
      + (sub ? `<i>${esc(sub)}</i>` : "") + "</span>";
    row.addEventListener("click", () => stepCommand(q, "tasks_step_toggle", { taskId: task.id, stepId: step.id }));
    box.append(row);
  });
  return box;
}

export function stepAdder(q, task, state, onChange) {
  const wrap = el("div", "step-adder");
  if (!state.open) {
    const link = el("button", "btn ghost step-add-link", esc(t("+ шаг")));
    link.type = "button";
    link.addEventListener("click", () => {
      state.open = true;
      state.text = "";
      state.refocus = true;
      onChange(true);
    });
    wrap.append(link);
    return wrap;
  }
  const field = el("input", "input step-field");
  field.placeholder = t("Новый шаг");
  field.setAttribute("aria-label", t("Новый шаг"));
  field.value = state.text;
  field.addEventListener("input", () => { state.text = field.value; state.refocus = true; });
  field.addEventListener("keydown", async (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      state.open = false;
      state.refocus = false;
      onChange(false);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const text = field.value.trim();
      if (!text || state.busy) return;
      state.busy = true;
      state.refocus = true;
      const ok = await stepCommand(q, "tasks_step_add", { taskId: task.id, title: text });
      state.busy = false;
      if (ok && state.text === field.value && field.value.trim() === text) state.text = "";
      if (ok) onChange(true);
    }
  });
  // A blur caused by a rebuild is not the person leaving: check after the rebuild.
  field.addEventListener("blur", () => {
    setTimeout(() => {
      if (!field.isConnected) return;
      state.refocus = false;
      if (!field.value.trim()) {
        state.open = false;
        onChange(false);
      }
    }, 0);
  });
  wrap.append(field);
  field.dataset.refocus = state.refocus ? "1" : "";
  return wrap;
}

export function refocusField(box, state) {
  const field = box.querySelector(".step-field");
  if (field && state.refocus) {
    field.focus({ preventScroll: true });
    field.setSelectionRange(field.value.length, field.value.length);
  }
}

export function paintSteps(q, force = false) {
  const { read, stepsCard, cardField } = q;
  const task = read.selectedTask();
  const key = task ? JSON.stringify([task.id, task.title, task.steps, read.openFocus(), cardField.open]) : "none";
  if (!force && key === q.stepsKey) return;
  q.stepsKey = key;
  if (!task) {
    stepsCard.hidden = true;
    stepsCard.replaceChildren();
    return;
  }
  if (cardField.taskId !== task.id) {
    cardField.taskId = task.id;
    cardField.open = false;
    cardField.text = "";
  }
  stepsCard.hidden = false;
  stepsCard.replaceChildren(
    el("div", "steps-head", `<span class="kicker">${esc(t("Шаги задачи"))}</span><b>${esc(task.title ?? "")}</b>`),
    stepRows(q, task),
    stepAdder(q, task, cardField, () => paintSteps(q, true)),
  );
  refocusField(stepsCard, cardField);
}
