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

// A bundle grows in place under its first id with a newer time: the list is by time, newest first.
// A focus summary's preview names the achievement, whose entry title is the same for every one.
test("the bell's rows are newest first by their time, and a summary's preview names what happened", async (t) => {
  if (s.why) return t.skip(s.why);
  const ago = (min) => `${new Date(Date.now() - min * 60000).toISOString().slice(0, 19)}Z`;
  const summary = JSON.stringify([
    { kind: "achievement", title: "Достижение открыто", body: "«Ранняя птица» — 5 утр", link: "early_5" },
    { kind: "goal", title: "Норма взята", body: "4 из 4 · +25 XP", link: null },
  ]);
  const digest = JSON.stringify([{ kind: "guest", title: "У костра гость — лиса", body: "впервые в дневнике", link: "fox" }]);
  s.sql([
    "DELETE FROM notifications;",
    `INSERT INTO notifications (ts, kind, title, body, link) VALUES ('${ago(30)}', 'level', 'Старое', 'полчаса назад', NULL);`,
    // Made 25 minutes ago, grown a minute ago.
    `INSERT INTO notifications (ts, kind, title, body, link) VALUES ('${ago(1)}', 'focus_summary', 'Итог фокуса', '${summary}', '100');`,
    `INSERT INTO notifications (ts, kind, title, body, link) VALUES ('${ago(9)}', 'day_digest', 'Сводка дня', '${digest}', 'd');`,
    `INSERT INTO notifications (ts, kind, title, body, link) VALUES ('${ago(8)}', 'sync_error', 'Обмен', 'восемь минут', NULL);`,
  ].join("\n"));
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector("#nav .rail-brand .bell", { timeout: 20000 });
  await page.click("#nav .rail-brand .bell");
  await page.waitForSelector(".bell-row .bell-main");
  const rows = await page.$$eval(".bell-row", (xs) => xs.map((r) => [r.querySelector("b").textContent, r.querySelector(".body").textContent]));
  assert.deepEqual(rows, [
    ["Итог фокуса", "Норма взята · «Ранняя птица» — 5 утр"],
    ["Обмен", "восемь минут"],
    ["Сводка дня", "У костра гость — лиса"],
    ["Старое", "полчаса назад"],
  ]);
  await page.screenshot({ path: "/tmp/bell-serve-order.png" });
  // In the bundle's layer the achievement is named in bold, its kind under it.
  await page.click(".bell-row .bell-main");
  await page.waitForSelector(".group-entry");
  const entries = await page.$$eval(".group-entry", (xs) => xs.map((x) => [x.querySelector("b").textContent, x.querySelector(".note")?.textContent ?? ""]));
  assert.deepEqual(entries, [["«Ранняя птица» — 5 утр", "Достижение открыто"], ["Норма взята", "4 из 4 · +25 XP"]]);
  assert.deepEqual(errors, []);
  await context.close();
});

// The desktop's set-up notice names a command the user types: its row shows it whole.
test("the set-up notice's row shows its whole command", async (t) => {
  if (s.why) return t.skip(s.why);
  const command = "gsettings set org.gnome.shell disable-user-extensions false && gnome-extensions enable focus@app.orvane";
  const body = `Если расширение GNOME Shell установлено только что, сначала войдите в сеанс заново; затем включите его командой ${command}`;
  s.sql([
    "DELETE FROM notifications;",
    `INSERT INTO notifications (ts, kind, title, body, link) VALUES ('2026-03-02T10:00:00Z', 'desktop_setup', 'Окно переднего плана не читается', '${body}', NULL);`,
  ].join("\n"));
  const { context, page, errors } = await open("tasks");
  await page.waitForSelector("#nav .rail-brand .bell", { timeout: 20000 });
  await page.click("#nav .rail-brand .bell");
  await page.waitForSelector(".bell-row .body");
  const shown = await page.$eval(".bell-row .body", (el) => ({ text: el.textContent, cut: el.scrollHeight > el.clientHeight + 1 }));
  assert.equal(shown.text, body);
  assert.equal(shown.cut, false);
  await page.screenshot({ path: "/tmp/bell-serve-setup.png" });
  assert.deepEqual(errors, []);
  await context.close();
});
