// The period control of the statistics screen: the kind of period, steps back and forth and a
// calendar popover. It calls no command; it only holds the period and reports changes.
import { t, locale } from "../../core/i18n.js";
import { esc } from "../../core/html.js";
import { el } from "../../widgets/ui.js";
import { icon } from "../../core/icons.js";
import { isoDate, todayDate } from "../../core/format.js";
import { openMonthCalendar } from "../../widgets/month-calendar.js";
import { PERIODS, periodSpan, shiftPeriod, periodIsCurrent, noon } from "../plan.js";

const STEP_TITLES = {
  day: ["Предыдущий день", "Следующий день"],
  week: ["Предыдущая неделя", "Следующая неделя"],
  month: ["Предыдущий месяц", "Следующий месяц"],
};
const CURRENT_LABEL = { day: "Сегодня", week: "Эта неделя", month: "Этот месяц" };
const PICK_LABEL = { day: "Выбрать день", week: "Выбрать неделю", month: "Выбрать месяц" };
const DIALOG_LABEL = { day: "Выбор дня", week: "Выбор недели", month: "Выбор месяца" };
const NOTE = { day: "Выберите дату", week: "Выберите неделю · Пн — Вс", month: "Выберите месяц" };

// The first day of year 1: no period starts before it.
const FIRST_DAY = (() => {
  const d = new Date(2000, 0, 1, 12, 0, 0);
  d.setFullYear(1, 0, 1);
  return d;
})();

const capital = (s) => (s ? s.charAt(0).toLocaleUpperCase(locale()) + s.slice(1) : s);

// A date whose period starts no later than the period around today.
export function periodAllowed(period, d) {
  if (!d || d.getFullYear() < 1) return false;
  return periodSpan(period, d).from.getTime() <= periodSpan(period, todayDate()).from.getTime();
}

function triggerLines(period, shown) {
  const { from, to } = periodSpan(period, shown);
  if (period === "month") {
    return [capital(from.toLocaleDateString(locale(), { month: "long" })), String(from.getFullYear())];
  }
  if (period === "week") {
    const years = from.getFullYear() === to.getFullYear() ? String(from.getFullYear()) : `${from.getFullYear()} — ${to.getFullYear()}`;
    return [weekRange(from, to), years];
  }
  return [
    shown.toLocaleDateString(locale(), { day: "numeric", month: "long" }),
    `${capital(shown.toLocaleDateString(locale(), { weekday: "long" }))}, ${shown.getFullYear()}`,
  ];
}

// The week's days as a locale range. The second line names the year, so a week across two
// years is written without its years: a range of dates in two years would name each again.
function weekRange(from, to) {
  const sameYear = from.getFullYear() === to.getFullYear();
  const month = sameYear && from.getMonth() === to.getMonth() ? "long" : "short";
  const format = new Intl.DateTimeFormat(locale(), { day: "numeric", month });
  let dash = " – ";
  try {
    if (sameYear) return format.formatRange(from, to);
    // The locale's dash between two days of different months of one year.
    const parts = format.formatRangeToParts(new Date(2001, 0, 31, 12), new Date(2001, 1, 1, 12));
    dash = parts.find((part) => part.type === "literal" && part.source === "shared")?.value ?? dash;
  } catch {
    // No ranges in this engine: two dates and a dash.
  }
  return `${format.format(from)}${dash}${format.format(to)}`;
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
    return calendar.close(returnFocus);
  }

  function openCalendar() {
    if (dead || calendar) return;
    const p = state.period;
    const span = periodSpan(p, shown());
    calendar = openMonthCalendar({
      kind: p, value: shown(), selected: span, min: FIRST_DAY, max: todayDate(),
      anchor: trigger, keep: [trigger], home: trigger, className: "stats-calendar",
      label: t(DIALOG_LABEL[p]), note: t(NOTE[p]),
      onPick: (d) => change({ period: p, anchor: d }).then(() => trigger.focus()),
      onClose: () => {
        calendar = null;
        trigger.setAttribute("aria-expanded", "false");
      },
    });
    trigger.setAttribute("aria-expanded", "true");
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
