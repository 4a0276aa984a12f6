// The breathing section: a solo practice to start now (or why none can start, the practice that
// runs folded, the last result), the series with a week of suns, the catalogue, the one-minute
// techniques and the diary. Practices started here are solo; the core decides everything else.
import { invoke, listen } from "../core/api.js";
import { openPlayer, outcomeLine } from "./breathe/breath.js";
import { outcomeSvg, profile, profileSvg, progress, stepDots } from "./breathe/breath-art.js";
import { EVENT, clockText, endChime, liveElapsed, loadView, phaseAt, stamped } from "./breathe/breath-live.js";
import { esc } from "../core/html.js";
import { locale, plural, t } from "../core/i18n.js";
import { icon } from "../core/icons.js";
import { navigate, onUnmount, unmounted } from "../core/router.js";
import { button, el, head, screen, segmented, toggle } from "../widgets/ui.js";

export const FAVORITE_OPTIONS = [
  { id: "auto", label: t("По кругу") },
  { id: "box", label: t("Коробочное") },
  { id: "coherent", label: t("Ровное") },
  { id: "sigh", label: t("Двойной вдох") },
  { id: "478", label: "4-7-8" },
  { id: "body_scan", label: t("Тело") },
];

const CONTEXT_WORD = { break: "в перерыве", solo: "сессия", prefocus: "перед фокусом", cooldown: "остывание" };
const CONTEXT_TAIL = { break: "перерыв кончился", solo: "начался фокус", prefocus: "фокус начался раньше", cooldown: "фокус кончился" };
const OUTCOME_WORD = { completed: "доведена", broken: "сорвана", gave_up: "остановлена", interrupted: "прервана" };
const OUTCOME_KICKER = { completed: "Практика доведена", broken: "Практика прервана", gave_up: "Хватит так хватит", interrupted: "Практика прервана" };
const LIVE_WORD = {
  settle: "устраиваемся", inhale: "вдох", top_up: "ещё вдох", hold_in: "задержка", exhale: "выдох", hold_out: "пауза",
  return: "возвращаемся",
};
const LOCK = {
  focus: {
    kicker: "Идёт фокус", paused: "Фокус на паузе", waiting: "Фокус ждёт кнопки", title: "Дыхание ждёт перерыва",
    body: "В перерыве карточка на таймере предложит минуту, три или пять. Сессию на 5–20 минут можно начать отсюда, когда таймер встанет.",
  },
  break_short: {
    kicker: "Идёт перерыв", paused: "Перерыв на паузе", waiting: "Перерыв ждёт кнопки", title: "Подышать можно на таймере",
    body: "Карточка перерыва предлагает минуту, три или пять — столько, сколько уложится в остаток. Сессию на 5–20 минут можно начать отсюда, когда таймер встанет.",
  },
  break_long: {
    kicker: "Идёт отдых", paused: "Отдых на паузе", waiting: "Отдых ждёт кнопки", title: "Подышать можно на таймере",
    body: "Карточка отдыха предлагает минуту, три или пять — столько, сколько уложится в остаток. Сессию на 5–20 минут можно начать отсюда, когда таймер встанет.",
  },
};
const AWAIT_FOCUS = {
  title: "Минута дыхания — и фокус",
  body: "Листок рядом с «Начать» на таймере: минута дыхания, потом фокус стартует сам. Сессию на 5–20 минут можно начать отсюда, когда таймер встанет.",
};
const PILL = {
  timer: "Сессия начинается, когда таймер стоит",
  live: "Идёт другая практика — новая начнётся после неё",
  detox: "Сессия начнётся после детокса",
};

const word = (table, key) => (Object.hasOwn(table, key) ? t(table[key]) : String(key ?? ""));
const minutes = (secs) => Math.round((secs ?? 0) / 60);
const capital = (s) => (s ? s[0].toUpperCase() + s.slice(1) : s);
const localDate = (iso) => {
  const [y, m, d] = String(iso).split("-").map(Number);
  return new Date(y, m - 1, d, 12);
};
const xpText = (xp) => (xp > 0 ? t("+{xp} опыта", { xp }) : t("без опыта: потолок дня взят"));
const solos = (journal) => journal.techniques.filter((x) => x.solo?.length);
const allows = (tech, secs) => tech?.solo?.some((s) => s.secs === secs);
const defaultLength = (tech) => (allows(tech, 600) ? 600 : tech.solo[0].secs);

// The four rows of breathing settings; the section's own writer and switch when none are given.
export function breathSettings(all, setting = null, savedToggle = null) {
  const write = setting ?? (async (key, value) => {
    try {
      await invoke("settings_set", { key, value });
      return true;
    } catch {
      return false;
    }
  });
  const makeToggle = savedToggle ?? ((on, label, writer) => {
    let state = on;
    const sw = toggle(state, label, async () => {
      const next = !state;
      paint(next);
      if (!(await writer(next))) paint(!next);
    });
    function paint(v) {
      state = v;
      sw.classList.toggle("on", v);
      sw.setAttribute("aria-pressed", v ? "true" : "false");
    }
    return sw;
  });
  const box = el("div", "breath-settings");
  const row = (title, note, control) => {
    const r = el("div", "toggle-row", `<div><b>${esc(title)}</b><div class="note">${esc(note)}</div></div>`);
    r.append(control);
    box.append(r);
  };
  const onOff = (key) => (v) => write(key, v ? "on" : "off");
  row(t("Карточки дыхания"), t("в перерыве, когда таймер стоит, и после нарушения в фокусе"),
    makeToggle(all.meditation_offer !== "off", t("Карточки дыхания"), onOff("meditation_offer")));
  const pick = el("span", "breath-pick");
  const select = el("select");
  select.setAttribute("aria-label", t("Практика по умолчанию"));
  const fav = FAVORITE_OPTIONS.some((o) => o.id === all.meditation_favorite) ? all.meditation_favorite : "auto";
  for (const o of FAVORITE_OPTIONS) {
    const opt = el("option");
    opt.value = o.id;
    opt.textContent = o.label;
    if (o.id === fav) opt.selected = true;
    select.append(opt);
  }
  select.addEventListener("change", () => write("meditation_favorite", select.value));
  pick.append(select);
  pick.insertAdjacentHTML("beforeend", icon("chevron-down", 16));
  row(t("Практика по умолчанию"), t("её предложат карточки и листок у «Начать»"), pick);
  row(t("Звук фаз дыхания"), t("мягкие тоны на смене фаз, чаша в начале и в конце"),
    makeToggle(all.meditation_sound !== "off", t("Звук фаз дыхания"), onOff("meditation_sound")));
  row(t("Голос в практике"), t("подсказки читает голос системы — если он есть для языка интерфейса"),
    makeToggle(all.meditation_voice === "on", t("Голос в практике"), onOff("meditation_voice")));
  return box;
}

// The offer's practice: the first one, the last one again, or the favourite, at the length picked.
function choiceOf(journal, view, picks) {
  const list = solos(journal);
  if (!list.length) return null;
  let tech;
  let secs;
  let kind;
  const last = journal.last_solo;
  const lastTech = last && list.find((x) => x.code === last.code);
  if (!journal.recent.length) {
    tech = list.find((x) => x.code === "coherent") ?? list[0];
    secs = allows(tech, 300) ? 300 : tech.solo[0].secs;
    kind = "first";
  } else if (lastTech && allows(lastTech, last.secs)) {
    tech = lastTech;
    secs = last.secs;
    kind = "again";
  } else {
    tech = list.find((x) => x.code === view?.favorite) ?? list.find((x) => x.code === "coherent") ?? list[0];
    secs = defaultLength(tech);
    kind = "fresh";
  }
  const p = picks.get("hero");
  if (p && p.code === tech.code && allows(tech, p.secs)) secs = p.secs;
  return { tech, secs, kind };
}

function lockKickerOf(snap) {
  const phase = snap.awaiting ?? snap.kind ?? "focus";
  const row = LOCK[phase] ?? LOCK.focus;
  if (snap.awaiting) return t(row.waiting);
  const k = t(snap.paused ? row.paused : row.kicker);
  if (snap.mode === "open_ended") return `${t(row.kicker)} · ${t("Внеплановый")}`;
  return t("{phase} · осталось {left}", { phase: k, left: clockText((snap.remaining_secs ?? 0) * 1000) });
}

function scene() {
  return `<div class="bs-scene" aria-hidden="true"><div class="bs-dome"><svg class="bs-arc" viewBox="0 0 100 50" preserveAspectRatio="none"><path d="M2 50a48 48 0 0 1 96 0"/></svg></div>` +
    `<div class="bs-sun"></div><svg class="bs-ring"><circle cx="50%" cy="50%" r="47%"/></svg><div class="bs-horizon"></div><div class="bs-ground"></div>` +
    `<svg class="bs-flame" width="16" height="22" viewBox="0 0 16 22"><path class="outer" d="M8 0c2 6 8 9 8 14a8 8 0 0 1-16 0C0 9 5 6 8 0Z"/>` +
    `<path class="inner" d="M8 9c1.2 3 4 4.4 4 6.6a4 4 0 0 1-8 0C4 13.2 6.6 11.8 8 9Z"/></svg></div>`;
}

// The running practice's line: its rhythm or steps with the place reached, and what is now.
function liveRow(view, box) {
  const lv = view.live;
  const total = lv.secs * 1000;
  const ms = Math.min(liveElapsed(view), total - 1);
  const i = phaseAt(lv.timeline, ms);
  const step = lv.timeline[i] ?? { kind: "settle", start_ms: 0, dur_ms: 1 };
  const guides = lv.timeline.slice(0, i + 1).filter((x) => x.kind === "guide").length;
  let art;
  if (lv.cycle?.length) {
    const p = profile(lv.cycle, { px: 12, h: 40 });
    const seg = step.kind === "settle" || step.kind === "return" ? -1 : lv.cycle.findIndex((c) => c.kind === step.kind);
    const pr = progress(p, seg, step.dur_ms ? (ms - step.start_ms) / step.dur_ms : 0);
    art = `<svg class="bs-art live" width="${p.w}" height="${p.h}" viewBox="0 0 ${p.w} ${p.h}" aria-hidden="true">` +
      `<path class="horizon" d="${p.horizon}"/><path class="rest" d="${p.line}"/><path class="track" d="${pr.area}"/>` +
      `<path class="done" d="${pr.done}"/><path class="marker" d="${pr.marker}"/></svg>`;
  } else {
    const stepNo = step.kind === "return" ? lv.steps + 1 : step.kind === "settle" ? 0 : guides;
    const d = stepDots(lv.steps, { h: 30, step: stepNo });
    art = `<svg class="bs-art live" width="${d.w}" height="${d.h}" viewBox="0 0 ${d.w} ${d.h}" aria-hidden="true">` +
      `<path class="horizon" d="${d.horizon}"/><path class="steps-done" d="${d.done}"/><path class="steps-now" d="${d.current}"/>` +
      `<path class="steps-rest" d="${d.rest}"/></svg>`;
  }
  const what = step.kind === "guide" ? t("шаг {n} из {total}", { n: guides, total: lv.steps }) : word(LIVE_WORD, step.kind);
  box.innerHTML = `${art}<span class="bs-live-now">${esc(t("сейчас {what} · осталось {left}", { what, left: clockText(total - ms) }))}</span>`;
}

// The hero card: the last result, the running practice, the lock while a timer or detox runs,
// or the offer. `hx` reads and sets the screen's state.
function paintHeroOf(hx) {
  const { hero, picks, root } = hx;
  clearInterval(hx.ticker);
  hx.ticker = null;
  hero.replaceChildren();
  delete hero.dataset.outcome;
  const reason = hx.lockReason();
  const mode = hx.view?.last ? "result" : hx.view?.live ? "live" : reason ? "lock" : "offer";
  hero.dataset.mode = mode;
  hero.insertAdjacentHTML("beforeend", scene());
  const body = el("div", "bs-hero-body");
  hero.append(body);
  const kicker = (text, cls = "") => body.append(el("div", `bs-kicker ${cls}`.trim(), esc(text)));
  const title = (text) => body.append(el("div", "bs-hero-title", esc(text)));
  const noteLine = (text) => body.append(el("div", "bs-hero-note", esc(text)));
  if (mode === "result") {
    const last = hx.view.last;
    hero.dataset.outcome = last.outcome;
    kicker(word(OUTCOME_KICKER, last.outcome) || t("Практика прервана"), last.outcome === "completed" ? "ok" : "");
    const text = outcomeLine(last);
    body.append(el("div", `bs-result-line${text.length > 44 ? " long" : ""}`, esc(text)));
    if (last.outcome === "completed" && ["solo", "break"].includes(last.context) && last.xp === 0) {
      noteLine(t("Серия и минуты считаются и без опыта."));
    } else if (last.outcome === "broken" && last.context === "solo") {
      noteLine(t("Техника и длина остались выбранными — можно начать снова."));
    }
    const ok = button(t("Хорошо"), { kind: "secondary bs-go" });
    ok.addEventListener("click", async () => {
      try {
        hx.view = stamped(await invoke("meditation_dismiss"));
      } catch {
        hx.view = { ...hx.view, last: null };
      }
      if (!unmounted(root)) hx.paintTop();
    });
    const actions = el("div", "bs-hero-actions");
    actions.append(ok);
    body.append(actions);
  } else if (mode === "live") {
    const lv = hx.view.live;
    const place = lv.context === "solo" ? t("сессия {m} мин", { m: minutes(lv.secs) })
      : lv.context === "break" ? t("в перерыве, {m} мин", { m: minutes(lv.secs) }) : word(CONTEXT_WORD, lv.context);
    kicker(t("Идёт практика · {place}", { place }));
    title(lv.title);
    const row = el("div", "bs-hero-rhythm bs-live-row");
    body.append(row);
    liveRow(hx.view, row);
    hx.ticker = setInterval(() => { if (hx.view?.live) liveRow(hx.view, row); }, 500);
    noteLine(t("Плеер свёрнут — практика идёт дальше."));
    const back = button(t("Вернуться"), { kind: "primary bs-go", onClick: () => hx.open() });
    const actions = el("div", "bs-hero-actions");
    actions.append(back);
    body.append(actions);
  } else if (mode === "lock") {
    if (reason === "detox") {
      kicker(t("Идёт детокс"));
      title(t("Дыхание подождёт"));
      noteLine(t("Сессию можно будет начать, когда детокс кончится."));
    } else {
      const phase = hx.snap.awaiting ?? hx.snap.kind ?? "focus";
      const row = hx.snap.awaiting === "focus" ? AWAIT_FOCUS : LOCK[phase] ?? LOCK.focus;
      kicker(lockKickerOf(hx.snap));
      title(t(row.title));
      noteLine(t(row.body));
      const actions = el("div", "bs-hero-actions");
      actions.append(button(t("К таймеру"), { kind: "secondary bs-go", onClick: () => navigate("timer") }));
      body.append(actions);
    }
  } else {
    const c = choiceOf(hx.journal, hx.view, picks);
    if (!c) return;
    kicker(c.kind === "first" ? t("Первая практика") : t("Подышать сейчас"));
    title(c.tech.title);
    const rhythm = el("div", "bs-hero-rhythm", `${profileSvg(c.tech, { px: 12, h: 40 })}<span class="bs-rhythm">${esc(c.tech.rhythm)}</span>`);
    body.append(rhythm);
    noteLine(c.kind === "first"
      ? t("Пять минут ровного дыхания — хорошее начало. Устройтесь удобно, остальное подскажет плеер.")
      : c.kind === "again" ? t("Как в прошлый раз. Плеер откроется здесь же и вернёт сюда с итогом.")
        : t("Плеер откроется здесь же и вернёт сюда с итогом."));
    let secs = c.secs;
    const xp = el("span", "bs-xp");
    const paintXp = () => { xp.textContent = xpText(c.tech.solo.find((x) => x.secs === secs)?.xp ?? 0); };
    const pills = segmented(c.tech.solo.map((x) => ({ id: x.secs, label: t("{m} мин", { m: x.secs / 60 }) })), secs, (id) => {
      secs = id;
      picks.set("hero", { code: c.tech.code, secs: id });
      paintXp();
    }, "small bs-pills");
    paintXp();
    const actions = el("div", "bs-hero-actions");
    actions.append(pills, button(t("Начать"), { kind: "primary bs-go", onClick: () => hx.start(c.tech.code, secs) }), xp);
    body.append(actions);
    if (hx.refusal) body.append(el("div", "bs-refusal", esc(hx.refusal)));
  }
}

function paintSeries(series, journal) {
  series.replaceChildren();
  series.append(el("div", "bs-kicker", esc(t("Серия"))));
  if (!journal.recent.length) {
    series.append(el("div", "bs-first-title", esc(t("Серия начнётся с первой практики"))),
      el("div", "bs-first-note", esc(t("Хватит одной в любом месте — в перерыве, перед фокусом или здесь."))));
  } else {
    const today = journal.week[journal.week.length - 1];
    const n = journal.streak;
    series.append(el("div", "bs-count", `<b>${n}</b><span>${esc(plural(n, "день подряд", "дня подряд", "дней подряд"))}</span>`));
    const note = today?.minutes > 0 ? t("сегодня уже засчитан")
      : n > 0 ? t("сегодняшняя практика продлит её") : t("новая начнётся с сегодняшней практики");
    series.append(el("div", "bs-count-note", esc(note)));
  }
  const week = el("div", "bs-week");
  journal.week.forEach((d, i) => {
    const isToday = i === journal.week.length - 1;
    const cell = el("div", `bs-day${isToday ? " today" : ""}${d.minutes > 0 ? " lit" : ""}`);
    const sun = el("span", "bs-day-sun");
    if (d.minutes > 0) {
      const size = Math.min(28, 12 + d.minutes * 1.1);
      sun.style.width = sun.style.height = `${size}px`;
      cell.title = t("{m} мин", { m: d.minutes });
    } else if (isToday) {
      cell.title = t("сегодня");
    }
    const slot = el("span", "bs-day-slot");
    slot.append(sun);
    const label = capital(localDate(d.date).toLocaleDateString(locale(), { weekday: "short" }));
    cell.append(slot, el("span", "", esc(label)));
    week.append(cell);
  });
  series.append(week);
  if (journal.recent.length) {
    const tiles = el("div", "bs-tiles");
    for (const [v, l] of [[journal.best_streak, "лучшая серия"], [journal.minutes_week, "минут за неделю"], [journal.minutes_total, "минут всего"]]) {
      tiles.append(el("div", "", `<b>${esc(v)}</b><span>${esc(t(l))}</span>`));
    }
    series.append(tiles);
  }
}

function paintCatalog({ catalog, shorts, journal, picks, start }) {
  catalog.replaceChildren();
  shorts.replaceChildren();
  for (const tech of journal.techniques) {
    if (!tech.solo?.length) {
      const c = el("div", "bs-short",
        `<div class="bs-tech-art">${profileSvg(tech, { tone: "accent-3" })}</div>` +
        `<div class="bs-short-text"><div class="bs-kicker">${esc(t("Только минутой"))}</div>` +
        `<div class="bs-short-name"><b>${esc(tech.title)}</b><span>${esc(tech.rhythm)}</span></div>` +
        `<p>${esc(t("Сессией не бывает. Её предложит карточка в перерыве и листок рядом с «Начать» — минута перед фокусом."))}</p></div>` +
        `<div class="bs-short-chips"><span>${esc(t("в перерыве"))}</span><span>${esc(t("перед фокусом"))}</span></div>`);
      shorts.append(c);
      continue;
    }
    let secs = allows(tech, picks.get(tech.code)) ? picks.get(tech.code) : defaultLength(tech);
    const card = el("div", "bs-tech",
      `<div class="bs-tech-art">${profileSvg(tech, { px: 12, h: 44 })}</div>` +
      `<div><div class="bs-tech-title">${esc(tech.title)}</div><div class="bs-rhythm">${esc(tech.rhythm)}</div></div>` +
      `<div class="bs-tech-intro">${esc(tech.intro)}</div>`);
    card.dataset.code = tech.code;
    const xp = el("span", "bs-xp");
    const paintXp = () => { xp.textContent = xpText(tech.solo.find((x) => x.secs === secs)?.xp ?? 0); };
    let control;
    if (tech.solo.length > 1) {
      control = segmented(tech.solo.map((x) => ({ id: x.secs, label: t("{m} мин", { m: x.secs / 60 }) })), secs, (id) => {
        secs = id;
        picks.set(tech.code, id);
        paintXp();
      }, "small bs-pills");
    } else {
      control = el("div", "bs-one", `<span class="bs-chip">${esc(t("{m} мин", { m: secs / 60 }))}</span><span>${esc(t("одна длина"))}</span>`);
    }
    paintXp();
    const go = button(t("Начать"), { kind: "primary bs-go bs-start", onClick: () => start(tech.code, secs) });
    const row = el("div", "bs-tech-go");
    row.append(go, xp);
    card.append(control, row);
    catalog.append(card);
  }
}

function paintDiary(diary, journal) {
  diary.replaceChildren();
  diary.append(el("div", "bs-diary-head", `<h3>${esc(t("Дневник"))}</h3><span>${esc(t("последние 20 практик"))}</span>`));
  if (!journal.recent.length) {
    diary.append(el("div", "bs-diary-empty",
      '<svg width="64" height="40" viewBox="0 0 64 40" aria-hidden="true"><path class="ground" d="M4 34h56"/><path class="dawn" d="M16 34a16 16 0 0 1 32 0"/></svg>' +
      `<p>${esc(t("Дневник пока пуст. Первая практика ляжет сюда — где она была, сколько длилась и как прошла."))}</p>`));
    return;
  }
  const days = el("div", "bs-diary-days");
  const todayIso = journal.week[6]?.date;
  const yesterdayIso = journal.week[5]?.date;
  let column = null;
  let dayKey = null;
  for (const r of journal.recent) {
    if (r.day !== dayKey) {
      dayKey = r.day;
      const d = localDate(r.day);
      const date = d.toLocaleDateString(locale(), { day: "numeric", month: "long" });
      const label = r.day === todayIso ? t("Сегодня, {date}", { date })
        : r.day === yesterdayIso ? t("Вчера, {date}", { date })
          : capital(`${d.toLocaleDateString(locale(), { weekday: "short" })} ${date}`);
      column = el("div", "bs-diary-day", `<div class="bs-diary-date">${esc(label)}</div>`);
      days.append(column);
    }
    let tail = "";
    if (r.outcome === "gave_up") {
      const n = Math.min(Math.max(1, Math.ceil(r.planned_secs / 60)), Math.floor(r.lived_secs / 60) + 1);
      tail = t("«Хватит» на {n}-й минуте", { n });
    } else if (r.outcome === "broken") tail = t("ушли из «Лурвена»");
    else if (r.outcome === "interrupted") tail = word(CONTEXT_TAIL, r.context);
    else if (r.outcome === "completed" && r.context === "cooldown") tail = t("гость у костра успокоился");
    const time = new Date(r.started_ms).toLocaleTimeString(locale(), { hour: "2-digit", minute: "2-digit" });
    const meta = [word(CONTEXT_WORD, r.context), time, tail].filter(Boolean).join(" · ");
    column.append(el("div", `bs-row ${r.outcome}`,
      `${outcomeSvg(r.outcome)}<div><div class="bs-row-title">${esc(t("{title}, {m} мин", { title: r.title, m: minutes(r.planned_secs) }))}</div>` +
      `<div class="bs-row-meta">${esc(meta)}</div></div><div class="bs-row-word">${esc(word(OUTCOME_WORD, r.outcome))}</div>`));
  }
  diary.append(days);
}

// The settings popover under the header's button; `unhook` drops its key listener when the screen goes.
function settingsPopover({ root, s, settingsBtn, reread }) {
  let pop = null;
  async function toggleSettings() {
    if (pop) return closeSettings();
    let all = {};
    try {
      all = (await invoke("settings_get_all")) ?? {};
    } catch {
      all = {};
    }
    if (unmounted(root)) return;
    const scrim = el("div", "bs-pop-scrim");
    const box = el("div", "bs-pop bs-settings", `<h3>${esc(t("Настройки дыхания"))}</h3>`);
    box.setAttribute("role", "dialog");
    box.setAttribute("aria-label", t("Настройки дыхания"));
    box.append(breathSettings(all));
    box.style.top = `${settingsBtn.offsetTop + settingsBtn.offsetHeight + 10}px`;
    scrim.addEventListener("click", () => closeSettings());
    const onKey = (e) => { if (e.key === "Escape") closeSettings(); };
    document.addEventListener("keydown", onKey);
    pop = { scrim, box, onKey };
    s.append(scrim, box);
  }
  function closeSettings() {
    if (!pop) return;
    pop.scrim.remove();
    pop.box.remove();
    document.removeEventListener("keydown", pop.onKey);
    pop = null;
    reread();
  }
  const unhook = () => { if (pop) document.removeEventListener("keydown", pop.onKey); };
  return { toggle: toggleSettings, unhook };
}

// The screen's frame: the header with its settings button, the hero and series, the techniques
// and the diary.
function breatheNodes(root) {
  const s = screen();
  s.classList.add("breathe-screen");
  const settingsBtn = button(t("Настройки дыхания"), { glyph: "sliders", kind: "secondary bs-settings-btn" });
  const top = head(t("Практика и серия"), t("Восстановление"), settingsBtn);
  const now = el("div", "bs-now");
  const hero = el("div", "bs-hero");
  const series = el("div", "bs-streak");
  now.append(hero, series);
  const lockPill = el("div", "bs-lock");
  lockPill.hidden = true;
  const techHead = el("div", "bs-tech-head", `<h3>${esc(t("Техники"))}</h3>`);
  techHead.append(lockPill);
  const catalog = el("div", "bs-catalog");
  const shorts = el("div", "bs-shorts");
  const diary = el("div", "bs-diary");
  s.append(top, now, techHead, catalog, shorts, diary);
  root.append(s);
  return { s, settingsBtn, hero, series, lockPill, catalog, shorts, diary };
}

async function mount(root) {
  const [journal0, view0, snap0] = await Promise.all([
    invoke("meditation_journal"),
    loadView(),
    invoke("timer_snapshot").catch(() => null),
  ]);
  if (unmounted(root)) return;
  let journal = journal0;
  let view = view0;
  let snap = snap0;
  const picks = new Map();
  let refusal = "";
  let ticker = null;
  let reading = false;

  const { s, settingsBtn, hero, series, lockPill, catalog, shorts, diary } = breatheNodes(root);

  const lockReason = () => (view?.live ? "live" : journal.detox ? "detox" : snap?.active ? "timer" : null);

  function paintLocks() {
    const reason = lockReason();
    lockPill.hidden = !reason;
    lockPill.innerHTML = reason ? `${icon("clock", 16)}<span>${esc(t(PILL[reason]))}</span>` : "";
    for (const b of catalog.querySelectorAll(".bs-start")) b.disabled = !!reason;
  }

  function paintTop() {
    paintHero();
    paintLocks();
  }

  // The hero's view of the screen's state, read and set through it.
  const hx = {
    hero, picks, root, lockReason, paintTop, open, start,
    get journal() { return journal; },
    get view() { return view; },
    set view(next) { view = next; },
    get snap() { return snap; },
    get refusal() { return refusal; },
    get ticker() { return ticker; },
    set ticker(next) { ticker = next; },
  };
  const paintHero = () => paintHeroOf(hx);

  function paintAll() {
    paintSeries(series, journal);
    paintCatalog({ catalog, shorts, journal, picks, start });
    paintDiary(diary, journal);
    paintTop();
  }

  async function refreshJournal() {
    try {
      const next = await invoke("meditation_journal");
      if (unmounted(root)) return;
      journal = next;
      picks.delete("hero");
    } catch {
      // The previous journal stays.
    }
  }

  const owner = {
    root,
    onGiveUp: async (next) => {
      if (next) view = next;
      await refreshJournal();
      if (!unmounted(root)) paintAll();
    },
  };

  function open() {
    if (view?.live) openPlayer(view, owner);
  }

  async function start(code, secs) {
    refusal = "";
    try {
      const next = stamped(await invoke("meditation_start", { code, secs, context: "solo" }));
      if (unmounted(root)) return;
      view = next;
      paintTop();
      open();
    } catch (e) {
      if (unmounted(root)) return;
      refusal = e?.message ?? String(e);
      paintTop();
    }
  }

  async function reread() {
    if (reading) return;
    reading = true;
    try {
      const next = await loadView();
      if (unmounted(root) || !next) return;
      const was = view;
      view = next;
      endChime(was, next);
      if (was?.live && was.live.started_ms !== next.live?.started_ms) {
        await refreshJournal();
        if (!unmounted(root)) paintAll();
      } else {
        paintTop();
      }
    } finally {
      reading = false;
    }
  }

  let snapKey = snap ? `${snap.active}|${snap.kind}|${snap.awaiting}|${snap.paused}` : "";
  function onSnapshot(next) {
    snap = next;
    const key = next ? `${next.active}|${next.kind}|${next.awaiting}|${next.paused}` : "";
    if (key !== snapKey) {
      snapKey = key;
      paintTop();
    } else if (hero.dataset.mode === "lock" && lockReason() === "timer") {
      const k = hero.querySelector(".bs-kicker");
      if (k) k.textContent = lockKickerOf(snap);
    }
  }

  const popover = settingsPopover({ root, s, settingsBtn, reread });
  settingsBtn.addEventListener("click", () => popover.toggle());

  paintAll();
  const offs = [];
  for (const [name, fn] of [[EVENT, () => reread()], ["timer:snapshot", (p) => onSnapshot(p)]]) {
    listen(name, fn).then((off) => (unmounted(root) ? off?.() : offs.push(off))).catch((e) => console.error(`${name}:`, e));
  }
  onUnmount(root, () => {
    clearInterval(ticker);
    popover.unhook();
    for (const off of offs) off?.();
  });
}

export default { title: t("Восстановление"), icon: "sunrise", mount };
