// Whether a task meets a saved view's conditions on a given day: pure rules, no page, no core.
import { t } from "../../core/i18n.js";

export const VIEW_PREFIX = "view:";

export const DEFAULT_FILTERS = Object.freeze({
  all_lists: true, list_id: null, status: "open", date: "any", estimate: "any", priority: null,
});

export function isViewPick(value) {
  return typeof value === "string" && value.startsWith(VIEW_PREFIX);
}

const pad2 = (n) => String(n).padStart(2, "0");
const utcKey = (d) => `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;

// Counted at midday UTC, so no zone or clock change can move the day.
export function weekBounds(today) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(today ?? ""));
  const d = m ? new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12)) : new Date(Number.NaN);
  if (!m || Number.isNaN(d.getTime()) || utcKey(d) !== today) throw new RangeError("Invalid calendar date");
  const monday = new Date(d.getTime() - ((d.getUTCDay() + 6) % 7) * 86400000);
  const sunday = new Date(monday.getTime() + 6 * 86400000);
  return { monday: utcKey(monday), sunday: utcKey(sunday) };
}

const isDone = (task) => task.done === true || !!task.completed_at || task.status === "done";
const hasValue = (v) => v !== null && v !== undefined && v !== "";

export function matchesView(task, filters, today) {
  const f = { ...DEFAULT_FILTERS, ...(filters ?? {}) };
  const done = isDone(task);
  if (f.status === "open" && done) return false;
  if (f.status === "done" && !done) return false;
  if (f.all_lists === false && (task.list_id ?? null) !== (f.list_id ?? null)) return false;
  if (f.priority !== null && f.priority !== undefined && task.priority !== f.priority) return false;
  const estimated = hasValue(task.estimate_pomodoros);
  if (f.estimate === "none" && estimated) return false;
  if (f.estimate === "set" && !estimated) return false;
  const due = hasValue(task.due_date) ? String(task.due_date) : null;
  switch (f.date) {
    case "none": return due === null;
    case "today": return due === today;
    case "overdue": return !done && due !== null && due < today;
    case "week": {
      if (due === null) return false;
      const { monday, sunday } = weekBounds(today);
      return due >= monday && due <= sunday;
    }
    default: return true;
  }
}

export function builtinViews() {
  const view = (id, name, changes) => ({ id, name, filters: { ...DEFAULT_FILTERS, ...changes } });
  return [
    view("no-date", t("Без срока"), { date: "none" }),
    view("week", t("На этой неделе"), { date: "week" }),
    view("overdue", t("Просроченные"), { date: "overdue" }),
    view("no-estimate", t("Без оценки времени"), { estimate: "none" }),
  ];
}
