// Tasks of one calendar day by the core's day zone.
import { todayKey } from "./format.js";

export function isDayTask(task, key) {
  return !!task && task.due_date === key;
}

export function dayTasks(tasks, key = todayKey()) {
  return (Array.isArray(tasks) ? tasks : [])
    .filter((x) => x && !x.done && !x.completed_at && isDayTask(x, key));
}
