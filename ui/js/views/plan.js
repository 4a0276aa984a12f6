// The plan: a day, week or month of focus, breaks and violations, and the period arithmetic the
// period control and the statistics screen share. Dates inside are local dates at 12:00, so a
// step of a day never lands on a neighbouring date on a clock-change day.
import { invoke } from "../core/api.js";
import { t, plural, locale } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { el, tiles, card, bar, button } from "../widgets/ui.js";
import {
  todayKey, todayDate, isoDate, startOfWeek, hm, clockHours, decimalHours, stopwatch, hhmm,
} from "../core/format.js";
import { openLayer, closeLayer } from "../core/layer.js";
import { segmentRows } from "./plan/segment-layout.js";

export const PERIODS = [
  { id: "day", label: "День" },
  { id: "week", label: "Неделя" },
  { id: "month", label: "Месяц" },
];

export const IDLE_REASONS = [
  ["awaiting", "Ждали старта следующего отрезка"],
  ["paused", "Пауза внутри отрезка"],
  ["no_session", "Сессия не запущена"],
];

export const OUTCOME_WORD = { aborted: "брошен", skipped: "пропущен", system_sleep: "съеден сном" };

export const WEEKDAYS = ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"];

export const MIN_SPAN_HOURS = 8;
const HOUR = 3600 * 1000;

const finished = (outcome) => outcome === "completed" || outcome === "manual_completed";

export function noon(d) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12, 0, 0);
}

export function addDays(d, n) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, 12, 0, 0);
}

export function keyDate(key) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(key ?? ""));
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0);
  d.setFullYear(Number(m[1]));
  return d.getMonth() === Number(m[2]) - 1 ? d : null;
}

function monthStart(d, delta = 0) {
  const r = new Date(2000, 0, 1, 12, 0, 0);
  r.setFullYear(d.getFullYear(), d.getMonth() + delta, 1);
  return r;
}

function monthEnd(d) {
  const r = new Date(2000, 0, 1, 12, 0, 0);
  r.setFullYear(d.getFullYear(), d.getMonth() + 1, 0);
  return r;
}

export function periodSpan(period, anchor) {
  const a = noon(anchor);
  if (period === "week") {
    const from = noon(startOfWeek(a));
    return { from, to: addDays(from, 6) };
  }
  if (period === "month") return { from: monthStart(a), to: monthEnd(a) };
  return { from: a, to: a };
}

export function shiftPeriod(period, anchor, delta) {
  const a = noon(anchor);
  if (period === "month") return monthStart(a, delta);
  if (period === "week") return addDays(a, 7 * delta);
  return addDays(a, delta);
}

export function periodIsCurrent(period, anchor) {
  return isoDate(periodSpan(period, anchor).from) === isoDate(periodSpan(period, todayDate()).from);
}

export function periodLabel(period, anchor) {
  const a = noon(anchor);
  const thisYear = todayDate().getFullYear();
  if (period === "month") return a.toLocaleDateString(locale(), { month: "long", year: "numeric" });
  if (period === "week") {
    const { from, to } = periodSpan("week", a);
    const dm = { day: "numeric", month: "long" };
    const text = `${from.toLocaleDateString(locale(), dm)} — ${to.toLocaleDateString(locale(), dm)}`;
    return to.getFullYear() !== thisYear || from.getFullYear() !== thisYear ? `${text} ${to.getFullYear()}` : text;
  }
  const options = { weekday: "long", day: "numeric", month: "long" };
  if (a.getFullYear() !== thisYear) options.year = "numeric";
  return a.toLocaleDateString(locale(), options);
}

// ---- drawing shared by the week and the month ----

export function focusLabel(secs) {
  const n = Math.max(0, Number(secs) || 0);
  if (n < 3600) return t("{m} мин", { m: Math.max(1, Math.round(n / 60)) });
  return t("{h} ч", { h: decimalHours(n) });
}

export function breakParts(value) {
  if (value && typeof value === "object") {
    return { short: Number(value.short) || 0, long: Number(value.long) || 0, custom: Number(value.custom) || 0 };
  }
  return { short: Number(value) || 0, long: 0, custom: 0 };
}

export function dayShares(focus, brk, rest, violations, max, budget, custom = 0) {
  const pct = (v) => (max > 0 ? (Math.max(0, v) / max) * 100 : 0);
  const parts = {
    focus: focus > 0 ? Math.max(6, pct(focus)) : 0,
    break: brk > 0 ? Math.max(3, pct(brk)) : 0,
    rest: rest > 0 ? Math.max(3, pct(rest)) : 0,
    custom: custom > 0 ? Math.max(3, pct(custom)) : 0,
    violations: Math.min(Math.max(0, violations), 5) * 3,
  };
  const sum = parts.focus + parts.break + parts.rest + parts.custom + parts.violations;
  if (sum > budget) for (const k of Object.keys(parts)) parts[k] *= budget / sum;
  return parts;
}

// Stacked from the bottom: violations, break, rest, custom, focus.
export function fillBands(node, shares) {
  for (const k of ["violations", "break", "rest", "custom", "focus"]) {
    if (!(shares[k] > 0)) continue;
    const band = el("i", `band ${k}`);
    band.style.height = `${shares[k].toFixed(2)}%`;
    node.append(band);
  }
  return node;
}

export function bestWindow(segments) {
  const hours = new Array(24).fill(0);
  let any = false;
  for (const s of segments ?? []) {
    if (s?.kind !== "focus") continue;
    const start = Date.parse(s.started_at), end = Date.parse(s.ended_at);
    if (!Number.isFinite(start) || !Number.isFinite(end)) continue;
    hours[new Date(start).getHours()] += Math.max(0, end - start);
    any = true;
  }
  if (!any) return null;
  let best = -1, bestSum = -1;
  for (let h = 0; h <= 21; h += 1) {
    const sum = hours[h] + hours[h + 1] + hours[h + 2];
    if (best < 0 || sum > bestSum || (sum === bestSum && hours[h] > 0 && hours[best] === 0)) {
      best = h;
      bestSum = sum;
    }
  }
  const two = (n) => String(n).padStart(2, "0");
  return `${two(best)}:00 — ${two(best + 3)}:00`;
}

// The timeline of a day: whole hours around the segments, at least eight of them.
export function dayTimeline(placed) {
  const first = Math.min(...placed.map((p) => p.start));
  const last = Math.max(...placed.map((p) => p.end));
  const floorHour = (ms) => { const d = new Date(ms); d.setMinutes(0, 0, 0); return d.getTime(); };
  let start = floorHour(first);
  let end = floorHour(last) + HOUR;
  if (end - start < MIN_SPAN_HOURS * HOUR) {
    const d = new Date(start);
    const midnight = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 0, 0, 0).getTime();
    end = Math.min(start + MIN_SPAN_HOURS * HOUR, Math.max(end, midnight));
    start = Math.min(start, end - MIN_SPAN_HOURS * HOUR);
  }
  return { start, end };
}

export function hourTicks(start, end) {
  const spanHours = (end - start) / HOUR;
  const step = Math.max(1, Math.round(spanHours / 6));
  const out = [];
  for (let at = start; at <= end; at += step * HOUR) {
    const d = new Date(at);
    const atEnd = at === end;
    const label = atEnd && d.getHours() === 0 && d.getMinutes() === 0 ? "24" : String(d.getHours()).padStart(2, "0");
    out.push({ at, label, pct: ((at - start) / (end - start)) * 100 });
  }
  return out;
}

function blockLabel(s) {
  if (s.custom_name) return s.custom_name;
  if (s.task_title) return s.task_title;
  if (s.kind === "custom") return t("Свой отрезок");
  if (s.kind === "focus") return t("Фокус");
  if (s.kind === "break_long") return t("Отдых");
  return t("Перерыв");
}

function rowName(s) {
  if (s.custom_name) return s.custom_name;
  if (s.task_title) return s.task_title;
  if (s.kind === "custom") return t("Свой отрезок");
  if (s.kind === "focus") return t("без задачи");
  if (s.kind === "break_short") return t("Перерыв");
  return t("Отдых");
}

function segmentSecs(s) {
  const worked = Number(s.worked_secs);
  if (worked > 0) return worked;
  const span = (Date.parse(s.ended_at) - Date.parse(s.started_at)) / 1000;
  return Number.isFinite(span) ? Math.max(0, span) : 0;
}

function lengthText(s) {
  const secs = segmentSecs(s);
  let text = secs < 60 ? t("меньше минуты") : hm(secs);
  if (!finished(s.outcome)) text += ` · ${OUTCOME_WORD[s.outcome] ? t(OUTCOME_WORD[s.outcome]) : t("прерван")}`;
  return text;
}

function errorLine(error) {
  return el("p", "error", esc(error?.message ?? String(error)));
}

// ---- the "time and history" layer of an open-ended group ----

const TIME_PATTERN = /^(?:(\d+):)?(\d{1,2}):([0-5]\d)$/;

export function parseWorkedTime(text) {
  const m = TIME_PATTERN.exec(String(text ?? "").trim());
  if (!m) return null;
  return (Number(m[1] ?? 0) * 3600) + Number(m[2]) * 60 + Number(m[3]);
}

async function openHistory(groupId, redraw) {
  let history;
  try {
    history = await invoke("timer_history", { groupId });
  } catch {
    return;
  }
  const worked = Math.max(0, Number(history?.worked_secs) || 0);
  const body = el("div", "time-history");
  const field = el("input", "input");
  field.value = stopwatch(worked);
  field.placeholder = "00:00";
  field.id = `worked-${Math.random().toString(36).slice(2)}`;
  const label = el("label", "field-caption", esc(t("Фактическое время без пауз")));
  label.htmlFor = field.id;
  body.append(label, field);
  for (const v of history?.versions ?? []) {
    body.append(el("p", "muted version", esc(t("Ранее: {time}", { time: stopwatch(v?.group_worked_secs ?? v?.worked_secs ?? 0) }))));
  }
  const note = el("p", "error");
  note.hidden = true;
  const save = button(t("Сохранить"), { kind: "primary" });
  if (!history?.finished) {
    save.disabled = true;
    body.append(el("p", "muted", esc(t("Сначала завершите отрезок"))));
  }
  body.append(note);
  const foot = el("div", "row");
  foot.append(save);
  const layer = openLayer({ title: t("Время и история"), body, foot });
  save.addEventListener("click", async () => {
    const secs = parseWorkedTime(field.value);
    if (secs === null || secs > worked) {
      note.textContent = t("Укажите меньшее время в формате ММ:СС или ЧЧ:ММ:СС");
      note.hidden = false;
      return;
    }
    save.disabled = true;
    try {
      await invoke("timer_correct", { groupId, workedSecs: secs });
      closeLayer(layer.node, redraw);
    } catch (e) {
      note.textContent = e?.message ?? String(e);
      note.hidden = false;
      save.disabled = false;
    }
  });
}

// ---- day ----

async function drawDay(root, body, anchor, goal, signal, redraw) {
  const date = isoDate(anchor);
  const isToday = date === todayKey();
  const [day, tasks] = await Promise.all([
    invoke("stats_day", { date }),
    isToday ? invoke("tasks_list").catch(() => []) : Promise.resolve(null),
  ]);
  if (signal?.aborted) return;
  const facts = day.facts ?? {};
  const focusSecs = Number(facts.focus_secs) || 0;
  const list = [
    { value: clockHours(focusSecs), label: isToday ? t("фокус сегодня") : t("фокус за день") },
    { value: `${facts.completed_focus ?? 0}/${goal}`, label: t("отрезков к цели") },
  ];
  if (Number(day.unplanned_segments) > 0) list.push({ value: String(day.unplanned_segments), label: t("внеплановых отрезков") });
  if (isToday) {
    const open = (Array.isArray(tasks) ? tasks : []).filter(
      (task) => !task.done && !task.completed_at && task.due_date && String(task.due_date) <= date,
    ).length;
    list.push({ value: String(open), label: plural(open, "задача на сегодня", "задачи на сегодня", "задач на сегодня") });
  }
  const vio = Number(facts.violations) || 0;
  list.push({ value: String(vio), label: plural(vio, "нарушение", "нарушения", "нарушений"), tone: vio > 0 ? "accent" : "" });
  root.querySelector(".tiles").replaceWith(tiles(list));

  body.replaceChildren();
  const segments = Array.isArray(day.segments) ? day.segments : [];
  if (!segments.length) {
    body.append(el("p", "muted empty", esc(isToday ? t("сегодня отрезков ещё не было") : t("в этот день отрезков не было"))));
    return;
  }
  const { placed, rows } = segmentRows(segments);
  if (placed.length) {
    const { start, end } = dayTimeline(placed);
    const span = end - start;
    const line = el("div", "plan-timeline day-line");
    line.style.setProperty("--rows", String(Math.max(1, rows)));
    for (const p of placed) {
      const s = p.segment;
      const label = blockLabel(s);
      const times = `${hhmm(p.start)} — ${hhmm(p.end)}`;
      const block = el("div", `plan-block block ${s.kind}${finished(s.outcome) ? "" : " unfinished"}`,
        `<b>${esc(label)}</b><small>${esc(times)}</small>`);
      block.dataset.kind = s.kind;
      block.style.left = `${(((p.start - start) / span) * 100).toFixed(3)}%`;
      block.style.width = `${(((p.end - p.start) / span) * 100).toFixed(3)}%`;
      block.style.top = `calc(${p.row} * var(--row-h, 44px))`;
      block.title = [label, times, OUTCOME_WORD[s.outcome] ? t(OUTCOME_WORD[s.outcome]) : ""].filter(Boolean).join(" · ");
      line.append(block);
    }
    const ticks = el("div", "plan-ticks");
    for (const tick of hourTicks(start, end)) {
      const mark = el("span", "tick", esc(tick.label));
      mark.style.left = `${tick.pct.toFixed(3)}%`;
      ticks.append(mark);
    }
    body.append(line, ticks);
  }

  const listCard = card(t("Отрезки дня"), "", "plan-day-list");
  const seenGroups = new Set();
  for (const p of placed) {
    const s = p.segment;
    const open = s.mode === "open_ended";
    if (!(s.kind === "focus" || s.kind === "custom" || open)) continue;
    const row = el("div", "plan-row");
    const dot = el("span", `dot${s.kind === "custom" ? " custom" : ""}${s.outcome === "completed" ? "" : " bad"}`);
    row.append(el("span", "time", esc(hhmm(p.start))), dot);
    const name = el("span", "name", esc(rowName(s)));
    if (open) name.append(el("small", "unplanned", esc(t("Внеплановый"))));
    row.append(name, el("span", "len", esc(lengthText(s))));
    if (open && s.group_id && !seenGroups.has(s.group_id)) {
      seenGroups.add(s.group_id);
      row.append(button(t("Время и история"), { kind: "ghost", onClick: () => openHistory(s.group_id, redraw) }));
    }
    listCard.append(row);
  }
  body.append(listCard);
}

// ---- week and month ----

function blankDay(date) {
  return { date, focus_secs: 0, completed_focus: 0, violations_count: 0, quality_score: 0 };
}

async function daysOf(from, to) {
  const rows = await invoke("stats_range", { from: isoDate(from), to: isoDate(to) });
  const byDate = new Map((Array.isArray(rows) ? rows : []).map((r) => [r.date, r]));
  const out = [];
  for (let d = from; d <= to; d = addDays(d, 1)) {
    const key = isoDate(d);
    out.push({ day: d, key, stats: byDate.get(key) ?? blankDay(key) });
  }
  return out;
}

async function breaksOf(from, to) {
  try {
    const map = await invoke("stats_break_secs", { from: isoDate(from), to: isoDate(to), byKind: true });
    return map && typeof map === "object" ? map : {};
  } catch {
    return {};
  }
}

function tooltipOf(stats, parts, withDate) {
  const n = Number(stats.completed_focus) || 0;
  let text = t("фокус {focus} ч · перерыв {rest} ч · {n} {word}", {
    focus: decimalHours(stats.focus_secs), rest: decimalHours(parts.short + parts.long), n,
    word: plural(n, "отрезок", "отрезка", "отрезков"),
  });
  if (withDate) text = `${stats.date} · ${text} · ${t("качество {quality}", { quality: stats.quality_score ?? 0 })}`;
  if (parts.custom > 0) text += ` · ${t("Свой отрезок")} ${decimalHours(parts.custom)} ${t("ч")}`;
  return text;
}

async function drawWeek(root, body, anchor, goal, signal) {
  const { from, to } = periodSpan("week", anchor);
  const days = await daysOf(from, to);
  if (signal?.aborted) return;
  const breaks = await breaksOf(from, to);
  if (signal?.aborted) return;
  const today = todayKey();
  const sum = (k) => days.reduce((a, d) => a + (Number(d.stats[k]) || 0), 0);
  const done = sum("completed_focus");
  const target = goal * 7;
  const vio = sum("violations_count");
  root.querySelector(".tiles").replaceWith(tiles([
    { value: hm(sum("focus_secs")), label: t("фокус за неделю") },
    {
      value: `${Math.round((done / Math.max(1, target)) * 100)}%`,
      label: t("от недельной цели в {n} {word}", { n: target, word: plural(target, "отрезок", "отрезка", "отрезков") }),
    },
    { value: String(done), label: plural(done, "отрезок завершён", "отрезка завершено", "отрезков завершено") },
    { value: String(vio), label: plural(vio, "нарушение", "нарушения", "нарушений"), tone: vio > 0 ? "accent" : "" },
  ]));

  const parts = days.map((d) => breakParts(breaks[d.key]));
  const max = Math.max(1, ...days.map((d, i) => (Number(d.stats.focus_secs) || 0) + parts[i].short + parts[i].long + parts[i].custom));
  const cols = el("div", "plan-week");
  days.forEach((d, i) => {
    const s = d.stats;
    const col = el("div", `plan-day${d.key === today ? " today" : ""}`);
    col.dataset.date = d.key;
    col.append(el("span", "wd", esc(t(WEEKDAYS[i]))), el("b", "num", String(d.day.getDate())));
    const plot = el("div", "plot");
    fillBands(plot, dayShares(Number(s.focus_secs) || 0, parts[i].short, parts[i].long, Number(s.violations_count) || 0, max, 92, parts[i].custom));
    plot.title = tooltipOf(s, parts[i], false);
    col.append(plot, el("span", "focus-label", esc(Number(s.focus_secs) > 0 ? focusLabel(s.focus_secs) : "—")));
    const n = Number(s.completed_focus) || 0;
    let note = `${n} ${plural(n, "отрезок", "отрезка", "отрезков")}`;
    const v = Number(s.violations_count) || 0;
    if (v > 0) note += ` · ${v} ${plural(v, "нарушение", "нарушения", "нарушений")}`;
    col.append(el("small", "note", esc(note)));
    cols.append(col);
  });

  const goalCard = card(t("Недельная цель"), "", "plan-goal");
  goalCard.append(el("b", "big", String(done)),
    el("span", "muted", esc(t("из {n} {word}", { n: target, word: plural(target, "отрезок", "отрезка", "отрезков") }))),
    bar((done / Math.max(1, target)) * 100));
  const bestCard = card(t("Лучшее время дня"), "", "plan-best");
  const bestLine = el("b", "big", "…");
  const finishedLine = el("p", "muted");
  bestCard.append(bestLine, finishedLine);
  const pair = el("div", "plan-cards");
  pair.append(goalCard, bestCard);
  const idleCard = card(t("Простой за неделю"), "", "plan-idle");
  body.replaceChildren(cols, pair, idleCard);

  const details = (await Promise.all(days.map((d) => invoke("stats_day", { date: d.key }).catch(() => null))))
    .filter(Boolean);
  if (signal?.aborted) return;
  const segments = details.flatMap((d) => (Array.isArray(d.segments) ? d.segments : []));
  bestLine.textContent = bestWindow(segments) ?? "—";
  const planned = segments.filter((s) => s.kind === "focus" && s.mode !== "open_ended");
  if (planned.length) {
    const pct = Math.round((planned.filter((s) => s.outcome === "completed").length / planned.length) * 100);
    finishedLine.textContent = t("{pct}% отрезков за неделю доведены до конца", { pct });
  } else {
    finishedLine.textContent = periodIsCurrent("week", anchor) ? t("отрезков за неделю ещё не было") : t("отрезков за неделю не было");
  }
  const idle = new Map();
  for (const d of details) {
    for (const r of d.idle ?? []) {
      const cur = idle.get(r.reason) ?? { present: 0, away: 0 };
      cur.present += Number(r.present_secs) || 0;
      cur.away += Number(r.away_secs) || 0;
      idle.set(r.reason, cur);
    }
  }
  let any = false;
  for (const [reason, label] of IDLE_REASONS) {
    const v = idle.get(reason);
    if (!v || v.present + v.away <= 0) continue;
    any = true;
    const row = el("div", "idle-row", `<span>${esc(t(label))}</span><b>${esc(hm(v.present))}</b>`);
    if (v.away > 0) row.append(el("small", "muted", esc(t("+ {time} отошли", { time: hm(v.away) }))));
    idleCard.append(row);
  }
  if (!any) idleCard.append(el("p", "muted", esc(t("простоя за неделю не было"))));
  idleCard.append(el("small", "muted foot", esc(t("Считается только внутри рабочего окна из настроек"))));
}

async function drawMonth(root, body, anchor, signal) {
  const { from: first, to: last } = periodSpan("month", anchor);
  const from = noon(startOfWeek(first));
  const to = addDays(noon(startOfWeek(last)), 6);
  const days = await daysOf(from, to);
  if (signal?.aborted) return;
  const breaks = await breaksOf(from, to);
  if (signal?.aborted) return;
  const month = first.getMonth();
  const inMonth = days.filter((d) => d.day.getMonth() === month);
  const sum = (k) => inMonth.reduce((a, d) => a + (Number(d.stats[k]) || 0), 0);
  const withFocus = inMonth.filter((d) => Number(d.stats.completed_focus) > 0).length;
  const done = sum("completed_focus");
  const vio = sum("violations_count");
  root.querySelector(".tiles").replaceWith(tiles([
    { value: hm(sum("focus_secs")), label: t("фокус за месяц") },
    { value: String(withFocus), label: plural(withFocus, "день с отрезками", "дня с отрезками", "дней с отрезками") },
    { value: String(done), label: plural(done, "отрезок завершён", "отрезка завершено", "отрезков завершено") },
    { value: String(vio), label: plural(vio, "нарушение", "нарушения", "нарушений"), tone: vio > 0 ? "accent" : "" },
  ]));
  const parts = new Map(days.map((d) => [d.key, breakParts(breaks[d.key])]));
  const total = (d) => { const p = parts.get(d.key); return (Number(d.stats.focus_secs) || 0) + p.short + p.long + p.custom; };
  const max = Math.max(1, ...inMonth.map(total));
  const today = todayKey();
  const grid = el("div", "plan-month");
  for (const w of WEEKDAYS) grid.append(el("span", "wd", esc(t(w))));
  for (const d of days) {
    const out = d.day.getMonth() !== month;
    const cell = el("div", `cell${out ? " out" : ""}${d.key === today ? " today" : ""}`);
    cell.dataset.date = d.key;
    const p = parts.get(d.key);
    const fill = el("div", "fill");
    fillBands(fill, dayShares(Number(d.stats.focus_secs) || 0, p.short, p.long, Number(d.stats.violations_count) || 0, max, 100, p.custom));
    cell.append(fill, el("b", "num", String(d.day.getDate())));
    if (!out && Number(d.stats.focus_secs) > 0) cell.append(el("small", "focus-label", esc(focusLabel(d.stats.focus_secs))));
    cell.title = tooltipOf(d.stats, p, true);
    grid.append(cell);
  }
  body.replaceChildren(grid);
}

export async function mountPlan(root, mode, anchor, signal) {
  const tileRow = el("div", "tiles");
  const body = el("div", "plan-body", `<p class="muted">${esc(t("считаю…"))}</p>`);
  root.append(tileRow, body);
  const when = noon(anchor ?? todayDate());
  const redraw = () => {
    if (signal?.aborted) return;
    root.replaceChildren();
    mountPlan(root, mode, when, signal);
  };
  try {
    const settings = await invoke("settings_get_all");
    if (signal?.aborted) return;
    const goal = Number.parseInt(settings?.daily_goal, 10);
    const dailyGoal = Number.isFinite(goal) && goal > 0 ? goal : 6;
    if (mode === "week") await drawWeek(root, body, when, dailyGoal, signal);
    else if (mode === "month") await drawMonth(root, body, when, signal);
    else await drawDay(root, body, when, dailyGoal, signal, redraw);
  } catch (e) {
    if (signal?.aborted) return;
    body.replaceChildren(errorLine(e));
  }
}
