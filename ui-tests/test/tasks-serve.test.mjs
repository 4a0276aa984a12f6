// The tasks and notes screens against the real core (`orvane-app --serve`, a fresh data folder):
// each action is checked against the core's next answer. Skipped while the build has no program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchChromium } from "../lib/browser.mjs";
import { BUILD_DIR, findProgram, startServe } from "../lib/serve.mjs";

const program = findProgram();
const HOSTILE = `<b>x</b>"'&`;

let serve = null;
let browser = null;
let why = program ? null : `no orvane-app in ${BUILD_DIR}`;

before(async () => {
  if (why) return;
  serve = await startServe(program, "tasksui", { wait: ["main"] });
  if (!serve.address) {
    why = "this orvane-app printed no address";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  serve?.stop();
});

async function open(hash) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, reducedMotion: "reduce" });
  await context.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__cspViolations.push(e.violatedDirective));
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto((serve.windows.main ?? serve.address) + hash);
  await page.waitForSelector(".list-bar .list-pill", { timeout: 15000 });
  const core = (command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/api.js")).invoke(c, a), [command, args]);
  return { context, page, errors, core };
}

const until = async (fn, what) => {
  const end = Date.now() + 10000;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};

test("tasks: create, complete, reopen, reorder, move onto a list, card edits and the list bar", async (t) => {
  if (why) return t.skip(why);
  const { context, page, errors, core } = await open("#tasks");
  // The list bar: a new list opens, is renamed, recoloured; the default list is picked later.
  await page.click(".list-bar .list-add");
  await page.fill(".list-new .list-edit", HOSTILE);
  await page.keyboard.press("Enter");
  const lists = await until(async () => { const l = await core("lists_list"); return l.length === 1 && l; }, "the new list");
  assert.equal(lists[0].name, HOSTILE);
  await page.waitForSelector(`.list-pill.on[data-drop="${lists[0].id}"]`);
  await page.click(`.list-pill.on .list-pick`);
  await page.fill(".list-bar .list-edit", "Дом");
  await page.keyboard.press("Enter");
  await until(async () => (await core("lists_list"))[0].name === "Дом", "the rename");
  await page.click(".list-pill.on button.list-dot");
  await page.click('.list-paint .list-swatch[data-color="#8a5a9a"]');
  await until(async () => (await core("lists_list"))[0].color === "#8a5a9a", "the colour");

  // Three tasks in the list, made through the dialog.
  for (const title of ["первая", "вторая", HOSTILE]) {
    await page.click(".task-new");
    await page.fill(".create-title", title);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector(".task-create"));
  }
  let open_ = await core("tasks_list");
  assert.deepEqual(open_.map((x) => [x.title, x.list_id]), [["первая", lists[0].id], ["вторая", lists[0].id], [HOSTILE, lists[0].id]]);
  assert.equal(await page.$$eval(".task-row .task-title", (n) => n.map((x) => x.textContent).join("|")), `первая|вторая|${HOSTILE}`);

  // Reorder: the first goes below the second.
  const box = (sel) => page.$eval(sel, (n) => { const r = n.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2, h: r.height }; });
  const [a, b] = [await box(".task-row:nth-child(1) .grip"), await box(".task-row:nth-child(2)")];
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i += 1) await page.mouse.move(a.x, a.y + ((b.y + b.h / 3 - a.y) * i) / 8);
  await page.mouse.up();
  await until(async () => (await core("tasks_list"))[0].title === "вторая", "the reorder");
  open_ = await core("tasks_list");
  const first = open_.find((x) => x.title === "первая");

  // The card: rename, description, steps, priority, due date, estimate.
  await page.click(`.task-row[data-id="${first.id}"] .task-title`);
  await page.waitForSelector(".task-card .card-title");
  await page.fill(".task-card .card-title", "первая!");
  await page.keyboard.press("Enter");
  await until(async () => (await core("tasks_list")).some((x) => x.title === "первая!"), "the rename");
  await page.fill(".task-card .card-notes", "описание  ");
  await page.focus(".task-card .step-new");
  await until(async () => (await core("tasks_list")).find((x) => x.id === first.id).notes === "описание", "the description");
  await page.focus(".task-card .step-new");
  await page.keyboard.type("шаг один");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelectorAll(".task-card .step").length === 1 && document.activeElement?.classList.contains("step-new"));
  await page.keyboard.type("шаг два");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.querySelectorAll(".task-card .step").length === 2);
  await page.click(".task-card .step:nth-child(1) .step-check");
  await page.waitForSelector(".task-card .step.done");
  await page.click('.task-card .step:nth-child(2) .step-move[title="Поднять шаг"]');
  await until(async () => (await core("tasks_list")).find((x) => x.id === first.id).steps.map((s) => s.title).join() === "шаг два,шаг один", "the step order");
  await page.click('.card-property[data-property="Приоритет"]');
  await page.click(".card-property-dialog .pr-btn.pr-high");
  await until(async () => (await core("tasks_list")).find((x) => x.id === first.id).priority === "high", "the priority");
  await page.click('.card-property[data-property="Срок"]');
  await page.click('.card-property-dialog .pick-pill:nth-child(2)');
  const tomorrow = await until(async () => (await core("tasks_list")).find((x) => x.id === first.id).due_date, "the due date");
  assert.match(tomorrow, /^\d{4}-\d\d-\d\d$/);
  await page.click('.task-card .est-step[title="Больше отрезков"]');
  await until(async () => (await core("tasks_list")).find((x) => x.id === first.id).estimate_pomodoros === 1, "the estimate");
  await page.click('.card-property[data-property="Список"]');
  await page.click(".card-property-dialog .pick-pill:nth-child(1)");
  await until(async () => (await core("tasks_list")).find((x) => x.id === first.id).list_id === null, "the list");
  await page.waitForFunction(() => !document.querySelector(".task-card:not([hidden])"), null, { timeout: 5000 });

  // Complete with the check circle (the scene is skipped with reduced motion), then reopen.
  const second = open_.find((x) => x.title === "вторая");
  await page.click(`.task-row[data-id="${second.id}"] .task-check`);
  await until(async () => (await core("tasks_list_done")).some((x) => x.id === second.id), "the completion");
  await page.waitForSelector(`.task-row.done[data-id="${second.id}"]`);
  await page.click(`.task-row.done[data-id="${second.id}"] .task-check`);
  await until(async () => (await core("tasks_list")).some((x) => x.id === second.id), "the reopening");

  // Onto the pill of a list: a second list, then a drag of the hostile task onto it.
  await core("lists_create", { name: "Работа", color: "#3f8a8c" });
  await page.evaluate(async () => (await import("./js/router.js")).refreshView("tasks"));
  const work = (await core("lists_list")).find((l) => l.name === "Работа");
  await page.waitForSelector(`.list-pill[data-drop="${work.id}"]`);
  const hostile = (await core("tasks_list")).find((x) => x.title === HOSTILE);
  const g = await box(`.task-row[data-id="${hostile.id}"] .grip`);
  const pill = await box(`.list-pill[data-drop="${work.id}"]`);
  await page.mouse.move(g.x, g.y);
  await page.mouse.down();
  for (let i = 1; i <= 10; i += 1) await page.mouse.move(g.x + ((pill.x - g.x) * i) / 10, g.y + ((pill.y - g.y) * i) / 10);
  await page.mouse.up();
  await until(async () => (await core("tasks_list")).find((x) => x.id === hostile.id).list_id === work.id, "the drop");

  // Delete the open list: its tasks stay, My day opens.
  await page.click(`.list-pill.on .list-drop`);
  await page.click(".dialog .btn.danger");
  await until(async () => (await core("lists_list")).length === 1, "the list deletion");
  await page.waitForFunction(() => document.querySelector(".list-pill.on .list-pick span")?.textContent === "Мой день");
  assert.equal((await core("tasks_list")).length, 3);
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("notes: create, edit, tick, pin, to a task, delete; park, edit, keep; the search jumps", async (t) => {
  if (why) return t.skip(why);
  const { context, page, errors, core } = await open("#notes");
  await page.click(".note-create");
  await page.fill(".note-draft-title", HOSTILE);
  await page.fill(".note-draft-body", "купить\n- [ ] молоко\n- [ ] хлеб");
  await page.keyboard.press("Control+Enter");
  await page.waitForSelector(".note-card .note-view li.check");
  let notes = await core("notes_list");
  assert.equal(notes.length, 1);
  const id = notes[0].id;
  assert.equal(notes[0].title, HOSTILE);
  assert.equal(await page.$eval(".sticker .sticker-title", (n) => n.textContent), HOSTILE);
  await page.click('.note-view li.check[data-n="1"]');
  await until(async () => (await core("notes_get", { id })).body.includes("- [x] хлеб"), "the tick");
  await page.click(".note-top .pin");
  await until(async () => (await core("notes_get", { id })).pinned, "the pin");
  await page.click(".note-view p");
  await page.fill(".note-edit", "новый текст");
  await page.keyboard.press("Control+Enter");
  await until(async () => (await core("notes_get", { id })).body === "новый текст", "the body");
  await page.fill(".note-card .note-title", "Заметка");
  await page.keyboard.press("Enter");
  await until(async () => (await core("notes_get", { id })).title === "Заметка", "the title");
  await page.click(".note-foot .btn.primary");
  await until(async () => (await core("tasks_list")).some((x) => x.title === "Заметка"), "the note to a task");
  await page.waitForSelector("#toasts .toast");
  notes = await core("notes_list");
  if (notes.some((n) => n.id === id)) {
    await page.click(`.sticker[data-id="${id}"]`);
    await page.click(".note-foot .btn.danger");
    await page.click(".dialog .btn.danger");
    await until(async () => !(await core("notes_list")).some((n) => n.id === id), "the deletion");
  }

  // The inbox.
  await core("notes_park", { text: "первая мысль" });
  await page.evaluate(async () => (await import("./js/router.js")).refreshView("notes"));
  await page.click('.list-pill[data-pick=\'"day"\'] .list-pick');
  await page.waitForSelector(".park-field");
  await page.fill(".park-field", "вторая мысль");
  await page.keyboard.press("Enter");
  await until(async () => (await core("notes_inbox")).length === 2, "the park");
  const thought = (await core("notes_inbox")).find((n) => n.title === "первая мысль");
  await page.click(`.note-row[data-id="${thought.id}"] .note-row-title`);
  await page.fill(".note-row-edit", "исправленная мысль");
  await page.keyboard.press("Enter");
  await until(async () => (await core("notes_inbox")).some((n) => n.title === "исправленная мысль"), "the thought's edit");
  await page.click(`.note-row[data-id="${thought.id}"] .note-row-actions .btn.ghost:not(.round):not(.danger)`);
  await until(async () => (await core("notes_inbox")).length === 1 && (await core("notes_list")).some((n) => n.id === thought.id), "the keep");

  // The search finds the kept note and jumps to it in its list.
  await page.click(".search-button");
  await page.keyboard.type("исправ");
  await page.waitForSelector(".search-hit");
  assert.equal(await page.$eval(".search-hit b", (n) => n.innerHTML), "<mark>исправ</mark>ленная мысль");
  await page.click(".search-hit");
  await page.waitForSelector(".note-card .note-title");
  assert.equal(await page.$eval(".note-card .note-title", (n) => n.value), "исправленная мысль");
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  assert.deepEqual(errors, []);
  await context.close();
});
