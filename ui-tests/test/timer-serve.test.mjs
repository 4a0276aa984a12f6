// The timer screen against the real core (`orvane-app --serve`): start, pause, resume, skip, a
// pill switch, stop with its confirmation, an unplanned segment and its finish.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

const s = servedProfile("timer-serve");

const core = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);
const title = (page) => page.textContent(".phase-title");
const waitUntil = async (done, what, ms = 10000) => {
  for (const end = Date.now() + ms; !done(); await new Promise((r) => setTimeout(r, 50)))
    if (Date.now() > end) throw new Error(`no ${what} within ${ms} ms`);
};
const mainLabel = (page) => page.textContent(".timer-main .label");

test("a session on the screen with the real core", async (t) => {
  if (s.why) return t.skip(s.why);
  const page = await s.browser.newPage({ viewport: { width: 1100, height: 720 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(s.serve.address);
  await page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 15000 });
  await page.waitForFunction(() => document.querySelector(".phase-title")?.textContent, null, { timeout: 15000 });
  assert.equal(await title(page), "Сессия не запущена");

  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Пауза");
  assert.equal(await title(page), "Фокус");
  assert.match(await page.textContent(".clock-plain"), /^\d\d:\d\d$/);

  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Продолжить");
  assert.equal(await title(page), "Фокус — пауза");
  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Пауза");

  // Skipping a fresh focus: straight away, or through the dialog when a token is at stake.
  await page.click(".timer-skip");
  const skipDialog = await page.waitForSelector(".timer-dialog", { timeout: 1500 }).catch(() => null);
  if (skipDialog) await page.click(".timer-dialog .btn.primary");
  await page.waitForFunction(() => document.querySelector(".phase-title")?.textContent !== "Фокус", null, { timeout: 5000 });
  const afterSkip = (await core(page, "timer_snapshot"));
  assert.ok(afterSkip.active && (afterSkip.kind === "break_short" || afterSkip.awaiting === "break_short"), JSON.stringify(afterSkip));

  // A pill back to focus from a break goes at once.
  await page.click(".phase-pills > button:nth-child(1)");
  await page.waitForFunction(() => document.querySelector(".phase-title")?.textContent === "Фокус");

  // Stop: the confirmation when something would be lost, then idle.
  await page.click(".timer-stop");
  const stopDialog = await page.waitForSelector(".timer-dialog", { timeout: 1500 }).catch(() => null);
  if (stopDialog) {
    assert.equal(await page.textContent(".timer-dialog h4"), "Остановить сессию?");
    await page.click(".timer-dialog .btn.primary");
  }
  await page.waitForFunction(() => document.querySelector(".phase-title")?.textContent === "Сессия не запущена");
  await page.waitForSelector(".timer-dialog.sunset .btn.primary", { timeout: 1500 }).then((b) => b.click()).catch(() => {});

  // An unplanned break and its finish.
  await page.click(".unplanned-start");
  await page.click(".unplanned-option[data-kind='break_short']");
  await page.waitForFunction(() => document.querySelector(".clock-caption")?.textContent === "Внеплановый");
  assert.equal(await page.isVisible(".unplanned-start"), false);
  assert.equal(await page.getAttribute(".timer-stop", "title"), "Завершить отрезок");
  await page.click(".timer-stop");
  await page.waitForFunction(() => document.querySelector(".phase-title")?.textContent === "Сессия не запущена");

  assert.deepEqual(errors, []);
  await page.close();
});

// A snapshot the screen heard before a command's answer, and drew only after it (a new phase's
// reads answered late), showed the older state again, and the next click acted on that: a
// resume went out as a second pause. The core's answers to the game's state are held back here.
test("a snapshot heard before a command's answer is not drawn over it", async (t) => {
  if (s.why) return t.skip(s.why);
  const context = await s.context({ viewport: { width: 1100, height: 720 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const held = { on: false, ids: new Set(), sent: 0 };
  await page.routeWebSocket(/\/ipc/, (ws) => {
    const server = ws.connectToServer();
    ws.onMessage((m) => {
      const msg = JSON.parse(m);
      if (held.on && msg.cmd === "game_state") held.ids.add(msg.id);
      server.send(m);
    });
    server.onMessage((m) => {
      const { id } = JSON.parse(m);
      if (!held.ids.delete(id)) return ws.send(m);
      setTimeout(() => { ws.send(m); held.sent += 1; }, 1500);
    });
  });
  await page.goto(`${s.serve.address}#timer`);
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Начать", null, { timeout: 15000 });
  await page.evaluate(() => {
    const label = document.querySelector(".timer-main .label");
    window.__labels = [];
    new MutationObserver(() => window.__labels.push(label.textContent)).observe(label, { childList: true, characterData: true, subtree: true });
  });
  held.on = true;
  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Пауза");
  // The watcher's next tick brings the running focus; the screen asks the game's state for the
  // new phase and waits for it, and meanwhile the pause goes out and its answer is drawn.
  await waitUntil(() => held.ids.size > 0, "a snapshot of the new phase");
  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Продолжить");
  // That snapshot is drawn, or passed over, once the held answer is in; a tick after it shows.
  await waitUntil(() => held.sent > 0, "the held answer");
  const renders = await page.$eval(".timer-screen", (n) => Number(n.dataset.renders));
  await page.waitForFunction((n) => Number(document.querySelector(".timer-screen").dataset.renders) > n, renders, { timeout: 5000 });
  const labels = await page.evaluate(() => window.__labels);
  assert.deepEqual(labels.slice(labels.indexOf("Продолжить")), ["Продолжить"], labels.join(" → "));

  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Пауза");
  assert.equal((await core(page, "timer_snapshot")).paused, false);
  await core(page, "timer_stop");
  assert.deepEqual(errors, []);
  await context.close();
});

// The "Мысль" tile: its line counts the parked thoughts the core keeps, a click opens the layer,
// and a thought parked there closes it and adds one to the count.
test("the thought tile opens the layer and counts the parking", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await s.open("timer", { width: 1100, height: 720 });
  const sub = () => page.textContent(".thought-tile .thought-tile-text i");
  const subIs = (text) => page.waitForFunction((x) => document.querySelector(".thought-tile .thought-tile-text i")?.textContent === x, text);
  await page.waitForSelector(".timer-screen .thought-tile", { timeout: 15000 });
  assert.equal((await core(page, "notes_counts")).inbox, 0, "a fresh profile has an empty parking");
  assert.equal(await page.textContent(".thought-tile .thought-tile-text b"), "Мысль");
  assert.equal(await sub(), "записать на потом");

  await core(page, "notes_park", { text: "позвонить в банк" });
  await subIs("1 ждёт разбора");

  await page.click(".thought-tile");
  await page.waitForSelector(".thought-layer .thought-field");
  assert.equal(await page.evaluate(() => document.activeElement?.matches(".thought-layer .thought-field")), true);
  await page.fill(".thought-layer .thought-field", "  купить лампочку  ");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.querySelector(".thought-layer"));
  await subIs("2 ждут разбора");
  assert.equal((await core(page, "notes_counts")).inbox, 2);
  assert.equal(s.sql("SELECT count(*) FROM notes WHERE origin = 'parked' AND triaged_at IS NULL AND (title = 'купить лампочку' OR body = 'купить лампочку');"), "1");

  // A second click while the layer is open leaves one layer.
  await page.click(".thought-tile");
  await page.waitForSelector(".thought-layer");
  await page.evaluate(() => document.querySelector(".thought-tile").click());
  assert.equal(await page.$$eval(".thought-layer", (l) => l.length), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

// The screen goes into the page already drawn; the start's re-read of the open view (and a sync's)
// brings it up to date where it stands, and builds it again only when its layout changed.
test("the screen is put in place drawn, and a re-read updates it where it stands", async (t) => {
  if (s.why) return t.skip(s.why);
  const context = await s.browser.newContext({ timezoneId: "UTC", viewport: { width: 1100, height: 720 } });
  await context.addInitScript(() => {
    window.__timerInserted = [];
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n.nodeType === 1 && n.matches(".timer-screen"))
            window.__timerInserted.push({
              renders: Number(n.dataset.renders) || 0,
              title: n.querySelector(".phase-title")?.textContent ?? "",
              label: n.querySelector(".timer-main .label")?.textContent ?? "",
            });
    }).observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#timer`);
  await page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 15000 });
  // The start's own re-read has begun once its last step has marked the body.
  await page.waitForFunction(() => document.body.dataset.live === "1", null, { timeout: 15000 });
  const inserted = await page.evaluate(() => window.__timerInserted);
  assert.ok(inserted[0].renders >= 1, "drawn before it is shown");
  assert.equal(inserted[0].title, "Сессия не запущена");
  assert.equal(inserted[0].label, "Начать");

  const dots = () => page.$$eval(".cycle-dots .dot", (d) => d.length);
  const cycle = await dots();
  await page.evaluate(() => { document.querySelector(".timer-screen").dataset.kept = "1"; });
  // A task the screen has not read yet, chosen for the timer behind its back: only a re-read of
  // the tasks names it on the pill.
  const id = await core(page, "tasks_create", { title: "Свежая задача", estimate: null, priority: null, dueDate: null, listId: null });
  await core(page, "timer_set_task", { taskId: id });
  await page.evaluate(async () => (await import("./js/core/router.js")).refreshView());
  await page.waitForFunction(() => document.querySelector(".task-pill b")?.textContent === "Свежая задача");
  assert.equal(await page.evaluate(() => document.querySelector(".timer-screen").dataset.kept), "1", "the same screen");
  assert.equal(await page.evaluate(() => window.__timerInserted.length), 1, "one screen for the start and both re-reads");

  // Another number of focus blocks in a cycle is another layout: that re-read builds it again.
  const d = await core(page, "settings_durations_get");
  const durations = { focus_secs: d.focus_secs, break_short_secs: d.break_short_secs, break_long_secs: d.break_long_secs, long_break_every: d.long_break_every };
  await core(page, "settings_durations_set", { durations: { ...durations, long_break_every: cycle + 1 } });
  await page.evaluate(async () => (await import("./js/core/router.js")).refreshView());
  await page.waitForFunction((n) => document.querySelectorAll(".cycle-dots .dot").length === n, cycle + 1);
  assert.equal(await page.evaluate(() => document.querySelector(".timer-screen").dataset.kept), undefined);

  await core(page, "timer_set_task", { taskId: null });
  await core(page, "tasks_delete", { id });
  await core(page, "settings_durations_set", { durations });
  assert.deepEqual(errors, []);
  await context.close();
});

// A control that comes up after a click does not come up under the pointer that made it: the
// skip after "Начать", the breath leaf after "Стоп" of an unplanned focus.
test("the controls shown after a click keep clear of the pointer", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await s.open("timer", { width: 1100, height: 720 });
  await page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 15000 });
  const box = (sel) => page.$eval(sel, (n) => { const r = n.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; });
  // Whether the shown control overlaps the box the pressed one had when it was pressed.
  const over = (sel, b) => page.$eval(sel, (n, b) => {
    const r = n.getBoundingClientRect();
    return !n.hidden && r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top;
  }, b);
  for (const { what, prepare, press, shown, done } of [
    { what: "skip after Start", prepare: async () => {}, press: ".timer-main", shown: ".timer-skip",
      done: () => document.querySelector(".timer-main .label")?.textContent === "Пауза" },
    { what: "breath leaf after Stop", press: ".timer-stop", shown: ".breath-leaf",
      prepare: async () => {
        await core(page, "timer_stop");
        await core(page, "timer_unplanned", { kind: "focus", taskId: null });
        await page.waitForFunction(() => !document.querySelector(".timer-stop").hidden);
      },
      done: () => document.querySelector(".phase-title")?.textContent === "Сессия не запущена" },
  ]) {
    await prepare();
    const b = await box(press);
    await page.mouse.click((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    await page.waitForFunction(done);
    await page.waitForTimeout(200);
    assert.equal(await over(shown, b), false, `${what}: nothing new where the pointer was`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

// The session journal's dimmed backdrop covers the whole window, not a column of it.
test("the session journal dims the whole window", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await s.open("timer", { width: 1100, height: 720 });
  await page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 15000 });
  await page.evaluate(async () => (await import("./js/views/timer/session-journal.js")).openSessionJournal());
  await page.waitForSelector(".journal-sheet");
  const wrap = await page.$eval(".m-sheet-wrap", (n) => { const r = n.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round); });
  assert.deepEqual(wrap, [0, 0, 1100, 720]);
  await page.screenshot({ path: "/tmp/h80-journal.png" });
  assert.deepEqual(errors, []);
  await context.close();
});

// A Russian heading keeps a display face: the bundled one with Cyrillic is loaded for it, rather
// than the letters falling through to a thin system sans.
test("Russian headings are drawn in the bundled display face with Cyrillic", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await s.open("timer", { width: 1100, height: 720 });
  await page.waitForFunction(() => document.querySelector(".phase-title")?.textContent === "Сессия не запущена", null, { timeout: 15000 });
  await page.evaluate(() => document.fonts.ready);
  const faces = await page.evaluate(() => [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")));
  assert.ok(faces.includes("Comfortaa"), `loaded: ${faces.join(", ")}`);
  assert.equal(await page.evaluate(() => document.fonts.check('28px "Comfortaa"', "Сессия")), true);
  await page.screenshot({ path: "/tmp/h80-heading.png", clip: { x: 300, y: 120, width: 500, height: 60 } });
  assert.deepEqual(errors, []);
  await context.close();
});
