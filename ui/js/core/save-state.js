// The saved-state line under a draft: kept on this device, and whether the change has reached the
// other devices as far as the sync status tells.
import { t } from "./i18n.js";
import { invoke, listen } from "./api.js";

let subscribed = false;
// Counts status events, so that an answer asked before the latest event is not painted over it.
let events = 0;

export function savedText(status) {
  const s = status && typeof status === "object" ? status : {};
  const pending = Number(s.pending) || 0;
  if (Number(s.conflicts) > 0) return t("Сохранено здесь · есть правки для сравнения");
  if (Number(s.rejected) > 0) return t("Сохранено здесь · обмен требует внимания");
  if (s.stage === "ready" && pending === 0) return t("Сохранено и передано на другие устройства");
  if (pending > 0 || s.stage === "offline" || s.stage === "syncing") return t("Сохранено здесь · ожидает обмена");
  return t("Сохранено на устройстве");
}

function paint(status) {
  const text = savedText(status);
  for (const node of document.querySelectorAll('[data-saved="1"]')) node.textContent = text;
}

function subscribe() {
  if (subscribed) return;
  subscribed = true;
  try {
    Promise.resolve(listen("sync:status", (status) => {
      events += 1;
      paint(status);
    })).catch(() => {});
  } catch {
    // The line then keeps what it says.
  }
}

export function savedState(node) {
  subscribe();
  node.dataset.saved = "1";
  node.textContent = t("Сохранено на устройстве");
  const seen = events;
  invoke("sync_status").then((status) => {
    if (events === seen) paint(status);
  }, () => {});
  return node;
}
