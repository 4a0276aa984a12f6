// The program's one month calendar, weeks from Monday: a popover grid of days, of weeks or of
// months, opened by the statistics period control and by every date field. The engines' own
// pickers start the week where the toolkit's locale says: WebKitGTK's GTK calendar on Sunday in
// the C and en_US locales, with no setting to change it.
import { t, locale } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { todayDate, startOfWeek } from "../core/format.js";
import { holdBack } from "../core/layer.js";
import { el } from "./ui.js";

const WEEKDAYS = ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"];

// Dates at noon, built with setFullYear: the Date constructor reads a year below 100 as 19xx.
function at(year, month, day) {
  const d = new Date(2000, 0, 1, 12, 0, 0);
  d.setFullYear(year, month, day);
  return d;
}
const noonOf = (d) => at(d.getFullYear(), d.getMonth(), d.getDate());
const addDays = (d, n) => at(d.getFullYear(), d.getMonth(), d.getDate() + n);
const monthOf = (d) => at(d.getFullYear(), d.getMonth(), 1);
const lastOfMonth = (d) => at(d.getFullYear(), d.getMonth() + 1, 0);
const mondayOf = (d) => noonOf(startOfWeek(d));
const capital = (s) => (s ? s.charAt(0).toLocaleUpperCase(locale()) + s.slice(1) : s);

// "YYYY-MM-DD" with the year in four digits, as date fields take it.
function dayKey(d) {
  const pad = (n, w) => String(n).padStart(w, "0");
  return `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
}

// A field's "YYYY-MM-DD" (or the date part of "YYYY-MM-DDTHH:MM") at noon; null when it is none.
function parseDay(text) {
  const m = /^(\d{4,})-(\d{2})-(\d{2})/.exec(String(text ?? ""));
  if (!m) return null;
  const d = at(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getDate() === Number(m[3]) && d.getMonth() === Number(m[2]) - 1 ? d : null;
}

// The same day of the month `months` away, cut to that month's last day.
function shiftMonths(d, months) {
  const target = at(d.getFullYear(), d.getMonth() + months, 1);
  target.setDate(Math.min(d.getDate(), lastOfMonth(target).getDate()));
  return target;
}


// The box with its head (the arrows around the month's name), its grid and its note.
function calendarNodes(kind, label, note, className) {
  const box = el("div", ["month-calendar", className].filter(Boolean).join(" "));
  box.setAttribute("role", "dialog");
  if (label) box.setAttribute("aria-label", label);
  box.tabIndex = -1;
  if (typeof box.showPopover === "function") box.setAttribute("popover", "manual");
  const headRow = el("div", "cal-head");
  const prev = el("button", "arrow", icon("chevron-left", 16));
  prev.type = "button";
  const heading = el("b", "cal-title");
  const next = el("button", "arrow", icon("chevron-right", 16));
  next.type = "button";
  headRow.append(prev, heading, next);
  const grid = el("div", `cal-grid ${kind}`);
  grid.setAttribute("role", "grid");
  box.append(headRow, grid);
  if (note) box.append(el("p", "cal-note", esc(note)));
  return { box, prev, heading, next, grid };
}

// A week or a month can be chosen when some day of it lies within the bounds.
function allowed(c, d) {
  const { kind, lo, hi } = c;
  if (!d) return false;
  const from = kind === "week" ? mondayOf(d) : kind === "month" ? monthOf(d) : d;
  const to = kind === "week" ? addDays(from, 6) : kind === "month" ? lastOfMonth(from) : d;
  return (!hi || from <= hi) && (!lo || to >= lo);
}
const pressed = (c, d) => !!c.chosen && d >= noonOf(c.chosen.from) && d <= noonOf(c.chosen.to);
const labelled = (d) => d.toLocaleDateString(locale(), { day: "numeric", month: "long", year: "numeric" });

function dayCell(c, tag, d, today) {
  const isToday = dayKey(d) === dayKey(today);
  const cell = el(tag, `cal-day${d.getMonth() !== c.view.getMonth() ? " dim" : ""}${isToday ? " today" : ""}`, String(d.getDate()));
  return { cell, isToday };
}

// The year's twelve months.
function renderMonths(c) {
  const { view, lo, hi, prev, next, heading, grid, focusDate } = c;
  heading.textContent = String(view.getFullYear());
  prev.title = t("Предыдущий год");
  next.title = t("Следующий год");
  prev.disabled = !!lo && view.getFullYear() <= lo.getFullYear();
  next.disabled = !!hi && view.getFullYear() >= hi.getFullYear();
  for (let m = 0; m < 12; m += 1) {
    const d = at(view.getFullYear(), m, 1);
    const b = el("button", "cal-month", esc(capital(d.toLocaleDateString(locale(), { month: "long" }))));
    b.type = "button";
    b.dataset.date = dayKey(d);
    b.disabled = !allowed(c, d);
    b.setAttribute("aria-pressed", pressed(c, d) ? "true" : "false");
    b.tabIndex = m === focusDate.getMonth() ? 0 : -1;
    b.addEventListener("click", () => choose(c, d));
    grid.append(b);
  }
}

// The month's weeks from Monday: a row button per week, or a button per day.
function renderDays(c, today) {
  const { kind, view, lo, hi, prev, next, heading, grid, focusDate } = c;
  heading.textContent = capital(view.toLocaleDateString(locale(), { month: "long", year: "numeric" }));
  prev.title = t("Предыдущий месяц");
  next.title = t("Следующий месяц");
  prev.disabled = !!lo && view <= monthOf(lo);
  next.disabled = !!hi && shiftMonths(view, 1) > hi;
  for (const w of WEEKDAYS) grid.append(el("span", "cal-wd", esc(t(w))));
  const lastDay = lastOfMonth(view);
  for (let w = mondayOf(view); w <= lastDay; w = addDays(w, 7)) {
    if (kind === "week") {
      const b = el("button", "cal-week");
      b.type = "button";
      b.dataset.date = dayKey(w);
      b.setAttribute("aria-label", t("Неделя {from} — {to}", { from: labelled(w), to: labelled(addDays(w, 6)) }));
      for (let i = 0; i < 7; i += 1) b.append(dayCell(c, "span", addDays(w, i), today).cell);
      b.disabled = !allowed(c, w);
      b.setAttribute("aria-pressed", pressed(c, w) ? "true" : "false");
      b.tabIndex = dayKey(mondayOf(focusDate)) === dayKey(w) ? 0 : -1;
      b.addEventListener("click", () => choose(c, w));
      grid.append(b);
      continue;
    }
    for (let i = 0; i < 7; i += 1) {
      const d = addDays(w, i);
      const { cell: b, isToday } = dayCell(c, "button", d, today);
      b.type = "button";
      b.dataset.date = dayKey(d);
      if (isToday) b.setAttribute("aria-current", "date");
      b.setAttribute("aria-label", labelled(d));
      b.disabled = !allowed(c, d);
      b.setAttribute("aria-pressed", pressed(c, d) ? "true" : "false");
      b.tabIndex = dayKey(d) === dayKey(focusDate) ? 0 : -1;
      b.addEventListener("click", () => choose(c, d));
      grid.append(b);
    }
  }
}

function render(c) {
  c.grid.replaceChildren();
  const today = todayDate();
  if (c.kind === "month") renderMonths(c);
  else renderDays(c, today);
}

const focusGrid = (c) => c.grid.querySelector('button[tabindex="0"]')?.focus({ preventScroll: true });

function moveTo(c, d) {
  const { kind } = c;
  if (!d || !allowed(c, d)) return;
  c.focusDate = noonOf(d);
  const inView = (x) => x.getMonth() === c.view.getMonth() && x.getFullYear() === c.view.getFullYear();
  if (kind === "month") {
    if (c.focusDate.getFullYear() !== c.view.getFullYear()) c.view = monthOf(c.focusDate);
  } else if (kind === "week") {
    // A week row belongs to the grid of the month its Monday or its Sunday is in.
    const monday = mondayOf(c.focusDate);
    if (!inView(monday) && !inView(addDays(monday, 6))) c.view = monthOf(c.focusDate);
  } else if (!inView(c.focusDate)) {
    c.view = monthOf(c.focusDate);
  }
  render(c);
  focusGrid(c);
}

function choose(c, d) {
  const { kind } = c;
  let day = noonOf(d);
  if (kind === "week") day = mondayOf(day);
  if (kind === "month") day = monthOf(day);
  c.onPick(day);
}

// The arrows, the paging keys, Home and End move the focus through the grid.
function gridKeys(c) {
  const { grid, kind, hi } = c;
  grid.addEventListener("keydown", (e) => {
    const d = c.focusDate;
    const view = c.view;
    const big = e.ctrlKey || e.metaKey || kind === "month";
    let target;
    switch (e.key) {
      case "ArrowLeft": target = kind === "month" ? shiftMonths(d, -1) : addDays(d, kind === "week" ? -7 : -1); break;
      case "ArrowRight": target = kind === "month" ? shiftMonths(d, 1) : addDays(d, kind === "week" ? 7 : 1); break;
      case "ArrowUp": target = kind === "month" ? shiftMonths(d, -3) : addDays(d, -7); break;
      case "ArrowDown": target = kind === "month" ? shiftMonths(d, 3) : addDays(d, 7); break;
      case "PageUp": target = shiftMonths(d, big ? -12 : -1); break;
      case "PageDown": target = shiftMonths(d, big ? 12 : 1); break;
      case "Home":
        if (kind === "day") target = mondayOf(d);
        else if (kind === "week") target = mondayOf(view);
        else target = at(d.getFullYear(), 0, 1);
        break;
      case "End":
        if (kind === "day") target = addDays(mondayOf(d), 6);
        else if (kind === "week") target = mondayOf(lastOfMonth(view));
        else target = at(d.getFullYear(), 11, 1);
        // Past the last day allowed: the start of its week or month, or that day.
        if (!allowed(c, target) && hi) target = kind === "week" ? mondayOf(hi) : kind === "month" ? monthOf(hi) : hi;
        break;
      default: return;
    }
    e.preventDefault();
    moveTo(c, target);
  });
  grid.addEventListener("focusin", (e) => {
    const b = e.target.closest?.("button[data-date]");
    if (!b) return;
    for (const other of grid.querySelectorAll("button[data-date]")) other.tabIndex = other === b ? 0 : -1;
  });
}

function place(c) {
  const { box, anchor } = c;
  const a = typeof anchor === "function" ? anchor() : anchor;
  if (!a?.isConnected) return;
  const r = a.getBoundingClientRect();
  const vw = document.documentElement.clientWidth, vh = document.documentElement.clientHeight;
  box.style.maxHeight = `${Math.max(80, vh - 24)}px`;
  const h = box.offsetHeight, w = box.offsetWidth;
  let top = r.bottom + 7;
  if (top + h > vh - 12 && r.top - 7 - h >= 12) top = r.top - 7 - h;
  top = Math.max(12, Math.min(top, vh - 12 - h));
  const left = Math.max(12, Math.min(r.left, vw - 12 - w));
  box.style.top = `${top}px`;
  box.style.left = `${left}px`;
}

// The listeners on the window and the document, kept so that they can be taken off again.
function outsideListeners(c) {
  const { box, keep } = c;
  const kept = (target) => box.contains(target) || keep.some((k) => k?.contains?.(target));
  c.place = () => place(c);
  // A box whose host left the document (its dialog closed) takes its listeners with it at the
  // next event.
  c.onOutside = (e) => { if (!box.isConnected || !kept(e.target)) close(c); };
  c.onKey = (e) => {
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    close(c, true);
  };
  // The pointer never moves the focus out of a field that the calendar serves.
  c.keepFocus = (e) => { if (!box.contains(document.activeElement)) e.preventDefault(); };
}

function takeDown(c) {
  const { box } = c;
  c.open = false;
  window.removeEventListener("resize", c.place);
  window.removeEventListener("scroll", c.place, true);
  document.removeEventListener("pointerdown", c.onOutside, true);
  document.removeEventListener("focusin", c.onOutside, true);
  try { if (box.matches(":popover-open")) box.hidePopover(); } catch { /* already hidden */ }
  box.remove();
  c.onClose();
}

// Answers once the history entry is given back too, so whoever acts next finds it gone.
function close(c, refocus = false) {
  if (!c.open) return Promise.resolve();
  takeDown(c);
  if (refocus) c.home?.focus({ preventScroll: true });
  if (!c.release) return Promise.resolve();
  const r = c.release;
  c.release = null;
  return new Promise((resolve) => r(resolve));
}

// The popover. `kind` is "day", "week" or "month"; `value` the date the grid opens on; `selected`
// the span shown pressed ({ from, to } or null); `min` and `max` bound what can be chosen (a week
// or a month that reaches into them can). `onPick` gets the day, the week's Monday or the month's
// 1st. `host` is where the box goes in the document (inside a modal dialog, so it is not inert);
// `keep` are the elements whose presses and focus do not close it; `home` takes the focus back on
// Escape. With `focus` the grid takes the focus, else it stays where it is and the pointer never
// takes it. With `back` the calendar holds one entry of the back history, so Back closes only it.
export function openMonthCalendar({
  kind = "day", value = null, selected = null, min = null, max = null,
  anchor, host = document.body, keep = [], home = null, focus = true, back = true,
  label = "", note = "", className = "", onPick = () => {}, onClose = () => {},
}) {
  const lo = min ? noonOf(min) : null;
  const hi = max ? noonOf(max) : null;
  const clamp = (d) => (lo && d < lo ? lo : hi && d > hi ? hi : d);
  const focusDate = clamp(noonOf(value ?? todayDate()));
  // What the calendar's pieces share: its nodes, its bounds, the month shown and the day in focus.
  const c = {
    ...calendarNodes(kind, label, note, className),
    kind, lo, hi, anchor, keep, home, onPick, onClose,
    focusDate, view: monthOf(focusDate), chosen: selected, open: true, release: null,
  };
  const { box, prev, next } = c;

  prev.addEventListener("click", () => {
    c.view = shiftMonths(c.view, kind === "month" ? -12 : -1);
    render(c);
  });
  next.addEventListener("click", () => {
    c.view = shiftMonths(c.view, kind === "month" ? 12 : 1);
    render(c);
  });
  gridKeys(c);
  outsideListeners(c);

  render(c);
  host.append(box);
  if (box.hasAttribute("popover")) {
    try { box.showPopover(); } catch { /* shown as a plain fixed box */ }
  }
  c.place();
  window.addEventListener("resize", c.place);
  window.addEventListener("scroll", c.place, true);
  document.addEventListener("pointerdown", c.onOutside, true);
  document.addEventListener("focusin", c.onOutside, true);
  box.addEventListener("keydown", c.onKey);
  box.addEventListener("mousedown", c.keepFocus);
  if (back) {
    c.release = holdBack(() => {
      c.release = null;
      if (c.open) takeDown(c);
    });
  }
  if (focus) focusGrid(c);

  return {
    box,
    close: (refocus) => close(c, refocus),
    isOpen: () => c.open,
    focusGrid: () => focusGrid(c),
    // Follows a date typed into the field: its month is shown, the day pressed.
    show(d) {
      if (!c.open || !d) return;
      c.chosen = { from: d, to: d };
      c.focusDate = clamp(noonOf(d));
      c.view = monthOf(c.focusDate);
      render(c);
      c.place();
    },
  };
}

// A date field that opens our calendar instead of the engine's picker. Typing still works: the
// field stays a date input, and a click opens the calendar with the focus left in the field;
// Alt+Down or F4 opens it with the focus inside. Escape closes only the calendar. A day chosen
// is written into the field with its input and change events, and "date-picked" tells the field's
// owner that the value is whole (no more digits are coming). The field's min and max bound it.
export function dateCalendar(field, { anchor = null } = {}) {
  field.classList.add("has-calendar");
  field.setAttribute("aria-haspopup", "dialog");
  field.setAttribute("aria-expanded", "false");
  let cal = null;
  const anchorOf = () => anchor ?? field.closest(".date-box") ?? field;

  function openCalendar(focus) {
    if (cal) {
      if (focus) cal.focusGrid();
      return;
    }
    const day = parseDay(field.value);
    field.setAttribute("aria-expanded", "true");
    cal = openMonthCalendar({
      kind: "day", value: day, selected: day ? { from: day, to: day } : null,
      min: parseDay(field.min), max: parseDay(field.max),
      anchor: anchorOf, host: field.parentElement ?? document.body, keep: [field, anchorOf()], home: field,
      focus, back: false, label: t("Выбор дня"), note: t("Выберите дату"),
      onPick: pick,
      onClose: () => {
        cal = null;
        field.setAttribute("aria-expanded", "false");
      },
    });
  }

  async function pick(d) {
    await cal?.close(true);
    field.value = dayKey(d);
    for (const name of ["input", "change"]) field.dispatchEvent(new Event(name, { bubbles: true }));
    field.dispatchEvent(new CustomEvent("date-picked"));
  }

  // The default of a click is what opens the engine's picker (WebKit's activation of the field).
  field.addEventListener("click", (e) => {
    e.preventDefault();
    if (!field.disabled && !field.readOnly) openCalendar(false);
  });
  field.addEventListener("keydown", (e) => {
    if ((e.altKey && e.key === "ArrowDown") || e.key === "F4") {
      e.preventDefault();
      if (!field.disabled && !field.readOnly) openCalendar(true);
    } else if (e.key === "Escape" && cal) {
      e.preventDefault();
      e.stopPropagation();
      cal.close();
    } else if (e.key === "Tab" && cal) {
      cal.close();
    }
  });
  field.addEventListener("input", () => cal?.show(parseDay(field.value)));
  return field;
}
