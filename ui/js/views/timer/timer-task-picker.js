// The task picker under the timer's task pill: a searchable list of the open tasks, today's
// first, from which one is bound to the running segment (or the binding removed).
import { t, locale } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { icon } from "../../core/icons.js";
import { trapTab } from "../../core/layer.js";
import { el } from "../../widgets/ui.js";
import { dueLabel, todayKey } from "../../core/format.js";

export const available = (x) => !!x && !x.done && !x.completed_at && x.status !== "done";

// NFKC, locale lower case, "ё" read as "е".
export function normalise(text) {
  return String(text ?? "").normalize("NFKC").toLocaleLowerCase(locale()).replaceAll("ё", "е");
}

export function matches(task, listName, query) {
  const q = normalise(query);
  if (!q) return true;
  return normalise(`${task.title ?? ""} ${listName ?? ""}`).includes(q);
}

const WIDTH = 420;
const EDGE = 12;
const GAP = 10;
const ROOM = 22;

const viewport = () => {
  const v = window.visualViewport;
  return v ? { left: v.offsetLeft, top: v.offsetTop, width: v.width, height: v.height }
    : { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
};

// Puts the card under the pill (above it when there is more room there); false when the pill
// is out of sight, and the card is to close.
function placeCard(card, trigger) {
  const v = viewport();
  const r = trigger.getBoundingClientRect();
  if (r.bottom < v.top || r.top > v.top + v.height || r.right < v.left || r.left > v.left + v.width || !trigger.isConnected) {
    return false;
  }
  const width = Math.min(WIDTH, v.width - 2 * EDGE);
  const below = Math.max(0, v.top + v.height - r.bottom - ROOM);
  const above = Math.max(0, r.top - v.top - ROOM);
  const up = below < 180 && above > below;
  card.style.width = `${width}px`;
  card.style.maxHeight = `${up ? above : below}px`;
  let left = r.left + r.width / 2 - width / 2;
  left = Math.max(v.left + EDGE, Math.min(left, v.left + v.width - EDGE - width));
  card.style.left = `${Math.round(left)}px`;
  card.classList.toggle("upwards", up);
  if (up) {
    card.style.top = "";
    card.style.bottom = `${Math.round(window.innerHeight - (r.top - GAP))}px`;
  } else {
    card.style.bottom = "";
    card.style.top = `${Math.round(r.bottom + GAP)}px`;
  }
  return true;
}

const listName = (id, all) => (all ?? []).find((l) => l.id === id)?.name;
const listColor = (id, all) => (all ?? []).find((l) => l.id === id)?.color;

// The line shown when no open task is found, or none exists.
function emptyNote(query) {
  const [h, p] = query.trim()
    ? [t("Задача не нашлась"), t("Попробуйте другое название или список.")]
    : [t("Открытых задач нет"), t("Заведите задачу на экране «Задачи» — она появится здесь.")];
  return el("div", "picker-empty", `<b>${esc(h)}</b><span>${esc(p)}</span>`);
}

// One open task's row; pressing it binds the task.
function taskRow(x, { selected, ls, busy, choose }) {
  const on = x.id === selected;
  const color = listColor(x.list_id, ls);
  const row = el("button", on ? "picker-row on" : "picker-row",
    `<span class="picker-glyph">${icon("list", 16)}</span><span class="picker-text"><b>${esc(x.title ?? "")}</b>`
    + `<span class="picker-meta"><i class="picker-dot"></i>${esc(listName(x.list_id, ls) ?? t("Без списка"))} · ${esc(x.due_date ? dueLabel(x.due_date) : t("Без срока"))}</span></span>`
    + `<span class="picker-end">${icon(on ? "check" : "chevron-right", 16)}</span>`);
  row.type = "button";
  row.dataset.id = String(x.id);
  row.setAttribute("aria-pressed", on ? "true" : "false");
  row.setAttribute("aria-label", String(x.title ?? ""));
  if (color) row.querySelector(".picker-dot").style.background = String(color);
  row.disabled = busy;
  row.addEventListener("click", () => choose(x.id));
  return row;
}

// The rows that can be pressed now.
function rowsOf(results) {
  return [...(results?.querySelectorAll(".picker-row") ?? [])].filter((b) => !b.disabled);
}

// The arrows walk the rows, round from the last to the first.
function stepRows(e, rows) {
  if (!rows.length) return;
  e.preventDefault();
  const at = rows.indexOf(document.activeElement);
  const down = e.key === "ArrowDown";
  let next;
  if (at < 0) next = down ? 0 : rows.length - 1;
  else next = (at + (down ? 1 : -1) + rows.length) % rows.length;
  rows[next].focus();
}

// The card's nodes: its head with the close button, the search, the rows, the error line and
// the way to go on without a task.
function pickerNodes({ close, paint, choose, onKey }) {
  const overlay = el("div", "picker-overlay");
  const card = el("div", "picker-card");
  card.setAttribute("role", "dialog");
  card.setAttribute("aria-modal", "true");
  card.tabIndex = -1;
  const headId = `picker-head-${Math.random().toString(36).slice(2, 8)}`;
  card.setAttribute("aria-labelledby", headId);
  const head = el("div", "picker-head", `<h3 id="${headId}">${esc(t("Задача для фокуса"))}</h3>`);
  const x = el("button", "btn ghost round picker-close", icon("close", 16));
  x.type = "button";
  x.title = t("Закрыть выбор задачи");
  x.setAttribute("aria-label", t("Закрыть выбор задачи"));
  x.addEventListener("click", () => close());
  head.append(x);
  const search = el("input", "input picker-search");
  search.type = "search";
  search.placeholder = t("Найти задачу или список");
  search.setAttribute("aria-label", t("Найти задачу или список"));
  search.addEventListener("input", () => paint());
  const results = el("div", "picker-results");
  results.setAttribute("role", "group");
  results.setAttribute("aria-label", t("Задачи для фокуса"));
  const errorLine = el("div", "picker-error");
  errorLine.setAttribute("role", "alert");
  errorLine.hidden = true;
  const footer = el("button", "btn ghost picker-none", esc(t("Продолжить без задачи")));
  footer.type = "button";
  footer.addEventListener("click", () => choose(null));
  card.append(head, search, results, errorLine, footer);
  card.addEventListener("keydown", onKey);
  overlay.addEventListener("mousedown", (e) => { if (e.target === overlay) close(); });
  return { overlay, card, search, results, errorLine, footer };
}

// The card follows the pill as the window or its view moves.
function watchViewport(resizer) {
  window.addEventListener("resize", resizer);
  window.addEventListener("scroll", resizer, true);
  window.visualViewport?.addEventListener("resize", resizer);
  window.visualViewport?.addEventListener("scroll", resizer);
}

function unwatchViewport(resizer) {
  window.removeEventListener("resize", resizer);
  window.removeEventListener("scroll", resizer, true);
  window.visualViewport?.removeEventListener("resize", resizer);
  window.visualViewport?.removeEventListener("scroll", resizer);
}

export function timerTaskPicker({ root, trigger, tasks, lists, snapshot, reload, pick, beforeOpen }) {
  let overlay = null;
  let card = null;
  let search = null;
  let results = null;
  let errorLine = null;
  let footer = null;
  let busy = false;
  let disposed = false;
  let painted = "";
  let resizer = null;

  function place() {
    if (!card) return;
    if (!placeCard(card, trigger)) close(false);
  }

  function paint(force = false) {
    if (!card) return;
    const all = tasks() ?? [];
    const ls = lists() ?? [];
    const selected = snapshot()?.task_id ?? null;
    const day = todayKey();
    const query = search.value;
    const key = JSON.stringify([all, ls, selected, day, query, busy]);
    if (!force && key === painted) return;
    painted = key;
    const focusId = document.activeElement?.closest?.(".picker-row")?.dataset.id;
    const open = all.filter(available).filter((x) => matches(x, listName(x.list_id, ls) ?? t("Без списка"), query));
    results.replaceChildren();
    if (!open.length) {
      results.append(emptyNote(query));
    } else {
      const today = open.filter((x) => x.due_date === day);
      const other = open.filter((x) => x.due_date !== day);
      for (const [name, group] of [[t("На сегодня"), today], [t("Другие задачи"), other]]) {
        if (!group.length) continue;
        if (!query.trim()) results.append(el("div", "picker-group", `<span>${esc(name)}</span><i>${group.length}</i>`));
        for (const x of group) results.append(taskRow(x, { selected, ls, busy, choose }));
      }
    }
    footer.disabled = busy;
    if (focusId) {
      const back = [...results.querySelectorAll(".picker-row")].find((b) => b.dataset.id === focusId);
      if (back && !back.disabled) back.focus({ preventScroll: true });
    }
    place();
  }

  async function choose(taskId) {
    if (busy || !card || disposed) return;
    const target = taskId === null ? null : (tasks() ?? []).find((x) => x.id === taskId && available(x));
    if (taskId !== null && !target) {
      paint(true);
      return;
    }
    const selected = snapshot()?.task_id ?? null;
    if (taskId === selected) {
      close();
      return;
    }
    const mine = card;
    busy = true;
    errorLine.hidden = true;
    mine.classList.add("busy");
    paint(true);
    mine.focus({ preventScroll: true });
    let ok = false;
    try {
      ok = await pick(taskId);
    } catch {
      ok = false;
    }
    busy = false;
    if (disposed || card !== mine) return;
    mine.classList.remove("busy");
    if (ok) {
      close();
      return;
    }
    errorLine.textContent = t("Не удалось выбрать задачу. Попробуйте ещё раз.");
    errorLine.hidden = false;
    paint(true);
  }

  function onKey(e) {
    e.stopPropagation();
    if (e.key === "Escape") {
      e.preventDefault();
      close();
      return;
    }
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      stepRows(e, rowsOf(results));
      return;
    }
    if (e.key === "Enter" && document.activeElement === search) {
      e.preventDefault();
      rowsOf(results)[0]?.click();
      return;
    }
    trapTab(e, card, () => true, "input:not([disabled]), button:not([disabled])");
  }

  function open() {
    if (card || disposed) return;
    beforeOpen?.();
    ({ overlay, card, search, results, errorLine, footer } = pickerNodes({ close, paint, choose, onKey }));
    overlay.append(card);
    document.body.append(overlay);
    trigger.setAttribute("aria-expanded", "true");
    resizer = () => place();
    watchViewport(resizer);
    painted = "";
    paint(true);
    search.focus({ preventScroll: true });
    const mine = card;
    Promise.resolve(reload?.()).then(() => { if (card === mine) paint(); }, () => {});
  }

  function close(refocus = true) {
    if (!card) return;
    overlay.remove();
    unwatchViewport(resizer);
    overlay = null;
    card = null;
    busy = false;
    trigger.setAttribute("aria-expanded", "false");
    if (refocus && trigger.isConnected) trigger.focus({ preventScroll: true });
  }

  trigger.addEventListener("click", () => {
    if (card) close();
    else open();
  });
  new ResizeObserver(() => place()).observe(trigger);
  root.addEventListener("view:unmount", () => {
    disposed = true;
    close(false);
  });

  return {
    close,
    update: () => paint(),
    isOpen: () => !!card,
  };
}
