// The task context panel of the task bound to the timer; empty until it is built.
import { el } from "./ui.js";

export function taskContext() {
  const node = el("section", "task-context");
  node.hidden = true;
  return { node, paint() {} };
}
