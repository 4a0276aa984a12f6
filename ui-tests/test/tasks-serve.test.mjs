// The tasks and notes screens against the real core (`orvane-app --serve`): a task made in the
// creation dialog, completed from its row and brought back; a note's sticker on the board; what
// each step stored read back from the profile database with sqlite3.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

// TZ=UTC seeds the profile's day zone with 0, so the page's today is the core's.
// Both clocks stand on one day, whatever day the test runs on.
const DAY = "2027-01-04";
const NEXT_DAY = "2027-01-05";
const s = servedProfile("tasks-serve", { env: { TZ: "UTC" }, now: `${DAY}T10:00:00Z` });
const sql = (query) => s.sql(query);

const open = (hash) => s.open(hash);

test("a task made, completed and brought back through the real core", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  await page.click(".task-new");
  await page.fill(".create-title", "  Купить хлеб ");
  await page.fill(".create-estimate", "3");
  await page.click(".task-create .btn.primary");
  await page.waitForFunction(() => !document.querySelector(".task-create"));
  await page.waitForSelector(".task-row:not(.done) .task-title");
  assert.equal(await page.textContent(".task-row:not(.done) .task-title"), "Купить хлеб");
  const today = DAY;
  assert.equal(sql("SELECT title || '|' || estimate_pomodoros || '|' || due_date || '|' || status FROM tasks;"),
    `Купить хлеб|3|${today}|open`);

  await page.click(".task-row:not(.done) .task-check");
  await page.waitForSelector(".task-row.done .task-title");
  assert.equal(sql("SELECT status FROM tasks;"), "done");
  assert.equal(sql("SELECT sum(amount) FROM xp_events WHERE reason = 'task';"), "8");
  await page.screenshot({ path: "/tmp/tasks-serve.png" });

  await page.click(".task-row.done .task-check");
  await page.waitForSelector(".task-row:not(.done) .task-title");
  assert.equal(sql("SELECT status FROM tasks;"), "open");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a note made in the core shows as a sticker and opens its card", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("notes");
  await page.waitForSelector(".board", { state: "attached", timeout: 20000 });
  const made = await page.evaluate(async () => {
    const api = await import("./js/core/api.js");
    return api.invoke("notes_create", { title: "<b>мысль</b>", body: "- [x] раз\n- [ ] два" });
  });
  assert.ok(Number.isInteger(made), JSON.stringify(made));
  await page.reload();
  await page.waitForSelector(".sticker");
  assert.equal(await page.textContent(".sticker .sticker-title"), "<b>мысль</b>");
  assert.equal(await page.textContent(".sticker .checks"), "1/2");
  await page.click(".sticker");
  await page.waitForSelector(".sticker.open");
  await page.screenshot({ path: "/tmp/notes-serve.png" });
  assert.equal(sql("SELECT count(*) FROM notes;"), "1");
  assert.deepEqual(errors, []);
  await context.close();
});

// The page's own bridge to the core, for setting up what a test starts from.
const call = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);
const redraw = (page, view) => page.evaluate(async (v) => (await import("./js/core/router.js")).refreshView(v), view);
const centre = (page, sel) => page.$eval(sel, (n) => { const r = n.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2, h: r.height }; });
// `to` is a point, or a selector whose centre is read again at every step: a bar that is still
// settling when the drag starts must not move the drop beside its target.
// Until the view has not changed for `ms`: a drag begun while the list is drawn again (the answer
// to the last change, late on a loaded machine) loses its row.
async function quiet(page, ms = 300) {
  await page.evaluate((wait) => new Promise((resolve) => {
    let timer = setTimeout(done, wait);
    const bound = setTimeout(done, 5000);
    const seen = new MutationObserver(() => { clearTimeout(timer); timer = setTimeout(done, wait); });
    function done() { clearTimeout(timer); clearTimeout(bound); seen.disconnect(); resolve(); }
    seen.observe(document.querySelector("#view") ?? document.body, { subtree: true, childList: true, attributes: true });
  }), ms);
}

async function drag(page, from, to, steps = 10) {
  await quiet(page);
  const a = await centre(page, from);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i += 1) {
    const b = typeof to === "string" ? await centre(page, to) : to;
    await page.mouse.move(a.x + ((b.x - a.x) * i) / steps, a.y + ((b.y - a.y) * i) / steps);
  }
  await page.mouse.up();
}
const HOSTILE = `<b>x</b>"'&`;
const HOSTILE_THOUGHT = `мысль <i>курсив</i> & "кавычки"`;

test("the list bar makes, renames, paints and deletes a list; tasks dragged into order and onto a list", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".list-bar .list-add", { timeout: 20000 });
  await page.click(".list-bar .list-add");
  await page.fill(".list-new .list-edit", HOSTILE);
  await page.keyboard.press("Enter");
  await page.waitForSelector(".list-pill.on .list-drop");
  assert.equal(await page.textContent(".list-pill.on .list-pick span"), HOSTILE);
  const listId = Number(sql(`SELECT id FROM task_lists WHERE name = '${HOSTILE.replaceAll("'", "''")}';`));
  assert.ok(listId > 0);
  // Its colour is one no other list and neither built-in uses.
  const first = sql(`SELECT color FROM task_lists WHERE id = ${listId};`);
  assert.match(first, /^#[0-9a-f]{6}$/i);

  // A new task goes on top; the pill of tasks without a list shows once it has one.
  await call(page, "tasks_create", { title: "вне списка" });
  for (const title of ["три", "два", "раз"]) await call(page, "tasks_create", { title, listId });
  await redraw(page, "tasks");
  await page.waitForFunction(() => document.querySelectorAll(".task-row:not(.done)").length === 3);
  const order = () => sql(`SELECT group_concat(title, ',') FROM (SELECT title FROM tasks WHERE list_id = ${listId} AND status = 'open' ORDER BY position, id);`);
  assert.equal(order(), "раз,два,три");
  const idOf = (title) => sql(`SELECT id FROM tasks WHERE title = '${title}';`);
  const last = await centre(page, `.task-row[data-id="${idOf("три")}"]`);
  await drag(page, `.task-row[data-id="${idOf("раз")}"] .grip`, { x: last.x, y: last.y + last.h / 3 });
  await page.waitForFunction(() => [...document.querySelectorAll(".task-row:not(.done) .task-title")].map((n) => n.textContent).join() === "два,три,раз");
  // The rows move under the pointer; the order is sent once the row has settled.
  for (let i = 0; i < 50 && order() !== "два,три,раз"; i += 1) await page.waitForTimeout(100);
  assert.equal(order(), "два,три,раз");

  // Onto the pill of tasks without a list: only the list changes.
  await drag(page, `.task-row[data-id="${idOf("два")}"] .grip`, '.list-pill[data-drop="none"]');
  await page.waitForFunction(() => document.querySelectorAll(".task-row:not(.done)").length === 2);
  assert.equal(sql(`SELECT coalesce(list_id, 'none') FROM tasks WHERE title = 'два';`), "none");
  assert.equal(order(), "три,раз");

  // Renamed in place, painted from the dot, deleted with its tasks kept.
  await page.click(".list-pill.on .list-pick");
  await page.fill(".list-pill .list-edit, .list-bar .list-edit", "Дача");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelector(".list-pill.on .list-pick span")?.textContent === "Дача");
  assert.equal(sql(`SELECT name FROM task_lists WHERE id = ${listId};`), "Дача");
  await page.click(".list-pill.on .list-dot");
  const other = await page.$eval(".list-paint .list-swatch:not(.on)", (n) => n.dataset.color);
  await page.click(`.list-paint .list-swatch[data-color="${other}"]`);
  await page.waitForFunction((c) => document.querySelector(".list-pill.on")?.style.getPropertyValue("--list-color") === c, other);
  assert.equal(sql(`SELECT color FROM task_lists WHERE id = ${listId};`), other);
  await page.keyboard.press("Escape");
  await page.click(".list-pill.on .list-drop");
  await page.click(".dialog .btn.danger");
  await page.waitForFunction(() => !document.querySelector(".list-pill .list-drop"));
  assert.equal(sql("SELECT count(*) FROM task_lists;"), "0");
  assert.equal(sql("SELECT count(*) FROM tasks WHERE title IN ('раз', 'два', 'три') AND list_id IS NULL;"), "3");
  await page.screenshot({ path: "/tmp/tasks-serve-lists.png" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("the card stores steps, priority, estimate, description and due date", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const today = DAY;
  const id = await call(page, "tasks_create", { title: "карточка", dueDate: today });
  await redraw(page, "tasks");
  await page.click(`.task-row[data-id="${id}"] .task-title`);
  await page.waitForSelector(".task-card .step-new");
  const row = (cols) => sql(`SELECT ${cols} FROM tasks WHERE id = ${id};`);

  for (const [n, title] of [[1, "шаг один"], [2, HOSTILE]]) {
    await page.fill(".task-card .step-new", title);
    await page.keyboard.press("Enter");
    await page.waitForFunction((k) => document.querySelectorAll(".task-card .step").length === k, n);
  }
  await page.click(".task-card .step .step-check");
  await page.waitForSelector(".task-card .step.done");
  assert.equal(sql(`SELECT group_concat(title || ':' || done, '|') FROM (SELECT title, done FROM task_steps WHERE task_id = ${id} ORDER BY position, id);`),
    `шаг один:1|${HOSTILE}:0`);
  assert.equal(await page.inputValue(".task-card .step:not(.done) .step-title"), HOSTILE);

  await page.click('.task-card .card-property:has-text("Приоритет")');
  await page.click(".card-property-dialog .pr-btn.pr-high");
  await page.waitForFunction(() => !document.querySelector(".card-property-dialog"));
  assert.equal(row("priority"), "high");

  const more = '.task-card .card-estimate [title="Больше отрезков"]';
  await page.click(more);
  await page.waitForFunction(() => document.querySelector(".task-card .card-estimate b")?.textContent === "1");
  await page.click(more);
  await page.waitForFunction(() => document.querySelector(".task-card .card-estimate b")?.textContent === "2");
  assert.equal(row("estimate_pomodoros"), "2");

  await page.fill(".task-card .card-notes", `${HOSTILE}\nвторая строка  \n`);
  await page.click(".task-card .card-estimate h4");
  await page.waitForFunction(() => document.activeElement?.classList.contains("card-notes") === false);
  for (let i = 0; i < 50 && row("notes") === ""; i += 1) await page.waitForTimeout(100);
  assert.equal(row("notes"), `${HOSTILE}\nвторая строка`, "the trailing blanks are cut");
  await page.screenshot({ path: "/tmp/tasks-serve-card.png" });

  // Tomorrow takes it off My day: the card closes with the row.
  const tomorrow = NEXT_DAY;
  await page.click('.task-card .card-property:has-text("Срок")');
  await page.click('.card-property-dialog .pick-pill:has-text("Завтра")');
  await page.waitForFunction((x) => !document.querySelector(`.task-row[data-id="${x}"]`), id);
  assert.equal(row("due_date"), tomorrow);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a note ticked, pinned and made a task; a thought parked and kept", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("notes");
  await page.waitForSelector(".notes-screen .list-bar .list-add", { timeout: 20000 });
  const id = await call(page, "notes_create", { title: "список дел", body: "- [ ] раз\n- [ ] два" });
  await redraw(page, "notes");
  await page.click(`.sticker[data-id="${id}"]`);
  await page.click('.note-card .note-view li.check[data-n="1"]');
  await page.waitForSelector('.note-card .note-view li.check.on[data-n="1"]');
  const note = (cols) => sql(`SELECT ${cols} FROM notes WHERE id = ${id};`);
  assert.equal(note("body"), "- [ ] раз\n- [x] два");
  await page.click(".note-card .note-top .pin");
  await page.waitForSelector(".note-card .note-top .pin.on");
  assert.equal(note("pinned"), "1");
  await page.waitForSelector(`.sticker[data-id="${id}"] .sticker-pin`);
  await page.screenshot({ path: "/tmp/notes-serve-card.png" });
  await page.click('.note-card .note-foot .btn.primary:has-text("В задачу")');
  await page.waitForFunction((x) => !document.querySelector(`.sticker[data-id="${x}"]`), id);
  assert.equal(note("count(*)"), "0", "the note became the task");
  assert.equal(sql("SELECT notes || '|' || status FROM tasks WHERE title = 'список дел';"), "- [ ] раз\n- [x] два|open");

  // A thought from the layer waits in the inbox until it is kept.
  await page.evaluate(async () => (await import("./js/views/timer/thought.js")).openThought());
  await page.fill(".thought-field", HOSTILE_THOUGHT);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => !document.querySelector(".thought-field"));
  const parked = sql(`SELECT id || '|' || origin || '|' || (triaged_at IS NULL) FROM notes WHERE title = '${HOSTILE_THOUGHT.replaceAll("'", "''")}' OR body = '${HOSTILE_THOUGHT.replaceAll("'", "''")}';`);
  const [thought, origin, waiting] = parked.split("|");
  assert.deepEqual([origin, waiting], ["parked", "1"], parked);
  await page.click('.list-pill[data-pick=\'"day"\'] .list-pick');
  await page.waitForSelector(`.inbox .note-row[data-id="${thought}"]`);
  assert.equal(await page.textContent(`.note-row[data-id="${thought}"] .note-row-title`), HOSTILE_THOUGHT);
  await page.click(`.note-row[data-id="${thought}"] .btn:has-text("Оставить")`);
  await page.waitForFunction((x) => !document.querySelector(`.note-row[data-id="${x}"]`), thought);
  assert.equal(sql(`SELECT triaged_at IS NOT NULL FROM notes WHERE id = ${thought};`), "1");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a search jump opens the task's card in its own list and the note's card on its board", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".tasks-screen .search-button", { timeout: 20000 });
  const task = await call(page, "tasks_create", { title: "полосатая зебра" });
  const note = await call(page, "notes_create", { title: "зебра в заметке", body: "текст" });
  await page.click(".tasks-screen .search-button");
  await page.fill(".search-field", "зебр");
  await page.waitForSelector(".search-hit");
  assert.equal(await page.$$eval(".search-hit", (h) => h.length), 1, "the tasks' search shows tasks only");
  await page.click(".search-hit");
  await page.waitForFunction(() => document.querySelector(".task-card .card-title")?.value === "полосатая зебра");
  assert.equal(await page.$eval(".list-pill.on", (p) => p.dataset.drop), "none");
  assert.ok(await page.$eval(`.task-row[data-id="${task}"]`, (r) => r.classList.contains("open")));
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".task-card:not([hidden])"));

  await page.goto(`${s.serve.address}#notes`);
  await page.click(".notes-screen .search-button");
  await page.fill(".search-field", "зебр");
  await page.waitForSelector(".search-hit");
  await page.click(".search-hit");
  await page.waitForFunction(() => document.querySelector(".note-card .note-title")?.value === "зебра в заметке");
  await page.waitForSelector(`.sticker.open[data-id="${note}"]`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("task context: only in the timer's task's card, follows the snapshots, and «Продолжить» starts a focus on the task", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const today = DAY;
  const bound = await call(page, "tasks_create", { title: "в работе", dueDate: today });
  const fresh = await call(page, "tasks_create", { title: "новая", dueDate: today });
  await call(page, "timer_set_task", { taskId: bound });
  await redraw(page, "tasks");

  // A brand-new task's card has no context box.
  await page.click(`.task-row[data-id="${fresh}"] .task-title`);
  await page.waitForSelector(".task-card .step-new");
  assert.equal(await page.$(".task-card .task-context"), null);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".task-card .step-new"));

  // The timer's task has it; «Продолжить» starts the focus on that task.
  await page.click(`.task-row[data-id="${bound}"] .task-title`);
  await page.waitForSelector(".task-card .task-context:not([hidden])");
  await page.click(".task-card .task-context > .btn.primary");
  await page.waitForFunction(async () => {
    const snap = await (await import("./js/core/api.js")).invoke("timer_snapshot");
    return snap.active && snap.kind === "focus";
  });
  const snap = await call(page, "timer_snapshot");
  assert.equal(snap.task_id, bound);
  // The panel follows the snapshot: a running focus hides the button.
  await page.waitForFunction(() => document.querySelector(".task-card .task-context > .btn.primary")?.hidden === true);
  await page.screenshot({ path: "/tmp/task-context.png" });

  // Bound elsewhere, the panel leaves this card.
  await call(page, "timer_set_task", { taskId: fresh });
  await page.waitForFunction(() => !document.querySelector(".task-card .task-context"), null, { timeout: 10000 });
  await call(page, "timer_stop").catch(() => {});
  assert.deepEqual(errors, []);
  await context.close();
});

// Ticking a task does not slide the next one's check box under the pointer: the row keeps its
// room while the pointer rests on it, and goes once the pointer leaves.
test("a completed row keeps its room while the pointer rests on it", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await s.open("tasks", { width: 1100, height: 720 });
  await page.waitForSelector(".task-list .task-new", { timeout: 20000 });
  const due = DAY;
  const ids = [];
  for (const title of ["Первая", "Вторая"]) {
    ids.push(await page.evaluate(async (a) => (await import("./js/core/api.js")).invoke("tasks_create", a),
      { title, estimate: null, priority: "mid", dueDate: due, listId: null }));
  }
  await page.evaluate(async () => (await import("./js/core/router.js")).refreshView("tasks"));
  const check = `.task-row[data-id="${ids[0]}"] .task-check`;
  await page.waitForSelector(`.task-row[data-id="${ids[1]}"]`);
  const b = await page.$eval(check, (n) => { const r = n.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; });
  await page.mouse.click(b.x, b.y);
  await page.waitForTimeout(900);
  assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest(".task-row")?.querySelector(".task-title")?.textContent, b),
    "Первая", "the ticked row is still under the pointer");
  await page.mouse.move(b.x, b.y + 300);
  await page.waitForSelector(`.task-row.done[data-id="${ids[0]}"]`, { timeout: 5000 });
  assert.deepEqual(errors, []);
  await context.close();
});
