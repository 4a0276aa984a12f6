// Draft keeping of the forms; until it is built the forms keep nothing beyond their own fields.
import { el } from "./ui.js";

export function formDraft({ parent = null } = {}) {
  const node = el("span", "draft-status fine");
  node.setAttribute("role", "status");
  parent?.append(node);
  return { clear() {}, stop() {}, node };
}
