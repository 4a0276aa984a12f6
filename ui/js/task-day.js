// Tasks of one calendar day, by the core's day zone.
import { todayKey } from "./format.js";

export function isDayTask(task, day = todayKey()) {
  return !!task && task.due_date === day;
}

export function dayTasks(tasks, day = todayKey()) {
  return (tasks ?? []).filter((task) => !task.done && !task.completed_at && isDayTask(task, day));
}
