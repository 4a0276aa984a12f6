// The timer screen against the real core (`orvane-app --serve`): start, pause, resume, skip, a
// pill switch, stop with its confirmation, an unplanned segment and its finish.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

const s = servedProfile("timer-serve");

const core = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/api.js")).invoke(c, a), [command, args]);
const title = (page) => page.textContent(".phase-title");
const mainLabel = (page) => page.textContent(".timer-main .label");

test("a session on the screen with the real core", async (t) => {
  if (s.why) return t.skip(s.why);
  const page = await s.browser.newPage({ viewport: { width: 1100, height: 720 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(s.serve.address);
  await page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 15000 });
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
