// The phone-away section: what the phone recorded of its sessions away from it, shown only. One
// journal is loaded per mount, phone change or refresh; tabs, periods and the history fold are
// worked out from it. Sessions start, end and are rewarded on the phone.
import { invoke, listen } from "../core/api.js";
import { t, plural, locale } from "../core/i18n.js";
import { esc } from "../core/html.js";
import { icon } from "../core/icons.js";
import { el, screen, head, segmented, button } from "../widgets/ui.js";
import { navigate, onUnmount, unmounted, registerRefresh } from "../core/router.js";
import { dayKeyAt, todayKey } from "../core/format.js";
import { tile } from "../widgets/settings-kit.js";
import { guestMark } from "./meadow/guests.js";
import { nightScene, words, bigTime, tokenWord, chip, tierOf } from "./phone-away/phone-away-kit.js";

const LAST_SYNC = "orvane:last-sync";
const TABS = [
  ["session", "Сеанс"], ["stats", "Статистика"], ["rewards", "Награды"], ["settings", "Настройки"],
];
const WEEKDAYS = ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"];
// Nearest the fire first: offset from its centre, size, mirrored.
const PLACES = [[46, 44, true], [-92, 44, false], [102, 48, true], [-164, 52, false], [162, 56, true], [-246, 62, false]];
const LADDER = [
  { tier: 1, guest: "robin", title: "От 30 минут", line: "К искре: птицы и мыши", xp: 5, tokens: 0 },
  { tier: 2, guest: "hare", title: "От 1 часа", line: "К двум поленьям: ежи, белки, зайцы", xp: 10, tokens: 1 },
  { tier: 3, guest: "fox", title: "От 2 часов", line: "К трём поленьям: лисы, барсуки, совы", xp: 20, tokens: 2 },
  { tier: 4, guest: "lynx", title: "От 3 часов", line: "К большому костру: олени, рыси, волки", xp: 30, tokens: 2 },
];
const PLOT_PX = 170;
const HISTORY_FOLD = 10;

// ---- dates and rows -----------------------------------------------------------------------

const pad2 = (n) => String(n).padStart(2, "0");

function addDays(key, n) {
  const [y, m, d] = String(key).split("-").map(Number);
  const at = new Date(Date.UTC(y, m - 1, d + n));
  return `${at.getUTCFullYear()}-${pad2(at.getUTCMonth() + 1)}-${pad2(at.getUTCDate())}`;
}

const localOf = (key) => {
  const [y, m, d] = String(key).split("-").map(Number);
  return new Date(y, m - 1, d);
};
const dateLabel = (key) => localOf(key).toLocaleDateString(locale(), { day: "numeric", month: "short" });
const dayLabel = (iso) => new Date(iso).toLocaleDateString(locale(), { weekday: "short", day: "numeric", month: "short" });
const timeLabel = (iso) => new Date(iso).toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit" });
const weekdayOf = (key) => (localOf(key).getDay() + 6) % 7;

const done = (row) => row?.outcome === "completed";
// A completed session lived its planned time; any other as long as it ran.
function livedSecs(row) {
  if (done(row)) return Number(row.planned_secs) || 0;
  const span = (Date.parse(row.ended_at) - Date.parse(row.started_at)) / 1000;
  return Number.isFinite(span) ? Math.max(0, span) : 0;
}
const endDay = (row) => dayKeyAt(Date.parse(row.ended_at));
const newestStart = (a, b) => String(b.started_at).localeCompare(String(a.started_at));
const newestEnd = (a, b) => String(b.ended_at).localeCompare(String(a.ended_at));

function resultWord(outcome) {
  if (outcome === "completed") return t("Завершён");
  if (outcome === "broken") return t("Сорван");
  return t("Прерван");
}

export function daysLabel(days) {
  const set = [...new Set((days ?? []).map(Number))].sort((a, b) => a - b);
  const is = (list) => set.length === list.length && list.every((d, i) => set[i] === d);
  if (is([0, 1, 2, 3, 4, 5, 6])) return t("Каждый день");
  if (is([0, 1, 2, 3, 4])) return t("Будни");
  if (is([5, 6])) return t("Выходные");
  return set.filter((d) => d >= 0 && d <= 6).map((d) => t(WEEKDAYS[d])).join(", ");
}

// "HH:MM" as minutes of the day, read as the core reads it (a half may carry a leading "+").
function clockMinutes(text) {
  const s = String(text ?? "");
  if (s.length !== 5 || s[2] !== ":") return null;
  const half = (two) => {
    const digits = two[0] === "+" ? two.slice(1) : two;
    return /^\d+$/.test(digits) ? Number(digits) : null;
  };
  const h = half(s.slice(0, 2)), m = half(s.slice(3));
  if (h === null || m === null || h > 23 || m > 59) return null;
  return h * 60 + m;
}

export function scheduleShape(schedule) {
  const start = clockMinutes(schedule?.start), end = clockMinutes(schedule?.end);
  if (start === null || end === null) return { start, end, length: null, valid: false };
  const length = (end - start + 1440) % 1440;
  const valid = length >= 15 && length <= 720 && (schedule?.days ?? []).length > 0;
  return { start, end, length, valid };
}

// Runs of consecutive days; the current one counts while it reaches today or yesterday.
export function series(days, today) {
  const list = [...new Set(days ?? [])].sort();
  let run = 0, best = 0, prev = null;
  for (const d of list) {
    run = prev !== null && addDays(prev, 1) === d ? run + 1 : 1;
    best = Math.max(best, run);
    prev = d;
  }
  const current = prev !== null && (prev === today || prev === addDays(today, -1)) ? run : 0;
  return { current, best };
}

function exchangeLine(now = Date.now()) {
  let raw = null;
  try {
    raw = localStorage.getItem(LAST_SYNC);
  } catch {
    raw = null;
  }
  const at = raw ? Date.parse(raw) : Number.NaN;
  if (!Number.isFinite(at)) return t("История сеансов телефона");
  const m = Math.round((now - at) / 60000);
  if (m < 1) return t("Обмен только что");
  if (m < 60) return t("Обмен {time} назад", { time: words(m) });
  if (m < 1440) return t("Обмен {time} назад", { time: words(Math.floor(m / 60) * 60) });
  const d = new Date(at);
  const when = `${d.toLocaleDateString(locale(), { day: "numeric", month: "short" })} `
    + d.toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit" });
  return `${t("Последний обмен")}: ${when}`;
}

const clockValue = (minutes) => `${Math.floor(minutes / 60)}:${pad2(Math.floor(minutes % 60))}`;
const phoneName = (journal) => journal.devices?.find((d) => d.device_id === journal.device_id)?.name || "";

// ---- small helpers ------------------------------------------------------------------------

function notice(glyph, title, body) {
  return el("div", "pa-notice",
    `${icon(glyph, 22)}<div><b>${esc(title)}</b><p>${esc(body)}</p></div>`);
}

const notShared = () => notice("moon", t("Показ статистики выключен"),
  t("Включите показ статистики на компьютере в настройках телефона."));

function withTile(glyph, tone, html, extra = "") {
  const node = el("div", extra, html);
  node.prepend(tile(glyph, tone, 34));
  return node;
}

function rewardText(row) {
  const parts = [];
  if (row.xp) parts.push(`+${row.xp} XP`);
  if (row.tokens) parts.push(tokenWord(row.tokens));
  return parts.join(" · ");
}

// The panels of the tabs: `pv` holds the view's state and its ways to name a guest, pick a tab
// and paint again.

// ---- «Сеанс» ----
function paintSession(pv, j) {
  const { speciesName, pickTab } = pv;
  const name = phoneName(j);
  const card = el("div", "card pa-start");
  card.innerHTML = nightScene({ logs: 1, hint: true, kind: "is-desk" });
  card.append(withTile("phone-off", "peach",
    `<div><span class="kicker">${esc(t("Сеанс на телефоне"))}</span><h3>${esc(t("Сеанс начинается на телефоне"))}</h3>`
    + `<p>${esc(t("Откройте «Отложить телефон» на {name}, выберите время и положите телефон. Гость и награда появятся здесь после обмена.", { name: name || t("телефоне") }))}</p></div>`,
    "pa-start-text"));
  const out = [card];
  const latest = [...(j.rows ?? [])].sort(newestStart)[0];
  if (latest) {
    const minutes = livedSecs(latest) / 60;
    const markup = done(latest) && latest.guest_code
      ? guestMark(latest.guest_code, latest.guest_variant || "base", 30) : icon("phone-off", 22);
    const note = done(latest)
      ? [t("Завершён"), latest.xp ? `+${latest.xp} XP` : "", latest.tokens ? tokenWord(latest.tokens) : "",
        latest.guest_code ? speciesName(latest.guest_code) : ""].filter(Boolean).join(" · ")
      : resultWord(latest.outcome);
    out.push(el("div", "card pa-latest",
      `<span class="pa-mark">${markup}</span><div><b>${esc(t("Последний: {when} · {time}", {
        when: `${dayLabel(latest.started_at)}, ${timeLabel(latest.started_at)}`, time: words(minutes),
      }))}</b><p>${esc(note)}</p></div>`));
  }
  out.push(button(t("Смотреть статистику"), { glyph: "chart", kind: "primary pa-to-stats", onClick: () => pickTab("stats") }));
  const rules = el("div", "pa-rules");
  for (const [glyph, tone, text] of [
    ["check", "sage", "Разрешённые приложения можно открывать — сеанс продолжится."],
    ["clock", "honey", "Открыли другое — 10 секунд, чтобы вернуться. Иначе костёр гаснет."],
    ["flame", "peach", "От 30 минут к огню выходит гость и остаётся на Поляне."],
  ]) rules.append(withTile(glyph, tone, `<p>${esc(t(text))}</p>`, "card pa-rule"));
  out.push(rules);
  return out;
}

// ---- Statistics ----
function periodStart(view, today) {
  return view.period === "day" ? today : addDays(today, view.period === "week" ? -6 : -29);
}

function paintStats(pv, j) {
  const { view, paint } = pv;
  if (!j.shared) return [notShared()];
  const today = j.today;
  const start = periodStart(view, today);
  const rows = (j.rows ?? []).filter((r) => endDay(r) >= start);
  const doneRows = rows.filter(done);
  const out = [];

  const bar = el("div", "pa-period");
  bar.append(segmented([
    { id: "day", label: t("День") }, { id: "week", label: t("Неделя") }, { id: "month", label: t("Месяц") },
  ], view.period, (id) => {
    view.period = id;
    view.all = false;
    paint();
  }, "small"));
  bar.append(el("span", "pa-range", esc(view.period === "day"
    ? dateLabel(start) : `${dateLabel(start)} — ${dateLabel(today)}`)));
  out.push(bar);

  const top = el("div", "pa-top");
  top.append(sceneCard(view, doneRows));
  const side = el("div", "pa-side");
  side.append(goalCard(j));
  const { current, best } = series(j.completed_days, today);
  const share = rows.length ? `${Math.round((doneRows.length / rows.length) * 100)}%` : "—";
  const tilesNode = el("div", "pa-tiles");
  tilesNode.append(
    el("div", "pa-tile pa-done",
      `<span>${esc(t("Завершено"))}</span><b>${doneRows.length}<small>${esc(t("из {n}", { n: rows.length }))}</small></b><i>${esc(share)}</i>`),
    el("div", "pa-tile pa-series",
      `<span>${esc(t("Серия"))}</span><b>${current}<small>${esc(plural(current, "день", "дня", "дней"))}</small></b>`
      + `<i>${esc(t("рекорд {n}", { n: best }))}</i>`),
  );
  side.append(tilesNode);
  top.append(side);
  out.push(top);

  if (rows.length === 0) {
    out.push(notice("moon", t("За этот период сеансов пока нет"),
      t("Завершите сеанс на телефоне и синхронизируйте устройства.")));
    return out;
  }
  out.push(chart(view, doneRows, j), history(pv, rows));
  return out;
}

function sceneCard(view, doneRows) {
  const tier = doneRows.reduce((m, r) => Math.max(m, tierOf((Number(r.planned_secs) || 0) / 60)), 0);
  const withGuest = doneRows.filter((r) => r.guest_code);
  const guests = [...withGuest].sort(newestEnd).slice(0, 6).map((r, i) => ({
    code: r.guest_code, variant: r.guest_variant || "base", dx: PLACES[i][0], size: PLACES[i][1], flip: PLACES[i][2],
  }));
  const minutes = doneRows.reduce((s, r) => s + (Number(r.planned_secs) || 0), 0) / 60;
  const xp = doneRows.reduce((s, r) => s + (Number(r.xp) || 0), 0);
  const tokens = doneRows.reduce((s, r) => s + (Number(r.tokens) || 0), 0);
  const label = { day: "Сегодня у костра", week: "Неделя у костра", month: "Месяц у костра" }[view.period];
  const line = [
    `${withGuest.length} ${plural(withGuest.length, "гость", "гостя", "гостей")}`,
    `${xp} XP`,
    `${tokens} ${plural(tokens, "жетон", "жетона", "жетонов")}`,
  ].join(" · ");
  const overlay = `<span class="kicker">${esc(t(label))}</span><div class="pa-total">${bigTime(minutes)}`
    + `<span>${esc(t("без телефона"))}</span></div><p class="pa-facts">${esc(line)}</p>`;
  const card = el("div", "card pa-hero", nightScene({ logs: tier, guests, kind: "is-hero", overlay }));
  card.setAttribute("role", "img");
  card.setAttribute("aria-label", `${t(label)}: ${words(minutes)} ${t("без телефона")}, ${line}`);
  return card;
}

function goalCard(j) {
  const goal = Number(j.preferences?.goal_minutes) || 0;
  const secs = (j.rows ?? []).filter((r) => done(r) && endDay(r) === j.today)
    .reduce((s, r) => s + (Number(r.planned_secs) || 0), 0);
  const doneMin = Math.floor(secs / 60);
  const share = goal > 0 ? Math.min(1, doneMin / goal) : 1;
  const r = 46, c = 2 * Math.PI * r;
  const arc = share > 0
    ? `<circle class="pa-arc" cx="56" cy="56" r="${r}" stroke-width="11" fill="none" stroke-dasharray="${(share * c).toFixed(2)} ${c.toFixed(2)}" transform="rotate(-90 56 56)"/>`
    : "";
  const note = doneMin >= goal
    ? t("Цель на сегодня взята") : t("Ещё {time} — и цель взята", { time: words(goal - doneMin) });
  const card = el("div", "card pa-goal",
    `<div class="pa-dial" role="img" aria-label="${esc(t("Цель на сегодня: {done} из {goal}", { done: words(doneMin), goal: words(goal) }))}">`
    + `<svg width="112" height="112" viewBox="0 0 112 112" aria-hidden="true"><circle class="pa-track" cx="56" cy="56" r="${r}" stroke-width="11" fill="none"/>${arc}</svg>`
    + `<b>${Math.round(share * 100)}%</b></div>`
    + `<div><span class="kicker">${esc(t("Цель на сегодня"))}</span><div class="pa-goal-time">${bigTime(doneMin)}`
    + `<span>${esc(t("из {time}", { time: words(goal) }))}</span></div><p>${esc(`${note}. ${t("Цель меняют на телефоне.")}`)}</p></div>`);
  return card;
}

function bars(view, doneRows, today) {
  const minutesOf = (list) => list.reduce((s, r) => s + (Number(r.planned_secs) || 0) / 60, 0);
  if (view.period === "day") {
    const nowBar = Math.floor(new Date().getHours() / 4);
    return [0, 1, 2, 3, 4, 5].map((i) => ({
      label: `${i * 4}–${i * 4 + 4}`,
      value: minutesOf(doneRows.filter((r) => Math.floor(new Date(r.ended_at).getHours() / 4) === i)),
      now: i === nowBar,
    }));
  }
  if (view.period === "week") {
    return [6, 5, 4, 3, 2, 1, 0].map((back) => {
      const day = addDays(today, -back);
      return { label: t(WEEKDAYS[weekdayOf(day)]), value: minutesOf(doneRows.filter((r) => endDay(r) === day)), now: back === 0 };
    });
  }
  const first = addDays(today, -29);
  return [0, 1, 2, 3, 4].map((i) => {
    const from = addDays(first, i * 6), to = addDays(first, i * 6 + 5);
    return {
      label: dateLabel(from),
      value: minutesOf(doneRows.filter((r) => endDay(r) >= from && endDay(r) <= to)),
      now: i === 4,
    };
  });
}

function chart(view, doneRows, j) {
  const list = bars(view, doneRows, j.today);
  const goal = Number(j.preferences?.goal_minutes) || 0;
  const week = view.period === "week";
  const scale = Math.max(120, ...list.map((b) => b.value), week ? goal : 0);
  const card = el("div", "card pa-chart", `<h4>${esc(t("Время без телефона"))}</h4>`);
  const plot = el("div", "pa-plot");
  plot.style.height = `${PLOT_PX}px`;
  plot.setAttribute("role", "img");
  plot.setAttribute("aria-label", list.map((b) => `${b.label}: ${b.value > 0 ? words(b.value) : t("нет")}`).join("; "));
  for (const b of list) {
    const h = Math.max(3, (b.value / scale) * PLOT_PX);
    const tone = b.value <= 0 ? "empty" : b.now ? "now" : "";
    const col = el("div", `pa-col ${tone}`.trim(),
      `<span class="pa-val">${esc(b.value > 0 ? clockValue(b.value) : "—")}</span><span class="pa-bar" style="height:${h.toFixed(1)}px"></span>`);
    if (b.now) col.dataset.now = "1";
    plot.append(col);
  }
  if (week) {
    const line = el("div", "pa-goal-line");
    line.style.bottom = `${((goal / scale) * PLOT_PX).toFixed(1)}px`;
    plot.append(line);
  }
  const labels = el("div", "pa-labels", list.map((b) => `<span>${esc(b.label)}</span>`).join(""));
  card.append(plot, labels);
  if (week) card.append(el("p", "pa-legend", esc(t("цель {time} в день", { time: words(goal) }))));
  return card;
}

function history(pv, rows) {
  const { view, speciesName, paint } = pv;
  const sorted = [...rows].sort(newestStart);
  const shown = view.all ? sorted : sorted.slice(0, HISTORY_FOLD);
  const card = el("div", "card pa-history", `<h4>${esc(t("История сеансов"))}</h4>`);
  const table = el("table", "pa-table",
    `<thead><tr><th>${esc(t("Начало"))}</th><th>${esc(t("Длительность"))}</th><th>${esc(t("Результат"))}</th>`
    + `<th>${esc(t("Гость"))}</th><th class="num">${esc(t("Награда"))}</th></tr></thead>`);
  const body = document.createElement("tbody");
  for (const r of shown) {
    const tone = r.outcome === "completed" ? "" : r.outcome === "broken" ? "broken" : "gave-up";
    let guest = "";
    if (done(r)) {
      if (r.guest_code) guest = `<span class="pa-who">${guestMark(r.guest_code, r.guest_variant || "base", 28)}<span>${esc(speciesName(r.guest_code))}</span></span>`;
    } else {
      guest = esc(r.broken_by || "—");
    }
    const reward = done(r) && (r.xp || r.tokens) ? rewardText(r) : t("без награды");
    const tr = document.createElement("tr");
    tr.innerHTML = `<td><b>${esc(dayLabel(r.started_at))}</b><small>${esc(timeLabel(r.started_at))}</small></td>`
      + `<td>${esc(words(livedSecs(r) / 60))}</td><td><span class="pa-result ${tone}">${esc(resultWord(r.outcome))}</span></td>`
      + `<td>${guest}</td><td class="num">${esc(reward)}</td>`;
    body.append(tr);
  }
  table.append(body);
  const wrap = el("div", "table-wrap");
  wrap.append(table);
  card.append(wrap);
  if (sorted.length > HISTORY_FOLD) {
    const link = el("button", "btn ghost pa-fold", esc(`${view.all ? t("Свернуть историю") : t("Все сеансы за период")} (${sorted.length})`));
    link.type = "button";
    link.addEventListener("click", () => {
      view.all = !view.all;
      paint();
    });
    card.append(link);
  }
  return card;
}

// ---- Rewards ----
function paintRewards(pv, j) {
  const { speciesName } = pv;
  if (!j.shared) return [notShared()];
  const rows = j.rows ?? [];
  const xp = rows.reduce((s, r) => s + (Number(r.xp) || 0), 0);
  const tokens = rows.reduce((s, r) => s + (Number(r.tokens) || 0), 0);
  const guests = rows.filter((r) => done(r) && r.guest_code);
  const totals = el("div", "pa-totals");
  totals.setAttribute("role", "group");
  totals.setAttribute("aria-label", t("За 30 дней"));
  for (const [glyph, tone, label, value, unit] of [
    ["star", "honey", "Опыт", xp, "XP"],
    ["coin", "peach", "Жетоны", tokens, plural(tokens, "жетон", "жетона", "жетонов")],
    ["paw", "sage", "Гости", guests.length, plural(guests.length, "гость", "гостя", "гостей")],
  ]) totals.append(withTile(glyph, tone, `<div><span>${esc(t(label))}</span><b>${value}<small>${esc(unit)}</small></b></div>`, "card pa-total-card"));
  const out = [totals, el("p", "pa-note", esc(t("Опыт и жетоны — в общий профиль, гости — на Поляну.")))];

  const ladder = el("div", "pa-ladder-wrap",
    `<h4>${esc(t("Чем дольше, тем больше костёр"))}</h4><p class="pa-note">${esc(t("К большому огню выходят гости крупнее."))}</p>`);
  const cards = el("div", "pa-ladder");
  for (const step of LADDER) {
    const chips = chip("xp", `+${step.xp} XP`) + (step.tokens ? chip("tokens", tokenWord(step.tokens)) : "");
    cards.append(el("div", "card pa-tier",
      nightScene({ logs: step.tier, guests: [{ code: step.guest, dx: 28, size: 26 + 6 * step.tier, flip: true }], kind: "is-card" })
      + `<div class="pa-tier-text"><b>${esc(t(step.title))}</b><p>${esc(t(step.line))}</p><div class="pa-chips">${chips}</div></div>`));
  }
  ladder.append(cards);
  out.push(ladder);
  out.push(el("p", "pa-limit", `${icon("gift", 18)}<span>${esc(t("В день — до 60 XP и 2 жетонов. Прерванный сеанс остаётся без награды."))}</span>`));

  const shelf = el("div", "card pa-shelf");
  const headLine = el("div", "card-head", `<h4>${esc(t("Гости тихих вечеров"))}</h4>`);
  headLine.append(button(t("Поляна"), { kind: "ghost pa-meadow", onClick: () => navigate("meadow") }));
  shelf.append(headLine);
  const shown = [...guests].sort(newestEnd).slice(0, 12);
  if (shown.length === 0) {
    shelf.append(el("p", "pa-note", esc(t("Первый гость появится после завершённого сеанса от 30 минут."))));
  } else {
    const grid = el("div", "pa-shelf-grid");
    for (const r of shown) {
      grid.append(el("div", "pa-shelf-item",
        `${guestMark(r.guest_code, r.guest_variant || "base", 40)}<b>${esc(speciesName(r.guest_code) || t("Гость"))}</b>`
        + `<span>${esc(dateLabel(endDay(r)))}</span><small>${esc(words((Number(r.planned_secs) || 0) / 60))}</small>`));
    }
    shelf.append(grid);
  }
  out.push(shelf);
  return out;
}

// ---- Settings (read-only) ----
function paintSettings(j) {
  const p = j.preferences ?? {};
  const s = p.schedule ?? {};
  const shape = scheduleShape(s);
  const out = [withTile("phone", "sky",
    `<div><b>${esc(t("Настройки {name}.", { name: phoneName(j) || t("Телефон") }))}</b> <span>${esc(t("Изменить их можно в приложении на телефоне."))}</span></div>`,
    "card pa-banner")];

  const card = el("div", "card pa-schedule");
  const summary = s.enabled
    ? `${daysLabel(s.days)}, ${s.start} — ${s.end}`
    : `${daysLabel(s.days)}, ${t("Сеанс начинается вручную")}`;
  card.append(el("div", "card-head",
    `<div><h4>${esc(t("По расписанию"))}</h4><p class="pa-note">${esc(summary)}</p></div>`
    + `<span class="pa-badge ${s.enabled ? "on" : ""}">${esc(s.enabled ? t("Включено") : t("Выключено"))}</span>`));
  card.append(dayBand(s, shape));
  card.append(el("div", "pa-values",
    [[t("Начало"), s.start], [t("Окончание"), s.end], [t("Длина"), shape.valid ? words(shape.length) : "—"]]
      .map(([k, v]) => `<div><span>${esc(k)}</span><b>${esc(v ?? "—")}</b></div>`).join("")));
  const chips = el("div", "pa-days", WEEKDAYS.map((w, i) =>
    `<span class="${(s.days ?? []).map(Number).includes(i) ? "on" : ""}">${esc(t(w))}</span>`).join(""));
  chips.setAttribute("role", "img");
  chips.setAttribute("aria-label", t("Дни начала: {days}", { days: daysLabel(s.days) }));
  card.append(chips, el("p", "pa-note", esc(t("Дни — это дни начала сеанса. Идущий таймер расписание не прерывает."))));
  out.push(card);

  const onOff = (on, female) => (female ? (on ? t("Включена") : t("Выключена")) : (on ? t("Включено") : t("Выключено")));
  const list = el("div", "card pa-list", [
    [t("Длительность по умолчанию"), words(p.default_minutes), false],
    [t("Цель на день"), words(p.goal_minutes), false],
    [t("Тишина во время сеанса"), onOff(p.quiet, true), p.quiet],
    [t("Уведомить о завершении"), onOff(p.notify, false), p.notify],
    [t("Статистика на компьютере"), onOff(p.show_on_desktop, true), p.show_on_desktop],
  ].map(([k, v, on]) => `<div class="pa-row"><span>${esc(k)}</span><b class="${on ? "on" : ""}">${esc(v)}</b></div>`).join(""));
  out.push(list);
  out.push(withTile("shield", "sage",
    `<div><b>${esc(t("Можно открывать"))}</b><p>${esc(t("Список выбирают на телефоне. Звонки и системные приложения доступны всегда."))}</p></div>`,
    "card pa-apps"));
  return out;
}

function dayBand(s, shape) {
  const pct = (minutes) => (minutes / 14.4).toFixed(2);
  let blocks = "";
  if (shape.start !== null && shape.end !== null && shape.length > 0) {
    const block = (a, b) => `<i class="pa-block" style="left:${pct(a)}%;width:${pct(b - a)}%"></i>`;
    blocks = shape.end > shape.start ? block(shape.start, shape.end) : block(shape.start, 1440) + block(0, shape.end);
  }
  const band = el("div", "pa-band",
    `<div class="pa-band-bar"><i class="pa-night" style="left:0;width:25%"></i><i class="pa-night" style="left:87.5%;width:12.5%"></i>${blocks}</div>`
    + `<div class="pa-hours">${[0, 6, 12, 18, 24].map((h) => `<span>${h}</span>`).join("")}</div>`);
  band.setAttribute("role", "img");
  band.setAttribute("aria-label", t("Сеанс с {start} до {end}", { start: s.start ?? "", end: s.end ?? "" }));
  return band;
}

// ---- the view -----------------------------------------------------------------------------

function mount(root) {
  const view = { tab: "stats", period: "week", device: null, all: false, ticket: 0, journal: null, names: null };
  const shell = screen();
  shell.classList.add("pa");
  const source = el("div", "pa-source");
  const tabs = el("div", "pa-tabs");
  tabs.setAttribute("role", "tablist");
  const panel = el("div", "pa-panel");
  panel.setAttribute("role", "tabpanel");
  shell.append(head("", t("Отложить телефон"), source),
    el("p", "pa-sub", esc(t("Сеансы без телефона: история, гости и награды."))), tabs, panel);
  root.append(shell);

  const speciesName = (code) => view.names?.get(code) ?? "";
  const pv = { view, speciesName, pickTab, paint };

  // Tabs: the selected one is focusable, arrows move and wrap, Home and End jump.
  const tabButtons = TABS.map(([id, label]) => {
    const b = el("button", "pa-tab", `<span>${esc(t(label))}</span><i></i>`);
    b.type = "button";
    b.dataset.tab = id;
    b.setAttribute("role", "tab");
    b.addEventListener("click", () => pickTab(id));
    b.addEventListener("keydown", (e) => {
      const at = TABS.findIndex(([x]) => x === view.tab);
      const to = { ArrowLeft: at - 1, ArrowRight: at + 1, Home: 0, End: TABS.length - 1 }[e.key];
      if (to === undefined) return;
      e.preventDefault();
      pickTab(TABS[(to + TABS.length) % TABS.length][0], true);
    });
    return b;
  });
  tabs.append(...tabButtons);

  function paintTabs() {
    const name = view.journal ? phoneName(view.journal) : "";
    for (const b of tabButtons) {
      const on = b.dataset.tab === view.tab;
      b.setAttribute("aria-selected", on ? "true" : "false");
      b.tabIndex = on ? 0 : -1;
      const titled = (b.dataset.tab === "session" || b.dataset.tab === "settings") && name;
      b.querySelector("i").textContent = titled ? name : "";
    }
  }

  function pickTab(id, focus = false) {
    view.tab = id;
    paintTabs();
    paint();
    if (focus) tabButtons.find((b) => b.dataset.tab === id)?.focus();
  }

  function paintSource() {
    const j = view.journal;
    source.replaceChildren(el("span", "pa-sync", esc(exchangeLine())));
    const devices = j?.devices ?? [];
    if (devices.length > 1) {
      const pick = document.createElement("select");
      pick.className = "input pa-phone";
      pick.setAttribute("aria-label", t("Телефон"));
      for (const d of devices) {
        const o = document.createElement("option");
        o.value = d.device_id;
        o.textContent = d.name || t("Телефон");
        pick.append(o);
      }
      pick.value = j.device_id ?? "";
      pick.addEventListener("change", () => {
        view.device = pick.value;
        view.all = false;
        load();
      });
      source.append(pick);
    } else {
      source.append(el("span", "pa-phone-one", `${icon("phone", 18)}<span>${esc(phoneName(j ?? {}) || t("Телефон"))}</span>`));
    }
  }

  function paint() {
    const j = view.journal;
    if (!j) return;
    const painters = {
      session: (x) => paintSession(pv, x), stats: (x) => paintStats(pv, x), rewards: (x) => paintRewards(pv, x), settings: paintSettings,
    };
    panel.replaceChildren(...[painters[view.tab](j)].flat());
  }

  // ---- loading ----
  async function load() {
    view.ticket += 1;
    const ticket = view.ticket;
    const today = view.journal?.today ?? todayKey();
    const journalAsk = invoke("detox_journal", { device: view.device, from: addDays(today, -29), to: addDays(today, 1) });
    const namesAsk = view.names ? Promise.resolve(null) : invoke("fire_diary").catch(() => null);
    let journal = null, failure = null;
    try {
      journal = await journalAsk;
    } catch (e) {
      failure = e;
    }
    const diary = await namesAsk;
    if (ticket !== view.ticket || unmounted(root)) return;
    if (Array.isArray(diary)) view.names = new Map(diary.map((d) => [d?.code, d?.title ?? ""]));
    if (failure) {
      const retry = button(t("Повторить"), { onClick: () => load() });
      const box = el("div", "card pa-failed", `<span class="error">${esc(failure.message ?? String(failure))}</span>`);
      box.append(retry);
      panel.replaceChildren(box);
      return;
    }
    view.journal = journal;
    paintSource();
    paintTabs();
    paint();
  }

  // Only while nothing of the panel is being typed into.
  const idle = () => !(panel.contains(document.activeElement) && document.activeElement.matches("input, textarea, select"));
  const again = () => { if (idle()) load(); };

  registerRefresh(root, again);
  const onVisible = () => { if (document.visibilityState === "visible") again(); };
  document.addEventListener("visibilitychange", onVisible);
  onUnmount(root, () => document.removeEventListener("visibilitychange", onVisible));
  listen("detox:done", again).then((stop) => {
    if (unmounted(root)) stop();
    else onUnmount(root, stop);
  }, () => {});
  paintTabs();
  load();
}

export default { title: t("Отложить телефон"), icon: "phone-off", mount };
