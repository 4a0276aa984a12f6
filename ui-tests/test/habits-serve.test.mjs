// The habits screen against the real core (`orvane-app --serve`): a habit made, marked and unmarked
// on the desktop and then on the phone column, read back from the profile database with sqlite3.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

// TZ=UTC seeds the profile's day zone with 0, so the page's today is the core's.
// Both clocks stand on one Monday, whatever day the test runs on.
const today = "2027-01-04";
const s = servedProfile("habits-serve", { env: { TZ: "UTC" }, now: `${today}T10:00:00Z` });
const sql = (query) => s.sql(query);

async function openHabits(viewport) {
  const context = await s.context({ viewport });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#habits`);
  await page.waitForSelector(".habits-screen", { timeout: 20000 });
  return { context, page, errors };
}

test("habits through the real core: the desktop list, today's mark with its experience, a refusal", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await openHabits({ width: 1200, height: 900 });
  await page.waitForSelector(".habit-list .fine");
  assert.equal(await page.textContent(".habit-list .fine"), "привычек пока нет — заведите первую");

  await page.click("text=Новая");
  await page.fill(".habit-editor input", "  Зарядка  ");
  await page.keyboard.press("Enter");
  await page.waitForSelector(".habit-row");
  assert.equal(sql("SELECT name || '|' || color FROM habits;"), "Зарядка|0");

  await page.click(".habit-today-done");
  await page.waitForSelector(".habit-today-done.on");
  assert.equal(await page.textContent(".habit-today-state"), "выполнено — серия идёт");
  assert.equal(sql("SELECT date || '|' || state FROM habit_marks;"), `${today}|done`);
  assert.equal(sql("SELECT sum(amount) FROM xp_events WHERE reason LIKE 'habit%';"), "5");

  // A name of blanks is refused with the core's own text and stores nothing.
  const refused = await page.evaluate(async () => {
    const api = await import("./js/core/api.js");
    return api.invoke("habits_create", { name: "   ", color: 1 }).catch((e) => e.message);
  });
  assert.equal(refused, "привычка: нужно название");
  assert.equal(sql("SELECT count(*) FROM habits;"), "1");

  // What was stored comes back after a reload.
  await page.reload();
  await page.waitForSelector(".habit-today-done.on");
  assert.equal(await page.textContent(".habit-row b"), "Зарядка");
  await page.screenshot({ path: "/tmp/habits-serve-desktop.png" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("habits through the real core: the phone column (a page 640 px wide) shows the stored mark and clears it", async (t) => {
  if (s.why) return t.skip(s.why);
  if (sql("SELECT count(*) FROM habit_marks;") !== "1") return t.skip("the desktop test did not leave its mark");
  const { context, page, errors } = await openHabits({ width: 640, height: 860 });
  await page.waitForSelector(".habit-card .habit-sign.done");
  assert.equal(await page.textContent(".habit-phone-count"), "1 из 1 отмечено");
  assert.equal(await page.$$eval(".habit-week .habit-day", (d) => d.length), 7);
  await page.screenshot({ path: "/tmp/habits-serve-phone.png", fullPage: true });

  await page.click(".habit-card .habit-today-done");
  await page.waitForSelector(".habit-card .habit-sign.done", { state: "detached" });
  assert.equal(sql("SELECT count(*) FROM habit_marks;"), "0");
  assert.equal(sql("SELECT coalesce(sum(amount), 0) FROM xp_events WHERE reason LIKE 'habit%';"), "0");
  assert.deepEqual(errors, []);
  await context.close();
});
