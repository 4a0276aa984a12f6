// The overlay end to end: `orvane-app --serve` with a scripted foreground that keeps a forbidden
// program in front; once a focus runs past its grace, the overlay page builds the card for it,
// and stopping the session there dismisses the overlay. Skipped without a built program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../lib/browser.mjs";
import { execFileSync } from "node:child_process";
import { BUILD_DIR, findProfileDb, findProgram, startServe } from "../lib/serve.mjs";

const program = findProgram();

let serve = null;
let browser = null;
let windows = {};
let why = program ? null : `no orvane-app in ${BUILD_DIR}`;

before(async () => {
  if (why) return;
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-overlay-"));
  const script = path.join(data, "foreground.jsonl");
  fs.writeFileSync(script, '{"exe":"/usr/games/game","class":"Game"}\n');
  serve = await startServe(program, "overlay", { data, env: { ORVANE_FAKE_FOREGROUND: script }, wait: ["main", "overlay"] });
  if (!serve.address) {
    why = "this orvane-app printed no window addresses";
    return;
  }
  windows = serve.windows;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  serve?.stop();
});

test("a violation builds the card for its target, and stopping there dismisses it", async (t) => {
  if (why) return t.skip(why);
  const overlay = await browser.newPage();
  const errors = [];
  overlay.on("pageerror", (e) => errors.push(String(e)));
  await overlay.goto(windows.overlay);
  await overlay.waitForSelector(".ov-card");
  assert.equal(await overlay.textContent(".ov-target"), "вне белого списка");

  const main = await browser.newPage();
  await main.goto(windows.main);
  const started = await main.evaluate(async () => {
    const api = await import("./js/core/api.js");
    return (await api.invoke("timer_start", { taskId: null })).active;
  });
  assert.equal(started, true);
  // The grace (2 s) passes on the real clock, then the watcher shows the overlay.
  await overlay.waitForFunction(() => document.querySelector(".ov-target")?.textContent === "game вне белого списка",
    null, { timeout: 15000 });
  await overlay.waitForFunction(() => document.querySelector(".ov-digits").textContent !== "--:--");
  // The first words typed go to the park field; a focused button is ringed in light on the dark.
  assert.equal(await overlay.evaluate(() => document.activeElement?.className), "ov-park-field");
  await overlay.focus(".ov-stop");
  await overlay.keyboard.press("Shift+Tab");
  await overlay.keyboard.press("Tab");
  assert.deepEqual(await overlay.$eval(".ov-stop", (b) => [getComputedStyle(b).outlineStyle, getComputedStyle(b).outlineColor]),
    ["solid", "rgb(255, 198, 165)"]);
  await overlay.click(".ov-stop");
  await overlay.waitForFunction(() => document.querySelector(".ov-digits").textContent === "--:--", null, { timeout: 5000 });
  const snapshot = await main.evaluate(async () => (await import("./js/core/api.js")).invoke("timer_snapshot"));
  assert.equal(snapshot.active, false);
  assert.equal(await overlay.textContent(".ov-problem"), "");
  assert.deepEqual(errors, []);
});

// The page of a window opened after the program sent to it (a browser tab opened late) is
// handed what came before it listened: its first card names the target that brought the overlay up.
test("an overlay page opened after its context was sent names that target", async (t) => {
  if (why) return t.skip(why);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-overlay-late-"));
  const script = path.join(data, "foreground.jsonl");
  fs.writeFileSync(script, '{"exe":"/usr/games/game","class":"Game"}\n');
  const late = await startServe(program, "overlay-late", { data, env: { ORVANE_FAKE_FOREGROUND: script }, wait: ["main", "overlay"] });
  t.after(() => late.stop());
  assert.ok(late.address, "this orvane-app printed no window addresses");
  const main = await browser.newPage();
  await main.goto(late.windows.main);
  const started = await main.evaluate(async () => {
    const api = await import("./js/core/api.js");
    return (await api.invoke("timer_start", { taskId: null })).active;
  });
  assert.equal(started, true);
  // The violation is written in the pass that shows the overlay and sends its context.
  const db = () => findProfileDb(data);
  const violations = () => Number(execFileSync("/usr/bin/sqlite3", [db()], { input: ".timeout 5000\nSELECT count(*) FROM violations;\n" })
    .toString().trim());
  const deadline = Date.now() + 15000;
  while (!(db() && violations() > 0) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.ok(violations() > 0, "the overlay never came up");
  // The context follows the record within the same pass; a second covers a busy machine.
  await new Promise((r) => setTimeout(r, 1000));

  const overlay = await browser.newPage();
  const errors = [];
  overlay.on("pageerror", (e) => errors.push(String(e)));
  // Every target line the page ever puts up, from its first script on.
  await overlay.addInitScript(() => {
    window.__targets = [];
    new MutationObserver(() => {
      const text = document.querySelector(".ov-target")?.textContent;
      if (text !== undefined && text !== window.__targets.at(-1)) window.__targets.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await overlay.goto(late.windows.overlay);
  await overlay.waitForFunction(() => document.querySelector(".ov-target")?.textContent === "game вне белого списка",
    null, { timeout: 5000 });
  // Its first card is already the target's: no card without one comes up before it.
  assert.deepEqual(await overlay.evaluate(() => window.__targets), ["game вне белого списка"]);
  assert.deepEqual(errors, []);
});

// An open-ended focus has no planned end: its card shows "--:--", never "00:00" as if it were over.
test("the overlay of an open-ended focus shows no time left", async (t) => {
  if (why) return t.skip(why);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-overlay-open-"));
  const script = path.join(data, "foreground.jsonl");
  fs.writeFileSync(script, '{"exe":"/usr/games/game","class":"Game"}\n');
  const own = await startServe(program, "overlay-open", { data, env: { ORVANE_FAKE_FOREGROUND: script }, wait: ["main", "overlay"] });
  t.after(() => own.stop());
  assert.ok(own.address, "this orvane-app printed no window addresses");
  const overlay = await browser.newPage();
  const errors = [];
  overlay.on("pageerror", (e) => errors.push(String(e)));
  await overlay.goto(own.windows.overlay);
  await overlay.waitForSelector(".ov-card");
  // Every text the clock ever shows once the card names its target.
  await overlay.evaluate(() => {
    window.__clock = [];
    new MutationObserver(() => {
      const text = document.querySelector(".ov-digits")?.textContent;
      if (document.querySelector(".ov-target")?.textContent !== "вне белого списка" && text !== window.__clock.at(-1)) window.__clock.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  const main = await browser.newPage();
  await main.goto(own.windows.main);
  const snap = await main.evaluate(async () => (await import("./js/core/api.js")).invoke("timer_unplanned", { kind: "focus", taskId: null }));
  assert.equal(snap.mode, "open_ended");
  await overlay.waitForFunction(() => document.querySelector(".ov-target")?.textContent === "game вне белого списка",
    null, { timeout: 15000 });
  // A few snapshots (one a second) come in while the card is up.
  await new Promise((r) => setTimeout(r, 2500));
  assert.equal(await overlay.textContent(".ov-digits"), "--:--");
  assert.deepEqual((await overlay.evaluate(() => window.__clock)).filter((x) => x !== "--:--"), []);
  // No end and no break planned after it: the card promises neither.
  assert.equal(await overlay.textContent(".ov-caption"), "Сейчас — фокус. Вернёмся к этому, когда закончишь.");
  assert.equal(await overlay.textContent(".ov-clock-label"), "без заданной длины");
  await overlay.setViewportSize({ width: 1100, height: 720 });
  await overlay.screenshot({ path: "/tmp/overlay-open-ended.png" });
  assert.deepEqual(errors, []);
});

// At hard strictness with the break waiting for its start, no block runs and none will end: the
// card says the focus is over, and the return button is there, as the hold lasts only to the end.
test("at hard strictness a focus that ended on a waiting break can be left from the overlay", async (t) => {
  if (why) return t.skip(why);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-overlay-await-"));
  const script = path.join(data, "foreground.jsonl");
  fs.writeFileSync(script, '{"exe":"/usr/games/game","class":"Game"}\n');
  // The core's clock runs six times as fast: the shortest focus it takes, a minute, ends in ten seconds.
  const own = await startServe(program, "overlay-await", { data, env: { ORVANE_FAKE_FOREGROUND: script, ORVANE_FAKE_CLOCK_RATE: "6" }, wait: ["main", "overlay"] });
  t.after(() => own.stop());
  assert.ok(own.address, "this orvane-app printed no window addresses");
  const main = await browser.newPage();
  await main.goto(own.windows.main);
  await main.evaluate(async () => {
    const { invoke } = await import("./js/core/api.js");
    await invoke("settings_set", { key: "overlay_strictness", value: "hard" });
    await invoke("settings_set", { key: "autostart_break", value: "off" });
    const durations = await invoke("settings_durations_get");
    await invoke("settings_durations_set", { durations: { ...durations, focus_secs: 60 } });
    await invoke("timer_start", { taskId: null });
  });
  const overlay = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  const errors = [];
  overlay.on("pageerror", (e) => errors.push(String(e)));
  await overlay.goto(own.windows.overlay);
  await overlay.waitForFunction(() => document.querySelector(".ov-target")?.textContent === "game вне белого списка",
    null, { timeout: 15000 });
  assert.equal(await overlay.isVisible(".ov-return"), false, "hard: no way back while the focus runs");
  await overlay.waitForFunction(() => document.querySelector(".ov-clock-label")?.textContent === "отрезок закончен",
    null, { timeout: 80000 });
  assert.equal(await overlay.textContent(".ov-caption"), "Фокус закончен. Перерыв ждёт, когда ты его начнёшь.");
  assert.equal(await overlay.textContent(".ov-digits"), "--:--");
  assert.match(await overlay.textContent(".ov-hint"), /^Жёсткая — отрезок закончен/);
  assert.equal(await overlay.isEnabled(".ov-return"), true);
  await overlay.screenshot({ path: "/tmp/overlay-awaiting.png" });
  await overlay.click(".ov-return");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await overlay.textContent(".ov-problem"), "");
  assert.deepEqual(errors, []);
});
