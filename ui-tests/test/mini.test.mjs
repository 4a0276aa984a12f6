// The mini window's clock plate: titles and the run button, the cycle dots, the park field, and
// the hand-over seam of the breathing plate.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

async function miniPage(handlers = {}) {
  const context = await env.browser.newContext({ viewport: { width: 266, height: 92 } });
  const p = await openPage(env, context, { windowName: "mini", path: "/mini.html", handlers });
  await p.fake.waitForListen("timer:snapshot");
  await p.page.waitForSelector(".mini-plate");
  return { context, ...p };
}

const plate = (page) => page.evaluate(() => {
  const q = (s) => document.querySelector(s);
  return {
    clock: q(".mini-clock").textContent,
    paused: q(".mini-clock").classList.contains("is-paused"),
    idle: q(".mini-plate").classList.contains("is-idle"),
    title: q(".mini-plate").title,
    run: q(".mini-run").hidden ? null : q(".mini-run").textContent,
    dots: q(".mini-dots").hidden ? null : [...document.querySelectorAll(".mini-dot")].map((d) => (d.classList.contains("is-lit") ? 1 : 0)).join(""),
  };
});

test("titles, clock and the run button for each state of the timer", async () => {
  const { context, page, fake, errors } = await miniPage({
    timer_snapshot: { active: true, kind: "custom", awaiting: null, remaining_secs: 125, focus_streak: 0 },
    timer_start: { active: true, kind: "focus", awaiting: null, remaining_secs: 1500, focus_streak: 0 },
  });
  const cases = [
    [{ active: true, kind: "custom", awaiting: null, remaining_secs: 125 }, { clock: "02:05", paused: false, idle: false, title: "Свой отрезок", run: null }],
    [{ active: true, kind: null, awaiting: "custom", remaining_secs: 0 }, { clock: "--:--", paused: false, idle: false, title: "Дальше свой отрезок", run: "Начать" }],
    [{ active: true, kind: "focus", paused: true, awaiting: null, remaining_secs: 61 }, { clock: "01:01", paused: true, idle: false, title: "Фокус — пауза", run: "Продолжить" }],
    [{ active: true, kind: "focus", awaiting: null, mode: "open_ended", elapsed_secs: 3725, remaining_secs: 0 }, { clock: "1:02:05", paused: false, idle: false, title: "Фокус", run: null }],
    [{ active: false, kind: null, awaiting: null, task_id: 7 }, { clock: "--:--", paused: false, idle: true, title: "Нет сессии", run: "Начать" }],
  ];
  assert.equal((await plate(page)).title, "Свой отрезок", "the first render is timer_snapshot's answer");
  for (const [snap, want] of cases) {
    await fake.emit("timer:snapshot", snap);
    const got = await plate(page);
    delete got.dots;
    assert.deepEqual(got, want, JSON.stringify(snap));
  }
  await page.click(".mini-run");
  await fake.waitFor(() => fake.commands().includes("timer_start"));
  assert.deepEqual(fake.calls.find((c) => c.command === "timer_start").args, { taskId: 7 });
  await page.waitForFunction(() => document.querySelector(".mini-clock").textContent === "25:00");
  for (const [snap, command] of [[{ active: true, kind: null, awaiting: "focus" }, "timer_next"], [{ active: true, kind: "focus", paused: true }, "timer_resume"]]) {
    await fake.emit("timer:snapshot", snap);
    await page.click(".mini-run");
    await fake.waitFor(() => fake.commands().includes(command), command);
  }
  assert.deepEqual(errors, []);
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  await context.close();
});

test("cycle dots: at most 4, lit by the share of the cycle closed, all in a long break, none without a session", async () => {
  const { context, page, fake } = await miniPage({ settings_durations_get: { long_break_every: 6 } });
  const focus = (streak) => ({ active: true, kind: "focus", awaiting: null, remaining_secs: 60, focus_streak: streak });
  const cases = [
    [focus(3), "1100"],
    [focus(0), "0000"],
    [focus(9), "1111"],
    [{ active: true, kind: "break_long", awaiting: null, remaining_secs: 60, focus_streak: 0 }, "1111"],
    [{ active: true, kind: null, awaiting: "break_long", focus_streak: 0 }, null],  // the run button takes the place
    [{ active: false, kind: null, awaiting: null, focus_streak: 3 }, null],
  ];
  for (const [snap, dots] of cases) {
    await fake.emit("timer:snapshot", snap);
    assert.equal((await plate(page)).dots, dots, JSON.stringify(snap));
  }
  await fake.emit("timer:durations", { long_break_every: 2 });
  await fake.emit("timer:snapshot", focus(1));
  assert.equal((await plate(page)).dots, "10");
  await context.close();
});

test("a tick that only moves the clock writes no attribute anywhere in the window", async () => {
  const { context, page, fake } = await miniPage();
  const tick = (secs) => ({ active: true, kind: "focus", awaiting: null, mode: "open_ended", elapsed_secs: secs, remaining_secs: 0, focus_streak: 1 });
  await fake.emit("timer:snapshot", tick(60));
  await page.evaluate(() => {
    window.__attributeWrites = [];
    new MutationObserver((records) => {
      for (const r of records) window.__attributeWrites.push(`${r.target.className || r.target.tagName} ${r.attributeName}`);
    }).observe(document.documentElement, { attributes: true, subtree: true });
  });
  for (const secs of [61, 62, 63]) await fake.emit("timer:snapshot", tick(secs));
  await page.waitForFunction(() => document.querySelector(".mini-clock").textContent === "01:03");
  assert.deepEqual(await page.evaluate(() => window.__attributeWrites), []);
  await context.close();
});

test("park field: opens and closes the window's room, saves on Enter, keeps the text on failure, closes unsaved on blur", async () => {
  let fail = true;
  const { context, page, fake } = await miniPage({
    notes_park: () => { if (fail) throw "Command notes_park not found"; return 1; },
    mini_expand: null,
  });
  const expands = () => fake.calls.filter((c) => c.command === "mini_expand").map((c) => c.args.open);
  const open = () => page.evaluate(() => !document.querySelector(".mini-park-row").hidden);
  await page.click(".mini-park");
  assert.equal(await open(), true);
  assert.equal(await page.evaluate(() => document.activeElement?.className), "mini-park-field");
  await page.fill(".mini-park-field", "позвонить");
  await page.press(".mini-park-field", "Enter");
  await page.waitForFunction(() => document.querySelector(".mini-park-field").classList.contains("mini-park-failed"));
  assert.equal(await page.inputValue(".mini-park-field"), "позвонить");
  assert.equal(await open(), true);
  fail = false;
  await page.press(".mini-park-field", "Enter");
  await page.waitForFunction(() => document.querySelector(".mini-park-row").hidden);
  assert.equal(await page.inputValue(".mini-park-field"), "");
  assert.deepEqual(expands(), [true, false]);

  // The park button toggles the field itself; focus leaving for elsewhere closes it unsaved.
  await page.click(".mini-park");
  await page.click(".mini-park");
  assert.equal(await open(), false);
  await page.click(".mini-park");
  await page.fill(".mini-park-field", "не сохранять");
  const parks = fake.commands().filter((c) => c === "notes_park").length;
  await page.evaluate(() => document.querySelector(".mini-park-field").blur());
  assert.equal(await open(), false);
  assert.equal(await page.inputValue(".mini-park-field"), "");
  assert.equal(fake.commands().filter((c) => c === "notes_park").length, parks);
  await page.click(".mini-park");
  await page.fill(".mini-park-field", "тоже нет");
  await page.press(".mini-park-field", "Escape");
  assert.equal(await open(), false);
  assert.equal(await page.inputValue(".mini-park-field"), "");
  assert.deepEqual(expands(), [true, false, true, false, true, false, true, false]);
  await context.close();
});

test("open, hide and the breathing plate's seam", async () => {
  const { context, page, fake, consoleLines } = await miniPage({
    mini_open: null, mini_hide: null,
    meditation_state: () => { throw "Command meditation_state not found"; },
  });
  await page.click(".mini-open");
  await page.click(".mini-hide");
  await fake.waitFor(() => fake.commands().includes("mini_open") && fake.commands().includes("mini_hide"));
  await fake.waitForListen("mini:shown");
  await fake.emit("mini:shown", null);
  await fake.waitFor(() => consoleLines.some((l) => l.type === "error" && l.text.startsWith("мини-таймер: команда не выполнена")),
    "the failed practice read on the console");
  assert.equal(await page.evaluate(() => document.querySelector(".mini-plate").hidden), false, "the clock stays");
  await context.close();
});
