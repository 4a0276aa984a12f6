// The rail's notification bell with its unread counter. The list it opens comes with the
// notifications screen; here the bell and its count.
import { invoke, listen } from "./api.js";
import { t } from "./i18n.js";
import { icon } from "./icons.js";

let bellButton = null;

async function paintCount() {
  if (!bellButton) return;
  let count = 0;
  try {
    count = Number(await invoke("notifications_unread")) || 0;
  } catch {
    // Keep the last count.
    return;
  }
  const badge = bellButton.querySelector(".badge");
  badge.textContent = count > 99 ? "99+" : String(count);
  badge.hidden = count <= 0;
}

export async function startBell() {
  const row = document.querySelector("#nav .rail-brand");
  if (!row) throw new Error("нет строки бренда");
  await listen("notifications:changed", () => { paintCount(); });
  bellButton = document.createElement("button");
  bellButton.type = "button";
  bellButton.className = "bell";
  bellButton.title = t("Уведомления");
  bellButton.setAttribute("aria-label", t("Уведомления"));
  bellButton.innerHTML = icon("bell", 19) + '<span class="badge" hidden></span>';
  row.append(bellButton);
  await paintCount();
}

// The bell of the notification centre in a screen's own header; comes with the notices.
export function mountDeskBell(_container) {}
