// Which tasks belong to a day: those due on it. The day is the core's local date ("YYYY-MM-DD").
import { todayKey } from "../../core/format.js";

export function isDayTask(task, day = todayKey()) {
  return !!task && !!task.due_date && String(task.due_date) === String(day);
}

// The day's tasks that are still open.
export function dayTasks(tasks, day = todayKey()) {
  return (Array.isArray(tasks) ? tasks : []).filter(
    (task) => task && task.done !== true && !task.completed_at && isDayTask(task, day),
  );
}
