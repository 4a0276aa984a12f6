// What opens over the quiet timer, one at a time: the sections menu or one of the two panels.
import { t } from "../../core/i18n.js";
import { mmss, stopwatch } from "../../core/format.js";
import { closePanel } from "./quiet-panel.js";
import { paintDayPanel } from "./quiet-day-panel.js";
import { paintThoughts } from "./quiet-thoughts.js";
import { BREAKS } from "./quiet-task.js";

// The timer's own line of the sections menu.
export function timerLine(s) {
  if (!s?.active) return t("сессия не запущена");
  if (s.awaiting) return t("ждёт старта");
  const time = s.mode === "open_ended" ? stopwatch(s.elapsed_secs) : mmss(s.remaining_secs);
  if (s.paused) return t("пауза · {time}", { time });
  if (BREAKS.has(s.kind)) return t("перерыв · {time}", { time });
  return t("идёт фокус · {time}", { time });
}

export function setMenu(q, open) {
  const { read, opener, holder, menu, picker } = q;
  q.menuOpen = open;
  holder.hidden = !open;
  opener.setAttribute("aria-expanded", open ? "true" : "false");
  if (open) {
    closePanel(q, false);
    picker.close(false);
    menu.fill();
    const line = menu.node.querySelector('[data-section="timer"] .quiet-menu-text > span');
    if (line) line.textContent = timerLine(read.snapshot());
  }
}

export function showPanel(q, which) {
  const { picker, scrim, panel } = q;
  picker.close(false);
  setMenu(q, false);
  if (q.openPanel) closePanel(q, false);
  q.panelOpener = document.activeElement;
  q.openPanel = which;
  scrim.hidden = false;
  panel.hidden = false;
  panel.dataset.panel = which;
  if (which === "day") paintDayPanel(q);
  else paintThoughts(q);
  if (which === "thoughts") panel.querySelector(".thought-panel-field")?.focus();
  else {
    const h = panel.querySelector("h3");
    if (h) {
      h.tabIndex = -1;
      h.focus({ preventScroll: true });
    }
  }
}
