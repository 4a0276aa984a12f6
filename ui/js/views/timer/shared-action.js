// Where the latest action sent to the device that owns the shared timer stands: one status line
// in the timer page's box, and the box's `sharedPending` flag that holds back a second timer
// action while one is still on its way.
import { invoke, listen } from "../../core/api.js";
import { t } from "../../core/i18n.js";
import { navigate, onUnmount, unmounted } from "../../core/router.js";
import { el, button } from "../../widgets/ui.js";

const OPEN = new Set(["sending", "pending", "uncertain"]);
const HIDE_APPLIED_MS = 6000;

const isProfile = (action) => action === "profile" || String(action ?? "").startsWith("profile:");

function statusText(status, profile) {
  if (status === "applied") return t(profile ? "Выбор профиля подтверждён" : "Действие выполнено на устройстве с таймером");
  if (status === "superseded") {
    return t(profile ? "Выбор профиля заменён или больше не применим" : "Отрезок уже сменился. Действие не применено.");
  }
  if (status === "uncertain") return t("Ответ не получен. Проверяем, дошло ли действие.");
  if (status === "sending") return t("Отправляем действие…");
  return t("Действие принято. Ждём выполнения на устройстве с таймером.");
}

export function mountSharedAction(root, host) {
  const line = el("div", "shared-action-status fine");
  line.hidden = true;
  line.setAttribute("role", "status");
  host.append(line);
  const devices = button(t("Проверить устройства"), { kind: "ghost", onClick: () => navigate("profile") });
  devices.classList.add("shared-action-devices");
  let shownKey = "";
  let hideTimer = null;
  const cancelHide = () => {
    if (hideTimer !== null) clearTimeout(hideTimer);
    hideTimer = null;
  };

  function paint(value) {
    if (unmounted(root) || !root.isConnected) return;
    const key = value ? `${value.request_id}:${value.status}` : "<none>";
    if (key === shownKey) return;
    shownKey = key;
    cancelHide();
    const profile = !!value && isProfile(value.action);
    host.dataset.sharedPending = value && !profile && OPEN.has(value.status) ? "1" : "0";
    if (!value || value.status == null) {
      line.hidden = true;
      line.replaceChildren();
      return;
    }
    const text = document.createElement("span");
    text.textContent = statusText(value.status, profile);
    line.replaceChildren(text);
    if (value.status === "pending" || value.status === "uncertain") line.append(" ", devices);
    line.hidden = false;
    if (value.status === "applied") {
      hideTimer = setTimeout(() => {
        hideTimer = null;
        line.hidden = true;
      }, HIDE_APPLIED_MS);
    }
  }

  onUnmount(root, cancelHide);
  invoke("shared_action_status").then(paint, () => {});
  listen("shared:action", paint).then((off) => {
    if (unmounted(root)) off();
    else onUnmount(root, off);
  }, () => {});
}
