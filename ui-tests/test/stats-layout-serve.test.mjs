// The statistics screen holds its window against the real core (`orvane-app --serve`), on a
// profile with a full day written into its database: at 1100 x 720 and at 900 x 600 the header
// keeps its two rows, the period's content scrolls with the page rather than in a box of its own,
// the day's timeline shows no cut labels, and this program's own time is under its own name. The
// period's label fits its row for days, weeks and months across months and years, in both
// languages and themes, with the core's clock and the page's set to a day inside each period.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { servedProfile, startServe, findProgram } from "../lib/serve.mjs";
import { boxes, assertAllApart } from "../lib/boxes.mjs";

const SHOTS = process.env.ORVANE_SHOTS_DIR || path.join(process.env.TMPDIR || "/tmp", "orvane-stats-shots");

// Both clocks stand in the week across the new year, whatever day the test runs on.
const today = "2026-12-30";
const at = (hm) => `${today}T${hm}:00Z`;
const segment = (id, kind, from, to, secs) =>
  `INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome, worked_secs, mode) VALUES (${id}, '${kind}', ${secs}, '${at(from)}', '${at(to)}', 'completed', ${secs}, 'scheduled');`;
const rows = [
  segment(9001, "focus", "08:00", "08:25", 1500),
  segment(9002, "break_short", "08:25", "08:30", 300),
  segment(9003, "focus", "08:30", "08:55", 1500),
  segment(9004, "break_short", "08:55", "09:00", 300),
  segment(9005, "focus", "09:00", "09:25", 1500),
  segment(9006, "break_long", "09:25", "09:40", 900),
  // A long block whose label fits it.
  segment(9007, "focus", "10:00", "12:00", 7200),
  segment(9008, "focus", "13:00", "13:25", 1500),
  segment(9009, "focus", "13:30", "13:55", 1500),
  segment(9010, "focus", "14:00", "14:25", 1500),
  `INSERT INTO activity_intervals (id, started_at, ended_at, app_name, url_host, is_idle) VALUES (9101, '${at("08:00")}', '${at("08:20")}', '/usr/bin/code', NULL, 0);`,
  `INSERT INTO activity_intervals (id, started_at, ended_at, app_name, url_host, is_idle) VALUES (9102, '${at("08:20")}', '${at("08:22")}', '/opt/orvane/orvane-app', NULL, 0);`,
].join("\n");

// TZ=UTC seeds the profile's day zone with 0, so the rows above fall on today.
const s = servedProfile("stats-layout", { env: { TZ: "UTC" }, now: `${today}T15:00:00Z`, seed: (sql) => sql(rows) });

const SIZES = [[1100, 720], [900, 600]];
const HEAD = [".results-head h2", ".stats-period-kinds", ".stats-period-nav", ".stats-period-current", ".stats-sections"];

// The page's clock is set to `now`, the instant the served core at `address` is pinned to.
async function openStats(width, height, theme = "day", { address = s.serve.address, now = s.now, block = true } = {}) {
  const context = await s.browser.newContext({ timezoneId: "UTC", viewport: { width, height } });
  await context.clock.setFixedTime(new Date(now));
  await context.addInitScript((th) => localStorage.setItem("orvane:theme", th), theme);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${address}#results`);
  await page.waitForFunction(() => document.body.dataset.live === "1", null, { timeout: 20000 });
  await page.waitForSelector(block ? ".plan-block" : ".plan-idle, .plan-cards, .plan-body", { timeout: 20000 });
  return { context, page, errors };
}

async function assertHeader(page, what) {
  const found = await boxes(page, [...HEAD, ".results-head"]);
  assertAllApart(found, HEAD, what);
  const top = (sel) => found[sel].top;
  // The switches on one row, the date and "current" on the row under them.
  assert.ok(Math.abs(top(".stats-period-kinds") - top(".stats-sections")) < 2, `${what}: the two switches on one row`);
  assert.ok(Math.abs(top(".stats-period-nav") - top(".stats-period-current")) < 6, `${what}: the date and "current" on one row`);
  assert.ok(top(".stats-period-nav") >= found[".stats-period-kinds"].bottom, `${what}: the date under the switches`);
  return found[".results-head"];
}

// The panel holds what it draws: the page scrolls, not a box inside it.
async function assertNoInnerScroll(page, what) {
  const [panel, view] = await page.evaluate(() => {
    const p = document.querySelector(".results-panel");
    const v = document.getElementById("view");
    return [[p.scrollHeight, p.clientHeight], [v.scrollHeight, v.clientHeight]];
  });
  assert.ok(panel[0] <= panel[1] + 1, `${what}: the panel scrolls inside (${panel})`);
  return view[0] > view[1] + 1;
}

test("the day's statistics: a two-row header, the page scrolling, the timeline's labels whole or absent", async (t) => {
  if (s.why) return t.skip(s.why);
  for (const [width, height] of SIZES) {
    const { context, page, errors } = await openStats(width, height);
    const what = `${width}x${height}`;
    const head = await assertHeader(page, what);
    if (width === 1100) assert.ok(head.bottom - head.top < 0.25 * height, `${what}: the header takes ${head.bottom - head.top} px`);
    assert.ok(await assertNoInnerScroll(page, what), `${what}: a full day is longer than the window, so the page scrolls`);
    // Whole: the text fits its own box, and that box fits inside the block's padding.
    const labels = await page.$$eval(".plan-block > *", (list) => list.map((n) => {
      const block = getComputedStyle(n.parentElement);
      const room = n.parentElement.clientWidth - parseFloat(block.paddingLeft) - parseFloat(block.paddingRight);
      return { text: n.textContent, shown: getComputedStyle(n).visibility !== "hidden", whole: n.scrollWidth <= Math.min(n.clientWidth, room) + 1 };
    }));
    assert.ok(labels.length >= 20, `${labels.length} labels`);
    for (const l of labels.filter((x) => x.shown)) assert.ok(l.whole, `${what}: the label "${l.text}" is cut`);
    assert.ok(labels.some((l) => l.shown && l.text === "Фокус"), `${what}: the two-hour block is named`);
    assert.ok(labels.some((l) => !l.shown), `${what}: the 25-minute blocks are too narrow to be named`);
    // The narrow ones keep their names in the tooltip.
    assert.match(await page.$eval(".plan-block", (b) => b.title), /^Фокус · \d\d:\d\d — \d\d:\d\d$/);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("a week of statistics scrolls with the page, in both themes", async (t) => {
  if (s.why) return t.skip(s.why);
  for (const theme of ["day", "night"]) {
    for (const [width, height] of SIZES) {
      const { context, page, errors } = await openStats(width, height, theme);
      await page.click(".stats-period-kinds button:nth-child(2)");
      await page.waitForSelector(".plan-week .plan-day");
      await page.waitForSelector(".plan-idle, .plan-cards");
      const what = `week ${theme} ${width}x${height}`;
      await assertHeader(page, what);
      assert.ok(await assertNoInnerScroll(page, what), `${what}: the week is longer than the window`);
      assert.deepEqual(await page.$$eval(".plan-week .plan-day .wd", (d) => d.map((n) => n.textContent)),
        ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"], "the week starts on Monday");
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});

test("this program's own time in \"Время\" is under the product's name and mark", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await openStats(1100, 720);
  await page.click(".stats-sections button:nth-child(2)");
  await page.waitForSelector(".time-table tbody tr");
  const table = await page.$$eval(".time-table tbody tr", (list) => list.map((tr) => ({
    name: tr.querySelector(".label").textContent, brand: !!tr.querySelector(".name .brand-mark"),
  })));
  assert.deepEqual(table, [{ name: "code", brand: false }, { name: "Лурвен", brand: true }]);
  assert.deepEqual(errors, []);
  await context.close();
});

// The month's day with the most focus fills its cell with bars; its number and minutes stay clear
// of them, in both themes.
test("a month's bars stand under the day's number and minutes", async (t) => {
  if (s.why) return t.skip(s.why);
  // The day's counts as the core keeps them for the month's cells.
  s.sql(`INSERT OR REPLACE INTO day_stats (date, focus_secs, completed_focus, aborted_focus, violations_count, quality_score, computed_at)
    VALUES ('${today}', 16500, 8, 0, 0, 90, '${at("15:00")}');`);
  for (const theme of ["day", "night"]) {
    const { context, page, errors } = await openStats(1100, 720, theme);
    await page.click(".stats-period-kinds button:nth-child(3)");
    await page.waitForSelector(".plan-month .cell.today .focus-label");
    const cell = await page.$eval(".plan-month .cell.today", (c) => ({
      text: Math.max(...[".num", ".focus-label"].map((s) => c.querySelector(s).getBoundingClientRect().bottom)),
      bars: Math.min(...[...c.querySelectorAll(".band")].map((b) => b.getBoundingClientRect().top)),
    }));
    assert.ok(cell.text <= cell.bars + 0.5, `${theme}: the texts end at ${cell.text}, the bars begin at ${cell.bars}`);
    await page.$eval(".plan-month .cell.today", (n) => n.scrollIntoView({ block: "center" }));
    await page.screenshot({ path: `/tmp/h80-month-${theme}.png` });
    assert.deepEqual(errors, []);
    await context.close();
  }
});

// Each period is the current one: both clocks stand at noon of `now`. The label is the trigger's
// two lines; a year is said once, on the second line.
const PERIODS = [
  { what: "the week across the new year", now: "2026-12-30", kind: "week", from: "2026-12-28", to: "2027-01-03",
    ru: ["28 дек. – 3 янв.", "2026 — 2027"], en: ["28 Dec – 3 Jan", "2026 — 2027"] },
  { what: "the week across two months", now: "2026-12-02", kind: "week", from: "2026-11-30", to: "2026-12-06",
    ru: ["30 нояб. – 6 дек.", "2026"], en: ["30 Nov – 6 Dec", "2026"] },
  { what: "the week across the last new year", now: "2026-01-01", kind: "week", from: "2025-12-29", to: "2026-01-04",
    ru: ["29 дек. – 4 янв.", "2025 — 2026"], en: ["29 Dec – 4 Jan", "2025 — 2026"] },
  { what: "a week inside one month", now: "2026-09-24", kind: "week", from: "2026-09-21", to: "2026-09-27",
    ru: ["21–27 сентября", "2026"], en: ["21 – 27 September", "2026"] },
  { what: "February of a leap year", now: "2028-02-29", kind: "month", from: "2028-02-01", to: "2028-02-29",
    ru: ["Февраль", "2028"], en: ["February", "2028"] },
  { what: "a day in May", now: "2027-05-30", kind: "day", from: "2027-05-30", to: "2027-05-30",
    ru: ["30 мая", "Воскресенье, 2027"], en: ["30 May", "Sunday, 2027"] },
  { what: "a Sunday in September", now: "2027-09-26", kind: "day", from: "2027-09-26", to: "2027-09-26",
    ru: ["26 сентября", "Воскресенье, 2027"], en: ["26 September", "Sunday, 2027"] },
  { what: "a Wednesday in September", now: "2026-09-30", kind: "day", from: "2026-09-30", to: "2026-09-30",
    ru: ["30 сентября", "Среда, 2026"], en: ["30 September", "Wednesday, 2026"] },
];

// The trigger's two lines, whether each is one line box that its button holds, and the period.
const label = (page) => page.evaluate(() => {
  const trigger = document.querySelector(".stats-period-trigger");
  const toolbar = document.querySelector(".stats-period-toolbar");
  const lines = (node) => {
    const range = document.createRange();
    range.selectNodeContents(node);
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  };
  const box = trigger.getBoundingClientRect();
  const inside = [...trigger.children].every((n) => {
    const r = n.getBoundingClientRect();
    return r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && n.scrollWidth <= n.clientWidth + 1;
  });
  return {
    text: [trigger.querySelector("b").textContent, trigger.querySelector("small").textContent],
    lines: [...trigger.children].map(lines), inside, height: box.height,
    from: toolbar.dataset.from, to: toolbar.dataset.to, current: document.querySelector(".stats-period-current").disabled,
  };
});

// The reload may come before the answer, and take the asking page with it.
const setLanguage = async (page, language) => {
  const loaded = page.waitForEvent("load", { timeout: 20000 });
  await page.evaluate(async (l) => (await import("./js/core/api.js")).invoke("settings_set", { key: "language", value: l }), language)
    .catch(() => {});
  await loaded;
};

test("every period's label fits its row, its year said once, in both languages and themes", { concurrency: true }, async (t) => {
  if (s.why) return t.skip(s.why);
  fs.mkdirSync(SHOTS, { recursive: true });
  // Two periods at a time: each mostly waits on its own core and page.
  const queue = [...PERIODS];
  await Promise.all([0, 1].map(async () => {
    for (let p = queue.shift(); p; p = queue.shift()) await t.test(p.what, () => periodLabels(p));
  }));
});

async function periodLabels(p) {
  const now = `${p.now}T12:00:00Z`;
  const core = await startServe(findProgram(), "stats-period", { env: { TZ: "UTC", ORVANE_FAKE_NOW: now } });
  try {
    assert.ok(core.address, `${p.what}: the core printed no address`);
    // A fresh profile speaks Russian; the core reloads the page on a new language.
    const { context, page, errors } = await openStats(...SIZES[0], "day", { address: core.address, now, block: false });
    for (const language of ["ru", "en"]) {
      if (language !== "ru") await setLanguage(page, language);
      await page.waitForFunction((l) => document.body.dataset.live === "1" && document.documentElement.lang === l, language, { timeout: 20000 });
      if (p.kind !== "day") await page.click(`.stats-period-kinds button[data-period="${p.kind}"]`);
      await page.waitForFunction((k) => document.querySelector(".stats-period-toolbar")?.dataset.period === k, p.kind);
      for (const theme of ["day", "night"]) {
        await page.evaluate(async (th) => {
          const m = await import("./js/core/theme.js");
          m.setTheme(th);
          m.apply();
          // The screenshots show the theme, not its fade.
          await Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {})));
        }, theme);
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          const what = `${p.what}, ${language} ${theme} ${width}x${height}`;
          const found = await label(page);
          assert.deepEqual(found.text, p[language], `${what}: the label`);
          assert.deepEqual([found.from, found.to, found.current], [p.from, p.to, true], `${what}: the core's today is in the period`);
          for (const year of found.text.join(" ").match(/\d{4}/g)) {
            assert.equal(found.text.join(" ").split(year).length - 1, 1, `${what}: ${year} said once`);
          }
          assert.deepEqual(found.lines, [1, 1], `${what}: each line of the label on one line`);
          assert.ok(found.inside, `${what}: the label inside its button`);
          assert.ok(found.height < 50, `${what}: the button is ${found.height} px high`);
          await assertHeader(page, what);
          await page.locator(".results-head").screenshot({ path: path.join(SHOTS, `period-${p.now}-${p.kind}-${language}-${theme}-${width}.png`) });
        }
      }
    }
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    core.stop();
  }
}
