// The statistics screen against the real core (`orvane-app --serve`) on a profile with one day of
// segments, activity and a violation written into its database before the start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

// Both clocks stand on this day, whatever day the test runs on.
const today = "2027-03-01";
const at = (hm) => `${today}T${hm}:00Z`;

const rows = [
  `INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome, worked_secs, mode) VALUES (9001, 'focus', 1500, '${at("09:00")}', '${at("09:25")}', 'completed', 1500, 'scheduled');`,
  `INSERT INTO segments (id, kind, planned_secs, started_at, ended_at, outcome, worked_secs, mode) VALUES (9002, 'break_short', 300, '${at("09:25")}', '${at("09:30")}', 'completed', 300, 'scheduled');`,
  `INSERT INTO activity_intervals (id, started_at, ended_at, app_name, url_host, is_idle) VALUES (9101, '${at("09:00")}', '${at("09:20")}', '/usr/bin/code', NULL, 0);`,
  `INSERT INTO activity_intervals (id, started_at, ended_at, app_name, url_host, is_idle) VALUES (9102, '${at("09:20")}', '${at("09:22")}', 'code', NULL, 0);`,
  `INSERT INTO violations (id, ts, kind, target, action_taken, penalty_xp) VALUES (9201, '${at("09:10")}', 'app', '/usr/games/game', 'returned', 5);`,
].join("\n");

// TZ=UTC seeds the profile's day zone with 0, so the rows above fall on today.
const s = servedProfile("stats-serve", { env: { TZ: "UTC" }, now: `${today}T15:00:00Z`, seed: (sql) => sql(rows) });

test("the day plan and the time table read the profile through the real core", async (t) => {
  if (s.why) return t.skip(s.why);
  const context = await s.context();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#results`);
  // The start's re-read of the open view builds this screen a second time: the tiles are read in
  // the step that finds them, once that re-read has begun (the last start step marks the body).
  await page.waitForFunction(() => document.body.dataset.live === "1", null, { timeout: 20000 });
  const found = await page.waitForFunction(() => {
    const tiles = [...document.querySelectorAll(".tiles .tile")].map((n) => n.textContent);
    return document.querySelector(".plan-block") && tiles.length ? tiles : null;
  }, null, { timeout: 20000 });
  const tiles = await found.jsonValue();
  assert.equal(tiles[0], "0:25фокус сегодня");
  const answers = await page.evaluate(async (d) => {
    const api = await import("./js/core/api.js");
    const apps = await api.invoke("stats_apps", { from: d, to: d, kind: "app", totals: true });
    const bad = await api.invoke("stats_apps", { from: "x", to: d, kind: "App" }).catch((e) => e.message);
    const date = await api.invoke("stats_day", { date: "2026-02-30" }).catch((e) => e.message);
    const day = await api.invoke("stats_day", { date: d });
    return { apps, bad, date, history: typeof day.segments[0].annotation_history };
  }, today);
  assert.deepEqual(answers.apps, {
    rows: [{ name: "/usr/bin/code", secs: 1320, violations: 0, kind: "app" }, { name: "game", secs: 0, violations: 1, kind: "app" }],
    total_secs: 1320, total_violations: 1, total_rows: 2,
  });
  assert.equal(answers.bad, "статистика: неизвестный вид цели");
  assert.equal(answers.date, "неверная дата");
  assert.equal(answers.history, "string");
  await page.click(".stats-sections button:nth-child(2)");
  await page.waitForSelector(".time-table tbody tr");
  assert.equal(await page.textContent(".time-table tbody tr .label"), "code");
  assert.deepEqual(errors, []);
  await context.close();
});
