// The notification bell: the panel's button with its unread counter, a second one for the quiet
// timer screen, and the list of stored notifications they open. Rows come from the core; a click
// leads to the row's source, × clears one, "Очистить" clears all.
import { invoke, listen } from "../core/api.js";
import { plural, t } from "../core/i18n.js";
import { icon } from "../core/icons.js";
import { hintOpen } from "../core/hints.js";
import { BUNDLE_KINDS, groupItems, groupPreview, openNotificationGroup } from "./notification-groups.js";
import { navigate } from "../core/router.js";

export const LEAVE_MS = 260;
export const LEAVE_STEP_MS = 40;
export const LEAVE_STAGGER_MS = 300;

// Kind → glyph, hint, target [view, hint] (or "bundle").
export const KINDS = {
  focus_summary: ["star", "Итог фокуса", "bundle"],
  day_digest: ["calendar", "Сводка дня", "bundle"],
  reminder_group: ["bell", "Напоминания", "bundle"],
  sync_error: ["cloud", "Обмен", ["profile", null]],
  level: ["star", "Уровень", ["game", "levels"]],
  achievement: ["laurel", "Достижение", ["game", "trophies"]],
  guest: ["paw", "Гость у костра", ["meadow", null]],
  task_reminder: ["check", "Задача", ["tasks", "task"]],
  note_reminder: ["notebook", "Заметка", ["notes", "note"]],
  update: ["sunrise", "Обновление", ["settings", null]],
  sleep: ["moon", "Сон", ["timer", null]],
  awaiting: ["play", "Таймер", ["timer", null]],
  idle: ["pause", "Простой", ["timer", null]],
  work_window: ["clock", "Рабочее окно", ["timer", null]],
  bet: ["dice", "Ставка", ["game", "shop"]],
  bet_risk: ["dice", "Ставка", ["game", "shop"]],
  goal: ["target", "Норма дня", ["game", "trophies"]],
  quest: ["check", "Квест дня", ["game", "trophies"]],
  streak: ["flame", "Серия", ["game", "trophies"]],
  streak_risk: ["flame", "Серия", ["game", "trophies"]],
  near: ["laurel", "Достижение", ["game", "trophies"]],
  wish: ["bag", "Лавка", ["game", "shop"]],
  morning: ["calendar", "Сроки", ["tasks", null]],
  overrun: ["tomato", "Оценка", ["tasks", "task"]],
  day_done: ["check", "Мой день", ["tasks", null]],
  parking: ["lightbulb", "Парковка", ["notes", "inbox"]],
  habits: ["habit", "Привычки", ["habits", null]],
  day_summary: ["chart", "Итог дня", ["results", "day"]],
  week_summary: ["chart", "Итог недели", ["results", "week"]],
  updated: ["sunrise", "Обновление", ["settings", null]],
  backup: ["archive", "Копия базы", ["profile", null]],
  tray: ["timer", "Трей", ["timer", null]],
  auth: ["user", "Вход", ["profile", null]],
  debt: ["coin", "Долг", ["game", "shop"]],
  violation: ["flame", "Нарушение", ["results", "breaches"]],
  detox: ["phone-off", "Детокс", ["timer", null]],
  timer_guard: ["clock", "Таймер", ["timer", null]],
};

const bells = new Set();  // every bell button; all share one count
let panelBell = null;
let pop = null;
let anchor = null;
let fresh = new Set();
let holds = 0;
let fillAsked = false;
let count = 0;
let unlisten = [];

const freshWord = (n) => plural(n, "новое", "новых", "новых");

function paintBell(button) {
  const badge = button.querySelector(".badge");
  badge.textContent = count > 99 ? "99+" : String(count);
  badge.hidden = count <= 0;
  const label = count > 0 ? t("Уведомления: {n} {fresh}", { n: count, fresh: freshWord(count) }) : t("Уведомления");
  button.title = label;
  button.setAttribute("aria-label", label);
}

function paintAll() {
  for (const b of [...bells]) {
    // A header bell whose screen was closed is forgotten; one not yet placed is painted ahead.
    if (b !== panelBell && b.dataset.placed === "1" && !b.isConnected) {
      bells.delete(b);
      continue;
    }
    if (b.isConnected) b.dataset.placed = "1";
    paintBell(b);
  }
}

async function readCount() {
  try {
    count = Number(await invoke("notifications_unread")) || 0;
  } catch {
    return;  // keep the last count
  }
  paintAll();
}

function makeBell(size, className) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = className;
  b.innerHTML = icon("bell", size) + '<span class="badge" hidden></span>';
  b.addEventListener("click", (e) => {
    e.stopPropagation();
    if (pop && !pop.hidden && anchor === b) closeList();
    else openList(b);
  });
  bells.add(b);
  paintBell(b);
  return b;
}

function whenText(ts) {
  const at = Date.parse(ts);
  if (!Number.isFinite(at)) return "";
  const mins = Math.floor((Date.now() - at) / 60000);
  if (mins < 1) return t("только что");
  if (mins < 60) return t("{n} мин назад", { n: mins });
  const hours = Math.floor(mins / 60);
  if (hours < 24) return t("{n} ч назад", { n: hours });
  return new Date(at).toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

function hold() {
  holds += 1;
  let done = false;
  return () => {
    if (done) return;
    done = true;
    holds -= 1;
    if (holds === 0 && fillAsked && pop && !pop.hidden) {
      fillAsked = false;
      fill();
    }
  };
}

function reduced() {
  return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches;
}

function leave(rows) {
  if (!rows.length || reduced()) return Promise.resolve();
  const list = pop.querySelector(".bell-list");
  const gap = parseFloat(getComputedStyle(list).rowGap) || 0;
  const step = Math.min(LEAVE_STEP_MS, LEAVE_STAGGER_MS / rows.length);
  return Promise.all(rows.map((row, i) => {
    row.style.pointerEvents = "none";
    row.style.overflow = "hidden";
    const h = row.getBoundingClientRect().height;
    const a = row.animate([
      { height: `${h}px`, opacity: 1, transform: "translateX(0)", marginBottom: "0px" },
      { height: "0px", opacity: 0, transform: "translateX(8px)", marginBottom: `${-gap}px` },
    ], { duration: LEAVE_MS, easing: "ease-in", delay: i * step, fill: "forwards" });
    return a.finished.catch(() => {});
  }));
}

function dateIn(link) {
  const m = /\d{4}-\d{2}-\d{2}/.exec(String(link ?? ""));
  return m ? m[0] : null;
}

function follow(row) {
  const info = KINDS[row.kind];
  if (!info) return;
  const target = info[2];
  if (target === "bundle") {
    closeList();
    openNotificationGroup(row.title, groupItems(row), row.kind === "reminder_group" ? row.link : null);
    return;
  }
  const [view, hint] = target;
  if (hint === "task" || hint === "note") {
    const id = Number(String(row.link ?? "").split(":")[0]);
    if (Number.isFinite(id)) hintOpen(hint, id);
  } else if (hint === "inbox") {
    hintOpen("notes", "inbox");
  } else if (hint === "day" || hint === "week") {
    const date = dateIn(row.link);
    if (date) hintOpen("stats", `${hint}:${date}`);
  } else if (hint) {
    hintOpen(view, hint);
  }
  navigate(view);
  closeList();
}

function rowNode(row) {
  const info = KINDS[row.kind] ?? ["bell", "", null];
  const node = document.createElement("div");
  node.className = "bell-row" + (fresh.has(row.id) ? " new" : "");
  node.dataset.id = String(row.id);
  node.dataset.kind = row.kind;
  const main = document.createElement("button");
  main.type = "button";
  main.className = "bell-main";
  const glyph = document.createElement("span");
  glyph.className = "glyph";
  glyph.innerHTML = icon(info[0], 17);
  if (info[1]) glyph.title = t(info[1]);
  const grow = document.createElement("span");
  grow.className = "grow";
  const title = document.createElement("b");
  title.textContent = row.title;
  const body = document.createElement("span");
  // A notice that names a command to run shows it whole: a cut one cannot be typed.
  body.className = row.kind === "desktop_setup" ? "body whole" : "body";
  body.textContent = BUNDLE_KINDS.has(row.kind) ? groupPreview(groupItems(row)) : row.body;
  const when = document.createElement("span");
  when.className = "when";
  when.textContent = whenText(row.ts);
  grow.append(title, body, when);
  main.append(glyph, grow);
  main.addEventListener("click", () => follow(row));
  const drop = document.createElement("button");
  drop.type = "button";
  drop.className = "bell-drop";
  drop.title = t("Убрать уведомление");
  drop.setAttribute("aria-label", t("Убрать уведомление"));
  drop.innerHTML = icon("close", 14);
  drop.addEventListener("click", async (e) => {
    e.stopPropagation();
    drop.disabled = true;
    const release = hold();
    try {
      await invoke("notifications_clear", { id: row.id });
    } catch {
      drop.disabled = false;
      release();
      return;
    }
    await leave([node]);
    release();
  });
  node.append(main, drop);
  return node;
}

async function fill() {
  if (!pop) return;
  if (holds > 0) {
    fillAsked = true;
    return;
  }
  let rows;
  try {
    rows = await invoke("notifications_list");
  } catch (e) {
    pop.replaceChildren();
    const err = document.createElement("p");
    err.className = "bell-empty";
    err.textContent = String(e?.message ?? e);
    pop.append(err);
    return;
  }
  if (holds > 0) {
    fillAsked = true;
    return;
  }
  let unread = false;
  for (const r of rows) {
    if (r.read_at == null) {
      fresh.add(r.id);
      unread = true;
    }
  }
  const head = document.createElement("div");
  head.className = "bell-head";
  const h = document.createElement("h4");
  h.textContent = t("Уведомления");
  const note = document.createElement("span");
  note.className = "note";
  const freshCount = rows.filter((r) => fresh.has(r.id)).length;
  if (freshCount > 0) note.textContent = `${freshCount} ${freshWord(freshCount)}`;
  head.append(h, note);
  if (rows.length) {
    const clear = document.createElement("button");
    clear.type = "button";
    clear.className = "bell-clear";
    clear.textContent = t("Очистить");
    clear.addEventListener("click", async () => {
      clear.disabled = true;
      const release = hold();
      try {
        await invoke("notifications_clear_all");
      } catch {
        clear.disabled = false;
        release();
        return;
      }
      await leave([...pop.querySelectorAll(".bell-row")]);
      release();
    });
    head.append(clear);
  }
  const list = document.createElement("div");
  list.className = "bell-list";
  if (!rows.length) {
    const empty = document.createElement("p");
    empty.className = "bell-empty";
    empty.textContent = t("Пока тихо. Напоминания, достижения, гости у костра и обновления будут здесь.");
    list.append(empty);
  }
  for (const r of rows) list.append(rowNode(r));
  pop.replaceChildren(head, list);
  if (unread) invoke("notifications_mark_read").catch(() => {});
}

function place() {
  if (!pop || pop.hidden) return;
  const nav = document.getElementById("nav");
  const navShown = nav && nav.getClientRects().length > 0 && getComputedStyle(nav).display !== "none";
  pop.style.maxHeight = "";
  if (!navShown && anchor?.isConnected) {
    const r = anchor.getBoundingClientRect();
    const top = r.bottom + 10;
    pop.style.top = `${top}px`;
    pop.style.maxHeight = `${window.innerHeight - (top + 22)}px`;
    pop.style.left = `${Math.max(12, r.right - pop.offsetWidth)}px`;
  } else {
    pop.style.top = "";
    pop.style.left = `${(nav ? nav.getBoundingClientRect().right : 0) + 10}px`;
  }
}

function onKey(e) {
  if (e.key === "Escape") closeList();
}

function onOutside(e) {
  if (!pop || pop.contains(e.target) || anchor?.contains(e.target)) return;
  closeList();
}

function openList(from) {
  if (!pop) {
    pop = document.createElement("div");
    pop.className = "bell-pop";
    pop.setAttribute("role", "dialog");
    pop.setAttribute("aria-label", t("Уведомления"));
    pop.hidden = true;
    document.body.append(pop);
  }
  if (!pop.hidden) closeList();
  fresh = new Set();
  anchor = from;
  pop.hidden = false;
  place();
  anchor.classList.add("open");
  document.addEventListener("keydown", onKey);
  document.addEventListener("click", onOutside, true);
  window.addEventListener("resize", place);
  fill().then(place);
}

export function closeList() {
  if (!pop || pop.hidden) return;
  document.removeEventListener("keydown", onKey);
  document.removeEventListener("click", onOutside, true);
  window.removeEventListener("resize", place);
  pop.hidden = true;
  anchor?.classList.remove("open");
  anchor = null;
  fresh = new Set();
}

function changed() {
  readCount();
  if (pop && !pop.hidden) fill();
}

export async function startBell() {
  const row = document.querySelector("#nav .rail-brand");
  if (!row) throw new Error("нет строки бренда");
  for (const off of unlisten) off();
  unlisten = [await listen("notifications:changed", changed)];
  window.addEventListener("hashchange", closeList);
  panelBell = makeBell(19, "bell");
  row.append(panelBell);
  await readCount();
}

export function mountDeskBell(container) {
  const b = makeBell(21, "bell desk-bell");
  container.append(b);
  b.dataset.placed = "1";
  return b;
}

