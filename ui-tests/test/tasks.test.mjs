// The tasks screen, its pickers, card and creation dialog behind a fake core: timing, races,
// hostile text, device memory, My day, dragging and the timer binding.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, openPage } from "../lib/browser.mjs";

const SHOTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../screenshots");
const HOSTILE = `<b>x</b>"'&`;

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// The fake core's day zone is +3 h; the page's clock is the machine's.
const dayKey = (ms) => new Date(ms + 10800e3).toISOString().slice(0, 10);
const TODAY = dayKey(Date.now());
const YESTERDAY = dayKey(Date.now() - 86400e3);

function task(id, extra = {}) {
  return {
    id, list_id: null, title: `Задача ${id}`, notes: "", estimate_pomodoros: null, status: "open", priority: "mid",
    due_date: null, done_pomodoros: 0, focus_secs: 0, position: id, remind_at: null, reminded_at: null,
    created_at: "2026-12-01T10:00:00Z", steps: [], ...extra,
  };
}

// A small stateful core: enough of the task and list commands for the screen to act on.
function model({ open = [], done = [], lists = [], settings = {}, bound = null } = {}) {
  const m = { open: [...open], done: [...done], lists: [...lists], settings: { ...settings }, bound, nextId: 100 };
  const find = (id) => m.open.find((x) => x.id === id);
  m.handlers = {
    tasks_list: () => m.open,
    tasks_list_done: () => m.done,
    lists_list: () => m.lists,
    settings_get_all: () => ({ language: "ru", ...m.settings }),
    timer_snapshot: () => ({ active: false, task_id: m.bound }),
    notes_list: [],
    timer_set_task: ({ taskId }) => { m.bound = taskId; return { task_id: taskId }; },
    tasks_create: (a) => { const id = (m.nextId += 1); m.open.push(task(id, { title: a.title.trim(), list_id: a.listId, due_date: a.dueDate, estimate_pomodoros: a.estimate, priority: a.priority })); return id; },
    tasks_complete: ({ id }) => {
      const x = find(id);
      m.open = m.open.filter((y) => y !== x);
      m.done.unshift({ ...x, completed_at: new Date().toISOString() });
    },
    tasks_uncomplete: ({ id }) => {
      const x = m.done.find((y) => y.id === id);
      m.done = m.done.filter((y) => y !== x);
      m.open.push({ ...x, completed_at: undefined });
    },
    tasks_reorder: ({ ids }) => { m.open.sort((a, b) => ids.indexOf(a.id) - ids.indexOf(b.id)); },
    tasks_set_list: ({ id, listId }) => { find(id).list_id = listId; },
    tasks_set_due_date: ({ id, dueDate }) => { find(id).due_date = dueDate; },
    tasks_set_estimate: ({ id, estimate }) => { find(id).estimate_pomodoros = estimate; },
    tasks_set_reminder: ({ id, remindAt }) => { find(id).remind_at = remindAt; },
    tasks_step_add: ({ taskId, title }) => { const id = (m.nextId += 1); find(taskId).steps.push({ id, title, done: false }); return id; },
    tasks_set_notes: ({ id, notes }) => { find(id).notes = notes; },
    lists_create: ({ name, color }) => { const id = (m.nextId += 1); m.lists.push({ id, name, color }); return id; },
  };
  return m;
}

async function tasksPage(handlers, { viewport = { width: 1100, height: 760 }, init = null, mobile = false, colorScheme = "light" } = {}) {
  const context = await env.browser.newContext({ viewport, colorScheme, reducedMotion: "reduce" });
  if (init) await context.addInitScript(init);
  if (mobile) await context.addInitScript(() => document.addEventListener("readystatechange", () => document.body?.classList.add("mobile")));
  const p = await openPage(env, context, { path: "/index.html", handlers, hash: "#tasks" });
  await p.page.waitForSelector(".task-list .task-new");
  return { context, ...p };
}

const titles = (page) => page.$$eval(".task-list .task-row .task-title", (n) => n.map((x) => x.textContent));
const count = (fake, name) => fake.calls.filter((c) => c.command === name).length;
const settle = (ms = 60) => new Promise((r) => setTimeout(r, ms));

test("My day: due today in any list; done today only when also due today; hostile text stays text", async () => {
  const m = model({
    lists: [{ id: 7, name: HOSTILE, color: "#4a6fa5" }],
    open: [task(1, { title: HOSTILE, due_date: TODAY, list_id: 7 }), task(2, { due_date: YESTERDAY }), task(3)],
    done: [
      { ...task(4, { due_date: TODAY }), completed_at: new Date().toISOString() },
      { ...task(5, { due_date: YESTERDAY }), completed_at: new Date().toISOString() },
    ],
  });
  const { context, page, errors } = await tasksPage(m.handlers);
  assert.deepEqual(await titles(page), [HOSTILE, "Задача 4"]);
  assert.equal(await page.$eval(".task-row .meta-list", (n) => n.textContent), HOSTILE, "the list caption in My day");
  assert.equal(await page.$$eval("b", (n) => n.filter((x) => x.textContent === "x").length), 0, "no markup from titles");
  // Counts: My day 1, no list 2, the own list 1.
  assert.deepEqual(await page.$$eval(".list-bar .list-pill .n", (n) => n.map((x) => x.textContent)), ["1", "2", "1"]);
  await page.click('.list-pill[data-drop="none"] .list-pick');
  await page.waitForFunction(() => document.querySelectorAll(".task-row:not(.done)").length === 2);
  assert.deepEqual(await titles(page), ["Задача 2", "Задача 3", "Задача 4", "Задача 5"]);
  assert.equal(await page.$eval(".task-row.overdue .task-title", (n) => n.textContent), "Задача 2");
  assert.equal(await page.$$eval(".task-row .meta-list", (n) => n.length), 0, "no list caption inside the list");
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("device memory: the slice and the folded tail survive a reload; a deleted list's slice falls back", async () => {
  const m = model({ lists: [{ id: 7, name: "Дом", color: "#4a6fa5" }], open: [task(1, { list_id: 7 })], done: [{ ...task(2, { list_id: 7 }), completed_at: new Date().toISOString() }] });
  const { context, page } = await tasksPage(m.handlers);
  await page.click('.list-pill[data-drop="7"] .list-pick');
  await page.waitForSelector('.list-pill.on[data-drop="7"]');
  await page.click(".done-head");
  assert.equal(await page.evaluate(() => [localStorage.getItem("orvane:tasks-list"), localStorage.getItem("orvane:tasks-done-folded")].join()), "7,1");
  await page.reload();
  await page.waitForSelector('.list-pill.on[data-drop="7"]');
  assert.equal(await page.$eval(".task-list", (n) => n.classList.contains("done-folded")), true);
  assert.equal(await page.$eval(".task-row.done", (n) => getComputedStyle(n).display), "none");
  m.lists = [];
  await page.reload();
  await page.waitForSelector(".list-bar .list-pill.on");
  assert.equal(await page.$eval(".list-bar .list-pill.on .list-pick span", (n) => n.textContent), "Мой день");
  assert.equal(await page.evaluate(() => localStorage.getItem("orvane:tasks-list")), '"day"');
  // A saved view's pick is My day at the next mount.
  await page.evaluate(() => localStorage.setItem("orvane:tasks-list", '"view:abc"'));
  await page.reload();
  await page.waitForSelector(".list-bar .list-pill.on");
  assert.equal(await page.evaluate(() => localStorage.getItem("orvane:tasks-list")), '"day"');
  await context.close();
});

test("creation: Enter twice and a click create one task; local checks; a refusal keeps the dialog", async () => {
  const m = model();
  let release;
  const create = m.handlers.tasks_create;
  let refuse = false;
  m.handlers.tasks_create = async (a) => {
    await new Promise((r) => { release = r; });
    if (refuse) throw "список не найден";
    return create(a);
  };
  const { context, page, fake } = await tasksPage(m.handlers);
  await page.click(".task-new");
  assert.equal(await page.$eval(".task-create input[type=date]", (n) => n.value), TODAY, "due today from My day");
  assert.equal(await page.$eval(".list-picker-trigger span", (n) => n.textContent), "Без списка");
  await page.keyboard.press("Enter");
  assert.equal(await page.$eval(".task-create .create-problem", (n) => n.textContent), "Напишите, что нужно сделать");
  await page.fill(".create-estimate", "2.5");
  await page.fill(".create-title", "  Купить хлеб ");
  await page.click(".task-create .btn.primary");
  // The button acts once the keys just typed are in, a moment after the click.
  await page.waitForFunction(() => document.querySelector(".task-create .create-problem")?.textContent === "Укажите целое число отрезков от 1 до 40")
    .catch(() => {});
  assert.equal(await page.$eval(".task-create .create-problem", (n) => n.textContent), "Укажите целое число отрезков от 1 до 40");
  assert.equal(count(fake, "tasks_create"), 0);
  await page.fill(".create-estimate", "1");
  await page.click('.create-est .est-step[title="Уменьшить число отрезков"]');
  assert.equal(await page.$eval(".create-estimate", (n) => n.value), "", "minus at 1 empties");
  for (let i = 0; i < 45; i += 1) await page.click('.create-est .est-step[title="Увеличить число отрезков"]');
  assert.equal(await page.$eval(".create-estimate", (n) => n.value), "40");
  await page.focus(".create-title");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Control+Enter");
  await fake.waitFor(() => release, "the creation");
  assert.equal(await page.$eval(".task-create .btn.primary", (n) => n.disabled), true, "no click while it runs");
  assert.equal(count(fake, "tasks_create"), 1);
  release();
  await page.waitForFunction(() => !document.querySelector(".task-create"));
  assert.deepEqual(fake.calls.find((c) => c.command === "tasks_create").args,
    { title: "  Купить хлеб ", estimate: 40, priority: "mid", dueDate: TODAY, listId: null });
  assert.deepEqual(await titles(page), ["Купить хлеб"]);

  // A refusal: the text, the dialog and the message stay.
  refuse = true;
  release = null;
  await page.click(".task-new");
  assert.equal(await page.$eval(".create-title", (n) => n.value), "", "the next opening starts empty");
  await page.fill(".create-title", "Ещё");
  await page.keyboard.press("Enter");
  await fake.waitFor(() => release, "the second creation");
  release();
  await page.waitForFunction(() => document.querySelector(".task-create .create-problem")?.textContent === "список не найден");
  assert.equal(await page.$eval(".create-title", (n) => n.value), "Ещё");
  // Escape closes; the typed title is still there at the next opening.
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".task-create"));
  await page.click(".task-new");
  assert.equal(await page.$eval(".create-title", (n) => n.value), "Ещё");
  await context.close();
});

test("a stale refresh is dropped; completing the bound task unbinds it, reopening does not", async () => {
  const m = model({ open: [task(1, { due_date: TODAY }), task(2, { due_date: TODAY })], bound: 1 });
  let gate = null;
  const list = m.handlers.tasks_list;
  m.handlers.tasks_list = async () => { const answer = list().map((x) => ({ ...x })); if (gate) await gate; return answer; };
  const { context, page, fake } = await tasksPage(m.handlers);
  let open;
  gate = new Promise((r) => { open = r; });
  m.open[0] = { ...m.open[0], title: "старое" };
  const slow = page.evaluate(async () => { (await import("/js/core/router.js")).refreshView("tasks"); });
  await slow;
  await fake.waitFor(() => count(fake, "tasks_list") >= 4, "the slow read");
  gate = null;
  m.open[0] = { ...m.open[0], title: "новое" };
  await page.evaluate(async () => { (await import("/js/core/router.js")).refreshView("tasks"); });
  await page.waitForFunction(() => document.querySelector(".task-title")?.textContent === "новое");
  open();
  await settle(150);
  assert.equal(await page.$eval(".task-title", (n) => n.textContent), "новое");

  fake.reset();
  await page.click('.task-row[data-id="1"] .task-check');
  await fake.waitFor(() => fake.commands().includes("timer_set_task"), "the unbinding");
  assert.deepEqual(fake.calls.find((c) => c.command === "timer_set_task").args, { taskId: null });
  await page.waitForSelector('.task-row.done[data-id="1"]');
  fake.reset();
  await page.click('.task-row[data-id="1"] .task-check');
  await page.waitForSelector('.task-row:not(.done)[data-id="1"]');
  assert.equal(count(fake, "timer_set_task"), 0);
  await context.close();
});

test("dragging: a reorder sends all shown open ids once; back in place sends nothing; a pill gets only the list", async () => {
  const m = model({ lists: [{ id: 7, name: "Дом", color: "#4a6fa5" }], open: [task(1), task(2), task(3)] });
  const { context, page, fake } = await tasksPage(m.handlers, { init: () => localStorage.setItem("orvane:tasks-list", "null") });
  await page.waitForFunction(() => document.querySelectorAll(".task-row").length === 3);
  const box = async (sel) => page.$eval(sel, (n) => { const r = n.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2, h: r.height }; });
  const drag = async (from, to, steps = 8) => {
    const a = await box(`.task-row[data-id="${from}"] .grip`);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    for (let i = 1; i <= steps; i += 1) await page.mouse.move(a.x + ((to.x - a.x) * i) / steps, a.y + ((to.y - a.y) * i) / steps);
    await page.mouse.up();
    await settle(300);
  };
  fake.reset();
  const third = await box('.task-row[data-id="3"]');
  await drag(1, { x: third.x, y: third.y + third.h / 3 });
  await fake.waitFor(() => count(fake, "tasks_reorder") === 1, "the reorder");
  assert.deepEqual(fake.calls.find((c) => c.command === "tasks_reorder").args, { ids: [2, 3, 1] });
  assert.deepEqual(await titles(page), ["Задача 2", "Задача 3", "Задача 1"]);
  fake.reset();
  const here = await box('.task-row[data-id="2"]');
  await drag(2, { x: here.x, y: here.y + 4 });
  assert.equal(count(fake, "tasks_reorder"), 0, "dropped back where it was");
  // My day takes no drop; the own list does, with the list only.
  const day = await box('.list-pill[data-pick=\'"day"\']');
  await drag(2, day);
  assert.equal(count(fake, "tasks_set_list") + count(fake, "tasks_reorder"), 0);
  const home = await box('.list-pill[data-drop="7"]');
  await drag(2, home);
  await fake.waitFor(() => count(fake, "tasks_set_list") === 1, "the move");
  assert.deepEqual(fake.calls.find((c) => c.command === "tasks_set_list").args, { id: 2, listId: 7 });
  assert.equal(count(fake, "tasks_reorder"), 0);
  await context.close();
});

test("pickers: a date commits once settled or on blur; a bad year is put back; estimate and reminder bounds", async () => {
  const context = await env.browser.newContext();
  const { page, errors } = await openPage(env, context);
  const got = await page.evaluate(async () => {
    const p = await import("/js/widgets/pickers.js");
    const out = {};
    const field = document.createElement("input");
    field.type = "date";
    document.body.append(field);
    const commits = [];
    p.settleField(field, (v) => commits.push([v, performance.now()]));
    out.bounds = [field.min, field.max];
    const t0 = performance.now();
    for (const v of ["2027-01-01", "2027-01-02", "2027-01-03"]) {
      field.value = v;
      field.dispatchEvent(new Event("change"));
      await new Promise((r) => setTimeout(r, 100));
    }
    await new Promise((r) => setTimeout(r, 900));
    out.commits = commits.map(([v, at]) => [v, Math.round(at - t0) >= 1000]);
    field.focus();
    field.value = "2027-02-02";
    field.dispatchEvent(new Event("change"));
    field.blur();
    out.afterBlur = commits.length;
    field.value = "0612-01-01";
    field.dispatchEvent(new Event("change"));
    field.focus();
    field.blur();
    out.putBack = field.value;
    out.toast = document.querySelector("#toasts .toast")?.textContent ?? null;
    field.value = "";
    field.dispatchEvent(new Event("change"));
    field.focus();
    field.blur();
    out.empty = commits[commits.length - 1][0];
    const changes = [];
    const cell = (v) => { const c = p.estimateCell(v, (x) => changes.push(x)); document.body.append(c); return c; };
    const at1 = cell(1);
    at1.querySelector('[title="Меньше отрезков"]').click();
    const at40 = cell(40);
    out.plusAt40 = at40.querySelector('[title="Больше отрезков"]').disabled;
    const none = cell(null);
    out.minusNone = none.querySelector('[title="Меньше отрезков"]').disabled;
    none.querySelector('[title="Больше отрезков"]').click();
    out.changes = changes;
    out.mutedNone = none.classList.contains("muted");
    out.noneText = none.querySelector("b").textContent;
    const sets = [];
    const row = p.reminderRow({ remindAt: null, remindedAt: null, onSet: (x) => { sets.push(x); return true; } });
    document.body.append(row);
    const day = row.querySelector(".reminder-day");
    const time = row.querySelector(".reminder-time");
    out.timeType = time.type;
    day.focus();
    day.value = "2030-05-06";
    day.dispatchEvent(new Event("change"));
    // No commit on a pause: "9" on the way to "9:30" is a time of its own.
    time.value = "9";
    time.dispatchEvent(new Event("input"));
    await new Promise((r) => setTimeout(r, 900));
    out.onPause = sets.length;
    time.value = "9:00 am";
    time.dispatchEvent(new Event("input"));
    out.done = await row.done();
    out.reminder = sets[0];
    out.expected = new Date(2030, 4, 6, 9, 0).toISOString();
    out.shown = time.value;
    out.dtMax = day.max;
    out.again = await row.done();
    out.calls = sets.length;
    time.value = "9:75";
    out.refused = await row.done();
    out.line = row.querySelector(".reminder-said").textContent;
    return out;
  });
  assert.deepEqual(got.bounds, ["1900-01-01", "9999-12-31"]);
  assert.deepEqual(got.commits, [["2027-01-03", true]], "one commit, 800 ms after the last change");
  assert.equal(got.afterBlur, 2, "leaving the field commits at once");
  assert.equal(got.putBack, "2027-02-02");
  assert.equal(got.toast, "Такой даты нет — проверьте год");
  assert.equal(got.empty, "");
  assert.deepEqual(got.changes, [null, 1]);
  assert.equal(got.plusAt40, true);
  assert.equal(got.minusNone, true);
  assert.equal(got.mutedNone, true);
  assert.equal(got.noneText, "—");
  assert.equal(got.timeType, "text", "the time is typed, never the engine's time field");
  assert.equal(got.onPause, 0, "nothing is set on a pause in typing");
  assert.equal(got.done, true);
  assert.equal(got.reminder, got.expected);
  assert.match(got.reminder, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.equal(got.shown, "09:00", "the field shows the time as the label does");
  assert.equal(got.dtMax, "9999-12-31");
  assert.deepEqual([got.again, got.calls], [true, 1], "an unchanged time is not sent again");
  assert.equal(got.refused, false);
  assert.equal(got.line, "Время не распознано — например, 17:25 или 5:25 pm");
  assert.deepEqual(errors, []);
  await context.close();
});

// What a typed time means; null is "not a time", "" is "nothing typed".
test("pickers: typed times in the 24- and 12-hour forms", async () => {
  const context = await env.browser.newContext();
  const { page } = await openPage(env, context);
  const cases = [
    ["17:25", 1045], ["1725", 1045], ["17.25", 1045], ["0525P", 1045], ["525p", 1045], ["5:25 pm", 1045],
    ["5:25 p.m.", 1045], ["12a", 0], ["12:30 pm", 750], ["12p", 720], ["9", 540], ["09:05", 545], ["0:00", 0],
    ["23:59", 1439], ["", ""], ["  ", ""], ["24:00", null], ["17:60", null], ["13p", null], ["0a", null],
    ["17:2", null], ["12345", null], ["abc", null], ["5:25 пп", 1045], ["5 дп", 300],
  ];
  const got = await page.evaluate(async (list) => {
    const p = await import("/js/widgets/pickers.js");
    return list.map(([text]) => p.readClock(text));
  }, cases);
  assert.deepEqual(got, cases.map(([, want]) => want));
  // A day alone is reminded at nine; today past nine, at the next whole hour; a time alone is today's
  // while ahead, else tomorrow's.
  const filled = await page.evaluate(async () => {
    const p = await import("/js/widgets/pickers.js");
    const f = p.dateTimeField();
    const at = (d, h, m) => new Date(2030, 4, d, h, m);
    const read = (day, time, now) => { f.day.value = day; f.time.value = time; return f.read(now); };
    return [
      read("2030-05-07", "", at(6, 10, 0)), read("2030-05-06", "", at(6, 8, 0)), read("2030-05-06", "", at(6, 14, 20)),
      read("2030-05-06", "", at(6, 23, 30)), read("", "17:25", at(6, 10, 0)), read("", "9:00", at(6, 10, 0)), read("", "", at(6, 10, 0)),
      // A past day is the core's to refuse, in its own words; what is not a time is the field's.
      (() => { f.day.min = "2030-05-06"; return read("2030-05-01", "10:00", at(6, 10, 0)); })(), read("2030-05-08", "25:00", at(6, 10, 0)),
    ];
  });
  assert.deepEqual(filled, [
    { value: "2030-05-07T09:00", filled: "time" }, { value: "2030-05-06T09:00", filled: "time" },
    { value: "2030-05-06T15:00", filled: "time" }, { value: "2030-05-06T23:59", filled: "time" },
    { value: "2030-05-06T17:25", filled: "day" }, { value: "2030-05-07T09:00", filled: "day" }, { value: "" },
    { value: "2030-05-01T10:00", filled: null }, { error: "Время не распознано — например, 17:25 или 5:25 pm" },
  ]);
  await context.close();
});

test("list bar: the free colour, the hidden default pill and the first pill's drops", async () => {
  const context = await env.browser.newContext();
  const { page } = await openPage(env, context);
  const got = await page.evaluate(async () => {
    const b = await import("/js/widgets/list-bar.js");
    const all = b.PALETTE.slice(2).map(([color], i) => ({ id: i + 1, name: `L${i}`, color }));
    const bar = b.listBar({ onPick() {}, onCreate() {}, onRename() {}, onDelete() {}, onColor() {} });
    document.body.append(bar.node);
    bar.update({ lists: [{ id: 1, name: "A", color: "#7f8f3a" }], pick: b.DAY, counts: { day: 0, none: 0, 1: 0 }, colors: {} });
    return {
      allUsed: b.freeColor(all, {}),
      firstFree: b.freeColor([{ id: 1, color: "#7f8f3a" }], {}),
      pills: [...bar.node.querySelectorAll(".list-pill .list-pick span:first-child")].map((n) => n.textContent),
      more: !!bar.node.querySelector(".list-more"),
      ownCount: bar.node.querySelector('[data-drop="1"] .n').textContent,
      firstDrop: b.dropTarget(bar.node.querySelector(".list-pill .list-pick")),
      ownDrop: b.dropTarget(bar.node.querySelector('[data-drop="1"] .list-pick')),
    };
  });
  assert.equal(got.allUsed, "#b8552e");
  assert.equal(got.firstFree, "#5f8f6a");
  assert.deepEqual(got.pills, ["Мой день", "A"]);
  assert.equal(got.more, true);
  assert.equal(got.ownCount, "0");
  assert.equal(got.firstDrop, undefined);
  assert.equal(got.ownDrop, 1);
  await context.close();
});

test("the card: steps added one at a time, an unchanged description sends nothing; day and night, phone", async () => {
  const m = model({ open: [task(1, { title: HOSTILE, due_date: TODAY, notes: "описание", estimate_pomodoros: 2, done_pomodoros: 1, steps: [{ id: 9, title: "шаг", done: true }] })], bound: 1 });
  let release = null;
  const add = m.handlers.tasks_step_add;
  m.handlers.tasks_step_add = async (a) => { await new Promise((r) => { release = r; }); return add(a); };
  const { context, page, fake } = await tasksPage(m.handlers);
  await page.click(".task-row .task-title");
  await page.waitForSelector(".task-card .step-new");
  assert.equal(await page.$eval(".task-card .card-title", (n) => n.value), HOSTILE);
  assert.equal(await page.$eval(".card-timer", (n) => [n.textContent, n.disabled].join()), "В таймере,true");
  await page.focus(".card-notes");
  await page.keyboard.press("End");
  await page.keyboard.type("   ");
  await page.focus(".step-new");
  assert.equal(count(fake, "tasks_set_notes"), 0, "trailing blanks only");
  await page.keyboard.type("первый");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await fake.waitFor(() => release, "the step");
  release();
  await page.waitForFunction(() => document.querySelectorAll(".task-card .step").length === 2);
  assert.equal(count(fake, "tasks_step_add"), 1);
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("step-new")), true, "focus back in the new-step field");
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, "tasks-card-day.png") });
  await context.close();

  const night = await tasksPage(model({ open: [task(1, { title: HOSTILE, due_date: TODAY, priority: "high" }), task(2, { due_date: YESTERDAY })] }).handlers,
    { colorScheme: "dark", init: () => localStorage.setItem("orvane:theme", "night") });
  await night.page.evaluate(() => { document.documentElement.dataset.theme = "night"; });
  await night.page.screenshot({ path: path.join(SHOTS, "tasks-night.png") });
  await night.context.close();

  const phone = await tasksPage(model({
    open: [task(1, { due_date: TODAY })], done: [{ ...task(2, { due_date: TODAY }), completed_at: new Date().toISOString() }], bound: 1,
  }).handlers, { mobile: true, viewport: { width: 390, height: 780 } });
  assert.deepEqual(await phone.page.$$eval(".task-halves button", (n) => n.map((x) => x.textContent)), ["Активные1", "Сделанные1"]);
  assert.equal(await phone.page.$eval(".task-row.in-timer .in-work", (n) => n.textContent), "в работе");
  assert.equal(await phone.page.$$eval(".task-row .grip", (n) => n.length), 0);
  await phone.page.click(".task-halves button:nth-child(2)");
  assert.deepEqual(await titles(phone.page), ["Задача 2"]);
  // The phone shell around the screen is not drawn here: the screen alone.
  await phone.page.addStyleTag({ content: "#nav { display: none !important; }" });
  await phone.page.screenshot({ path: path.join(SHOTS, "tasks-phone.png") });
  await phone.context.close();
});
