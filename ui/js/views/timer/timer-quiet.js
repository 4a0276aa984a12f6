// The quiet layout of the timer screen: the header with the day summary and the sections menu,
// the centre column, the steps card, the thought field, the two panels and the keys. Its pieces
// are the quiet-*.js modules beside it, module functions over `q`, the layout's record (the
// screen's reads and actions, its nodes, and what it keeps between paintings). The thought
// dialog loads on its tile's click, not with the first screen.
import { t } from "../../core/i18n.js";
import { icon, brandMark } from "../../core/icons.js";
import { esc } from "../../core/html.js";
import { onUnmount } from "../../core/router.js";
import { el, faceButton } from "../../widgets/ui.js";
import { todayKey } from "../../core/format.js";
import { sectionsMenu } from "../../widgets/sections.js";
import { mountDeskBell } from "../../widgets/bell.js";
import { timerTaskPicker } from "./timer-task-picker.js";
import { paintDay, reloadDay } from "./quiet-day.js";
import { paintDayPanel } from "./quiet-day-panel.js";
import { quietKey } from "./quiet-keys.js";
import { timerLine, setMenu, showPanel } from "./quiet-menu.js";
import { closePanel } from "./quiet-panel.js";
import { BREAKS, phaseOf, paintPill, paintSteps } from "./quiet-task.js";
import { paintPark, parkThought, reloadCounts } from "./quiet-thoughts.js";

function paintTasks(q) {
  const { read, picker } = q;
  const snap = read.snapshot();
  const key = JSON.stringify([read.tasks(), read.lists(), snap?.task_id ?? null, todayKey(), read.openFocus(), BREAKS.has(phaseOf(snap))]);
  paintPill(q);
  paintSteps(q);
  if (key === q.tasksKey) return;
  q.tasksKey = key;
  picker.update();
  if (q.openPanel === "day") paintDayPanel(q);
}

export function quietChrome(ctx) {
  const { root, screen: s, nodes, read, act } = ctx;
  const q = {
    root, read, act,
    counts: null, dayFacts: null, violations: 0, tasksKey: "", pillKey: "", stepsKey: "",
    openPanel: null, panelOpener: null, menuOpen: false, destination: "note", parking: false,
    stepQueue: Promise.resolve(), countsRound: 0,
  };
  const dayField = { open: false, text: "", refocus: false, busy: false };
  const cardField = { open: false, text: "", busy: false, taskId: null };

  // Header.
  const top = el("header", "quiet-top");
  const brand = el("div", "quiet-brand", `${brandMark(26)}<span class="quiet-name">${esc(t("Лурвен"))}</span>`);
  const opener = el("button", "quiet-sections", icon("list", 19) + `<span>${esc(t("Разделы"))}</span>`);
  opener.type = "button";
  opener.setAttribute("aria-expanded", "false");
  const holder = el("div", "quiet-menu-holder");
  holder.hidden = true;
  const menu = sectionsMenu({ current: timerLine(read.snapshot()), onGo: () => setMenu(q, false) });
  holder.append(menu.node);
  const dayBtn = el("button", "day-summary",
    `<span class="day-hours"></span><span class="day-count"></span><span class="day-short"></span><span class="bar day-bar"><span></span></span>`);
  dayBtn.type = "button";
  dayBtn.setAttribute("aria-label", t("Итог дня"));
  dayBtn.addEventListener("click", () => (q.openPanel === "day" ? closePanel(q) : showPanel(q, "day")));
  const bellBox = el("div", "quiet-bell");
  mountDeskBell(bellBox);
  const right = el("div", "quiet-right");
  right.append(nodes.launcher, dayBtn, bellBox, faceButton("quiet-face"));
  // The session journal's link stands in the header: under the cycle row it pushed the column
  // past the window's height while the session waited.
  top.append(brand, opener, nodes.journal, right, holder);

  opener.addEventListener("click", () => setMenu(q, !q.menuOpen));

  // Task pill and picker.
  const pill = el("button", "task-pill");
  pill.type = "button";
  pill.setAttribute("aria-haspopup", "dialog");
  const picker = timerTaskPicker({
    root,
    trigger: pill,
    tasks: read.tasks,
    lists: read.lists,
    snapshot: read.snapshot,
    reload: async () => { await Promise.all([act.reloadTasks(), act.reloadLists()]); },
    pick: (taskId) => act.command("timer_set_task", { taskId }),
    beforeOpen: () => { closePanel(q, false); setMenu(q, false); },
  });

  // Centre column.
  const centre = el("main", "quiet-centre");
  centre.append(nodes.title, pill, nodes.sky, nodes.controls, nodes.cycle, nodes.hint, nodes.error);

  // Steps card.
  const stepsCard = el("aside", "steps-card");
  stepsCard.hidden = true;

  // Thought field and its round button.
  const bottom = el("footer", "quiet-bottom");
  const thought = el("input", "input thought-field");
  thought.placeholder = t("Записать мысль на потом");
  thought.setAttribute("aria-label", t("Запарковать мысль"));
  thought.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      parkThought(q, thought.value, "note", thought);
    } else if (e.key === "Escape") {
      e.preventDefault();
      thought.blur();
    }
  });
  const thoughtBtn = el("button", "btn round thought-button", `${icon("lightbulb", 18)}<span class="thought-count"></span>`);
  thoughtBtn.type = "button";
  thoughtBtn.addEventListener("click", () => showPanel(q, "thoughts"));
  // The tile opens the "Мысль" layer; its line is repainted with the counts after every park.
  const thoughtTile = el("button", "thought-tile",
    `<span class="thought-tile-glyph">${icon("feather", 18)}</span><span class="thought-tile-text"><b>${esc(t("Мысль"))}</b><i></i></span>`);
  thoughtTile.type = "button";
  thoughtTile.addEventListener("click", () => import("./thought.js").then((m) => m.openThought()));
  bottom.append(thoughtTile, thought, thoughtBtn, nodes.pills);

  // Panels over a scrim.
  const scrim = el("div", "quiet-scrim");
  scrim.hidden = true;
  scrim.addEventListener("click", () => closePanel(q));
  const panel = el("section", "quiet-panel");
  panel.hidden = true;
  panel.setAttribute("role", "dialog");

  Object.assign(q, { opener, holder, menu, dayBtn, pill, picker, stepsCard, thought, thoughtBtn, thoughtTile, scrim, panel, dayField, cardField });

  const onKey = (e) => quietKey(q, e);
  document.addEventListener("keydown", onKey);
  onUnmount(root, () => {
    document.removeEventListener("keydown", onKey);
    picker.close(false);
  });

  // The breathing card stands beside the column, not under it: below the cycle row it went
  // past the bottom bar of a window of the default size.
  const stage = el("div", "quiet-stage");
  stage.append(centre, stepsCard, nodes.breath, nodes.breathNone);
  s.append(top, stage, bottom, scrim, panel);
  paintPill(q);
  paintDay(q);
  paintPark(q);

  return {
    paintTasks: () => paintTasks(q),
    paintPark: () => paintPark(q),
    paintDay: () => paintDay(q),
    reloadDay: (asked) => reloadDay(q, asked),
    reloadCounts: (asked) => reloadCounts(q, asked),
    picker,
  };
}
