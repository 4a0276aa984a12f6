// Typing across the end of a focus, against the real core (`orvane-app --serve`): the break that
// starts on its own brings the timer forward while the user is still writing a note. What was
// typed is stored as leaving the field would store it, and the keys that keep coming reach none of
// the timer's shortcuts (Space, S, M). The focus is the shortest the core takes, one minute, on a
// core's clock that runs six times as fast; nothing here reads the day or the hour.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

const s = servedProfile("break-typing", { env: { TZ: "UTC", ORVANE_FAKE_CLOCK_RATE: "6" } });

const call = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);

test("a note being typed when the break begins is stored, and the timer takes none of the keys", async (t) => {
  if (s.why) return t.skip(s.why);
  const { context, page, errors } = await s.open("notes", { width: 1100, height: 720 });
  await page.waitForSelector(".view-host", { timeout: 15000 });
  const durations = await call(page, "settings_durations_get");
  await call(page, "settings_durations_set", { durations: { ...durations, focus_secs: 60 } });
  const id = await call(page, "notes_create", { title: "Plan", body: "", listId: null, taskId: null });
  await page.reload();
  await page.click(".sticker", { timeout: 15000 });
  await page.click(".note-card .note-view");
  await page.waitForSelector(".note-card .note-edit");

  await call(page, "timer_start", { taskId: null });
  // Ten keys a second until the timer is in front, then a second more of the same sentence.
  const words = "so many small things to say ";
  let typed = "";
  for (let i = 0; i < 800 && (await page.evaluate(() => document.body.dataset.view)) !== "timer"; i += 1) {
    const key = words[i % words.length];
    await page.keyboard.type(key);
    typed += key;
    await page.waitForTimeout(100);
  }
  assert.equal(await page.evaluate(() => document.body.dataset.view), "timer", "the break brought the timer forward");
  for (const key of " sm s m  ") {
    await page.keyboard.type(key);
    await page.waitForTimeout(100);
  }
  await page.waitForTimeout(500);

  const body = (await call(page, "notes_get", { id })).body;
  assert.ok(body.length > 0 && typed.startsWith(body) && typed.length - body.length <= 2,
    `the note keeps what was typed before the jump: ${JSON.stringify(body)} of ${JSON.stringify(typed)}`);
  const snap = await call(page, "timer_snapshot");
  assert.equal(snap.kind, "break_short", JSON.stringify(snap));
  assert.equal(snap.paused, false, "Space did not pause the break");
  assert.equal(await page.$(".timer-dialog"), null, "S asked nothing");
  assert.equal(await page.isVisible(".quiet-panel"), false, "M opened no panel");
  assert.deepEqual(errors, []);
  await context.close();
});
