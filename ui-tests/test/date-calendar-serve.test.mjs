// The program's own month calendar on every date field, against the real core (`orvane-app
// --serve`): weeks from Monday in Russian and in English, in both themes; the task card's due
// date, the reminder's day, the new task's due date and the session journal's date open it; the
// keyboard opens and closes it without touching the dialog around it; typing still goes into the
// field; and the day chosen is what the core stores, read back through its commands.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { servedProfile } from "../lib/serve.mjs";

// TZ=UTC seeds the profile's day zone with 0, so the page's today is the core's.
// Both clocks stand on one day in the middle of a month, whatever day the test runs on.
const s = servedProfile("date-calendar", { env: { TZ: "UTC" }, now: "2027-01-13T10:00:00Z" });
const SHOTS = process.env.ORVANE_SHOTS_DIR || path.join(process.env.TMPDIR || "/tmp", "orvane-calendar-shots");

const live = (page, language) => page.waitForFunction((l) => document.body.dataset.live === "1" && document.documentElement.lang === l,
  language, { timeout: 20000 });

// The core reloads its windows on a new language.
async function setLanguage(page, language) {
  const loaded = page.waitForEvent("load", { timeout: 20000 });
  await call(page, "settings_set", { key: "language", value: language }).catch(() => {});
  await loaded;
  await live(page, language);
}

// The engine's date fields in the English layout (month, day, year) whatever the machine's locale;
// the tasks screen opens on the tasks without a list, where a task stays whatever its date.
async function open(hash, { theme = "day", language = "ru" } = {}) {
  const context = await s.context({ locale: "en-US", viewport: { width: 1400, height: 900 } });
  await context.addInitScript((th) => {
    localStorage.setItem("orvane:theme", th);
    localStorage.setItem("orvane:tasks-list", "null");
  }, theme);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#${hash}`);
  await page.waitForFunction(() => document.body.dataset.live === "1", null, { timeout: 20000 });
  if (await page.evaluate(() => document.documentElement.lang) !== language) await setLanguage(page, language);
  return { context, page, errors };
}

const call = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);
const redraw = (page, view) => page.evaluate(async (v) => (await import("./js/core/router.js")).refreshView(v), view);
const iso = (d) => d.toISOString().slice(0, 10);
const dayAfter = (n) => iso(new Date(Date.parse(s.now) + n * 86400000));

async function shot(page, name) {
  fs.mkdirSync(SHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

// Asks the core until `ok` holds of the answer (10 s at most), and gives the last answer.
async function until(page, command, args, ok) {
  const end = Date.now() + 10000;
  let answer = await call(page, command, args);
  while (!ok(answer) && Date.now() < end) {
    await new Promise((r) => setTimeout(r, 50));
    answer = await call(page, command, args);
  }
  return answer;
}
const taskOf = async (page, id, ok) => (await until(page, "tasks_list", {}, (list) => ok(list.find((x) => x.id === id)))).find((x) => x.id === id);

// The open calendar: its week-day heads, the weekday of its first day cell (1 = Monday), the
// days it offers and those it refuses, and whether the focus is inside it.
const calendar = (page) => page.evaluate(() => {
  const box = document.querySelector(".month-calendar");
  if (!box) return null;
  const days = [...box.querySelectorAll("button.cal-day")];
  const [y, m, d] = days[0].dataset.date.split("-").map(Number);
  return {
    heads: [...box.querySelectorAll(".cal-wd")].map((n) => n.textContent),
    firstWeekday: new Date(Date.UTC(y, m - 1, d)).getUTCDay(),
    enabled: days.filter((b) => !b.disabled).map((b) => b.dataset.date),
    disabled: days.filter((b) => b.disabled).map((b) => b.dataset.date),
    pressed: days.filter((b) => b.getAttribute("aria-pressed") === "true").map((b) => b.dataset.date),
    focusInside: box.contains(document.activeElement),
    focused: document.activeElement?.dataset?.date ?? null,
  };
});
const activeIs = (page, sel) => page.evaluate((q) => document.activeElement === document.querySelector(q), sel);

// Shows the month of `day` in the open calendar and clicks that day.
async function pickDay(page, day) {
  for (let i = 0; i < 60 && !(await page.$(`.month-calendar button.cal-day[data-date="${day}"]:not(.dim)`)); i += 1) {
    const shown = await page.$eval(".month-calendar button.cal-day:not(.dim)", (b) => b.dataset.date);
    await page.click(`.month-calendar .cal-head .arrow:${shown < day ? "last-child" : "first-child"}`);
  }
  await page.click(`.month-calendar button.cal-day[data-date="${day}"]:not(.dim)`);
}

const RU = ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"];
const EN = ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"];

async function openCard(page, id) {
  await redraw(page, "tasks");
  await page.click(`.task-row[data-id="${id}"] .task-title`);
  await page.waitForSelector(".task-card .card-notes");
}
const property = (page, name) => page.locator(".task-card .card-property", { hasText: name });

test("the task card's due date and the reminder's day: our calendar from Monday, the day chosen is stored", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await context.grantPermissions(["notifications"]);
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const id = await call(page, "tasks_create", { title: "Срок из календаря", estimate: null, priority: "mid", dueDate: dayAfter(0), listId: null });
  await openCard(page, id);

  // "Другая дата": a click opens the calendar and leaves the focus in the field, which still
  // takes typing.
  await property(page, "Срок").click();
  const other = ".card-property-dialog .picker-field";
  await page.click(other);
  await page.waitForSelector(".month-calendar");
  let cal = await calendar(page);
  assert.deepEqual(cal.heads, RU);
  assert.equal(cal.firstWeekday, 1, "the first column is Monday");
  assert.deepEqual(cal.pressed, [dayAfter(0)]);
  assert.equal(cal.focusInside, false);
  assert.ok(await activeIs(page, other), "the focus stays in the field");
  await shot(page, "card-due-ru-day");

  // Escape closes the calendar alone, the dialog stays; Alt+Down opens it with the focus on
  // the field's day, and F4 too.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".month-calendar", { state: "detached" });
  assert.equal(await page.locator(".card-property-dialog").count(), 1);
  assert.ok(await activeIs(page, other));
  await page.keyboard.press("Alt+ArrowDown");
  await page.waitForSelector(".month-calendar");
  cal = await calendar(page);
  assert.equal(cal.focused, dayAfter(0));
  await page.keyboard.press("Escape");
  await page.waitForSelector(".month-calendar", { state: "detached" });
  assert.equal(await page.locator(".card-property-dialog").count(), 1);
  assert.ok(await activeIs(page, other), "Escape in the calendar gives the focus back to the field");
  await page.keyboard.press("F4");
  await page.waitForSelector(".month-calendar");
  assert.equal((await calendar(page)).focusInside, true);

  // A day a week and a day on, by the keyboard, commits at once and closes the dialog.
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Enter");
  assert.equal((await taskOf(page, id, (x) => x?.due_date === dayAfter(8))).due_date, dayAfter(8));
  await page.waitForSelector(".card-property-dialog", { state: "detached" });

  // A day in a later month, by the pointer.
  const far = dayAfter(40);
  await property(page, "Срок").click();
  await page.click(other);
  await pickDay(page, far);
  assert.equal((await taskOf(page, id, (x) => x?.due_date === far)).due_date, far);
  await page.waitForSelector(".card-property-dialog", { state: "detached" });

  // The reminder's day: days before today are refused, today is offered; the day chosen goes
  // into the field and the focus on to the time.
  await property(page, "Напоминание").click();
  await page.click(".card-property-dialog .reminder-day");
  await page.waitForSelector(".month-calendar");
  cal = await calendar(page);
  assert.deepEqual(cal.heads, RU);
  assert.ok(cal.enabled.includes(dayAfter(0)), "today can be chosen");
  if (cal.enabled.includes(dayAfter(-1)) || cal.disabled.includes(dayAfter(-1))) {
    assert.ok(cal.disabled.includes(dayAfter(-1)), "yesterday cannot");
  }
  await shot(page, "reminder-day-ru");
  const day = dayAfter(3);
  await pickDay(page, day);
  await page.waitForSelector(".month-calendar", { state: "detached" });
  assert.equal(await page.inputValue(".card-property-dialog .reminder-day"), day);
  assert.ok(await activeIs(page, ".card-property-dialog .reminder-time"), "the time is next");
  await page.keyboard.type("18:40", { delay: 50 });
  await page.click(".card-property-dialog > .btn.primary");
  const want = `${day}T18:40:00Z`;
  assert.equal((await taskOf(page, id, (x) => x?.remind_at === want)).remind_at, want);
  await page.waitForSelector(".card-property-dialog", { state: "detached" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("typing a date still works with the calendar open, and the calendar follows it", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  await page.click(".task-new");
  const due = ".task-create input[type=date]";
  // At its left edge: the month comes first.
  await page.click(due, { position: { x: 10, y: 12 } });
  await page.waitForSelector(".month-calendar");
  await page.keyboard.type("03152031", { delay: 30 });
  assert.equal(await page.inputValue(due), "2031-03-15");
  const cal = await calendar(page);
  assert.deepEqual(cal.pressed, ["2031-03-15"]);
  assert.equal(cal.focusInside, false);
  // Escape closes the calendar, not the modal dialog around it.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".month-calendar", { state: "detached" });
  assert.equal(await page.locator(".task-create").count(), 1);
  assert.ok(await activeIs(page, due));
  // Tab leaves the field and the calendar closes on the way.
  await page.click(due, { position: { x: 10, y: 12 } });
  await page.waitForSelector(".month-calendar");
  await page.keyboard.press("Tab");
  await page.waitForSelector(".month-calendar", { state: "detached" });
  assert.equal(await page.locator(".task-create").count(), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("in English and the night theme the new task's due date opens the same calendar from Monday", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks", { theme: "night", language: "en" });
  try {
    await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
    await page.click(".task-new");
    await page.fill(".create-title", "Due from the calendar");
    // Empty (the draft may hold the date typed before): the calendar opens on today.
    await page.fill(".task-create input[type=date]", "");
    await page.click(".task-create input[type=date]");
    await page.waitForSelector(".month-calendar");
    const cal = await calendar(page);
    assert.deepEqual(cal.heads, EN);
    assert.equal(cal.firstWeekday, 1);
    assert.deepEqual(cal.pressed, []);
    assert.ok(await page.$(`.month-calendar button.cal-day.today[data-date="${dayAfter(0)}"]`), "today is shown and marked");
    // The calendar is the top layer inside the modal dialog, so its days take the pointer.
    assert.equal(await page.$eval(".month-calendar", (n) => n.matches(":popover-open") && !!n.closest("dialog")), true);
    await shot(page, "create-due-en-night");
    const day = dayAfter(10);
    await pickDay(page, day);
    await page.waitForSelector(".month-calendar", { state: "detached" });
    assert.equal(await page.inputValue(".task-create input[type=date]"), day);
    assert.equal(await page.locator(".task-create").count(), 1, "choosing a day leaves the dialog open");
    await page.click(".task-create .btn.primary");
    const list = await until(page, "tasks_list", {}, (l) => l.some((x) => x.title === "Due from the calendar"));
    assert.equal(list.find((x) => x.title === "Due from the calendar").due_date, day);
    assert.deepEqual(errors, []);
  } finally {
    await setLanguage(page, "ru");
    await context.close();
  }
});

test("the session journal's date and the statistics period open the same calendar", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("results", { theme: "night" });
  await page.waitForSelector(".stats-period-trigger", { timeout: 20000 });
  await page.click(".stats-period-trigger");
  await page.waitForSelector(".month-calendar.stats-calendar");
  assert.deepEqual((await calendar(page)).heads, RU);
  assert.equal((await calendar(page)).firstWeekday, 1);
  await shot(page, "stats-ru-night");
  await page.keyboard.press("Escape");
  await page.waitForSelector(".month-calendar", { state: "detached" });

  await page.evaluate(async (day) => (await import("./js/views/timer/session-journal.js")).openSessionJournal(day), dayAfter(0));
  const date = ".journal-sheet input[type=date]";
  await page.waitForSelector(".journal-empty, .journal-entry");
  await page.click(date);
  await page.waitForSelector(".month-calendar");
  assert.deepEqual((await calendar(page)).heads, RU);
  assert.deepEqual((await calendar(page)).pressed, [dayAfter(0)]);
  await shot(page, "journal-ru-night");
  // Escape leaves the sheet open.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".month-calendar", { state: "detached" });
  assert.equal(await page.locator(".journal-sheet").count(), 1);
  // The day chosen loads that day's segments anew.
  const shown = await page.$(".journal-empty");
  await page.click(date);
  await pickDay(page, dayAfter(-2));
  assert.equal(await page.inputValue(date), dayAfter(-2));
  await page.waitForFunction((n) => !n.isConnected && document.querySelector(".journal-empty"), shown);
  assert.deepEqual(errors, []);
  await context.close();
});
