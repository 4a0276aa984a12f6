// What the user types is kept, against the real core (`orvane-app --serve`): text typed while the
// card is rebuilt, a button pressed in the same task as the last keystroke, forms that keep their
// place while their draft line changes, Escape in the note editor, a reminder typed at the keyboard, an
// empty date field, the sign-up password line and the About page's update line. What each step
// stored is read back through the core; the fields typed into are not laid out with their form.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

// TZ=UTC seeds the profile's day zone with 0, so the page's today is the core's.
const s = servedProfile("input-serve", { env: { TZ: "UTC" } });
// The reminder's days and its "already past" are counted from the core's today: that test has a
// core and a page of its own with both clocks at one instant, so no midnight passes under it.
const REMINDER_NOW = "2027-03-10T12:00:00Z";
const r = servedProfile("input-reminder", { env: { TZ: "UTC" }, now: REMINDER_NOW });

const open = (hash) => s.open(hash, { width: 1600, height: 1000 });

const call = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);
const redraw = (page, view) => page.evaluate(async (v) => (await import("./js/core/router.js")).refreshView(v), view);
const box = (page, sel) => page.$eval(sel, (n) => { const r = n.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
// Due today, so that the row is in My day, where the screen opens.
const newTask = (page, title, today = new Date().toISOString().slice(0, 10)) => call(page, "tasks_create", {
  title, estimate: null, priority: "mid", dueDate: today, listId: null,
});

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

// WebKit lays a text field that is a flex or grid item out again with its whole container at
// every key; the fields of the heavy forms sit in a plain block of their own.
const laidOutAlone = (page, sel) => page.$eval(sel, (n) => !/flex|grid/.test(getComputedStyle(n.parentElement).display));

async function openCard(page, id) {
  await redraw(page, "tasks");
  await page.click(`.task-row[data-id="${id}"] .task-title`);
  await page.waitForSelector(".task-card .card-notes");
}

test("text being typed survives the card's rebuild by a button pressed in the same task", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const id = await newTask(page, "Plan vacation");
  await openCard(page, id);

  // A step half typed, and "В таймер" pressed in the same task as the last key: the card is built
  // again with the answer, and the text and the focus stay where they were.
  await page.click(".task-card .step-new");
  await page.keyboard.type("Book the");
  const before = await page.$(".task-card .step-new");
  await page.evaluate(() => {
    const field = document.querySelector(".task-card .step-new");
    field.value += " flights";
    field.dispatchEvent(new InputEvent("input", { bubbles: true, data: "s", inputType: "insertText" }));
    document.querySelector(".task-card .card-timer").click();
  });
  await page.waitForFunction((old) => document.querySelector(".task-card .step-new") !== old, before);
  assert.equal(await page.inputValue(".task-card .step-new"), "Book the flights");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("step-new")), true);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector(".task-card .step-title")?.value === "Book the flights");

  // The description the same way, then saved by a click elsewhere.
  assert.equal(await laidOutAlone(page, ".task-card .card-notes"), true);
  await page.click(".task-card .card-notes");
  await page.keyboard.type("Two weeks in Portugal");
  const card = await page.$(".task-card .card-notes");
  await page.evaluate(() => document.querySelector(".task-card .card-timer:not([disabled])")?.click()
    ?? document.querySelector(".task-card .step-check").click());
  await page.waitForFunction((old) => document.querySelector(".task-card .card-notes") !== old, card);
  assert.equal(await page.inputValue(".task-card .card-notes"), "Two weeks in Portugal");
  await page.keyboard.type(", early June");
  await page.click(".task-card .card-dates");
  const notes = (await until(page, "tasks_list", {}, (list) => list.find((x) => x.id === id)?.notes)).find((x) => x.id === id).notes;
  assert.equal(notes, "Two weeks in Portugal, early June");
  assert.deepEqual(errors, []);
  await context.close();
});

test("steps typed one after another with Enter, without waiting for the card, are all kept", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const id = await newTask(page, "Pack for the trip");
  await openCard(page, id);
  await page.click(".task-card .step-new");
  await page.keyboard.type("Passports");
  // Enter and the next letters in the same task: they are typed before the core answers and the
  // card is built again with the new step.
  const before = await page.$(".task-card .step-new");
  await page.evaluate(() => {
    const field = document.querySelector(".task-card .step-new");
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    field.value += "Sun";
    field.dispatchEvent(new InputEvent("input", { bubbles: true, data: "n", inputType: "insertText" }));
  });
  await page.waitForFunction((old) => document.querySelector(".task-card .step-new") !== old, before);
  assert.equal(await page.inputValue(".task-card .step-new"), "Sun");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("step-new")), true);
  await page.keyboard.type("screen");
  assert.equal(await page.inputValue(".task-card .step-new"), "Sunscreen");

  // Two steps ended by Enter before either answer: both are added, in order, and the text typed
  // after them stays in the field.
  await page.evaluate(() => {
    const enter = (field) => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    const field = document.querySelector(".task-card .step-new");
    enter(field);
    field.value = "Charger";
    field.dispatchEvent(new InputEvent("input", { bubbles: true, data: "r", inputType: "insertText" }));
    enter(field);
    field.value = "Ma";
    field.dispatchEvent(new InputEvent("input", { bubbles: true, data: "a", inputType: "insertText" }));
  });
  const steps = (await until(page, "tasks_list", {}, (list) => list.find((x) => x.id === id)?.steps?.length === 3))
    .find((x) => x.id === id).steps.map((x) => x.title);
  assert.deepEqual(steps, ["Passports", "Sunscreen", "Charger"]);
  await page.waitForFunction(() => document.querySelectorAll(".task-card .step-title").length === 3);
  assert.equal(await page.inputValue(".task-card .step-new"), "Ma");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("step-new")), true);
  await page.keyboard.type("ps");
  assert.equal(await page.inputValue(".task-card .step-new"), "Maps");
  assert.deepEqual(errors, []);
  await context.close();
});

// The desktop web view can hand a click over before keys typed just before it: the keys below
// come in later tasks than the press, as they do there.
const typeLate = (page, sel, button, before, late) => page.evaluate(([sel, button, before, late]) => {
  const field = document.querySelector(sel);
  const key = (text) => {
    field.value += text;
    field.dispatchEvent(new InputEvent("input", { bubbles: true, data: text.at(-1), inputType: "insertText" }));
  };
  field.focus();
  key(before);
  const b = document.querySelector(button);
  const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
  b.dispatchEvent(down);
  b.click();
  const kept = document.activeElement === field && down.defaultPrevented;
  return new Promise((resolve) => {
    let i = 0;
    const next = () => {
      if (i === late.length) { resolve(kept); return; }
      if (document.activeElement === field) key(late[i]);
      i += 1;
      setTimeout(next, 30);
    };
    setTimeout(next, 30);
  });
}, [sel, button, before, late]);

test("keys that reach a form after the press of its button still land in its field and in what it saves", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("settings");
  await page.waitForSelector(".settings-entry[data-section=blocking]", { timeout: 20000 });
  await page.click(".settings-entry[data-section=blocking]");
  await page.click(".allow-kind[data-kind=app]");
  assert.equal(await laidOutAlone(page, ".allow-input"), true);
  assert.equal(await typeLate(page, ".allow-input", ".allow-add .btn", "/usr/bin/x", "message"), true);
  await page.waitForFunction(() => [...document.querySelectorAll(".allow-rule .allow-sub")].some((n) => n.textContent.startsWith("/usr/bin/x")));
  const mine = (await call(page, "rules_list", { scope: "focus" })).filter((x) => x.pattern.startsWith("/usr/bin/x"));
  assert.deepEqual(mine.map((x) => x.pattern), ["/usr/bin/xmessage"]);
  assert.equal(await page.inputValue(".allow-input"), "");
  // Pressed with nothing typed just before, the rule is added at once.
  await page.fill(".allow-input", "/usr/bin/xterm");
  await page.waitForTimeout(600);
  await page.evaluate(() => document.querySelector(".allow-add .btn").click());
  await page.waitForFunction(() => [...document.querySelectorAll(".allow-rule .allow-sub")].some((n) => n.textContent === "/usr/bin/xterm"));
  assert.equal(await page.inputValue(".allow-input"), "");
  for (const r of (await call(page, "rules_list", { scope: "focus" })).filter((x) => !x.is_builtin)) {
    await call(page, "rules_remove", { id: r.id, scope: "focus" });
  }

  // The session journal's note, on a focus of today.
  await call(page, "timer_start", { taskId: null });
  await page.waitForTimeout(1100);
  await call(page, "timer_stop");
  await page.evaluate(async () => (await import("./js/views/timer/session-journal.js")).openSessionJournal());
  await page.waitForSelector(".journal-entry textarea");
  const segment = Number(await page.getAttribute(".journal-entry", "data-segment"));
  assert.equal(await laidOutAlone(page, ".journal-entry textarea"), true);
  assert.equal(await typeLate(page, ".journal-entry textarea", ".journal-entry .btn.primary", "Slow ", "start, then fine"), true);
  const day = new Date().toISOString().slice(0, 10);
  const note = await until(page, "stats_day", { date: day }, (d) => d.segments.find((x) => x.id === segment)?.annotation);
  assert.equal(note.segments.find((x) => x.id === segment).annotation, "Slow start, then fine");
  assert.deepEqual(errors, []);
  await context.close();

  // The new-task dialog.
  const tasks = await open("tasks");
  await tasks.page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  await tasks.page.click(".task-new");
  await tasks.page.waitForSelector(".task-create .create-title");
  assert.equal(await typeLate(tasks.page, ".task-create .create-title", ".task-create .btn.primary", "Book ", "the ferry"), true);
  const made = await until(tasks.page, "tasks_list", {}, (list) => list.some((x) => x.title.startsWith("Book")));
  assert.deepEqual(made.filter((x) => x.title.startsWith("Book")).map((x) => x.title), ["Book the ferry"]);
  assert.deepEqual(tasks.errors, []);
  await tasks.context.close();
});

test("keys that reach a task card after a click into its next field stay in the field they were typed into", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const id = await newTask(page, "Plan the route");
  await openCard(page, id);
  assert.equal(await laidOutAlone(page, ".task-card .step-new"), true);
  assert.equal(await typeLate(page, ".task-card .card-notes", ".task-card .step-new", "Two weeks ", "in Portugal"), true);
  await page.waitForFunction(() => document.activeElement?.classList.contains("step-new"));
  const notes = (await until(page, "tasks_list", {}, (list) => list.find((x) => x.id === id)?.notes)).find((x) => x.id === id).notes;
  assert.equal(notes, "Two weeks in Portugal");
  assert.equal(await page.inputValue(".task-card .step-new"), "");
  // Long after the last key, a click moves the focus at once.
  await page.click(".task-card .card-notes");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("card-notes")), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the new-task dialog keeps its place while its draft line changes, and an empty form says nothing", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  await page.click(".task-new");
  await page.waitForSelector(".task-create .create-title");
  const status = ".task-create .draft-status";
  assert.equal(await page.textContent(status), "");
  const at = await box(page, ".task-create .btn.primary");
  await page.keyboard.type("Plan vacation");
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === "Черновик сохранён на устройстве", status);
  assert.deepEqual(await box(page, ".task-create .btn.primary"), at);
  // Emptied again, the form has nothing to keep: no draft, and no line claiming one.
  await page.fill(".task-create .create-title", "");
  await page.locator(".task-create .create-estimate").focus();
  await page.waitForFunction((sel) => document.querySelector(sel).textContent === "", status);
  assert.deepEqual(await box(page, ".task-create .btn.primary"), at);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".task-create"));
  await page.click(".task-new");
  await page.waitForSelector(".task-create .create-title");
  assert.equal(await page.textContent(status), "");
  // After a task is made, the emptied form opens again with nothing said of a draft.
  await page.keyboard.type("Pack the bags");
  await page.click(".task-create .btn.primary");
  await page.waitForFunction(() => !document.querySelector(".task-create"));
  await page.click(".task-new");
  await page.waitForSelector(".task-create .create-title");
  assert.equal(await page.inputValue(".task-create .create-title"), "");
  await page.waitForFunction(() => !!document.querySelector(".task-row"));
  assert.equal(await page.textContent(status), "");
  await page.screenshot({ path: "/tmp/input-create.png" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("the tasks header's view picker and search keep their place as lists are added and chosen", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-toolbar .search-button", { timeout: 20000 });
  const controls = async () => ({ views: await box(page, ".task-toolbar .view-picker"), search: await box(page, ".task-toolbar .search-button") });
  const at = await controls();
  const made = [];
  for (const name of ["Работа над книгой", "Отпуск в Португалии", "Дом и сад", "Здоровье", "Покупки на неделю", "Чтение"]) {
    made.push(await call(page, "lists_create", { name, color: "#4a6fa5" }));
    await redraw(page, "tasks");
    assert.deepEqual(await controls(), at, name);
  }
  await page.click(`.list-bar [data-drop="${made[4]}"] .list-pick`);
  await page.waitForSelector(`.list-bar [data-drop="${made[4]}"].on`);
  assert.deepEqual(await controls(), at);
  await page.screenshot({ path: "/tmp/input-toolbar.png" });
  for (const id of made) await call(page, "lists_delete", { id });
  assert.deepEqual(errors, []);
  await context.close();
});

test("from a list the new task's empty due date shows its placeholder, not a date", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const listId = await call(page, "lists_create", { name: "Отпуск", color: "#4a6fa5" });
  await redraw(page, "tasks");
  await page.click(`.list-bar [data-drop="${listId}"] .list-pick`);
  await page.waitForSelector(`.list-bar [data-drop="${listId}"].on`);
  await page.click(".task-new");
  await page.waitForSelector(".task-create .create-title");
  assert.equal(await page.inputValue('.task-create input[type="date"]'), "");
  const look = await page.$eval(".task-create .date-box", (n) => ({
    empty: n.hasAttribute("data-empty"),
    placeholder: getComputedStyle(n.querySelector(".date-placeholder")).display !== "none" ? n.querySelector(".date-placeholder").textContent : null,
    digits: getComputedStyle(n.querySelector("input")).color,
  }));
  assert.deepEqual(look, { empty: true, placeholder: "без срока", digits: "rgba(0, 0, 0, 0)" });
  await page.screenshot({ path: "/tmp/input-date.png" });
  await page.keyboard.type("Plan vacation");
  await page.click(".task-create .btn.primary");
  await page.waitForFunction(() => !document.querySelector(".task-create"));
  const made = (await call(page, "tasks_list")).find((x) => x.title === "Plan vacation" && x.list_id === listId);
  assert.equal(made?.due_date, null);
  assert.deepEqual(errors, []);
  await context.close();
});

test("Escape in the note editor ends the edit as a click outside does: the text is saved", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("notes");
  await page.waitForSelector(".board", { state: "attached", timeout: 20000 });
  const id = await call(page, "notes_create", { title: "Trip", body: "" });
  await redraw(page, "notes");
  await page.click(`.sticker[data-id="${id}"]`);
  await page.click(".note-card .note-view");
  await page.waitForSelector(".note-card .note-edit");
  await page.keyboard.type("Lisbon first");
  await page.waitForFunction(() => document.querySelector(".note-card .draft-status")?.textContent === "Черновик сохранён на устройстве");
  await page.keyboard.press("Escape");
  assert.equal((await until(page, "notes_get", { id }, (n) => n?.body)).body, "Lisbon first");
  await page.waitForSelector(".note-card .note-view");
  assert.match(await page.textContent(".note-card .note-view"), /Lisbon first/);
  assert.deepEqual(errors, []);
  await context.close();
});

// The reminder's time is typed as text, not through the engine's time field (WebKitGTK's took no
// typed digits): "0525P" and "17:25" both set it, a day alone gets the stated nine o'clock, and
// "Готово" never closes over nothing. The page's clock is UTC, as the core's.
test("a reminder is given its time with the keyboard, and Done never closes over nothing", async (t) => {
  if (r.why) return t.skip(r.why);
  const { context, page, errors } = await r.open("tasks", { width: 1600, height: 1000 });
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  await context.grantPermissions(["notifications"]);
  const id = await newTask(page, "Call the hotel", REMINDER_NOW.slice(0, 10));
  await openCard(page, id);
  const reminder = () => page.locator(".task-card .card-property", { hasText: "Напоминание" });
  const stored = async (want) => (await until(page, "tasks_list", {}, (list) => list.find((x) => x.id === id)?.remind_at === want))
    .find((x) => x.id === id).remind_at;
  const done = ".card-property-dialog > .btn.primary";
  const dayAfter = (n) => new Date(Date.parse(REMINDER_NOW) + n * 86400000).toISOString().slice(0, 10);

  // A time alone, in the twelve-hour form: today's while 17:25 is still ahead, else tomorrow's.
  await reminder().click();
  await page.waitForSelector(".card-property-dialog .reminder-time");
  assert.notEqual(await page.getAttribute(".card-property-dialog .reminder-time", "type"), "time");
  assert.equal(await page.textContent(".card-property-dialog .reminder-label"), "Напомнить");
  await page.click(".card-property-dialog .reminder-time");
  await page.keyboard.type("0525P", { delay: 100 });
  const now = new Date(REMINDER_NOW);
  const day = now.getUTCHours() * 60 + now.getUTCMinutes() < 17 * 60 + 25 ? dayAfter(0) : dayAfter(1);
  assert.match(await page.textContent(".card-property-dialog .reminder-label"), /17:25$/);
  assert.match(await page.textContent(".card-property-dialog .reminder-said"), /^День не указан — /);
  await page.click(done);
  assert.equal(await stored(`${day}T17:25:00Z`), `${day}T17:25:00Z`);
  await page.waitForSelector(".card-property-dialog", { state: "detached" });
  assert.match(await reminder().textContent(), /17:25/);

  // A day alone: the time is nine, said in the dialog and shown in the card's pill.
  const later = dayAfter(2);
  await reminder().click();
  await page.fill(".card-property-dialog .reminder-time", "");
  await page.fill(".card-property-dialog .reminder-day", later);
  assert.equal(await page.textContent(".card-property-dialog .reminder-said"), "Время не указано — напомним в 09:00");
  assert.match(await page.textContent(".card-property-dialog .reminder-label"), /09:00$/);
  await page.screenshot({ path: "/tmp/input-reminder-default.png" });
  await page.click(done);
  assert.equal(await stored(`${later}T09:00:00Z`), `${later}T09:00:00Z`);
  await page.waitForSelector(".card-property-dialog", { state: "detached" });
  assert.match(await reminder().textContent(), /09:00/);

  // "17:25" typed over it, and Enter sets it.
  await reminder().click();
  await page.click(".card-property-dialog .reminder-time", { clickCount: 3 });
  await page.keyboard.type("17:25", { delay: 100 });
  await page.keyboard.press("Enter");
  assert.equal(await stored(`${later}T17:25:00Z`), `${later}T17:25:00Z`);
  await page.waitForSelector(".card-property-dialog", { state: "detached" });

  // What is not a time, and a time the core finds past, keep the dialog open with a line in it;
  // "Готово" stays where it was.
  await reminder().click();
  await page.waitForSelector(done);
  const at = await box(page, done);
  await page.click(".card-property-dialog .reminder-time", { clickCount: 3 });
  await page.keyboard.type("25:99", { delay: 100 });
  await page.click(done);
  assert.equal(await page.textContent(".card-property-dialog .reminder-said"), "Время не распознано — например, 17:25 или 5:25 pm");
  assert.deepEqual(await box(page, done), at);
  if (now.getUTCHours() * 60 + now.getUTCMinutes() > 2) {
    await page.fill(".card-property-dialog .reminder-day", dayAfter(0));
    await page.fill(".card-property-dialog .reminder-time", "00:00");
    await page.click(done);
    await page.waitForFunction(() => document.querySelector(".card-property-dialog .status-line")?.textContent === "время напоминания уже прошло");
    assert.deepEqual(await box(page, done), at);
  }
  await page.screenshot({ path: "/tmp/input-reminder-refused.png" });
  assert.equal(await page.locator(".card-property-dialog").count(), 1);
  assert.equal(await stored(`${later}T17:25:00Z`), `${later}T17:25:00Z`);
  // Closing gives the status line back to the card.
  await page.keyboard.press("Escape");
  await page.waitForSelector(".card-property-dialog", { state: "detached" });
  assert.equal(await page.locator(".task-card .status-line").count(), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the sign-up line about different passwords goes once they match", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("profile");
  await page.waitForSelector(".pf-body", { timeout: 20000 });
  const signIn = page.getByRole("button", { name: "Войти или создать аккаунт" });
  if (await signIn.count()) await signIn.click();
  await page.waitForSelector(".pf-auth");
  const register = page.getByRole("button", { name: "Регистрация" });
  if (await register.count()) await register.click();
  await page.waitForFunction(() => [...document.querySelectorAll('.pf-auth input[type="password"]')].filter((n) => n.offsetParent).length === 2);
  const [pass, repeat] = await page.$$('.pf-auth input[type="password"]');
  await page.fill('.pf-auth input[type="email"]', "new@example.test");
  await pass.fill("secret-123");
  await repeat.fill("secret-124");
  await page.click(".pf-main");
  assert.equal(await page.textContent(".pf-error"), "пароли не совпадают");
  await repeat.fill("secret-12");
  assert.equal(await page.textContent(".pf-error"), "пароли не совпадают");
  await repeat.type("3");
  assert.equal(await page.textContent(".pf-error"), "");
  assert.deepEqual(errors, []);
  await context.close();
});

// The serve host's service address (a name under .invalid) is never reached: the forms say so in
// the server errors' words, and their buttons stay under the pointer when the first error comes.
test("sign-up and recovery keep their buttons in place when an error comes, and name an unreachable service", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("profile");
  await page.waitForSelector(".pf-body", { timeout: 20000 });
  const signIn = page.getByRole("button", { name: "Войти или создать аккаунт" });
  if (await signIn.count()) await signIn.click();
  await page.waitForSelector(".pf-auth");
  const register = page.getByRole("button", { name: "Регистрация" });
  if (await register.count()) await register.click();
  await page.waitForFunction(() => [...document.querySelectorAll('.pf-auth input[type="password"]')].filter((n) => n.offsetParent).length === 2);
  const [pass, repeat] = await page.$$('.pf-auth input[type="password"]');
  await page.fill('.pf-auth input[type="email"]', "new@example.test");
  await pass.fill("secret-123");
  await repeat.fill("secret-124");
  const main = await box(page, ".pf-main");
  await page.click(".pf-main");
  assert.equal(await page.textContent(".pf-error"), "пароли не совпадают");
  assert.deepEqual(await box(page, ".pf-main"), main, "the first error leaves the button where it was");
  await repeat.fill("secret-123");
  await page.click(".pf-main");
  await page.waitForFunction(() => document.querySelector(".pf-error")?.textContent === "Нет связи с сервером", null, { timeout: 15000 });
  assert.deepEqual(await box(page, ".pf-main"), main);
  await page.screenshot({ path: "/tmp/input-signup-offline.png" });

  await page.click(".pf-forgot");
  await page.waitForSelector(".pf-send");
  const send = await box(page, ".pf-send");
  await page.click(".pf-send");
  await page.waitForFunction(() => document.querySelector(".pf-error")?.textContent === "Нет связи с сервером", null, { timeout: 15000 });
  assert.deepEqual(await box(page, ".pf-send"), send);
  await page.screenshot({ path: "/tmp/input-recovery-offline.png" });
  assert.deepEqual(errors, []);
  await context.close();
});

// The service is not reached: what was typed stays in the form, and in the next opening of it,
// until it goes out.
test("feedback whose send failed is still in the form when it is opened again", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".rail-feedback", { timeout: 20000 });
  await page.click(".rail-feedback");
  await page.waitForSelector(".fb-text");
  await page.keyboard.type("The timer froze after a break", { delay: 20 });
  await page.fill(".fb-form input[type=email]", "me@example.test");
  await page.click(".fb-dialog .btn.primary");
  await page.waitForFunction(() => [...document.querySelectorAll("#toasts .toast")].some((n) => n.textContent.includes("Нет связи с сервером")),
    null, { timeout: 15000 });
  await page.waitForFunction(() => document.querySelector(".fb-dialog .btn.primary")?.textContent === "Отправить");
  await page.click(".fb-dialog .dialog-actions .btn.ghost");
  await page.waitForSelector(".fb-dialog", { state: "detached" });
  await page.click(".rail-feedback");
  await page.waitForSelector(".fb-text");
  assert.equal(await page.inputValue(".fb-text"), "The timer froze after a break");
  assert.equal(await page.inputValue(".fb-form input[type=email]"), "me@example.test");
  await page.screenshot({ path: "/tmp/input-feedback-kept.png" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("About says the version is the latest only when the check reached the server", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page } = await open("settings");
  await page.waitForSelector(".settings-entry[data-section=about]", { timeout: 20000 });
  await page.click(".settings-entry[data-section=about]");
  await page.waitForSelector(".version-note-text");
  const status = await call(page, "update_status");
  assert.notEqual(status.reached, true, JSON.stringify(status));
  await page.waitForFunction(() => document.querySelector(".version-note-text").textContent !== "");
  const note = await page.textContent(".version-note-text");
  assert.doesNotMatch(note, /последняя/);
  assert.match(note, new RegExp(`^Версия ${status.current.replaceAll(".", "\\.")}`));
  await context.close();
});

// A refusal of the new-task dialog is said on its own line, in room kept for it: the dialog does
// not move under the pointer, and the words stay neither on the page nor in the next card.
test("the new-task dialog's error stays in the dialog and moves nothing", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const id = await newTask(page, "Water the plants");
  await redraw(page, "tasks");
  await page.click(".task-new");
  await page.waitForSelector(".task-create .create-title");
  const at = await box(page, ".task-create .btn.primary");
  await page.click(".task-create .btn.primary");
  await page.waitForFunction(() => document.querySelector(".task-create [role=alert]")?.textContent === "Напишите, что нужно сделать");
  assert.deepEqual(await box(page, ".task-create .btn.primary"), at, "the button stays under the pointer");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".task-create"));
  assert.equal(await page.textContent(".tasks-status"), "", "nothing is left on the page");
  await openCard(page, id);
  assert.equal(await page.$eval(".task-card", (n) => n.textContent.includes("Напишите, что нужно сделать")), false, "nor in the card");
  assert.deepEqual(errors, []);
  await context.close();
});
