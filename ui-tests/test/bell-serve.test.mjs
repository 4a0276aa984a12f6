// The bell against the real core (`orvane-app --serve`): rows stored by the core open their
// source; a guest of this computer reaches the collection, not the sign-up form.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

const s = servedProfile("bell-serve", { env: { TZ: "UTC" } });

const open = (hash) => s.open(hash);

test("an achievement of the focus summary opens the trophies for a guest, not the sign-up", async (t) => {
  if (s.why) return t.skip(s.why);
  const entries = JSON.stringify([{ kind: "achievement", title: "Достижение открыто", body: "«Ранняя птица» — 5 утр", link: "early_5" }]);
  s.sql(`INSERT INTO notifications (ts, kind, title, body, link) VALUES ('${new Date().toISOString().slice(0, 19)}Z', 'focus_summary', 'Итог фокуса', '${entries}', '1');`);
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector("#nav .rail-brand .bell", { timeout: 20000 });
  await page.click("#nav .rail-brand .bell");
  await page.waitForSelector(".bell-row .bell-main");
  await page.click(".bell-row .bell-main");
  await page.waitForSelector(".group-entry .btn");
  await page.click(".group-entry .btn");
  await page.waitForFunction(() => location.hash === "#profile");
  await page.waitForSelector(".pf-appearance-layer .trophies", { timeout: 15000 });
  assert.equal(await page.$$eval("#view h2", (xs) => xs.some((h) => h.textContent === "Создайте аккаунт")), false);
  await page.screenshot({ path: "/tmp/bell-serve-trophies.png" });
  assert.deepEqual(errors, []);
  await context.close();
});
