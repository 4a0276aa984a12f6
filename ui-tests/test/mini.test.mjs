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

test("a running clock is handed to a host that draws it, and taken back when it stands", async () => {
  const places = [];
  const { context, page, fake } = await miniPage({ "plugin:clock|place": ({ clock }) => { places.push(clock); return true; } });
  const run = (secs, extra = {}) => ({ active: true, kind: "focus", awaiting: null, mode: "open_ended", elapsed_secs: secs, remaining_secs: 0, focus_streak: 1, ...extra });
  const handed = () => page.evaluate(() => document.querySelector(".mini-clock").classList.contains("is-host-drawn"));
  await fake.emit("timer:snapshot", run(61));
  await fake.waitFor(() => places.length === 1, "the clock handed over once its font is in");
  const first = places[0];
  assert.deepEqual({ ...first, x: 0, baseline: 0, box: [] }, {
    event: "timer:snapshot", field: "elapsed_secs", format: "stopwatch", text: "01:01", font: "/fonts/figtree-latin.woff2",
    size: 30, weight: 600, features: "tnum", color: [255, 255, 255, 1], x: 0, baseline: 0, box: [],
  });
  const clock = await page.evaluate(() => {
    const r = document.querySelector(".mini-clock").getBoundingClientRect();
    return { left: r.left, top: r.top, bottom: r.bottom };
  });
  assert.ok(Math.abs(first.x - clock.left) < 1 && first.baseline > clock.top && first.baseline < clock.bottom, JSON.stringify(first));
  await page.waitForFunction(() => document.querySelector(".mini-clock").classList.contains("is-host-drawn"));

  // Ticks of the same shape are the host's alone; a paused clock is the page's again.
  for (const secs of [62, 63]) await fake.emit("timer:snapshot", run(secs));
  assert.equal(places.length, 1);
  await fake.emit("timer:snapshot", run(64, { paused: true }));
  await fake.waitFor(() => places.length === 2);
  assert.equal(places[1], null);
  assert.equal(await handed(), false);
  // Running again, and past the hour, whose time takes another layout: placed anew each time.
  await fake.emit("timer:snapshot", run(65));
  await fake.emit("timer:snapshot", run(3600));
  await fake.waitFor(() => places.length === 4);
  assert.deepEqual(places.slice(2).map((p) => p.text), ["01:05", "1:00:00"]);
  // Measured while the host draws it, the clock still hands over its own colour.
  assert.deepEqual(places[3].color, [255, 255, 255, 1]);
  assert.ok(places[3].box[2] > places[2].box[2], "a wider box for the longer time");
  await page.waitForFunction(() => document.querySelector(".mini-clock").classList.contains("is-host-drawn"));
  await context.close();

  // A host that draws no clock (the browser's) leaves the page drawing it.
  const plain = await miniPage({ "plugin:clock|place": null });
  await plain.fake.emit("timer:snapshot", run(61));
  await plain.fake.waitFor(() => plain.fake.commands().includes("plugin:clock|place"));
  await plain.page.waitForTimeout(100);
  assert.equal(await plain.page.evaluate(() => document.querySelector(".mini-clock").classList.contains("is-host-drawn")), false);
  await plain.context.close();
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
