// The notification bell and the notice cards over a fake core: the badge, fresh rows, targets,
// leaving rows, reminder group cards and their snooze, and cards the timer has answered.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const row = (id, kind, title, body, extra = {}) => ({
  id, ts: new Date(Date.now() - 5 * 60000).toISOString(), kind, title, body, link: null, read_at: null, ...extra,
});

async function start(handlers = {}, language = "ru") {
  const context = await env.browser.newContext({ viewport: { width: 1100, height: 720 } });
  const opened = await openPage(env, context, {
    handlers: { settings_get_all: { language }, notifications_mark_read: 0, notifications_clear: null,
      notifications_clear_all: 0, reminder_snooze: null, reminder_dismiss: null, timer_pause: {}, ...handlers },
  });
  await opened.page.evaluate(async () => {
    document.getElementById("nav").innerHTML = '<div class="rail-brand"><b>Лурвен</b></div>';
    await (await import("/js/core/i18n.js")).loadLang();
    await (await import("/js/widgets/bell.js")).startBell();
    await (await import("/js/shell/notices.js")).startNotices();
  });
  return { context, ...opened };
}

const badge = (page) => page.evaluate(() => {
  const b = document.querySelector(".rail-brand .bell .badge");
  return { text: b.textContent, hidden: b.hidden, label: document.querySelector(".rail-brand .bell").title };
});

const bellState = (page) => page.evaluate(() => ({
  open: !!document.querySelector(".bell-pop:not([hidden])"),
  rows: [...document.querySelectorAll(".bell-row")].map((r) => `${r.dataset.id}${r.classList.contains("new") ? "*" : ""}`),
  note: document.querySelector(".bell-head .note")?.textContent ?? "",
  bodies: [...document.querySelectorAll(".bell-row .body")].map((b) => b.textContent),
  empty: document.querySelector(".bell-empty")?.textContent ?? "",
}));

test("the badge counts, caps at 99+ and hides at zero", async () => {
  let unread = 150;
  const { context, page, fake, errors } = await start({ notifications_unread: () => unread });
  assert.deepEqual(await badge(page), { text: "99+", hidden: false, label: "Уведомления: 150 новых" });
  unread = 0;
  await fake.emit("notifications:changed", null);
  await fake.waitFor(async () => (await badge(page)).hidden, "the badge to hide");
  assert.equal((await badge(page)).label, "Уведомления");
  unread = 1;
  await fake.emit("notifications:changed", null);
  await fake.waitFor(async () => (await badge(page)).text === "1", "one");
  assert.equal((await badge(page)).label, "Уведомления: 1 новое");
  assert.deepEqual(errors, []);
  await context.close();
});

test("opening highlights the unread rows, marks them read and keeps the highlight until closing", async () => {
  let rows = [row(3, "debt", "Долг", "−2 жетона"), row(2, "guest", "Гость", "лиса"),
    row(1, "reminder_group", "Напоминания", JSON.stringify([
      { kind: "task_reminder", title: "Напоминание", body: "Отчёт", link: "5" },
      { kind: "task_reminder", title: "Напоминание", body: "Звонок", link: "6" },
      { kind: "note_reminder", title: "Напоминание", body: "Отчёт", link: "9" },
      { kind: "task_reminder", title: "Напоминание", body: "Письмо", link: "8" }])),
    row(0, "debt", "Старое", "прочитано", { read_at: "2026-01-01T00:00:00Z" })];
  let unread = 3;
  const { context, page, fake, errors } = await start({
    notifications_unread: () => unread,
    notifications_list: () => rows,
    notifications_mark_read: () => {
      rows = rows.map((r) => ({ ...r, read_at: r.read_at ?? "2026-03-03T10:00:00Z" }));
      unread = 0;
      setTimeout(() => fake.emit("notifications:changed", null), 0);
      return 3;
    },
  });
  await page.click(".rail-brand .bell");
  await fake.waitFor(async () => (await badge(page)).hidden, "the badge to go out");
  await fake.waitFor(() => fake.commands().filter((c) => c === "notifications_list").length >= 2, "the refill");
  let s = await bellState(page);
  assert.deepEqual(s.rows, ["3*", "2*", "1*", "0"]);
  assert.equal(s.note, "3 новых");
  assert.equal(s.bodies[2], "Письмо · Звонок · ещё 1", "each label once at its first place, newest first");
  assert.equal(fake.commands().filter((c) => c === "notifications_mark_read").length, 1, "read rows are not marked again");
  const shot = path.join(os.tmpdir(), "orvane-bell-open.png");
  await page.screenshot({ path: shot });
  assert.ok(fs.statSync(shot).size > 0);
  await page.keyboard.press("Escape");
  s = await bellState(page);
  assert.equal(s.open, false);
  await page.click(".rail-brand .bell");
  await fake.waitFor(async () => (await bellState(page)).rows.length === 4, "the list");
  assert.deepEqual((await bellState(page)).rows, ["3", "2", "1", "0"], "fresh lives until the list closes");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a row leads to its source", async () => {
  const rows = [row(4, "task_reminder", "Напоминание", "Отчёт", { link: "7:3" }),
    row(3, "day_summary", "Итог дня", "2 фокуса", { link: "morning:2026-03-02" }),
    row(2, "parking", "Парковка", "мысли"),
    row(1, "mystery", "Что-то", "без цели")];
  const { context, page, errors } = await start({ notifications_list: rows, notifications_unread: 0 });
  const follow = async (id) => {
    await page.evaluate(() => { location.hash = "start"; localStorage.clear(); });
    if (!(await bellState(page)).open) await page.click(".rail-brand .bell");
    await page.waitForSelector(`.bell-row[data-id="${id}"] .bell-main`);
    await page.click(`.bell-row[data-id="${id}"] .bell-main`);
    return page.evaluate(() => ({ hash: location.hash, storage: { ...localStorage },
      open: !!document.querySelector(".bell-pop:not([hidden])") }));
  };
  assert.deepEqual(await follow(4), { hash: "#tasks", storage: { "orvane:tasks-open": "7" }, open: false });
  assert.deepEqual(await follow(3), { hash: "#results", storage: { "orvane:stats-open": "day:2026-03-02" }, open: false });
  assert.deepEqual(await follow(2), { hash: "#notes", storage: { "orvane:notes-hint": "inbox" }, open: false });
  const none = await follow(1);
  assert.equal(none.hash, "#start");
  assert.equal(none.open, true, "an unlisted kind does nothing");
  assert.deepEqual(errors, []);
  await context.close();
});

test("removing a row and clearing all, the refill waiting for the animations", async () => {
  let rows = Array.from({ length: 20 }, (_, i) => row(20 - i, "debt", `Долг ${i}`, "x", { read_at: "2026-01-01T00:00:00Z" }));
  const { context, page, fake, errors } = await start({
    notifications_list: () => rows,
    notifications_clear: ({ id }) => {
      rows = rows.filter((r) => r.id !== id);
      fake.emit("notifications:changed", null);
      return null;
    },
    notifications_clear_all: () => {
      const n = rows.length;
      rows = [];
      fake.emit("notifications:changed", null);
      return n;
    },
  });
  await page.click(".rail-brand .bell");
  await page.waitForSelector('.bell-row[data-id="20"]');
  const lists = () => fake.commands().filter((c) => c === "notifications_list").length;
  const before = lists();
  await page.hover('.bell-row[data-id="20"]');
  await page.click('.bell-row[data-id="20"] .bell-drop');
  await fake.waitFor(async () => !(await bellState(page)).rows.includes("20"), "the row to go");
  assert.deepEqual(fake.calls.find((c) => c.command === "notifications_clear").args, { id: 20 });
  assert.equal(lists(), before + 1, "one refill, after the animation");
  await page.click(".bell-clear");
  await fake.waitFor(async () => (await bellState(page)).empty !== "", "the empty text");
  assert.equal((await bellState(page)).empty, "Пока тихо. Напоминания, достижения, гости у костра и обновления будут здесь.");
  assert.deepEqual(errors, []);
  await context.close();
});

test("reminder group cards: one per key, snoozed together, a failure keeps the card", async () => {
  let fail = null;
  const { context, page, fake, errors } = await start({
    reminder_snooze: (args) => { if (fail && args.id === fail) throw "база недоступна"; return null; },
  });
  const items = [{ kind: "task_reminder", title: "Напоминание", body: "Отчёт", link: "5" },
    { kind: "note_reminder", title: "Напоминание", body: "Идея", link: "9" }];
  await fake.emit("notice", { kind: "reminder_group", title: "Напоминания", body: "Отчёт\nИдея", link: "100",
    tone: "info", actions: [], items });
  const card = () => page.evaluate(() => {
    const c = document.querySelector('#toasts [data-key="notice-reminder_group-100"]');
    return c ? c.textContent : null;
  });
  assert.match(await card(), /Напоминания · 2/);
  assert.match(await card(), /Отчёт · Идея/);
  await page.screenshot({ path: path.join(os.tmpdir(), "orvane-reminder-card.png") });
  fail = 9;
  await page.click('#toasts [data-key="notice-reminder_group-100"] .btn.quiet');
  await page.waitForSelector('#toasts [data-key="reminder-snooze"]');
  assert.notEqual(await card(), null, "a failed snooze keeps the card");
  const snoozes = fake.calls.filter((c) => c.command === "reminder_snooze").map((c) => c.args);
  assert.deepEqual(snoozes, [{ kind: "task_reminder", id: 5, choice: "snooze10" }, { kind: "note_reminder", id: 9, choice: "snooze10" }]);
  fail = null;
  await page.click('#toasts [data-key="notice-reminder_group-100"] .btn.quiet');
  await fake.waitFor(async () => (await card()) === null, "the card to go");
  // Snoozed: the group does not come back, even when it grows.
  await fake.emit("notice", { kind: "reminder_group", title: "Напоминания", body: "", link: "100", tone: "info",
    actions: [], items: [...items, items[0]] });
  assert.equal(await card(), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test("cards run their button's command and go when the timer answers them", async () => {
  const { context, page, fake, errors } = await start();
  await fake.emit("notice", { kind: "idle", title: "Вы отошли на 5 минут", body: "Поставить фокус на паузу?", link: null,
    tone: "warn", actions: [
      { label: "На паузу", command: "timer_pause", args: {}, view: null, hint: null, primary: true },
      { label: "Я здесь", command: null, args: null, view: null, hint: null, primary: false }] });
  await fake.emit("notice", { kind: "sleep", title: "Компьютер спал", body: "Сессия остановлена", link: null, tone: "warn",
    actions: [{ label: "Начать сессию", command: "timer_start", args: { taskId: null }, view: null, hint: null, primary: true }] });
  const keys = () => page.evaluate(() => [...document.querySelectorAll("#toasts > *")].map((c) => c.dataset.key));
  assert.deepEqual(await keys(), ["notice-idle-", "notice-sleep-"]);
  await page.screenshot({ path: path.join(os.tmpdir(), "orvane-notice-cards.png") });
  await fake.emit("timer:snapshot", { active: true, kind: "focus", paused: false, awaiting: null });
  assert.deepEqual(await keys(), ["notice-idle-"], "an active timer answers the sleep card");
  await page.click('#toasts [data-key="notice-idle-"] .btn.primary');
  await fake.waitFor(async () => (await keys()).length === 0, "the card to close");
  assert.deepEqual(fake.calls.find((c) => c.command === "timer_pause").args, {});
  // A command no notice builder uses is never run: the card just closes.
  await fake.emit("notice", { kind: "odd", title: "Странное", body: "", link: "1", tone: "info",
    actions: [{ label: "Удалить всё", command: "tasks_delete", args: { id: 1 }, view: null, hint: null, primary: true }] });
  await page.click('#toasts [data-key="notice-odd-1"] .btn.primary');
  await fake.waitFor(async () => (await keys()).length === 0, "the odd card to close");
  assert.equal(fake.calls.some((c) => c.command === "tasks_delete"), false);
  // A plain notice is a toast.
  await fake.emit("notice", { kind: "debt", title: "Долг", body: "−2", link: null, tone: "warn", actions: [] });
  assert.deepEqual(await keys(), ["notice-debt-"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("every notification kind of the bell has a drawn glyph", async () => {
  const { context, page } = await start();
  const missing = await page.evaluate(async () => {
    const { KINDS } = await import("/js/widgets/bell.js");
    const { icon } = await import("/js/core/icons.js");
    return Object.entries(KINDS).filter(([, [glyph]]) => !icon(glyph, 17)).map(([kind, [glyph]]) => `${kind}: ${glyph}`);
  });
  assert.deepEqual(missing, []);
  await context.close();
});
