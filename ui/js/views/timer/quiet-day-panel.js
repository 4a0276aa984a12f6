// The quiet timer's "Мой день" panel: the bound task with its plan, steps and finishing, and
// today's other tasks to bind. The lists' pick loads on the click that opens the tasks' day (the
// tasks screen loads that module anyway), not with the first screen.
import { invoke } from "../../core/api.js";
import { t, plural } from "../../core/i18n.js";
import { icon } from "../../core/icons.js";
import { esc } from "../../core/html.js";
import { navigate, unmounted } from "../../core/router.js";
import { el, reducedMotion, wait } from "../../widgets/ui.js";
import { dueLabel, todayKey } from "../../core/format.js";
import { estimateCell } from "../../widgets/pickers.js";
import { dayTasks } from "../tasks/task-day.js";
import { reloadDay } from "./quiet-day.js";
import { panelHead, closePanel } from "./quiet-panel.js";
import { stepRows, stepAdder, refocusField } from "./quiet-task.js";

const OTHER_ROWS = 5;
const FINISH_MS = 320;

const wide = () => !matchMedia("(max-width: 1180px)").matches;

function priorityDot(priority) {
  return `<i class="prio-dot prio-${esc(priority || "mid")}"></i>`;
}

const openTasksDay = () =>
  import("../../widgets/list-bar.js").then(({ savePick, DAY }) => {
    savePick(DAY);
    navigate("tasks");
  });

async function finishTask(q, row) {
  const { root, read, act } = q;
  const task = read.selectedTask();
  if (!task) return;
  try {
    await invoke("tasks_complete", { id: task.id });
    if (!reducedMotion()) {
      row?.classList.add("finishing");
      await wait(FINISH_MS);
    }
    const snap = await invoke("timer_set_task", { taskId: null });
    await act.reloadTasks();
    if (unmounted(root)) return;
    act.render(snap);
    reloadDay(q);
  } catch (e) {
    if (!unmounted(root)) act.setError(e.message);
  }
}

export function paintDayPanel(q) {
  const { read, act, panel, dayField } = q;
  const all = read.tasks() ?? [];
  const today = dayTasks(all, todayKey());
  const selected = read.selectedTask();
  const current = selected && today.some((x) => x.id === selected.id) ? selected : null;
  const others = today.filter((x) => !current || x.id !== current.id);
  const meta = `${today.length} ${plural(today.length, "задача", "задачи", "задач")}`;
  const body = el("div", "panel-body day-panel");
  if (current) {
    const n = Number(current.done_pomodoros) || 0;
    const plan = current.estimate_pomodoros;
    const sub = plan !== null && plan !== undefined ? t("в работе · {n} из {plan}", { n, plan }) : t("в работе · {n}", { n });
    const block = el("div", "day-current");
    const row = el("div", "day-current-row", `${priorityDot(current.priority)}<span class="day-title"><b>${esc(current.title ?? "")}</b><span>${esc(sub)}</span></span>`);
    const done = el("button", "btn round day-done", icon("check", 16));
    done.type = "button";
    done.title = t("Отметить выполненной");
    done.setAttribute("aria-label", t("Отметить выполненной"));
    done.addEventListener("click", () => finishTask(q, row));
    const off = el("button", "btn round day-detach", icon("close", 16));
    off.type = "button";
    off.title = t("Снять с отрезка");
    off.setAttribute("aria-label", t("Снять с отрезка"));
    off.addEventListener("click", () => act.command("timer_set_task", { taskId: null }));
    row.append(done, off);
    block.append(row);
    const plan2 = el("div", "day-plan", `<span>${esc(t("План в отрезках"))}</span>`);
    plan2.append(estimateCell(plan ?? null, async (value) => {
      try {
        await invoke("tasks_set_estimate", { id: current.id, estimate: value });
      } catch (e) {
        act.setError(e.message);
      }
      await act.reloadTasks();
    }));
    block.append(plan2);
    if (!wide()) block.append(stepRows(q, current), stepAdder(q, current, dayField, () => paintDayPanel(q)));
    body.append(block);
  }
  if (!current && !others.length) {
    body.append(el("p", "day-empty", esc(t("на сегодня ничего не назначено — поставьте срок «сегодня» на экране задач"))));
  } else if (!current) {
    body.append(el("p", "day-note", esc(t("Нажмите задачу — отрезок запишется на неё"))));
  }
  for (const x of others.slice(0, OTHER_ROWS)) {
    const est = x.estimate_pomodoros !== null && x.estimate_pomodoros !== undefined
      ? `<span class="tomato">${icon("timer", 12)}${Number(x.done_pomodoros) || 0}/${esc(x.estimate_pomodoros)}</span>` : "";
    const row = el("button", "day-row", `${priorityDot(x.priority)}<span class="day-title"><b>${esc(x.title ?? "")}</b><span>${esc(dueLabel(x.due_date ?? null))}</span></span>${est}`);
    row.type = "button";
    row.title = t("Поставить на отрезок: {title}", { title: x.title ?? "" });
    row.addEventListener("click", () => act.command("timer_set_task", { taskId: x.id }));
    body.append(row);
  }
  if (others.length > OTHER_ROWS) {
    const more = el("button", "btn ghost day-more", esc(t("ещё {n} · все задачи", { n: others.length - OTHER_ROWS })));
    more.type = "button";
    more.addEventListener("click", () => { closePanel(q, false); openTasksDay(); });
    body.append(more);
  }
  panel.replaceChildren(panelHead(q, t("Мой день"), meta, t("Задачи"), openTasksDay), body);
  refocusField(panel, dayField);
}
