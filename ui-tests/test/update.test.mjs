// The update banner and header shortcut: placement by view and layer, texts in both languages,
// progress, failures and the refresh that must not undo newer events.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const FOUND = { version: "9.1.0", notes: "Новое", pub_date: null };

async function start(handlers = {}, language = "ru") {
  const context = await env.browser.newContext({ viewport: { width: 1100, height: 720 } });
  const opened = await openPage(env, context, {
    handlers: {
      settings_get_all: { language },
      update_status: { current: "0.3.43", found: null, busy: false, ready: null },
      update_wake: null,
      update_install: null,
      ...handlers,
    },
  });
  const { page } = opened;
  await page.evaluate(async () => {
    document.getElementById("view").innerHTML =
      '<header class="head"><h1>Таймер</h1><button class="m-bell">b</button></header>';
    document.body.dataset.view = "timer";
    await (await import("/js/core/i18n.js")).loadLang();
    await (await import("/js/shell/update.js")).startUpdateNotices();
  });
  return { context, ...opened };
}

const state = (page) => page.evaluate(() => {
  const banner = document.querySelector(".update-banner");
  const shortcut = document.querySelector(".update-shortcut");
  return {
    banner: Boolean(banner && !banner.hidden),
    title: banner?.querySelector(".update-banner-title")?.textContent ?? "",
    detail: banner?.querySelector(".update-banner-detail")?.textContent ?? "",
    shortcut: Boolean(shortcut && shortcut.isConnected && !shortcut.hidden),
    shortcutText: shortcut?.querySelector("span")?.textContent ?? "",
    shortcutError: shortcut?.classList.contains("has-error") ?? false,
    place: shortcut?.parentElement?.className ?? "",
    next: shortcut?.nextElementSibling?.className ?? "",
    toasts: [...document.querySelectorAll("#toasts > *")].map((t) => `${t.dataset.key}|${t.textContent}`),
  };
});

test("the shortcut follows the header, the banner the settings view", async () => {
  const { context, page, fake, errors } = await start();
  assert.deepEqual(fake.calls.filter((c) => c.command === "update_wake").map((c) => c.args), [{ online: false }]);
  let s = await state(page);
  assert.equal(s.banner, false);
  assert.equal(s.shortcut, false, "nothing found: nothing shown");

  await fake.emit("update:found", FOUND);
  s = await state(page);
  assert.equal(s.shortcut, true);
  assert.equal(s.place, "head has-update");
  assert.equal(s.next, "m-bell", "before the bell");
  assert.equal(s.shortcutText, "Обновить");

  await page.evaluate(() => { document.body.dataset.view = "settings"; });
  await fake.waitFor(async () => (await state(page)).banner, "the banner");
  s = await state(page);
  assert.equal(s.shortcut, false);
  assert.equal(s.title, "Доступна версия 9.1.0");
  assert.equal(s.detail, "Установите, когда будет удобно.");

  // A layer over the settings view takes the shortcut into its own header.
  await page.evaluate(() => {
    const layer = document.createElement("div");
    layer.className = "ma-layer";
    layer.innerHTML = '<div class="m-layer-head"><b>Слой</b><div class="ma-head-actions"></div></div>';
    document.body.append(layer);
  });
  await fake.waitFor(async () => (await state(page)).place.includes("m-layer-head"), "the layer's header");
  s = await state(page);
  assert.equal(s.banner, false);
  assert.equal(s.next, "ma-head-actions");
  await page.evaluate(() => document.querySelector(".ma-layer").remove());
  await fake.waitFor(async () => (await state(page)).banner, "the banner again");
  assert.equal((await state(page)).place, "head");

  // A check that finds nothing takes everything away.
  await fake.emit("update:checked", null);
  s = await state(page);
  assert.equal(s.banner || s.shortcut, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("download progress, a failure toast and retry, in English", async () => {
  const { context, page, fake } = await start({}, "en");
  await fake.emit("update:found", FOUND);
  await page.click(".update-shortcut");
  await fake.waitFor(() => fake.commands().includes("update_install"), "update_install");
  await fake.emit("update:started", null);
  assert.equal((await state(page)).shortcutText, "Loading…");
  await fake.emit("update:progress", { downloaded: 50, total: 200 });
  assert.equal((await state(page)).shortcutText, "25%");
  await fake.emit("update:progress", { downloaded: 200, total: 200 });
  assert.equal((await state(page)).shortcutText, "Preparing…");
  await fake.emit("update:progress", { downloaded: 300, total: null });
  assert.equal((await state(page)).shortcutText, "Loading…");

  await fake.emit("update:failed", { reason: "the update failed to install: boom" });
  let s = await state(page);
  assert.equal(s.shortcutText, "Retry");
  assert.equal(s.shortcutError, true);
  assert.deepEqual(s.toasts, ["update-failed|the update failed to install: boom"]);

  // The banner shows the failure instead of a toast.
  await page.evaluate(() => { document.body.dataset.view = "settings"; });
  await fake.waitFor(async () => (await state(page)).banner, "the banner");
  s = await state(page);
  assert.equal(s.detail, "the update failed to install: boom");
  assert.equal(s.title, "Version 9.1.0 is available");

  // A new version clears the old failure.
  await fake.emit("update:found", { ...FOUND, version: "9.2.0" });
  assert.equal((await state(page)).detail, "Install when it suits you.");
  await context.close();
});

test("a refresh keeps what newer events said and still learns the version", async () => {
  let release;
  const { context, page, fake } = await start();
  fake.handlers.update_status = () => new Promise((r) => { release = r; });
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await fake.waitFor(() => typeof release === "function", "the status call");
  await fake.emit("update:progress", { downloaded: 10, total: 100 });
  release({ current: "0.3.43", found: FOUND, busy: false, ready: null });
  await fake.waitFor(async () => (await state(page)).shortcut, "the shortcut");
  assert.equal((await state(page)).shortcutText, "10%", "busy and progress stay, the version is learnt");

  // `online` wakes with online true; a failed install call reports its text.
  await page.evaluate(() => window.dispatchEvent(new Event("online")));
  await fake.waitFor(() => fake.calls.some((c) => c.command === "update_wake" && c.args.online === true), "online wake");
  await context.close();
});

test("an update_install that fails reports its error", async () => {
  const { context, page, fake } = await start({ update_install: () => { throw "обновление не установилось: x"; } });
  await fake.emit("update:found", FOUND);
  await page.click(".update-shortcut");
  await fake.waitFor(async () => (await state(page)).shortcutText === "Повторить", "the retry text");
  assert.deepEqual((await state(page)).toasts, ["update-failed|обновление не установилось: x"]);
  await context.close();
});
