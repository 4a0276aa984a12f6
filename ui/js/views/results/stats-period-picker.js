// The period control of the statistics screen: the kind of period, steps back and forth and a
// calendar popover. It calls no command; it only holds the period and reports changes.
import { t, locale } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { el } from "../../widgets/ui.js";
import { icon } from "../../core/icons.js";
import { isoDate, todayDate, startOfWeek } from "../../core/format.js";
import { holdBack } from "../../core/layer.js";
import { PERIODS, WEEKDAYS, periodSpan, shiftPeriod, periodIsCurrent, noon, addDays } from "../plan.js";

const STEP_TITLES = {
  day: ["Предыдущий день", "Следующий день"],
  week: ["Предыдущая неделя", "Следующая неделя"],
  month: ["Предыдущий месяц", "Следующий месяц"],
};
const CURRENT_LABEL = { day: "Сегодня", week: "Эта неделя", month: "Этот месяц" };
const PICK_LABEL = { day: "Выбрать день", week: "Выбрать неделю", month: "Выбрать месяц" };
const DIALOG_LABEL = { day: "Выбор дня", week: "Выбор недели", month: "Выбор месяца" };
const NOTE = { day: "Выберите дату", week: "Выберите неделю · Пн — Вс", month: "Выберите месяц" };

const capital = (s) => (s ? s.charAt(0).toLocaleUpperCase(locale()) + s.slice(1) : s);

// A date whose period starts no later than the period around today.
export function periodAllowed(period, d) {
  if (!d || d.getFullYear() < 1) return false;
  return periodSpan(period, d).from.getTime() <= periodSpan(period, todayDate()).from.getTime();
}

// The same day of the month `months` away, cut to that month's last day.
export function shiftMonths(d, months) {
  const target = new Date(2000, 0, 1, 12, 0, 0);
  target.setFullYear(d.getFullYear(), d.getMonth() + months, 1);
  const last = new Date(2000, 0, 1, 12, 0, 0);
  last.setFullYear(target.getFullYear(), target.getMonth() + 1, 0);
  target.setDate(Math.min(d.getDate(), last.getDate()));
  return target;
}

function monthOf(d) {
  const r = new Date(2000, 0, 1, 12, 0, 0);
  r.setFullYear(d.getFullYear(), d.getMonth(), 1);
  return r;
}

function triggerLines(period, shown) {
  const { from, to } = periodSpan(period, shown);
  if (period === "month") {
    return [capital(from.toLocaleDateString(locale(), { month: "long" })), String(from.getFullYear())];
  }
  if (period === "week") {
    const same = from.getMonth() === to.getMonth() && from.getFullYear() === to.getFullYear();
    const month = same ? "long" : "short";
    let main;
    try {
      main = new Intl.DateTimeFormat(locale(), { day: "numeric", month }).formatRange(from, to);
    } catch {
      main = `${from.toLocaleDateString(locale(), { day: "numeric", month })} — ${to.toLocaleDateString(locale(), { day: "numeric", month })}`;
    }
    const years = from.getFullYear() === to.getFullYear() ? String(from.getFullYear()) : `${from.getFullYear()} — ${to.getFullYear()}`;
    return [main, years];
  }
  return [
    shown.toLocaleDateString(locale(), { day: "numeric", month: "long" }),
    `${capital(shown.toLocaleDateString(locale(), { weekday: "long" }))}, ${shown.getFullYear()}`,
  ];
}

export function statsPeriodPicker({ period = "day", anchor = null, onChange = () => {} } = {}) {
  const state = { period, anchor: anchor ? noon(anchor) : null };
  let dead = false;
  let calendar = null;

  const node = el("div", "stats-period-toolbar");
  const kinds = el("div", "stats-period-kinds pills");
  kinds.setAttribute("role", "group");
  kinds.setAttribute("aria-label", t("Период статистики"));
  const kindButtons = PERIODS.map((p) => {
    const b = el("button", "pill", esc(t(p.label)));
    b.type = "button";
    b.dataset.period = p.id;
    b.addEventListener("click", () => change({ period: p.id, anchor: state.anchor }));
    kinds.append(b);
    return b;
  });
  const nav = el("div", "stats-period-nav");
  const prev = el("button", "arrow prev", icon("chevron-left", 18));
  prev.type = "button";
  const trigger = el("button", "stats-period-trigger", "<b></b><small></small>");
  trigger.type = "button";
  trigger.setAttribute("aria-haspopup", "dialog");
  trigger.setAttribute("aria-expanded", "false");
  const next = el("button", "arrow next", icon("chevron-right", 18));
  next.type = "button";
  nav.append(prev, trigger, next);
  const current = el("button", "stats-period-current pill");
  current.type = "button";
  node.append(kinds, nav, current);

  const shown = () => state.anchor ?? todayDate();

  prev.addEventListener("click", () => change({ period: state.period, anchor: shiftPeriod(state.period, shown(), -1) }));
  next.addEventListener("click", () => change({ period: state.period, anchor: shiftPeriod(state.period, shown(), 1) }));
  current.addEventListener("click", () => change({ period: state.period, anchor: null }));
  trigger.addEventListener("click", () => (calendar ? closeCalendar() : openCalendar()));
  trigger.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      if (!calendar) openCalendar();
    }
  });

  function paint() {
    const p = state.period;
    const d = shown();
    const span = periodSpan(p, d);
    node.dataset.period = p;
    node.dataset.from = isoDate(span.from);
    node.dataset.to = isoDate(span.to);
    kindButtons.forEach((b) => {
      const on = b.dataset.period === p;
      b.classList.toggle("on", on);
      b.setAttribute("aria-pressed", on ? "true" : "false");
    });
    const [main, second] = triggerLines(p, d);
    trigger.querySelector("b").textContent = main;
    trigger.querySelector("small").textContent = second;
    trigger.setAttribute("aria-label", `${t(PICK_LABEL[p])}: ${main}, ${second}`);
    const isCurrent = periodIsCurrent(p, d);
    current.textContent = t(CURRENT_LABEL[p]);
    current.disabled = isCurrent;
    next.disabled = isCurrent;
    prev.disabled = !periodAllowed(p, shiftPeriod(p, d, -1));
    prev.title = t(STEP_TITLES[p][0]);
    prev.setAttribute("aria-label", prev.title);
    next.title = t(STEP_TITLES[p][1]);
    next.setAttribute("aria-label", next.title);
  }

  async function change(nextState) {
    if (dead) return;
    await closeCalendar();
    if (dead) return;
    state.period = nextState.period;
    state.anchor = nextState.anchor ? noon(nextState.anchor) : null;
    paint();
    onChange({ period: state.period, anchor: state.anchor });
  }

  // ---- calendar ----

  function closeCalendar(returnFocus = false) {
    if (!calendar) return Promise.resolve();
    const c = calendar;
    calendar = null;
    c.cleanup();
    trigger.setAttribute("aria-expanded", "false");
    if (returnFocus) trigger.focus();
    return new Promise((resolve) => c.release(resolve));
  }

  function openCalendar() {
    if (dead || calendar) return;
    const p = state.period;
    const box = el("div", "stats-calendar");
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-label", t(DIALOG_LABEL[p]));
    box.tabIndex = -1;
    if (typeof box.showPopover === "function") box.setAttribute("popover", "manual");
    let focusDate = noon(shown());
    let view = monthOf(focusDate);

    const headRow = el("div", "cal-head");
    const back = el("button", "arrow", icon("chevron-left", 16));
    back.type = "button";
    const heading = el("b", "cal-title");
    const fwd = el("button", "arrow", icon("chevron-right", 16));
    fwd.type = "button";
    headRow.append(back, heading, fwd);
    const grid = el("div", `cal-grid ${p}`);
    grid.setAttribute("role", "grid");
    const note = el("p", "cal-note", esc(t(NOTE[p])));
    box.append(headRow, grid, note);

    const today = todayDate();
    const selectedSpan = periodSpan(p, shown());
    const inSelected = (d) => d >= selectedSpan.from && d <= selectedSpan.to;

    function render() {
      grid.replaceChildren();
      if (p === "month") {
        heading.textContent = String(view.getFullYear());
        back.title = t("Предыдущий год");
        fwd.title = t("Следующий год");
        back.disabled = view.getFullYear() <= 1;
        fwd.disabled = view.getFullYear() >= today.getFullYear();
        for (let m = 0; m < 12; m += 1) {
          const d = new Date(2000, m, 1, 12, 0, 0);
          d.setFullYear(view.getFullYear());
          const b = el("button", "cal-month", esc(capital(d.toLocaleDateString(locale(), { month: "long" }))));
          b.type = "button";
          b.dataset.date = isoDate(d);
          b.disabled = !periodAllowed("month", d);
          b.setAttribute("aria-pressed", inSelected(d) ? "true" : "false");
          b.tabIndex = d.getMonth() === focusDate.getMonth() ? 0 : -1;
          b.addEventListener("click", () => pick(d));
          grid.append(b);
        }
      } else {
        heading.textContent = capital(view.toLocaleDateString(locale(), { month: "long", year: "numeric" }));
        back.title = t("Предыдущий месяц");
        fwd.title = t("Следующий месяц");
        back.disabled = view.getFullYear() <= 1 && view.getMonth() === 0;
        fwd.disabled = shiftMonths(view, 1) > today;
        for (const w of WEEKDAYS) grid.append(el("span", "cal-wd", esc(t(w))));
        const start = noon(startOfWeek(view));
        const lastDay = new Date(2000, 0, 1, 12, 0, 0);
        lastDay.setFullYear(view.getFullYear(), view.getMonth() + 1, 0);
        for (let w = start; w <= lastDay; w = addDays(w, 7)) {
          if (p === "week") {
            const to = addDays(w, 6);
            const b = el("button", "cal-week");
            b.type = "button";
            b.dataset.date = isoDate(w);
            const full = { day: "numeric", month: "long", year: "numeric" };
            b.setAttribute("aria-label", t("Неделя {from} — {to}", {
              from: w.toLocaleDateString(locale(), full), to: to.toLocaleDateString(locale(), full),
            }));
            for (let i = 0; i < 7; i += 1) {
              const d = addDays(w, i);
              const cell = el("span", `cal-day${d.getMonth() !== view.getMonth() ? " dim" : ""}${isoDate(d) === isoDate(today) ? " today" : ""}`, String(d.getDate()));
              b.append(cell);
            }
            b.disabled = !periodAllowed("week", w);
            b.setAttribute("aria-pressed", inSelected(w) ? "true" : "false");
            b.tabIndex = isoDate(noon(startOfWeek(focusDate))) === isoDate(w) ? 0 : -1;
            b.addEventListener("click", () => pick(w));
            grid.append(b);
          } else {
            for (let i = 0; i < 7; i += 1) {
              const d = addDays(w, i);
              const isToday = isoDate(d) === isoDate(today);
              const b = el("button", `cal-day${d.getMonth() !== view.getMonth() ? " dim" : ""}${isToday ? " today" : ""}`, String(d.getDate()));
              b.type = "button";
              b.dataset.date = isoDate(d);
              if (isToday) b.setAttribute("aria-current", "date");
              b.setAttribute("aria-label", d.toLocaleDateString(locale(), { day: "numeric", month: "long", year: "numeric" }));
              b.disabled = !periodAllowed("day", d);
              b.setAttribute("aria-pressed", inSelected(d) ? "true" : "false");
              b.tabIndex = isoDate(d) === isoDate(focusDate) ? 0 : -1;
              b.addEventListener("click", () => pick(d));
              grid.append(b);
            }
          }
        }
      }
    }

    function focusCurrent() {
      const b = grid.querySelector('button[tabindex="0"]');
      b?.focus();
    }

    function moveTo(d) {
      if (!d || !periodAllowed(p, d)) return;
      focusDate = noon(d);
      const inView = (x) => x.getMonth() === view.getMonth() && x.getFullYear() === view.getFullYear();
      if (p === "month") {
        if (focusDate.getFullYear() !== view.getFullYear()) view = monthOf(focusDate);
      } else if (p === "week") {
        // A week row belongs to the grid of the month its Monday or its Sunday is in.
        const monday = noon(startOfWeek(focusDate));
        if (!inView(monday) && !inView(addDays(monday, 6))) view = monthOf(focusDate);
      } else if (!inView(focusDate)) {
        view = monthOf(focusDate);
      }
      render();
      focusCurrent();
    }

    function pick(d) {
      let chosen = noon(d);
      if (p === "week") chosen = noon(startOfWeek(chosen));
      if (p === "month") chosen = monthOf(chosen);
      change({ period: p, anchor: chosen }).then(() => trigger.focus());
    }

    back.addEventListener("click", () => {
      view = p === "month" ? shiftMonths(view, -12) : shiftMonths(view, -1);
      render();
    });
    fwd.addEventListener("click", () => {
      view = p === "month" ? shiftMonths(view, 12) : shiftMonths(view, 1);
      render();
    });

    grid.addEventListener("keydown", (e) => {
      const d = focusDate;
      let target = null;
      const big = e.ctrlKey || e.metaKey || p === "month";
      switch (e.key) {
        case "ArrowLeft": target = p === "month" ? shiftMonths(d, -1) : addDays(d, p === "week" ? -7 : -1); break;
        case "ArrowRight": target = p === "month" ? shiftMonths(d, 1) : addDays(d, p === "week" ? 7 : 1); break;
        case "ArrowUp": target = p === "month" ? shiftMonths(d, -3) : addDays(d, -7); break;
        case "ArrowDown": target = p === "month" ? shiftMonths(d, 3) : addDays(d, 7); break;
        case "PageUp": target = shiftMonths(d, big ? -12 : -1); break;
        case "PageDown": target = shiftMonths(d, big ? 12 : 1); break;
        case "Home":
          if (p === "day") target = noon(startOfWeek(d));
          else if (p === "week") target = noon(startOfWeek(monthOf(view)));
          else target = shiftMonths(monthOf(d), -d.getMonth());
          break;
        case "End": {
          if (p === "day") target = addDays(noon(startOfWeek(d)), 6);
          else if (p === "week") {
            const lastDay = new Date(2000, 0, 1, 12, 0, 0);
            lastDay.setFullYear(view.getFullYear(), view.getMonth() + 1, 0);
            target = noon(startOfWeek(lastDay));
          } else target = shiftMonths(monthOf(d), 11 - d.getMonth());
          if (!periodAllowed(p, target)) target = periodSpan(p, todayDate()).from;
          break;
        }
        default: return;
      }
      e.preventDefault();
      moveTo(target);
    });
    grid.addEventListener("focusin", (e) => {
      const b = e.target.closest?.("button[data-date]");
      if (!b) return;
      for (const other of grid.querySelectorAll("button[data-date]")) other.tabIndex = other === b ? 0 : -1;
    });

    function place() {
      const r = trigger.getBoundingClientRect();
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
    const onOutside = (e) => {
      if (!box.contains(e.target) && !trigger.contains(e.target)) closeCalendar();
    };
    const onKey = (e) => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        closeCalendar(true);
      }
    };
    render();
    document.body.append(box);
    if (box.hasAttribute("popover")) {
      try { box.showPopover(); } catch { /* shown as a plain fixed box */ }
    }
    place();
    window.addEventListener("resize", place);
    window.addEventListener("scroll", place, true);
    document.addEventListener("pointerdown", onOutside, true);
    document.addEventListener("focusin", onOutside, true);
    box.addEventListener("keydown", onKey);
    const release = holdBack(() => {
      if (calendar?.box === box) {
        calendar = null;
        cleanup();
        trigger.setAttribute("aria-expanded", "false");
      }
    });
    function cleanup() {
      window.removeEventListener("resize", place);
      window.removeEventListener("scroll", place, true);
      document.removeEventListener("pointerdown", onOutside, true);
      document.removeEventListener("focusin", onOutside, true);
      box.remove();
    }
    calendar = { box, cleanup, release };
    trigger.setAttribute("aria-expanded", "true");
    focusCurrent();
  }

  paint();

  return {
    node,
    update({ period: p = state.period, anchor: a = state.anchor, hidden = false } = {}) {
      if (dead) return;
      state.period = p;
      state.anchor = a ? noon(a) : null;
      node.hidden = !!hidden;
      if (hidden) closeCalendar();
      paint();
    },
    destroy() {
      dead = true;
      closeCalendar();
    },
  };
}
