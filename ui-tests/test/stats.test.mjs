// The statistics screen over a fake core: the day, week and month plans, the time-and-history
// layer, the period control with its calendar, the "time" table and the collection.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const SHOTS = process.env.ORVANE_SHOTS_DIR || path.join(process.env.TMPDIR || "/tmp", "orvane-stats-shots");

// Moscow keeps +03:00 all year, the fake core's day zone.
const NOW = "2026-03-11T09:00:00+03:00"; // a Wednesday

function seg(id, kind, start, mins, extra = {}) {
  const s = new Date(start);
  return {
    custom_name: null, task_id: null, annotation: "", annotation_history: "[]", mode: "scheduled", group_id: null,
    group_finished: false, id, kind, task_title: null, started_at: s.toISOString().replace(/\.\d+Z$/, "Z"),
    ended_at: new Date(s.getTime() + mins * 60000).toISOString().replace(/\.\d+Z$/, "Z"), outcome: "completed",
    worked_secs: mins * 60, ...extra,
  };
}

function dayDetail(date, segments = [], more = {}) {
  return {
    unplanned_segments: 0, date,
    facts: { completed_focus: segments.filter((s) => s.kind === "focus" && s.outcome === "completed").length, daily_goal: 6,
      violations: 0, focus_secs: segments.reduce((a, s) => a + (s.kind === "focus" ? s.worked_secs : 0), 0),
      focus_secs_in_long_intervals: 0, breaks_taken: 0, breaks_total: 0, focus_secs_with_task: 0, habits_done: 0, habits_total: 0 },
    segments, top_apps: [], violations: [], idle: [], ...more,
  };
}

async function statsPage({ handlers = {}, timezoneId = "Europe/Moscow", now = NOW, hints = {}, theme = "day", hash = "#results" } = {}) {
  const context = await env.browser.newContext({ timezoneId, viewport: { width: 1320, height: 900 } });
  const p = await openPage(env, context, { handlers, hash });
  await p.page.clock.setFixedTime(new Date(now));
  await p.page.evaluate(async ([h, th]) => {
    for (const [k, v] of Object.entries(h)) localStorage.setItem(k, v);
    document.documentElement.dataset.theme = th;
    const r = await import("/js/core/router.js");
    const results = await import("/js/views/results.js");
    r.registerView("results", results.default);
    r.registerView("game", results.game);
    for (const id of ["timer", "settings", "profile"]) r.registerView(id, { title: id, icon: "list", mount() {} });
    window.__router = r;
    window.__results = results;
    r.startRouter("results", (await import("/js/shell/navigation.js")).rail);
  }, [hints, theme]);
  return { context, ...p };
}

async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`), fullPage: true });
}

test("day plan: the timeline widens to eight hours, rows, ticks and the segment list", async () => {
  const segments = [
    seg(1, "focus", "2026-03-11T10:24:00+03:00", 25, { task_title: "Отчёт" }),
    seg(2, "break_short", "2026-03-11T10:49:00+03:00", 5),
    seg(3, "focus", "2026-03-11T10:50:00+03:00", 10, { outcome: "aborted", worked_secs: 300 }),
    seg(4, "focus", "2026-03-11T11:30:00+03:00", 40, { mode: "open_ended", group_id: "dev:1", outcome: "manual_completed", group_finished: true }),
  ];
  const { context, page, errors } = await statsPage({
    handlers: {
      stats_day: ({ date }) => dayDetail(date, segments, { unplanned_segments: 1 }),
      tasks_list: [{ id: 1, due_date: "2026-03-11", done: false }, { id: 2, due_date: "2026-03-10", done: false }, { id: 3, due_date: "2026-03-11", done: true }],
      settings_get_all: { language: "ru", daily_goal: "5" },
    },
  });
  await page.waitForSelector(".plan-timeline .plan-block");
  const got = await page.evaluate(() => ({
    ticks: [...document.querySelectorAll(".plan-ticks .tick")].map((n) => n.textContent),
    blocks: [...document.querySelectorAll(".plan-block")].map((b) => [b.querySelector("b").textContent, b.style.top, b.classList.contains("unfinished")]),
    tiles: [...document.querySelectorAll(".tiles .tile")].map((n) => n.textContent),
    rows: [...document.querySelectorAll(".plan-row")].map((n) => n.querySelector(".name").textContent + " | " + n.querySelector(".len").textContent),
    history: document.querySelectorAll(".plan-row button").length,
    period: document.querySelector(".stats-period-toolbar").dataset.from,
  }));
  assert.deepEqual(got.ticks, ["10", "11", "12", "13", "14", "15", "16", "17", "18"]);
  // The aborted focus overlaps the break and takes a second row; touching ones share the first.
  assert.deepEqual(got.blocks.map((b) => b[1]), ["calc(0 * var(--row-h, 44px))", "calc(0 * var(--row-h, 44px))", "calc(1 * var(--row-h, 44px))", "calc(0 * var(--row-h, 44px))"]);
  assert.equal(got.blocks[0][0], "Отчёт");
  assert.equal(got.blocks[2][2], true);
  assert.deepEqual(got.tiles, ["1:10фокус сегодня", "1/5отрезков к цели", "1внеплановых отрезков", "2задачи на сегодня", "0нарушений"]);
  assert.deepEqual(got.rows, ["Отчёт | 25 мин", "без задачи | 5 мин · брошен", "без задачиВнеплановый | 40 мин"]);
  assert.equal(got.history, 1);
  assert.equal(got.period, "2026-03-11");
  await shot(page, "day-plan-day");
  assert.deepEqual(errors, []);
  await context.close();
});

test("day plan: a late focus widens backwards and the midnight tick reads 24", async () => {
  const { context, page } = await statsPage({
    handlers: { stats_day: ({ date }) => dayDetail(date, [seg(1, "focus", `${date}T22:10:00+03:00`, 25)]) },
  });
  await page.waitForSelector(".plan-ticks .tick");
  const ticks = await page.evaluate(() => [...document.querySelectorAll(".plan-ticks .tick")].map((n) => n.textContent));
  assert.equal(ticks[0], "16");
  assert.equal(ticks.at(-1), "24");
  await context.close();
});

test("time and history: the format check and the correction", async () => {
  const seen = [];
  const segments = [seg(4, "focus", "2026-03-11T08:00:00+03:00", 45, { mode: "open_ended", group_id: "dev:1", group_finished: true })];
  const { context, page, fake } = await statsPage({
    handlers: {
      stats_day: ({ date }) => dayDetail(date, segments),
      timer_history: { finished: true, versions: [{ group_worked_secs: 3000 }], worked_secs: 2700 },
      timer_correct: (args) => { seen.push(args); return null; },
    },
  });
  await page.click(".plan-row button");
  await page.waitForSelector(".time-history input");
  assert.equal(await page.inputValue(".time-history input"), "45:00");
  assert.ok((await page.textContent(".time-history")).includes("Ранее: 50:00"));
  await page.fill(".time-history input", "1:30:00");
  await page.click(".m-layer-foot button");
  assert.equal(await page.textContent(".time-history .error"), "Укажите меньшее время в формате ММ:СС или ЧЧ:ММ:СС");
  await page.fill(".time-history input", "40:61");
  await page.click(".m-layer-foot button");
  assert.equal(seen.length, 0);
  await page.fill(".time-history input", "40:30");
  await page.click(".m-layer-foot button");
  await fake.waitFor(async () => seen.length === 1, "the correction");
  assert.deepEqual(seen[0], { groupId: "dev:1", workedSecs: 2430 });
  await context.close();
});

test("week plan: blank days, break bands, goal, best window and idle card", async () => {
  const week = ["2026-03-09", "2026-03-10", "2026-03-11"];
  const { context, page } = await statsPage({
    hints: { "orvane:stats-open": "week:2026-03-11" },
    handlers: {
      stats_range: [{ date: "2026-03-10", focus_secs: 3600, completed_focus: 2, violations_count: 7, quality_score: 60, xp_earned: 10, tokens_spent: 0 }],
      stats_break_secs: { "2026-03-10": { short: 600, long: 0, custom: 1200 } },
      stats_day: ({ date }) => dayDetail(date, date === week[1]
        ? [seg(1, "focus", `${date}T08:30:00+03:00`, 25, { outcome: "aborted" }), seg(2, "focus", `${date}T10:00:00+03:00`, 25)] : [],
      { idle: date === week[0] ? [{ reason: "paused", present_secs: 600, away_secs: 120 }] : [] }),
    },
  });
  await page.waitForSelector(".plan-week .plan-day");
  await page.waitForFunction(() => document.querySelector(".plan-best .big")?.textContent !== "…");
  const got = await page.evaluate(() => ({
    days: [...document.querySelectorAll(".plan-day")].map((d) => d.querySelector(".focus-label").textContent),
    bands: [...document.querySelectorAll('.plan-day[data-date="2026-03-10"] .band')].map((b) => b.className),
    viol: document.querySelector('.plan-day[data-date="2026-03-10"] .band.violations')?.style.height,
    today: document.querySelector(".plan-day.today")?.dataset.date,
    tiles: [...document.querySelectorAll(".tiles .tile")].map((n) => n.textContent),
    best: document.querySelector(".plan-best .big").textContent,
    done: document.querySelector(".plan-best p").textContent,
    idle: document.querySelector(".plan-idle").textContent,
  }));
  assert.equal(got.days.length, 7);
  assert.deepEqual(got.days, ["—", "1,0 ч", "—", "—", "—", "—", "—"]);
  assert.deepEqual(got.bands, ["band violations", "band break", "band custom", "band focus"]);
  assert.equal(got.today, "2026-03-11");
  assert.equal(got.tiles[0], "1 ч 0 минфокус за неделю");
  assert.equal(got.tiles[1], "5%от недельной цели в 42 отрезка");
  assert.equal(got.best, "08:00 — 11:00");
  assert.equal(got.done, "50% отрезков за неделю доведены до конца");
  assert.ok(got.idle.includes("Пауза внутри отрезка10 мин+ 2 мин отошли"), got.idle);
  await shot(page, "week-plan-day");
  await context.close();
});

test("month plan: the grid holds the neighbours' days outside the count", async () => {
  const { context, page } = await statsPage({
    hints: { "orvane:stats-open": "month:2026-03-05" },
    handlers: {
      stats_range: [
        { date: "2026-02-28", focus_secs: 99999, completed_focus: 9, violations_count: 0, quality_score: 90, xp_earned: 0, tokens_spent: 0 },
        { date: "2026-03-02", focus_secs: 1800, completed_focus: 1, violations_count: 0, quality_score: 50, xp_earned: 0, tokens_spent: 0 },
      ],
      stats_break_secs: () => { throw "нет"; },
    },
  });
  await page.waitForSelector(".plan-month .cell");
  const got = await page.evaluate(() => ({
    cells: document.querySelectorAll(".plan-month .cell").length,
    out: document.querySelectorAll(".plan-month .cell.out").length,
    first: document.querySelector(".plan-month .cell").dataset.date,
    tiles: [...document.querySelectorAll(".tiles .tile")].map((n) => n.textContent),
    focus: document.querySelector('.cell[data-date="2026-03-02"] .band.focus')?.style.height,
  }));
  assert.equal(got.first, "2026-02-23");
  assert.equal(got.cells, 42);
  assert.equal(got.out, 11);
  assert.deepEqual(got.tiles.slice(0, 3), ["30 минфокус за месяц", "1день с отрезками", "1отрезок завершён"]);
  assert.equal(got.focus, "100%");
  await context.close();
});

test("period control: steps, the current period, the calendar and its keyboard", async () => {
  const { context, page } = await statsPage({ hints: { "orvane:stats-open": "week:2026-03-11" } });
  await page.waitForSelector(".stats-period-toolbar");
  const state = () => page.evaluate(() => {
    const bar = document.querySelector(".stats-period-toolbar");
    return [bar.dataset.period, bar.dataset.from, bar.dataset.to, bar.querySelector(".arrow.next").disabled,
      bar.querySelector(".stats-period-current").disabled];
  });
  assert.deepEqual(await state(), ["week", "2026-03-09", "2026-03-15", true, true]);
  await page.click(".stats-period-nav .arrow.prev");
  assert.deepEqual(await state(), ["week", "2026-03-02", "2026-03-08", false, false]);
  // Switching to the month keeps the anchor.
  await page.click('.stats-period-kinds button[data-period="month"]');
  assert.deepEqual((await state()).slice(0, 3), ["month", "2026-03-01", "2026-03-31"]);
  await page.click('.stats-period-kinds button[data-period="day"]');
  await page.click(".stats-period-current");
  assert.deepEqual((await state()).slice(0, 2), ["day", "2026-03-11"]);
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  assert.equal((await state())[1], "2026-02-28");
  // Calendar: Page Up from the 28th of February keeps the day; from the 31st of January, Page Down cuts to the 28th.
  await page.click(".stats-period-trigger");
  await page.waitForSelector(".stats-calendar");
  const focused = () => page.evaluate(() => document.activeElement?.dataset?.date);
  assert.equal(await focused(), "2026-02-28");
  await page.keyboard.press("PageUp");
  assert.equal(await focused(), "2026-01-28");
  await page.keyboard.press("End");
  assert.equal(await focused(), "2026-02-01");
  await page.keyboard.press("Home");
  assert.equal(await focused(), "2026-01-26");
  for (let i = 0; i < 5; i += 1) await page.keyboard.press("ArrowRight");
  assert.equal(await focused(), "2026-01-31");
  await page.keyboard.press("PageDown");
  assert.equal(await focused(), "2026-02-28");
  // A future day is not allowed.
  await page.keyboard.press("PageDown");
  assert.equal(await focused(), "2026-02-28");
  await shot(page, "calendar-day");
  await page.keyboard.press("Escape");
  assert.equal(await page.$(".stats-calendar"), null);
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("stats-period-trigger")), true);
  // Back closes only the calendar.
  await page.click(".stats-period-trigger");
  await page.waitForSelector(".stats-calendar");
  const hash = await page.evaluate(() => location.hash);
  await page.goBack();
  await page.waitForFunction(() => !document.querySelector(".stats-calendar"));
  assert.equal(await page.evaluate(() => location.hash), hash);
  assert.ok(await page.$(".stats-period-toolbar"));
  // Choosing a day in the calendar sets the anchor.
  await page.click(".stats-period-trigger");
  await page.click('.stats-calendar button[data-date="2026-02-10"]');
  assert.equal((await state())[1], "2026-02-10");
  await context.close();
});

test("period control: a week across the new year names both years; month kind pages by year", async () => {
  const { context, page } = await statsPage({ hints: { "orvane:stats-open": "week:2025-12-31" } });
  await page.waitForSelector(".stats-period-trigger small");
  assert.equal(await page.textContent(".stats-period-trigger small"), "2025 — 2026");
  await page.click('.stats-period-kinds button[data-period="month"]');
  await page.click(".stats-period-trigger");
  await page.waitForSelector(".stats-calendar .cal-month");
  const months = await page.evaluate(() => [...document.querySelectorAll(".cal-month")].map((b) => [b.dataset.date, b.disabled]));
  assert.equal(months.filter(([, d]) => !d).length, 12);
  const focusedMonth = () => page.evaluate(() => document.activeElement?.dataset?.date);
  assert.equal(await focusedMonth(), "2025-12-01");
  // Page Down moves a whole year: December 2026 lies ahead, so nothing moves.
  await page.keyboard.press("PageDown");
  assert.equal(await focusedMonth(), "2025-12-01");
  await page.keyboard.press("PageUp");
  assert.equal(await focusedMonth(), "2024-12-01");
  await page.click(".stats-calendar .cal-head .arrow:last-child");
  await page.click(".stats-calendar .cal-head .arrow:last-child");
  const after = await page.evaluate(() => [...document.querySelectorAll(".cal-month")].map((b) => [b.dataset.date, b.disabled]));
  assert.deepEqual(after.filter(([, d]) => !d).map(([k]) => k), ["2026-01-01", "2026-02-01", "2026-03-01"]);
  await context.close();
});

test("time table: forty rows, cut names, violations and the footer", async () => {
  const rows = [];
  for (let i = 0; i < 40; i += 1) rows.push({ name: i === 0 ? "C:\\Program Files\\Tool\\tool.exe" : `/usr/bin/app${i}`, secs: 4000 - i * 10, violations: i === 2 ? 3 : 0, kind: "app" });
  const asked = [];
  const { context, page } = await statsPage({
    hints: { "orvane:results-open": "breaches" },
    handlers: {
      stats_apps: (args) => {
        asked.push(args);
        return { rows: args.kind === "app" ? rows : [], total_secs: 200000, total_violations: 5, total_rows: 55 };
      },
    },
  });
  await page.waitForSelector(".time-table tbody tr");
  const got = await page.evaluate(() => ({
    rows: document.querySelectorAll(".time-table tbody tr").length,
    first: document.querySelector(".time-table tbody tr .name .label").textContent,
    second: document.querySelectorAll(".time-table tbody tr .name .label")[1].textContent,
    bad: document.querySelector(".time-table tr.bad")?.title,
    foot: document.querySelector(".time-foot").textContent,
  }));
  assert.deepEqual(asked[0], { from: "2026-03-11", to: "2026-03-11", kind: "app", totals: true });
  assert.equal(got.rows, 40);
  assert.equal(got.first, "tool.exe");
  assert.equal(got.second, "app1");
  assert.equal(got.bad, "3 попытки открыть заблокированное");
  assert.ok(got.foot.startsWith("55 ч 33 мин всего за период"), got.foot);
  assert.ok(got.foot.includes("За фокус — 5 нарушений"), got.foot);
  await shot(page, "time-day");
  await page.click(".time-card .segmented button:nth-child(2)");
  await page.waitForSelector(".time-card .empty");
  assert.equal(await page.textContent(".time-card .empty"), "за этот период записей нет");
  await context.close();
});

test("changing the period twice quickly shows only the second answer; a remount keeps the week", async () => {
  let slow = null;
  const { context, page } = await statsPage({
    handlers: {
      stats_day: ({ date }) => (date === "2026-03-10"
        ? new Promise((resolve) => { slow = () => resolve(dayDetail(date, [seg(1, "focus", `${date}T09:00:00+03:00`, 25, { task_title: "старое" })])); })
        : dayDetail(date, [seg(2, "focus", `${date}T09:00:00+03:00`, 25, { task_title: "новое" })])),
    },
  });
  await page.waitForSelector(".plan-row");
  await page.click(".stats-period-nav .arrow.prev");
  await page.click(".stats-period-nav .arrow.prev");
  await page.waitForSelector(".plan-row");
  slow?.();
  await page.waitForTimeout(100);
  const names = await page.evaluate(() => [...document.querySelectorAll(".plan-row .name")].map((n) => n.textContent));
  assert.deepEqual(names, ["новое"]);
  assert.equal(await page.evaluate(() => document.querySelectorAll(".results-panel").length), 1);
  await page.click('.stats-period-kinds button[data-period="week"]');
  await page.evaluate(() => window.__router.remount());
  await page.waitForSelector(".plan-week");
  // The remount starts from the kept state, not from today's day.
  assert.deepEqual(await page.evaluate(() => {
    const bar = document.querySelector(".stats-period-toolbar");
    return [bar.dataset.period, bar.dataset.from];
  }), ["week", "2026-03-09"]);
  await context.close();
});

test("period arithmetic keeps dates across daylight-saving changes in three zones", async () => {
  for (const [timezoneId, day] of [["Europe/Berlin", "2026-03-29"], ["America/New_York", "2026-03-08"], ["Australia/Sydney", "2026-04-05"]]) {
    const context = await env.browser.newContext({ timezoneId });
    const { page } = await openPage(env, context, {});
    const got = await page.evaluate(async (d) => {
      const plan = await import("/js/views/plan.js");
      const { isoDate } = await import("/js/core/format.js");
      const a = plan.keyDate(d);
      const out = [];
      for (let i = -2; i <= 2; i += 1) out.push(isoDate(plan.shiftPeriod("day", a, i)));
      const week = plan.periodSpan("week", a);
      return { days: out, week: [isoDate(week.from), isoDate(week.to)], month: isoDate(plan.shiftPeriod("month", a, 1)) };
    }, day);
    const base = new Date(`${day}T12:00:00Z`);
    const expect = [-2, -1, 0, 1, 2].map((i) => new Date(base.getTime() + i * 86400000).toISOString().slice(0, 10));
    assert.deepEqual(got.days, expect, timezoneId);
    assert.equal(got.week[1] > got.week[0], true);
    assert.equal(got.month.slice(8), "01");
    await context.close();
  }
});

function achievements() {
  const list = [];
  for (let i = 1; i <= 8; i += 1) list.push({ code: `focus_${i}`, family: "focus", icon: "medal", title: `Фокус ${i}`, hint: "отрезки", tier: i, of: 8, threshold: i * 10 });
  return list;
}

const GAME = {
  level: 3, xp: 450, title: "Ученик", next_title: [5, "Мастер"], level_gained: 50, level_needed: 150,
  ladder: [{ level: 1, title: "Новичок", xp: 0 }, { level: 3, title: "Ученик", xp: 300 }, { level: 5, title: "Мастер", xp: 900 }],
  tokens: -3, allowance_secs: 600, bet: { staked: 5, settled: false, payout: 0, done: 2, goal: 6 },
  quests: [], streak: { current: 0, best: 4, freezes: 0 }, achievements: achievements(), unlocked: ["focus_1", "focus_2", "focus_3"],
};

test("collection: wallet in debt, no catalogue, medals and the fresh level", async () => {
  const sets = [];
  const { context, page, errors } = await statsPage({
    hash: "#timer",
    handlers: {
      game_state: GAME,
      shop_state: () => { throw "лавка закрыта"; },
      shelf_items: [{ week_start: "2026-03-02", rank: 3, earned_at: "2026-03-09T00:00:00Z" }],
      settings_set: (args) => { sets.push(args); return null; },
    },
  });
  await page.evaluate(async () => {
    const root = document.createElement("div");
    root.id = "collection-root";
    document.body.append(root);
    await window.__results.mountCollection(root);
  });
  await page.waitForSelector("#collection-root .wallet-card");
  const wallet = await page.textContent("#collection-root .wallet-card");
  assert.ok(wallet.includes("3жетона долга — закроют следующие отрезки"), wallet);
  assert.ok(wallet.includes("на 10 минут"), wallet);
  assert.ok((await page.textContent("#collection-root .bet-card")).includes("2 из 6 отрезков"));
  assert.ok(await page.$("#collection-root .shop"));
  await page.click("#collection-root .segmented button:nth-child(2)");
  await page.waitForSelector("#collection-root .medals");
  const medals = await page.evaluate(() => [...document.querySelectorAll("#collection-root .medal")].map((m) => m.className));
  assert.deepEqual(medals.map((c) => c.match(/metal-(\d)/)[1]), ["1", "1", "2", "2", "3", "3", "4", "4"]);
  assert.deepEqual(medals.map((c) => c.split(" ").at(-1)), ["unlocked", "unlocked", "unlocked", "next", "locked", "locked", "locked", "locked"]);
  // No quest, a streak of 0 without freezes: neither folded block.
  assert.equal(await page.evaluate(() => document.querySelectorAll("#collection-root .trophies > details").length), 0);
  assert.equal(sets.length, 0);
  await page.click("#collection-root details.fold > summary");
  await page.waitForSelector("#collection-root .level-card .tag.fresh");
  await page.waitForSelector("#collection-root .week-shelf");
  assert.deepEqual(sets, [{ key: "level_seen", value: "3" }]);
  assert.equal(await page.evaluate(() => document.querySelector("#collection-root .ladder tr.current td:nth-child(2)").textContent), "Ученик сейчас");
  await shot(page, "collection-day");
  await page.evaluate(() => { document.documentElement.dataset.theme = "night"; });
  await shot(page, "collection-night");
  assert.deepEqual(errors, []);
  await context.close();
});

test("night screenshots of the day and week plans", async () => {
  const { context, page } = await statsPage({
    theme: "night",
    handlers: { stats_day: ({ date }) => dayDetail(date, [seg(1, "focus", `${date}T09:00:00+03:00`, 25)]) },
  });
  await page.waitForSelector(".plan-block");
  await shot(page, "day-plan-night");
  await page.click('.stats-period-kinds button[data-period="week"]');
  await page.waitForSelector(".plan-week");
  await shot(page, "week-plan-night");
  const bg = await page.evaluate(() => getComputedStyle(document.querySelector(".stats-period-trigger")).backgroundColor);
  assert.equal(bg, "rgb(44, 48, 41)");
  await context.close();
});
