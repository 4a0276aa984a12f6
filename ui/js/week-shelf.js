// Stand-in of the weekly shelf drawing until it lands: one figure per week start.
import { esc } from "./html.js";

export function weekShelf(items) {
  const node = document.createElement("div");
  node.className = "week-shelf";
  const list = [...(Array.isArray(items) ? items : [])].sort((a, b) => String(b.week_start).localeCompare(String(a.week_start)));
  node.innerHTML = list.map((i) => `<figure class="shelf-item"><figcaption>${esc(i.week_start)}</figcaption></figure>`).join("");
  return node;
}
