// Small input controls of the task and note cards, the creation dialogs and the timer's task card:
// bounded date fields that commit once settled, the estimate stepper, pick pills, the list pick
// row, the reminder row and the creation dialogs' list picker. They hold no data of their own.
import { t, plural } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { el } from "./ui.js";
import { whenLabel, isoLocalMinutes, isoDate } from "../core/format.js";
import { showToast } from "./toast.js";
import { dateCalendar } from "./month-calendar.js";

export const EST_MAX = 40;
const SETTLE_MS = 800;
const NEUTRAL = "#a59d8d";

// The order of day, month and year in which the system's date fields take their digits.
function fieldOrder() {
  const sample = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "2-digit", day: "2-digit" });
  return sample.formatToParts(new Date(2000, 10, 22)).map((p) => p.type).filter((k) => k === "day" || k === "month" || k === "year");
}

// Eight digits read in `order` as a day of the calendar ("YYYY-MM-DD"), or null.
export function dateFromDigits(digits, order = fieldOrder()) {
  if (!/^\d{8}$/.test(digits) || order.length !== 3) return null;
  const got = {};
  let at = 0;
  for (const unit of order) {
    const n = unit === "year" ? 4 : 2;
    got[unit] = digits.slice(at, at + n);
    at += n;
  }
  const iso = `${got.year}-${got.month}-${got.day}`;
  const d = new Date(`${iso}T12:00:00Z`);
  return Number.isFinite(d.getTime()) && d.toISOString().slice(0, 10) === iso ? iso : null;
}

// WebKitGTK's date field puts typed digits into its month alone: "12312026" left the day and the
// year empty. A whole date typed in a row, separators or not, is set as the field reads it.
const DIGIT_GAP_MS = 1500;
function typedDigits(field) {
  let digits = "";
  let last = 0;
  field.addEventListener("focus", () => { digits = ""; });
  field.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.isComposing || e.key === "Shift") return;
    if (!/^[0-9]$/.test(e.key)) {
      if (!["/", ".", "-"].includes(e.key)) digits = "";
      return;
    }
    const now = performance.now();
    if (now - last > DIGIT_GAP_MS) digits = "";
    last = now;
    digits += e.key;
    if (digits.length < 8) return;
    const iso = dateFromDigits(digits);
    digits = "";
    if (!iso) return;
    e.preventDefault();
    field.value = iso;
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

// Without bounds a field takes a six-digit year, which the core refuses in its own technical
// words, or a year such as 612, which makes a task overdue at once.
const typedFields = new WeakSet();
export function boundDate(field) {
  if (field.type === "date") {
    if (!field.min) field.min = "1900-01-01";
    if (!field.max) field.max = "9999-12-31";
    if (!typedFields.has(field)) {
      typedFields.add(field);
      typedDigits(field);
    }
  } else if (field.type === "datetime-local") {
    if (!field.max) field.max = "9999-12-31T23:59";
  }
  return field;
}

export function dateValid(field) {
  const value = field.value;
  if (value === "") return !field.validity?.badInput;
  if (field.validity?.badInput) return false;
  if (field.max && value > field.max) return false;
  if (field.type === "date" && field.min && value < field.min) return false;
  const parsed = field.type === "date" ? Date.parse(`${value}T12:00:00`) : Date.parse(value);
  return Number.isFinite(parsed);
}

// An empty date field reads `text`: WebKit draws today's date in grey in an empty one, so a task
// without a date looked dated. `refresh` follows a value set from code.
export function datePlaceholder(field, text) {
  const box = el("span", "date-box");
  const shown = el("span", "date-placeholder");
  shown.textContent = text;
  shown.setAttribute("aria-hidden", "true");
  const refresh = () => { box.toggleAttribute("data-empty", field.value === "" && !field.validity?.badInput); };
  for (const name of ["input", "change", "blur", "focus", "draft-restored"]) field.addEventListener(name, refresh);
  box.append(field, shown);
  refresh();
  return { node: box, refresh };
}

// Date fields fire a change at every typed digit once their parts are filled: committing each
// one sent half-typed times to the core and lost the focus to the re-rendered card. A day chosen
// in the calendar is whole and commits at once.
export function settleField(field, commit) {
  boundDate(field);
  let committed = field.value;
  let timer = null;
  const settle = () => {
    clearTimeout(timer);
    timer = null;
    if (field.value === committed) return;
    if (!dateValid(field)) {
      field.value = committed;
      showToast(t("Такой даты нет — проверьте год"), "bad");
      return;
    }
    committed = field.value;
    commit(field.value);
  };
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(settle, SETTLE_MS);
  };
  field.addEventListener("change", later);
  field.addEventListener("input", later);
  field.addEventListener("blur", settle);
  field.addEventListener("date-picked", settle);
  return field;
}

const segmentsWord = (n) => plural(n, "отрезок", "отрезка", "отрезков");

export function estimateCell(value, onChange) {
  const has = Number.isInteger(value) && value > 0;
  const cell = el("span", has ? "est-cell" : "est-cell muted");
  cell.title = has ? t("{n} {word} по плану", { n: value, word: segmentsWord(value) }) : t("оценка не поставлена");
  const minus = el("button", "est-step", icon("minus", 14));
  minus.type = "button";
  minus.title = t("Меньше отрезков");
  minus.setAttribute("aria-label", t("Меньше отрезков"));
  minus.disabled = !has;
  minus.addEventListener("click", () => onChange(value > 1 ? value - 1 : null));
  const mark = el("span", "est-value", `${icon("timer", 15)}<b>${has ? esc(value) : "—"}</b>`);
  const plus = el("button", "est-step", icon("plus", 14));
  plus.type = "button";
  plus.title = t("Больше отрезков");
  plus.setAttribute("aria-label", t("Больше отрезков"));
  plus.disabled = has && value >= EST_MAX;
  plus.addEventListener("click", () => onChange(has ? Math.min(EST_MAX, value + 1) : 1));
  cell.append(minus, mark, plus);
  return cell;
}

export function pickPill(inner, on, color = null, hint = "") {
  const b = el("button", on ? "pick-pill on" : "pick-pill", inner);
  b.type = "button";
  b.setAttribute("aria-pressed", on ? "true" : "false");
  if (color) b.style.setProperty("--pick-color", color);
  if (hint) b.title = hint;
  return b;
}

// The field lies invisibly over the pill and opens our calendar under it.
export function pickerPill(inner, field, on, hint = "") {
  const pill = el("span", on ? "pick-pill picker-pill on" : "pick-pill picker-pill", inner);
  if (hint) pill.title = hint;
  field.classList.add("picker-field");
  if (hint) field.setAttribute("aria-label", hint);
  pill.append(field);
  dateCalendar(field, { anchor: pill });
  return pill;
}

const dotHtml = (color) => `<i class="pick-dot" style="--dot:${esc(color)}"></i>`;

export function listPickRow({ current, lists, colors = {}, defaultName, onPick }) {
  const row = el("div", "pick-row");
  const choices = [[null, defaultName, colors.none], ...lists.map((l) => [l.id, l.name, l.color])];
  for (const [id, name, color] of choices) {
    const on = (current ?? null) === id;
    const b = pickPill(`${dotHtml(color ?? NEUTRAL)}<span>${esc(name)}</span>`, on, color ?? NEUTRAL);
    b.addEventListener("click", () => { if (!on) onPick(id); });
    row.append(b);
  }
  return row;
}

// What a typed time means, as minutes after midnight: "17:25", "17.25", "1725", "525", "17",
// and the twelve-hour forms "5:25 pm", "0525P", "12a". Null when it is not a time; "" when
// nothing is typed.
export function readClock(text) {
  const raw = String(text ?? "").trim().toLowerCase().replace(/[\s.]+(?=[apдп])/u, "");
  if (raw === "") return "";
  const m = raw.match(/^(\d{1,4}|\d{1,2}[:.]\d{2})(a|am|a\.m\.|p|pm|p\.m\.|дп|пп)?$/u);
  if (!m) return null;
  let digits = m[1];
  let hours;
  let minutes;
  if (/[:.]/.test(digits)) {
    [hours, minutes] = digits.split(/[:.]/).map(Number);
  } else if (digits.length <= 2) {
    hours = Number(digits);
    minutes = 0;
  } else {
    digits = digits.padStart(4, "0");
    hours = Number(digits.slice(0, 2));
    minutes = Number(digits.slice(2));
  }
  const half = m[2] ? (/^[aд]/u.test(m[2]) ? "am" : "pm") : null;
  if (half) {
    if (hours < 1 || hours > 12) return null;
    hours = (hours % 12) + (half === "pm" ? 12 : 0);
  }
  if (hours > 23 || minutes > 59) return null;
  return hours * 60 + minutes;
}

const clockText = (minutes) => `${String(Math.floor(minutes / 60)).padStart(2, "0")}:${String(minutes % 60).padStart(2, "0")}`;

// Without a time a chosen day is reminded at nine, or today, once nine has passed, at the next
// whole hour; without a day a typed time is today's while it is still ahead, else tomorrow's.
export const DEFAULT_REMINDER_TIME = 9 * 60;

function defaultTime(day, now) {
  if (day !== isoDate(now)) return DEFAULT_REMINDER_TIME;
  const next = now.getHours() * 60 + now.getMinutes() < DEFAULT_REMINDER_TIME ? DEFAULT_REMINDER_TIME : (now.getHours() + 1) * 60;
  return Math.min(next, 23 * 60 + 59);
}

function defaultDay(minutes, now) {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 12);
  if (minutes <= now.getHours() * 60 + now.getMinutes()) today.setDate(today.getDate() + 1);
  return isoDate(today);
}

// One date-and-time field of our own: a day (the engine's date field with our calendar) and a
// time typed as text. The engines' own time fields differ too much: WebKitGTK's took no typed
// digits at all. Its value is the local time to the minute, "YYYY-MM-DDTHH:MM", or "".
// `read()` also fills what is missing with its default and says so, or names what is wrong.
export function dateTimeField({ value = "", min = "" } = {}) {
  const node = el("span", "datetime-field");
  const day = boundDate(Object.assign(el("input", "input reminder-day"), { type: "date" }));
  if (min) day.min = min.slice(0, 10);
  day.setAttribute("aria-label", t("День"));
  const time = Object.assign(el("input", "input reminder-time"), { type: "text", autocomplete: "off", spellcheck: false });
  time.maxLength = 10;
  time.placeholder = t("чч:мм");
  time.setAttribute("aria-label", t("Время, например 17:25"));
  const set = (v) => {
    const [d, hm] = String(v || "").split("T");
    day.value = d ?? "";
    time.value = hm ? hm.slice(0, 5) : "";
  };
  set(value);
  const shownDay = datePlaceholder(day, t("Дата"));
  dateCalendar(day);
  node.append(shownDay.node, time);

  // { value, filled: "time" | "day" | null } or { error }
  function read(now = new Date()) {
    const minutes = readClock(time.value);
    if (minutes === null) return { error: t("Время не распознано — например, 17:25 или 5:25 pm") };
    if (!day.value && day.validity?.badInput) return { error: t("Такой даты нет — проверьте год") };
    if (!day.value && minutes === "") return { value: "" };
    // A day before today is no error of the field: the core says a past reminder in its own words.
    if (day.value && (day.value > day.max || !Number.isFinite(Date.parse(`${day.value}T12:00:00`)))) {
      return { error: t("Такой даты нет — проверьте год") };
    }
    if (minutes === "") return { value: `${day.value}T${clockText(defaultTime(day.value, now))}`, filled: "time" };
    if (!day.value) return { value: `${defaultDay(minutes, now)}T${clockText(minutes)}`, filled: "day" };
    return { value: `${day.value}T${clockText(minutes)}`, filled: null };
  }
  // Writes what `read` made of the fields back into them, so the field shows what is set.
  function settle(now = new Date()) {
    const r = read(now);
    if (r.value) {
      set(r.value);
      shownDay.refresh();
    }
    return r;
  }
  return { node, day, time, read, settle, set: (v) => { set(v); shownDay.refresh(); } };
}

// The reminder row of the cards: the date-and-time field in local time, a label above it that
// reads what is set or about to be, and a line for what the row has to say. It commits when the
// user presses Enter, leaves the row or presses the dialog's "Готово" (`done`), never on a pause in
// typing: "17" on the way to "17:25" is a time of its own.
export function reminderRow({ remindAt, remindedAt, onSet }) {
  const row = el("div", "pick-row reminder-row");
  const start = remindAt ? isoLocalMinutes(new Date(remindAt)) : "";
  const field = dateTimeField({ value: start, min: isoLocalMinutes(new Date()) });
  const { day, time } = field;
  const label = el("span", "reminder-label", `${icon("bell", 15)}<span>${esc(remindAt ? whenLabel(remindAt) : t("Напомнить"))}</span>`);
  label.title = remindAt ? t("Изменить время") : t("Поставить напоминание");
  // The line keeps its room whether it says something or not, so "Готово" never moves under the pointer.
  const said = el("p", "reminder-said");
  said.setAttribute("role", "status");
  const say = (text, tone = "") => {
    said.textContent = text;
    said.dataset.tone = tone;
  };
  const filledText = (r) => (r.filled === "time"
    ? t("Время не указано — напомним в {time}", { time: r.value.slice(11) })
    : r.filled === "day" ? t("День не указан — {when}", { when: whenLabel(new Date(r.value).toISOString()) }) : "");
  const paintLabel = () => {
    const r = field.read();
    const text = r.value ? whenLabel(new Date(r.value).toISOString()) : remindAt ? whenLabel(remindAt) : t("Напомнить");
    label.querySelector("span").textContent = text;
    if (r.error) say("", "");
    else say(filledText(r), "note");
  };

  let committed = start;
  let sending = Promise.resolve(true);
  // Answers whether what the row shows is set.
  const commit = () => {
    sending = sending.then(async () => {
      const r = field.settle();
      paintLabel();
      if (r.error) {
        // Closed meanwhile (Escape, the cross): the line went with the dialog.
        if (row.isConnected) say(r.error, "bad");
        else showToast(r.error, "bad");
        return false;
      }
      if (r.value === committed) return true;
      if (!r.value) return true;
      const at = new Date(r.value);
      if (!Number.isFinite(at.getTime())) {
        say(t("Такой даты нет — проверьте год"), "bad");
        return false;
      }
      committed = r.value;
      const ok = await onSet(at.toISOString());
      if (ok === false) committed = null;
      return ok !== false;
    });
    return sending;
  };
  for (const f of [day, time]) {
    f.addEventListener("input", paintLabel);
    f.addEventListener("change", paintLabel);
    f.addEventListener("keydown", (e) => {
      if (e.key !== "Enter" || e.isComposing) return;
      e.preventDefault();
      commit();
    });
    // Moving from the day to the time is not leaving the reminder.
    f.addEventListener("blur", (e) => { if (!row.contains(e.relatedTarget) && !e.relatedTarget?.closest?.(".card-property-dialog > .btn")) commit(); });
  }
  day.addEventListener("change", () => { if (day.value && !time.value) time.focus(); });
  row.append(label, field.node);
  if (remindAt) {
    const off = pickPill(esc(t("Снять")), false);
    off.addEventListener("click", () => onSet(null));
    row.append(off);
  }
  if (remindedAt) row.append(el("span", "pick-hint", esc(t("сработало {when}", { when: whenLabel(remindedAt) }))));
  row.append(said);
  paintLabel();
  // The dialog's "Готово": sets what is shown and closes only when that worked.
  row.done = () => commit();
  return row;
}

// The select stays the carrier of the value (drafts save and restore it); the button and the
// popover list only show it. The list lives in the top layer, so a dialog's scrolling body
// never clips it.
export function creationListPicker(select, color = () => NEUTRAL) {
  const node = el("span", "list-picker");
  const trigger = el("button", "list-picker-trigger input");
  trigger.type = "button";
  trigger.setAttribute("aria-haspopup", "listbox");
  trigger.setAttribute("aria-expanded", "false");
  select.hidden = true;
  select.after(node);
  node.append(select, trigger);
  let box = null;
  const colorOf = (value) => color(value) || NEUTRAL;
  const enabled = () => [...select.options].filter((o) => !o.disabled);

  function refresh() {
    if (!enabled().some((o) => o.selected) && enabled().length) enabled()[0].selected = true;
    const chosen = select.selectedOptions[0];
    trigger.disabled = select.disabled || select.options.length === 0;
    trigger.innerHTML = chosen
      ? `${dotHtml(colorOf(chosen.value))}<span>${esc(chosen.textContent)}</span>${icon("chevron-down", 16)}`
      : icon("chevron-down", 16);
    if (chosen) trigger.setAttribute("aria-label", chosen.textContent);
  }

  function place() {
    if (!box) return;
    const vv = window.visualViewport;
    const vh = vv ? vv.height : window.innerHeight;
    const vw = vv ? vv.width : window.innerWidth;
    const top0 = vv ? vv.offsetTop : 0;
    const left0 = vv ? vv.offsetLeft : 0;
    const r = trigger.getBoundingClientRect();
    const full = box.scrollHeight;
    const below = vh + top0 - r.bottom - 18;
    const above = r.top - top0 - 18;
    const up = below < Math.min(full, 240) && above > below;
    const room = up ? above : below;
    const height = Math.max(44, Math.min(240, room, full));
    const width = Math.min(r.width, vw - 24);
    let left = Math.min(Math.max(r.left, left0 + 12), left0 + vw - 12 - width);
    let top = up ? r.top - 6 - height : r.bottom + 6;
    top = Math.min(Math.max(top, top0 + 12), top0 + vh - 12 - height);
    Object.assign(box.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, maxHeight: `${height}px` });
    box.dataset.side = up ? "above" : "below";
  }

  const items = () => (box ? [...box.querySelectorAll("[role=option]")] : []);

  function close(focusTrigger = false) {
    if (!box) return;
    const gone = box;
    box = null;
    try { if (gone.matches(":popover-open")) gone.hidePopover(); } catch { /* already hidden */ }
    gone.remove();
    trigger.setAttribute("aria-expanded", "false");
    document.removeEventListener("pointerdown", outside, true);
    window.removeEventListener("resize", place);
    window.removeEventListener("scroll", place, true);
    window.visualViewport?.removeEventListener("resize", place);
    window.visualViewport?.removeEventListener("scroll", place);
    if (focusTrigger) trigger.focus({ preventScroll: true });
  }

  const outside = (e) => { if (!node.contains(e.target) && !box?.contains(e.target)) close(); };

  function choose(value) {
    select.value = value;
    close(true);
    refresh();
    select.dispatchEvent(new Event("input", { bubbles: true }));
    select.dispatchEvent(new Event("change", { bubbles: true }));
  }

  function open(focus = "selected") {
    if (box || trigger.disabled) return;
    box = el("div", "list-picker-box");
    box.setAttribute("role", "listbox");
    box.setAttribute("popover", "manual");
    for (const o of enabled()) {
      const item = el("button", o.selected ? "list-picker-option on" : "list-picker-option",
        `${dotHtml(colorOf(o.value))}<span>${esc(o.textContent)}</span>${o.selected ? icon("check", 15) : ""}`);
      item.type = "button";
      item.setAttribute("role", "option");
      item.setAttribute("aria-selected", o.selected ? "true" : "false");
      item.dataset.value = o.value;
      item.addEventListener("click", () => choose(o.value));
      box.append(item);
    }
    box.addEventListener("keydown", (e) => {
      const list = items();
      const at = list.indexOf(document.activeElement);
      const go = (i) => { e.preventDefault(); list[(i + list.length) % list.length]?.focus(); };
      if (e.key === "ArrowDown") go(at + 1);
      else if (e.key === "ArrowUp") go(at - 1);
      else if (e.key === "Home") go(0);
      else if (e.key === "End") go(list.length - 1);
      else if (e.key === "Escape") { e.preventDefault(); e.stopPropagation(); close(true); }
      else if (e.key === "Tab") close();
    });
    (trigger.closest("dialog") ?? node).append(box);
    try { box.showPopover(); } catch { /* no top layer: the box stays in place */ }
    trigger.setAttribute("aria-expanded", "true");
    place();
    document.addEventListener("pointerdown", outside, true);
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    window.visualViewport?.addEventListener("resize", place);
    window.visualViewport?.addEventListener("scroll", place);
    const list = items();
    const target = focus === "first" ? list[0] : focus === "last" ? list[list.length - 1]
      : list.find((i) => i.getAttribute("aria-selected") === "true") ?? list[0];
    target?.focus({ preventScroll: true });
  }

  trigger.addEventListener("click", () => (box ? close(true) : open()));
  trigger.addEventListener("keydown", (e) => {
    const how = { ArrowDown: "selected", ArrowUp: "selected", Home: "first", End: "last" }[e.key];
    if (!how) return;
    e.preventDefault();
    open(how);
  });
  const onSelect = () => refresh();
  for (const name of ["input", "change", "draft-restored"]) select.addEventListener(name, onSelect);
  const dialog = select.closest("dialog");
  const onDialogClose = () => close();
  dialog?.addEventListener("close", onDialogClose);
  refresh();

  function destroy() {
    close();
    for (const name of ["input", "change", "draft-restored"]) select.removeEventListener(name, onSelect);
    dialog?.removeEventListener("close", onDialogClose);
  }
  return { node, trigger, refresh, close, destroy };
}
