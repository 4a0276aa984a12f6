// The sync check of the account views: one click asks the core to check this device, the
// service and another device of the account, and the report becomes one verdict in plain words,
// on a status line or as a toast.
import { invoke } from "../../core/api.js";
import { t } from "../../core/i18n.js";
import { icon } from "../../core/icons.js";
import { esc } from "../../core/html.js";
import { showToast } from "../../widgets/toast.js";

const UNFINISHED = ["pending", "rejected", "conflicts", "error", "restoring"];

export function syncCheckFeedback() {
  const line = document.createElement("div");
  line.className = "sync-check-result";
  line.hidden = true;
  line.setAttribute("role", "status");
  line.setAttribute("aria-live", "polite");
  return line;
}

function requestId() {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// The first verdict the report matches: [title, message, tone].
function verdict(report) {
  const failed = t("Проверка не пройдена");
  if (!report?.signed_in) return [failed, t("Войдите в один аккаунт на компьютере и телефоне."), "bad"];
  if (report.server !== "ready") return [failed, t("Нет ответа от сервера. Изменения остаются на устройстве."), "bad"];
  if (UNFINISHED.some((key) => Boolean(report.local?.[key]))) {
    return [t("Синхронизация не завершена"), t("Не все изменения синхронизированы. Они сохранены на устройстве."), "bad"];
  }
  if (report.peer === "confirmed") return [t("Проверка пройдена"), t("Связь между устройствами работает"), "good"];
  if (report.peer === "no_device") {
    return [t("Проверка пройдена"), `${t("Сервер доступен.")} ${t("Подключите второе устройство к этому аккаунту.")}`, "good"];
  }
  return [failed,
    `${t("Сервер доступен.")} ${t("Устройство сейчас не ответило. Откройте приложение на нём и повторите проверку.")}`, "bad"];
}

export function syncCheckButton({ kind = "ghost", extra = "", compact = false, feedback = null, onChecked } = {}) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = ["btn", ...String(kind).split(/\s+/), "sync-check", ...String(extra).split(/\s+/)].filter(Boolean).join(" ");
  const label = compact ? t("Проверить") : t("Проверить синхронизацию");
  b.innerHTML = (compact ? "" : icon("repeat", 18)) + `<span>${esc(label)}</span>`;
  b.title = t("Проверить синхронизацию");
  b.setAttribute("aria-label", t("Проверить синхронизацию"));
  const text = b.querySelector("span");
  let busy = false;

  const report = (title, message = "", tone = "") => {
    if (feedback) {
      feedback.replaceChildren();
      feedback.hidden = !title;
      feedback.dataset.tone = tone;
      if (!title) return;
      const heading = document.createElement("b");
      heading.textContent = message ? `${title}:` : title;
      feedback.append(heading);
      if (message) {
        const span = document.createElement("span");
        span.textContent = ` ${message}`;
        feedback.append(span);
      }
      return;
    }
    if (message) showToast(message, tone || "info");
  };

  b.addEventListener("click", async () => {
    if (busy) return;
    busy = true;
    b.disabled = true;
    b.setAttribute("aria-busy", "true");
    text.textContent = t("Проверяем…");
    report(t("Проверяем…"));
    const id = requestId();
    let cancelled = false;
    const onAccount = () => {
      cancelled = true;
      report("");
      invoke("sync_diagnostics", { action: "cancel", requestId: id }).catch(() => {});
    };
    window.addEventListener("orvane:account-changed", onAccount);
    const gone = () => cancelled || !b.isConnected;
    try {
      const context = await invoke("draft_context");
      if (gone()) return;
      const answer = await invoke("sync_diagnostics", {
        action: "check", requestId: id, target: null, generation: context?.generation ?? null,
      });
      if (answer?.cancelled === true) {
        cancelled = true;
        report("");
        return;
      }
      if (gone()) return;
      report(...verdict(answer));
    } catch (e) {
      if (!gone()) report(t("Проверка не пройдена"), e instanceof Error ? e.message : String(e), "bad");
    } finally {
      window.removeEventListener("orvane:account-changed", onAccount);
      busy = false;
      b.disabled = false;
      b.removeAttribute("aria-busy");
      text.textContent = label;
      if (!gone() && onChecked) {
        setTimeout(() => {
          try {
            Promise.resolve(onChecked()).catch(() => {});
          } catch {
            // The caller's refresh is its own business.
          }
        }, 0);
      }
    }
  });
  return b;
}
