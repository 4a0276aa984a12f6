// The phone-away section against the real core (`orvane-app --serve`): first on a fresh profile
// (no phone yet: the default phone's empty statistics and its read-only settings), then with a
// phone's profile, sessions and rewards written into the database as synchronisation leaves them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

// TZ=UTC seeds the profile's day zone with 0: the sessions below fall on the days they name.
const s = servedProfile("phone-serve", { env: { TZ: "UTC" } });

test("a fresh profile: the empty statistics, the default settings, preferences refused", async (t) => {
  if (s.why) return t.skip(s.why);
  const page = await s.browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(s.serve.address);
  await page.waitForSelector("#nav .rail-nav .tab", { state: "attached", timeout: 10000 });
  await page.evaluate(() => { location.hash = "phone-away"; });
  await page.waitForSelector(".pa-panel .pa-notice", { timeout: 10000 });
  assert.equal(await page.textContent(".pa-notice b"), "За этот период сеансов пока нет");
  assert.equal(await page.textContent(".pa-phone-one"), "Телефон");
  assert.equal(await page.getAttribute('.pa-tab[data-tab="stats"]', "aria-selected"), "true");
  await page.click('.pa-tab[data-tab="settings"]');
  assert.equal(await page.textContent(".pa-schedule .pa-note"), "Каждый день, Сеанс начинается вручную");
  assert.equal(await page.textContent(".pa-badge"), "Выключено");
  const refused = await page.evaluate(async () => {
    const api = await import("./js/core/api.js");
    return api.invoke("detox_preferences_set", { preferences: {} }).then(() => "answered", (e) => e.message);
  });
  assert.equal(refused, "Измените настройки на телефоне");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a phone's sessions from synchronisation: its name, the history newest first, the rewards", async (t) => {
  if (s.why) return t.skip(s.why);
  const day = (back) => new Date(Date.now() - back * 86400000).toISOString().slice(0, 10);
  const profile = JSON.stringify({ device_id: "phone-b", name: "Pixel", preferences: { goal_minutes: 120 }, updated_at: `${day(1)}T08:00:00Z` });
  s.sql([
    `INSERT INTO settings (key, value) VALUES ('phone_away:phone-b', '${profile}');`,
    "INSERT INTO detox_sessions (id, device_id, started_at, ended_at, planned_secs, outcome, broken_by, guest_code, guest_variant) VALUES "
      + `(1, 'phone-b', '${day(2)}T07:00:00Z', '${day(2)}T08:00:00Z', 3600, 'completed', NULL, 'fox', 'base'), `
      + `(2, 'phone-b', '${day(1)}T07:00:00Z', '${day(1)}T07:20:00Z', 3600, 'broken', 'unlock', NULL, NULL);`,
    `INSERT INTO xp_events (id, device_id, ts, amount, reason, ref_id) VALUES (901, 'phone-b', '${day(2)}T08:00:00Z', 10, 'detox', 1);`,
    `INSERT INTO token_ledger (id, device_id, ts, delta, reason, ref_id) VALUES (901, 'phone-b', '${day(2)}T08:00:00Z', 1, 'detox', 1);`,
  ].join("\n"));

  const context = await s.browser.newContext({ timezoneId: "UTC" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${s.serve.address}#phone-away`);
  await page.waitForSelector(".pa-table tbody tr", { timeout: 10000 });
  assert.equal(await page.textContent(".pa-phone-one"), "Pixel");
  const cells = await page.$$eval(".pa-table tbody tr", (rows) => rows.map((r) => [...r.cells].slice(2).map((c) => c.textContent)));
  assert.deepEqual(cells, [["Сорван", "unlock", "без награды"], ["Завершён", "Обыкновенная лисица", "+10 XP · +1 жетон"]]);
  await page.screenshot({ path: "/tmp/phone-away-serve.png", fullPage: true });
  assert.deepEqual(errors, []);
  await context.close();
});
