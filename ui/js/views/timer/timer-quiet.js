// The quiet layout of the timer screen: the header with the day summary and the sections menu,
// the centre column, the steps card, the thought field, the two panels and the keys.
import { invoke } from "../../core/api.js";
import { t, plural, locale } from "../../core/i18n.js";
import { icon, brandMark } from "../../core/icons.js";
import { esc } from "../../core/html.js";
import { keyCarriedOver, navigate, onUnmount, unmounted } from "../../core/router.js";
import { layerOpen, focusables } from "../../core/layer.js";
import { el, faceButton, segmented, reducedMotion, wait } from "../../widgets/ui.js";
import { clockHours, dueLabel, mmss, stopwatch, todayKey } from "../../core/format.js";
import { showToast } from "../../widgets/toast.js";
import { sectionsMenu } from "../../widgets/sections.js";
import { mountDeskBell } from "../../widgets/bell.js";
import { estimateCell } from "../../widgets/pickers.js";
// What only a click opens loads on that click, not with the first screen: the thought dialog and
// the lists' pick (the tasks screen loads that module anyway). The inbox is asked for by its hint,
// as the task card does, so the notes screen and its cards load only when opened.
import { hintOpen } from "../../core/hints.js";
import { dayTasks } from "../tasks/task-day.js";
import { timerTaskPicker, available } from "./timer-task-picker.js";

const OTHER_ROWS = 5;
const THOUGHTS = 3;
const FINISH_MS = 320;
const BREAKS = new Set(["break_short", "break_long"]);

const phaseOf = (s) => s?.awaiting || s?.kind || null;
const wide = () => !matchMedia("(max-width: 1180px)").matches;
const shown = (node) => !!node && node.getClientRects().length > 0 && !node.closest("[hidden]");

// The timer's own line of the sections menu.
export function timerLine(s) {
  if (!s?.active) return t("сессия не запущена");
  if (s.awaiting) return t("ждёт старта");
  const time = s.mode === "open_ended" ? stopwatch(s.elapsed_secs) : mmss(s.remaining_secs);
  if (s.paused) return t("пауза · {time}", { time });
  if (BREAKS.has(s.kind)) return t("перерыв · {time}", { time });
  return t("идёт фокус · {time}", { time });
}

export function dayCount(done, goal) {
  return t("{done} из {goal} {word}", { done, goal, word: plural(goal, "отрезка", "отрезков", "отрезков") });
}

export function dayTooltip(today, violations, goal, goalHint) {
  const v = Number(violations) || 0;
  let text = t("{h} фокуса сегодня · {v} {vword}", {
    h: clockHours(today?.focus_secs), v, vword: plural(v, "нарушение", "нарушения", "нарушений"),
  });
  const n = goalHint?.suggested;
  if (goalHint && n !== undefined && n !== null && Number(n) !== Number(goal)) {
    text += t(" · планка по вашей неделе — {n}", { n });
  }
  return text;
}

export function parkTooltip(counts) {
  if (!counts) return t("Запарковать мысль");
  const n = Number(counts.inbox) || 0;
  const today = Number(counts.parked_today) || 0;
  if (n > 0) {
    return t("Запарковать мысль · сегодня {today}, {n} {word} разбора", { today, n, word: plural(n, "ждёт", "ждут", "ждут") });
  }
  return t("Запарковать мысль · сегодня {today}", { today });
}

// The "Мысль" tile's second line: how many parked thoughts wait, or what the tile is for.
export function thoughtTileSub(counts) {
  const n = Number(counts?.inbox) || 0;
  if (n <= 0) return t("записать на потом");
  return t("{n} {word} разбора", { n, word: plural(n, "ждёт", "ждут", "ждут") });
}

function priorityDot(priority) {
  return `<i class="prio-dot prio-${esc(priority || "mid")}"></i>`;
}

// The layout's pieces: module functions over `q`, the layout's record (the screen's reads and
// actions, its nodes, and what it keeps between paintings).

function setMenu(q, open) {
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

// The task pill: the bound task with its plan and due day, or the way to choose one.
function paintPill(q) {
  const { read, pill } = q;
  const task = read.selectedTask();
  const snap = read.snapshot();
  const brk = BREAKS.has(phaseOf(snap));
  const key = task ? JSON.stringify([task.id, task.title, task.priority, task.due_date, task.done_pomodoros, task.estimate_pomodoros, brk]) : "none";
  if (key === q.pillKey) return;
  q.pillKey = key;
  if (!task) {
    pill.classList.remove("has-task");
    pill.innerHTML = `${icon("list", 18)}<b>${esc(t("Выбрать задачу"))}</b>${icon("chevron-down", 16)}`;
    pill.title = t("Выбрать задачу — отрезок запишется на неё");
    pill.setAttribute("aria-label", t("Выбрать задачу"));
    return;
  }
  const name = brk ? t("Дальше: {title}", { title: task.title ?? "" }) : String(task.title ?? "");
  const sub = [];
  if (task.estimate_pomodoros !== null && task.estimate_pomodoros !== undefined) {
    sub.push(t("{n} из {plan}", { n: Number(task.done_pomodoros) || 0, plan: task.estimate_pomodoros }));
  }
  sub.push(dueLabel(task.due_date ?? null));
  pill.classList.add("has-task");
  pill.innerHTML = `${icon("check-circle", 18)}<span class="task-pill-text"><b>${esc(name)}</b><span>${esc(sub.join(" · "))}</span></span><span class="task-pill-change">${esc(t("Сменить"))}</span>`;
  pill.title = String(task.title ?? "");
  pill.setAttribute("aria-label", t("Сменить задачу: {title}", { title: task.title ?? "" }));
}

// Step commands run one after another, whatever the outcome of the one before.
function stepCommand(q, name, args) {
  const { act } = q;
  const run = q.stepQueue.then(async () => {
    let ok = true;
    try {
      await invoke(name, args);
    } catch (e) {
      ok = false;
      showToast(e.message, "bad");
    }
    await act.reloadTasks();
    return ok;
  });
  q.stepQueue = run.catch(() => false);
  return run;
}

function stepRows(q, task) {
  const { read } = q;
  const box = el("div", "step-rows");
  const steps = Array.isArray(task.steps) ? task.steps : [];
  if (!steps.length) {
    box.append(el("p", "steps-empty", esc(t("Разбейте задачу на шаги — тот, что в работе, встанет здесь."))));
    return box;
  }
  const currentAt = steps.findIndex((x) => !x.done);
  steps.forEach((step, i) => {
    const current = i === currentAt;
    const cls = step.done ? "step-row done" : current ? "step-row current" : "step-row";
    const row = el("button", cls);
    row.type = "button";
    row.title = step.done ? t("Вернуть шаг") : t("Отметить шаг сделанным");
    const sub = current ? (read.openFocus() ? t("в этом отрезке") : t("следующий шаг")) : "";
    row.innerHTML = `<span class="step-mark">${step.done ? icon("check", 14) : ""}</span><span class="step-text"><span>${esc(step.title ?? "")}</span>`
      + (sub ? `<i>${esc(sub)}</i>` : "") + "</span>";
    row.addEventListener("click", () => stepCommand(q, "tasks_step_toggle", { taskId: task.id, stepId: step.id }));
    box.append(row);
  });
  return box;
}

function stepAdder(q, task, state, onChange) {
  const wrap = el("div", "step-adder");
  if (!state.open) {
    const link = el("button", "btn ghost step-add-link", esc(t("+ шаг")));
    link.type = "button";
    link.addEventListener("click", () => {
      state.open = true;
      state.text = "";
      state.refocus = true;
      onChange(true);
    });
    wrap.append(link);
    return wrap;
  }
  const field = el("input", "input step-field");
  field.placeholder = t("Новый шаг");
  field.setAttribute("aria-label", t("Новый шаг"));
  field.value = state.text;
  field.addEventListener("input", () => { state.text = field.value; state.refocus = true; });
  field.addEventListener("keydown", async (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      state.open = false;
      state.refocus = false;
      onChange(false);
    } else if (e.key === "Enter") {
      e.preventDefault();
      const text = field.value.trim();
      if (!text || state.busy) return;
      state.busy = true;
      state.refocus = true;
      const ok = await stepCommand(q, "tasks_step_add", { taskId: task.id, title: text });
      state.busy = false;
      if (ok && state.text === field.value && field.value.trim() === text) state.text = "";
      if (ok) onChange(true);
    }
  });
  // A blur caused by a rebuild is not the person leaving: check after the rebuild.
  field.addEventListener("blur", () => {
    setTimeout(() => {
      if (!field.isConnected) return;
      state.refocus = false;
      if (!field.value.trim()) {
        state.open = false;
        onChange(false);
      }
    }, 0);
  });
  wrap.append(field);
  field.dataset.refocus = state.refocus ? "1" : "";
  return wrap;
}

function refocusField(box, state) {
  const field = box.querySelector(".step-field");
  if (field && state.refocus) {
    field.focus({ preventScroll: true });
    field.setSelectionRange(field.value.length, field.value.length);
  }
}

function paintSteps(q, force = false) {
  const { read, stepsCard, cardField } = q;
  const task = read.selectedTask();
  const key = task ? JSON.stringify([task.id, task.title, task.steps, read.openFocus(), cardField.open]) : "none";
  if (!force && key === q.stepsKey) return;
  q.stepsKey = key;
  if (!task) {
    stepsCard.hidden = true;
    stepsCard.replaceChildren();
    return;
  }
  if (cardField.taskId !== task.id) {
    cardField.taskId = task.id;
    cardField.open = false;
    cardField.text = "";
  }
  stepsCard.hidden = false;
  stepsCard.replaceChildren(
    el("div", "steps-head", `<span class="kicker">${esc(t("Шаги задачи"))}</span><b>${esc(task.title ?? "")}</b>`),
    stepRows(q, task),
    stepAdder(q, task, cardField, () => paintSteps(q, true)),
  );
  refocusField(stepsCard, cardField);
}

function paintPark(q) {
  const { thought, thoughtBtn, thoughtTile } = q;
  const tip = parkTooltip(q.counts);
  thoughtTile.querySelector(".thought-tile-text i").textContent = thoughtTileSub(q.counts);
  thought.title = tip;
  thoughtBtn.title = tip;
  thoughtBtn.setAttribute("aria-label", tip);
  const n = Number(q.counts?.inbox) || 0;
  thoughtBtn.querySelector(".thought-count").textContent = n > 0 ? String(n) : "";
  if (q.openPanel === "thoughts") paintThoughts(q);
}

async function parkThought(q, text, where, field) {
  const { act } = q;
  const clean = String(text ?? "").trim();
  if (!clean || q.parking) return;
  q.parking = true;
  try {
    if (where === "task") {
      await invoke("tasks_create", { title: clean, estimate: null, priority: null, dueDate: null, listId: null });
      await act.reloadTasks();
      showToast(t("Задача создана — она в «Задачах»"), "good");
    } else {
      await invoke("notes_park", { text: clean });
      showToast(t("Мысль запаркована"), "good");
    }
    if (field && field.value.trim() === clean) field.value = "";
  } catch (e) {
    showToast(e.message, "bad");
  } finally {
    q.parking = false;
  }
}

function panelHead(q, title, meta, section, go) {
  const { panel } = q;
  const id = `quiet-panel-${Math.random().toString(36).slice(2, 8)}`;
  const head = el("div", "panel-head", `<h3 id="${id}">${esc(title)}</h3>` + (meta ? `<span class="panel-meta">${esc(meta)}</span>` : ""));
  const arrow = el("button", "btn ghost round panel-go", icon("chevron-right", 18));
  arrow.type = "button";
  const goLabel = t("Перейти в раздел «{name}»", { name: section });
  arrow.title = goLabel;
  arrow.setAttribute("aria-label", goLabel);
  arrow.addEventListener("click", () => { closePanel(q, false); go(); });
  const x = el("button", "btn ghost round panel-close", icon("close", 18));
  x.type = "button";
  x.title = t("Закрыть");
  x.setAttribute("aria-label", t("Закрыть"));
  x.addEventListener("click", () => closePanel(q));
  head.append(arrow, x);
  panel.setAttribute("aria-labelledby", id);
  return head;
}

const openTasksDay = () =>
  import("../../widgets/list-bar.js").then(({ savePick, DAY }) => {
    savePick(DAY);
    navigate("tasks");
  });
const openInbox = () => {
  hintOpen("notes", "inbox");
  navigate("notes");
};

async function finishTask(q, row) {
  const { root, read, act } = q;
  const task = read.selectedTask();
  if (!task) return;
  try {
    await invoke("tasks_complete", { id: task.id });
    if (!reducedMotion()) {
      row?.classList.add("finishing");
      await wait(FINISH_MS);
    }
    const snap = await invoke("timer_set_task", { taskId: null });
    await act.reloadTasks();
    if (unmounted(root)) return;
    act.render(snap);
    reloadDay(q);
  } catch (e) {
    if (!unmounted(root)) act.setError(e.message);
  }
}

function paintDayPanel(q) {
  const { read, act, panel, dayField } = q;
  const all = read.tasks() ?? [];
  const today = dayTasks(all, todayKey());
  const selected = read.selectedTask();
  const current = selected && today.some((x) => x.id === selected.id) ? selected : null;
  const others = today.filter((x) => !current || x.id !== current.id);
  const meta = `${today.length} ${plural(today.length, "задача", "задачи", "задач")}`;
  const body = el("div", "panel-body day-panel");
  if (current) {
    const n = Number(current.done_pomodoros) || 0;
    const plan = current.estimate_pomodoros;
    const sub = plan !== null && plan !== undefined ? t("в работе · {n} из {plan}", { n, plan }) : t("в работе · {n}", { n });
    const block = el("div", "day-current");
    const row = el("div", "day-current-row", `${priorityDot(current.priority)}<span class="day-title"><b>${esc(current.title ?? "")}</b><span>${esc(sub)}</span></span>`);
    const done = el("button", "btn round day-done", icon("check", 16));
    done.type = "button";
    done.title = t("Отметить выполненной");
    done.setAttribute("aria-label", t("Отметить выполненной"));
    done.addEventListener("click", () => finishTask(q, row));
    const off = el("button", "btn round day-detach", icon("close", 16));
    off.type = "button";
    off.title = t("Снять с отрезка");
    off.setAttribute("aria-label", t("Снять с отрезка"));
    off.addEventListener("click", () => act.command("timer_set_task", { taskId: null }));
    row.append(done, off);
    block.append(row);
    const plan2 = el("div", "day-plan", `<span>${esc(t("План в отрезках"))}</span>`);
    plan2.append(estimateCell(plan ?? null, async (value) => {
      try {
        await invoke("tasks_set_estimate", { id: current.id, estimate: value });
      } catch (e) {
        act.setError(e.message);
      }
      await act.reloadTasks();
    }));
    block.append(plan2);
    if (!wide()) block.append(stepRows(q, current), stepAdder(q, current, dayField, () => paintDayPanel(q)));
    body.append(block);
  }
  if (!current && !others.length) {
    body.append(el("p", "day-empty", esc(t("на сегодня ничего не назначено — поставьте срок «сегодня» на экране задач"))));
  } else if (!current) {
    body.append(el("p", "day-note", esc(t("Нажмите задачу — отрезок запишется на неё"))));
  }
  for (const x of others.slice(0, OTHER_ROWS)) {
    const est = x.estimate_pomodoros !== null && x.estimate_pomodoros !== undefined
      ? `<span class="tomato">${icon("timer", 12)}${Number(x.done_pomodoros) || 0}/${esc(x.estimate_pomodoros)}</span>` : "";
    const row = el("button", "day-row", `${priorityDot(x.priority)}<span class="day-title"><b>${esc(x.title ?? "")}</b><span>${esc(dueLabel(x.due_date ?? null))}</span></span>${est}`);
    row.type = "button";
    row.title = t("Поставить на отрезок: {title}", { title: x.title ?? "" });
    row.addEventListener("click", () => act.command("timer_set_task", { taskId: x.id }));
    body.append(row);
  }
  if (others.length > OTHER_ROWS) {
    const more = el("button", "btn ghost day-more", esc(t("ещё {n} · все задачи", { n: others.length - OTHER_ROWS })));
    more.type = "button";
    more.addEventListener("click", () => { closePanel(q, false); openTasksDay(); });
    body.append(more);
  }
  panel.replaceChildren(panelHead(q, t("Мой день"), meta, t("Задачи"), openTasksDay), body);
  refocusField(panel, dayField);
}

async function paintThoughts(q) {
  const { thought, panel } = q;
  const meta = t("сегодня {n}", { n: Number(q.counts?.parked_today) || 0 });
  const body = el("div", "panel-body thoughts-panel");
  const field = el("input", "input thought-panel-field");
  field.placeholder = t("Записать мысль на потом");
  field.setAttribute("aria-label", t("Запарковать мысль"));
  field.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      parkThought(q, field.value, q.destination, field);
    }
  });
  const choice = segmented([{ id: "note", label: t("в заметки") }, { id: "task", label: t("в задачи") }], q.destination, (id) => {
    q.destination = id;
    field.focus();
  }, "small");
  const row = el("div", "thought-row");
  row.append(field, choice, el("kbd", "key-hint", "Enter"));
  body.append(row);
  const list = el("div", "thought-list");
  body.append(list);
  const had = panel.querySelector(".thought-panel-field");
  const keep = had && document.activeElement === had ? had.value : null;
  if (keep !== null) field.value = keep;
  panel.replaceChildren(panelHead(q, t("Мысли"), meta, t("Заметки"), openInbox), body);
  if (keep !== null) field.focus();
  let inbox = [];
  try {
    inbox = await invoke("notes_inbox");
  } catch {
    inbox = [];
  }
  if (!list.isConnected || !Array.isArray(inbox) || !inbox.length) return;
  list.append(el("span", "kicker", esc(t("Ждут разбора"))));
  for (const note of inbox.slice(0, THOUGHTS)) {
    const at = new Date(note.created_at);
    let when = Number.isNaN(at.getTime()) ? "" : at.toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit" });
    if (note.task_title) when += ` · ${t("во время «{title}»", { title: note.task_title })}`;
    const text = note.title || note.preview || t("Без названия");
    const b = el("button", "thought-item", `<i>${esc(when)}</i><span>${esc(text)}</span>`);
    b.type = "button";
    b.addEventListener("click", () => { closePanel(q, false); openInbox(); });
    list.append(b);
  }
  const link = el("button", "btn ghost thought-sort", esc(t("Разобрать в заметках →")));
  link.type = "button";
  link.addEventListener("click", () => { closePanel(q, false); openInbox(); });
  list.append(link);
}

function showPanel(q, which) {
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

function closePanel(q, refocus = true) {
  const { scrim, panel, dayField } = q;
  if (!q.openPanel) return;
  const inside = panel.contains(document.activeElement);
  q.openPanel = null;
  dayField.open = false;
  scrim.hidden = true;
  panel.hidden = true;
  panel.replaceChildren();
  if (refocus && inside && q.panelOpener?.isConnected) q.panelOpener.focus({ preventScroll: true });
}

// Day summary.
function paintDay(q) {
  const { read, dayBtn } = q;
  const done = Number(q.dayFacts?.completed_focus) || 0;
  const goal = read.goal();
  dayBtn.querySelector(".day-hours").textContent = clockHours(q.dayFacts?.focus_secs);
  dayBtn.querySelector(".day-count").textContent = dayCount(done, goal);
  dayBtn.querySelector(".day-short").textContent = `${done}/${goal}`;
  dayBtn.querySelector(".day-bar > span").style.width = `${Math.min(100, (done / Math.max(1, goal)) * 100)}%`;
  dayBtn.title = dayTooltip(q.dayFacts, q.violations, goal, read.goalHint());
}

// `asked`: { facts, teaser } already asked for, as the first read passes them.
async function reloadDay(q, asked = null) {
  const { root, act } = q;
  const teaserRead = asked?.teaser ?? invoke("fire_teaser");
  teaserRead.catch(() => {});
  try {
    const [today, v] = await (asked?.facts ?? Promise.all([invoke("stats_today"), invoke("stats_violations")]));
    if (unmounted(root)) return;
    q.dayFacts = today;
    q.violations = Number(v?.today) || 0;
    paintDay(q);
  } catch {
    // The last painting stays.
  }
  let teaser = "";
  try {
    const answer = await teaserRead;
    teaser = typeof answer === "string" ? answer : "";
  } catch {
    teaser = "";
  }
  if (!unmounted(root)) act.setTeaser(teaser);
}

// Only the newest read paints: an earlier answer arriving late would undo a park.
async function reloadCounts(q, asked = null) {
  const { root } = q;
  q.countsRound += 1;
  const round = q.countsRound;
  try {
    const next = await (asked ?? invoke("notes_counts"));
    if (round !== q.countsRound || unmounted(root)) return;
    q.counts = next;
    paintPark(q);
  } catch {
    // The old counts stay.
  }
}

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

// Keys.
const blockers = ".dialog-backdrop, .m-sheet-wrap, .breath-stage, .bell-popover:not([hidden]), .picker-overlay";
function quietKey(q, e) {
  const { read, act, opener, menu, picker, thought, panel } = q;
  if (e.defaultPrevented || e.ctrlKey || e.metaKey || e.altKey || keyCarriedOver(e)) return;
  if (layerOpen() || picker.isOpen() || [...document.querySelectorAll(blockers)].some((n) => n.isConnected)) return;
  if (e.key === "Escape") {
    if (q.openPanel) {
      e.preventDefault();
      closePanel(q);
    } else if (q.menuOpen) {
      e.preventDefault();
      setMenu(q, false);
      opener.focus();
    }
    return;
  }
  if (q.openPanel) {
    if (e.key === "Tab") {
      const list = focusables(panel);
      if (!list.length) return;
      const at = list.indexOf(document.activeElement);
      e.preventDefault();
      const next = e.shiftKey ? (at <= 0 ? list.length - 1 : at - 1) : (at === -1 || at === list.length - 1 ? 0 : at + 1);
      list[next].focus();
    }
    return;
  }
  const target = e.target;
  if (target?.matches?.("input, textarea, select, [contenteditable], [contenteditable] *")) return;
  if (q.menuOpen && /^[0-9]$/.test(e.key)) {
    e.preventDefault();
    menu.go(e.key === "0" ? 10 : Number(e.key));
    return;
  }
  const onControl = !!target?.closest?.("button, a, summary, [role=button], [role=menuitem]");
  const main = act.mainButton();
  const snap = read.snapshot();
  if (e.key === " " && !onControl) {
    e.preventDefault();
    main.click();
  } else if (e.key === "Enter" && !onControl) {
    if (snap?.active && !snap.awaiting && BREAKS.has(snap.kind)) {
      e.preventDefault();
      main.click();
    }
  } else if (e.code === "KeyS" || e.key === "s" || e.key === "S") {
    const skip = act.skipButton();
    if (!skip.hidden && !skip.disabled) {
      e.preventDefault();
      act.askToSkip();
    }
  } else if (e.code === "KeyM" || e.key === "m" || e.key === "M") {
    e.preventDefault();
    if (shown(thought)) thought.focus();
    else showPanel(q, "thoughts");
  }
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
