// The tasks and notes screens against the real core (`orvane-app --serve`): a task made in the
// creation dialog, completed from its row and brought back; a note's sticker on the board; what
// each step stored read back from the profile database with sqlite3.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

// TZ=UTC seeds the profile's day zone with 0, so the page's today is the core's.
const s = servedProfile("tasks-serve", { env: { TZ: "UTC" } });
const sql = (query) => s.sql(query);

async function open(hash) {
  const context = await s.browser.newContext({ timezoneId: "UTC", viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#${hash}`);
  return { context, page, errors };
}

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
  const today = new Date().toISOString().slice(0, 10);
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
    const api = await import("./js/api.js");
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
