// Stand-in of the shop block until the shop view lands: the goods' titles in a list.
import { esc } from "./html.js";

export function shopBlock({ goods = [] } = {}) {
  const node = document.createElement("div");
  node.className = "shop-block";
  node.innerHTML = (Array.isArray(goods) ? goods : []).map((g) => `<div class="shop-good">${esc(g?.title ?? "")}</div>`).join("");
  return node;
}
