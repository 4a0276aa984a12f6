// The statistics screen holds its window against the real core (`orvane-app --serve`), on a
// profile with a full day written into its database: at 1100 x 720 and at 900 x 600 the header
// keeps its two rows, the period's content scrolls with the page rather than in a box of its own,
// the day's timeline shows no cut labels, and this program's own time is under its own name.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";
import { boxes, assertAllApart } from "../lib/boxes.mjs";

const today = new Date().toISOString().slice(0, 10);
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
const s = servedProfile("stats-layout", { env: { TZ: "UTC" }, seed: (sql) => sql(rows) });

const SIZES = [[1100, 720], [900, 600]];
const HEAD = [".results-head h2", ".stats-period-kinds", ".stats-period-nav", ".stats-period-current", ".stats-sections"];

async function openStats(width, height, theme = "day") {
  const context = await s.browser.newContext({ timezoneId: "UTC", viewport: { width, height } });
  await context.addInitScript((th) => localStorage.setItem("orvane:theme", th), theme);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#results`);
  await page.waitForFunction(() => document.body.dataset.live === "1", null, { timeout: 20000 });
  await page.waitForSelector(".plan-block", { timeout: 20000 });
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
