// Saved task views; until the picker is built the tasks screen shows no view button.
import { el } from "./ui.js";

export const VIEW_PREFIX = "view:";

export function isViewPick(value) {
  return typeof value === "string" && value.startsWith(VIEW_PREFIX);
}

export function taskViews() {
  const node = el("span", "task-views");
  node.hidden = true;
  return { node, update: () => null, find: () => null };
}
