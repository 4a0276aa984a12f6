// The sync check control and its feedback line. Until the check itself is built, the button runs
// nothing and the line stays empty.
import { t } from "./i18n.js";
import { icon } from "./icons.js";
import { esc } from "./html.js";

export function syncCheckFeedback() {
  const line = document.createElement("div");
  line.className = "sync-check-result";
  line.hidden = true;
  line.setAttribute("role", "status");
  line.setAttribute("aria-live", "polite");
  return line;
}

export function syncCheckButton({ kind = "ghost", extra = "", compact = false } = {}) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = ["btn", kind, "sync-check", ...String(extra).split(/\s+/)].filter(Boolean).join(" ");
  const label = compact ? t("Проверить") : t("Проверить синхронизацию");
  b.innerHTML = (compact ? "" : icon("repeat", 18)) + `<span>${esc(label)}</span>`;
  b.title = t("Проверить синхронизацию");
  b.setAttribute("aria-label", t("Проверить синхронизацию"));
  return b;
}
