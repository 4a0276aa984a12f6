// The account side of the pages over a fake core: the store and its events, the code field, the
// account panel with its data, device, version and backup pages, the backup preview, the
// saved-state line, hostile values and the panel's screenshots.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";
import { profilePage, shot, cspViolations, HOSTILE } from "../lib/profile-page.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const argsOf = (fake, command) => fake.calls.filter((c) => c.command === command).map((c) => c.args);
const ago = (ms) => new Date(Date.now() - ms).toISOString();

async function bare(handlers = {}, viewport = { width: 1100, height: 720 }) {
  const context = await env.browser.newContext({ viewport, timezoneId: "Europe/Moscow" });
  const p = await openPage(env, context, { handlers });
  return { context, ...p };
}

test("store: answers applied, the provider list kept when an answer has none, one event per change", async () => {
  let status = { signed_in: false, email: null, api_url: "https://api.example" };
  let fail = false;
  const { context, page, fake } = await bare({
    auth_status: (args) => {
      if (fail) throw "сервер недоступен";
      return args?.fresh ? { ...status, providers: ["yandex"] } : status;
    },
    auth_login: ({ email }) => ({ signed_in: true, email, api_url: "https://api.example" }),
    auth_register: ({ email }) => ({ email: email.toLowerCase(), expires_in: 600 }),
    auth_logout: null,
    auth_delete_account: () => { throw "пароль не подходит"; },
    auth_oauth_login: () => ({ signed_in: true, email: "o@example.test", providers: [] }),
  });
  const got = await page.evaluate(async () => {
    const a = await import("/js/core/account.js");
    const log = [];
    let events = 0;
    window.addEventListener("orvane:account-changed", () => { events += 1; });
    a.watchAccount((v) => log.push(v));
    const step = async (name, fn) => {
      let error = null;
      try { await fn(); } catch (e) { error = e.message; }
      log.push({ name, account: a.account(), providers: a.providers(), events, error });
    };
    await step("load", () => a.loadAccount());
    await step("providers", async () => { log.push(await a.refreshProviders()); });
    await step("login", () => a.login("me@example.test", "pw"));
    await step("login again", () => a.login("me@example.test", "pw"));
    await step("register", async () => { log.push(await a.register("NEW@example.test", "pw")); });
    await step("delete refused", () => a.deleteAccount("bad"));
    await step("sign out", () => a.signOut());
    await step("oauth", () => a.oauthLogin("vk", true));
    return { log, api: a.apiUrl() };
  });
  assert.deepEqual(got.log, [
    null,
    null, { name: "load", account: null, providers: null, events: 0, error: null },
    null, ["yandex"], { name: "providers", account: null, providers: ["yandex"], events: 0, error: null },
    { email: "me@example.test" }, { name: "login", account: { email: "me@example.test" }, providers: ["yandex"], events: 1, error: null },
    { email: "me@example.test" }, { name: "login again", account: { email: "me@example.test" }, providers: ["yandex"], events: 1, error: null },
    { email: "new@example.test", expiresIn: 600 }, { name: "register", account: { email: "me@example.test" }, providers: ["yandex"], events: 1, error: null },
    { name: "delete refused", account: { email: "me@example.test" }, providers: ["yandex"], events: 1, error: "пароль не подходит" },
    null, { name: "sign out", account: null, providers: ["yandex"], events: 2, error: null },
    { email: "o@example.test" }, { name: "oauth", account: { email: "o@example.test" }, providers: [], events: 3, error: null },
  ]);
  assert.equal(got.api, "https://api.example");
  assert.deepEqual(argsOf(fake, "auth_status"), [{}, { fresh: true }]);
  assert.deepEqual(argsOf(fake, "auth_oauth_login"), [{ provider: "vk", importGuest: true }]);

  // A failing status reads as signed out without a word; the expiry event reloads, then redraws.
  fail = true;
  const after = await page.evaluate(async () => {
    const a = await import("/js/core/account.js");
    let events = 0;
    window.addEventListener("orvane:account-changed", () => { events += 1; });
    window.__redrawn = 0;
    await a.watchExpiry(() => { window.__redrawn += 1; });
    return { account: a.account(), events };
  });
  assert.deepEqual(after, { account: { email: "o@example.test" }, events: 0 });
  await fake.emit("auth:expired", { code: "session_revoked" });
  await page.waitForFunction(() => window.__redrawn === 1);
  assert.equal(await page.evaluate(async () => (await import("/js/core/account.js")).account()), null);
  assert.deepEqual(await page.$$eval(".toast", (l) => l.length), 0);
  await context.close();
});

test("code field: cleaning, paste, NFKC digits, the caret, the cells, Enter, busy and invalid", async () => {
  const { context, page } = await bare();
  await page.evaluate(async () => {
    const { emailCode } = await import("/js/views/profile/email-code.js");
    const hint = document.createElement("p");
    hint.id = "hint";
    window.__changes = [];
    window.__submits = [];
    window.__code = emailCode({
      id: "code", describedBy: "hint",
      onChange: (v) => window.__changes.push(v),
      onSubmit: (v) => window.__submits.push(v),
    });
    const css = document.createElement("link");
    document.body.append(hint, window.__code.node);
  });
  assert.deepEqual(await page.$eval("#code", (n) => [n.type, n.inputMode, n.autocomplete, n.maxLength, n.pattern, n.dir,
    n.getAttribute("aria-label"), n.getAttribute("aria-describedby")]),
  ["text", "numeric", "one-time-code", 6, "[0-9]{6}", "ltr", "Код из письма", "hint"]);
  assert.equal(await page.$eval(".email-code-cells", (n) => n.getAttribute("aria-hidden")), "true");

  const paste = (textValue) => page.evaluate((v) => {
    const dt = new DataTransfer();
    dt.setData("text", v);
    document.querySelector("#code").dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));
  }, textValue);
  const state = () => page.evaluate(() => {
    const i = document.querySelector("#code");
    return [i.value, i.selectionStart, [...document.querySelectorAll(".email-code-cell")].map((c) =>
      (c.textContent || "_") + (c.classList.contains("filled") ? "f" : "") + (c.classList.contains("current") ? "*" : "")).join(" ")];
  });

  await page.focus("#code");
  await paste(" 12 - 34\t-5 6 7");
  assert.deepEqual(await state(), ["123456", 6, "1f 2f 3f 4f 5f 6f*"]);
  await page.evaluate(() => window.__code.setValue(""));
  await page.keyboard.insertText("１２３");
  assert.deepEqual(await state(), ["123", 3, "1f 2f 3f _* _ _"], "full-width digits become ASCII");
  // Typing in the middle: the caret stays after the digits typed, counted in cleaned digits.
  await page.evaluate(() => document.querySelector("#code").setSelectionRange(1, 1));
  await page.keyboard.insertText("a9");
  assert.deepEqual(await state(), ["1923", 2, "1f 9f 2f* 3f _ _"]);
  // A press on the cells selects the digit under the pointer, never beyond the length.
  const box = await page.$eval(".email-code-cells", (n) => { const r = n.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  await page.mouse.click(box[0] + box[2] * (1.5 / 6), box[1] + box[3] / 2);
  assert.deepEqual(await page.evaluate(() => [document.querySelector("#code").selectionStart, document.querySelector("#code").selectionEnd]), [1, 2]);
  await page.mouse.click(box[0] + box[2] * (5.5 / 6), box[1] + box[3] / 2);
  assert.deepEqual(await page.evaluate(() => [document.querySelector("#code").selectionStart, document.querySelector("#code").selectionEnd]), [4, 4]);
  await page.keyboard.press("Enter");
  assert.deepEqual(await page.evaluate(() => window.__submits), ["1923"]);

  await page.evaluate(() => { window.__code.busy(true); window.__code.invalid(true); });
  await paste("999999");
  assert.equal((await state())[0], "1923", "a read-only field takes no paste");
  assert.deepEqual(await page.$eval("#code", (n) => [n.readOnly, n.getAttribute("aria-invalid")]), [true, "true"]);
  await page.evaluate(() => { window.__code.busy(false); window.__code.invalid(false); });
  assert.deepEqual(await page.$eval("#code", (n) => [n.readOnly, n.getAttribute("aria-invalid")]), [false, "false"]);
  await page.evaluate(() => window.__code.setValue("٣٤x５"));
  assert.equal(await page.evaluate(() => window.__code.value()), "5", "a full-width digit counts; other scripts' digits and signs go");
  await context.close();
});

const STATUS = { stage: "ready", restoring: false, sent: 3, received: 7, pending: 0, last_sync: "2026-03-11T09:00:00+00:00",
  error: null, inventory: { tasks: 12, notes: 5, habits: 2, segments: 40 }, conflicts: 0, rejected: 0 };

async function panelPage(handlers = {}, { lang = "ru", theme = "day" } = {}) {
  const { context, page, fake, errors } = await bare({ sync_status: STATUS, account_action: [], ...handlers });
  await page.evaluate(async ([lng, th]) => {
    document.documentElement.dataset.theme = th;
    await (await import("/js/core/i18n.js")).setLang(lng);
    const { mountAccountPanel } = await import("/js/views/profile/account-panel.js");
    const host = document.createElement("div");
    host.className = "pf-panel profile-simple";
    document.querySelector("#view").append(host);
    window.__stop = mountAccountPanel(host, { compact: true, profile: true });
  }, [lang, theme]);
  await fake.waitForListen("sync:status");
  return { context, page, fake, errors };
}

const strip = (page) => page.evaluate(() => [
  document.querySelector(".ma-sync-copy b").textContent,
  document.querySelector(".ma-sync-copy .sync-state-label").textContent,
  document.querySelector(".ma-sync").classList.contains("ready"),
]);

test("panel strip: the stage in words, events over older answers, a failed fetch as offline", async () => {
  let answer;
  const { context, page, fake } = await panelPage({
    sync_status: () => new Promise((resolve) => { answer = resolve; }),
  });
  assert.deepEqual(await strip(page), ["Ожидаем синхронизацию", "Первый обмен ещё не завершён", false]);
  assert.equal(await page.$eval(".ma-sync", (n) => n.getAttribute("role")), "status");
  // An event comes before the answer: the answer, older, is dropped.
  await fake.emit("sync:status", { ...STATUS, stage: "offline" });
  answer({ ...STATUS });
  await page.waitForTimeout(50);
  assert.deepEqual(await strip(page), ["Нет связи с сервером",
    "Изменения сохранены на устройстве. Отправим их, когда появится интернет.", false]);
  const cases = [
    [{ ...STATUS }, "Всё синхронизировано", /^Последний обмен: /, true],
    [{ ...STATUS, pending: 1 }, "Синхронизация не завершена", /^Последний обмен: /, false],
    [{ ...STATUS, conflicts: 2 }, "Синхронизация не завершена", /^Последний обмен: /, false],
    [{ ...STATUS, error: HOSTILE }, "Синхронизация не завершена", /^Последний обмен: /, false],
    [{ ...STATUS, stage: "restoring", received: 1200 }, "Восстанавливаем данные", /^Принято 1200 записей\. Загрузка продолжается\.$/, false],
    [{ ...STATUS, stage: "syncing", last_sync: null }, "Синхронизация…", /^Первый обмен ещё не завершён$/, false],
    [{ ...STATUS, stage: "idle" }, "Ожидаем синхронизацию", /^Последний обмен: /, false],
  ];
  for (const [status, title, detail, ready] of cases) {
    await fake.emit("sync:status", status);
    const [t, d, r] = await strip(page);
    assert.equal(t, title, JSON.stringify(status));
    assert.match(d, detail);
    assert.equal(r, ready);
  }
  await context.close();

  // A failed fetch paints the offline state.
  const second = await panelPage({ sync_status: () => { throw "нет состояния"; } });
  await second.page.waitForFunction(() => document.querySelector(".ma-sync-copy b").textContent === "Нет связи с сервером");
  await second.context.close();
});

test("data page: counts, backups row detail, version and backup pages, restore through the preview", async () => {
  const backups = [
    { id: 9, created_at: "2026-03-10T08:00:00Z", label: "manual", count: 120 },
    { id: 8, created_at: "2026-03-09T08:00:00Z", label: "before_restore", count: 118 },
    { id: 7, created_at: "2026-03-08T08:00:00Z", label: HOSTILE, count: 100 },
  ];
  let restoreFails = true;
  const { context, page, fake } = await panelPage({
    account_action: (args) => {
      switch (args.action) {
        case "backups": return backups;
        case "versions": return [
          { id: 31, table: "notes", title: HOSTILE, deleted: false, saved_at: "2026-03-10T09:00:00Z", payload: JSON.stringify({ body: "текст заметки" }) },
          { id: 30, table: "tasks", title: "", deleted: true, saved_at: "2026-03-10T08:00:00Z", payload: null },
          { id: 29, table: "tasks", title: "", deleted: false, saved_at: "2026-03-10T07:00:00Z", payload: { notes: "" } },
        ];
        case "preview_backup": return {
          added: 2, changed: 1, removed: 3, basis: 77,
          examples: [
            { before: { title: "Старое" }, after: { __deleted: { key: { id: 1 } } } },
            { before: null, after: "просто текст" },
            { before: { x: 1 }, after: { title: HOSTILE, done: true } },
          ],
        };
        case "restore_backup":
          if (restoreFails) throw "копия устарела";
          return null;
        case "restore_version": return null;
        default: return [];
      }
    },
  });
  await page.click(".ma-menu-row:nth-child(1)");
  await page.waitForSelector(".ma-data");
  await page.waitForFunction(() => document.querySelectorAll(".ma-data .ma-menu-row small")[1].textContent.startsWith("Последняя: "));
  assert.deepEqual(await page.$$eval(".ma-count", (l) => l.map((n) => n.textContent)), ["12Задачи", "5Заметки", "2Привычки", "40Отрезки"]);
  assert.equal(await page.$eval(".ma-status-card b", (n) => n.textContent), "Синхронизировано");
  await fake.emit("sync:status", { ...STATUS, stage: "restoring" });
  assert.deepEqual(await page.$$eval(".ma-count b", (l) => l.map((n) => n.textContent)), ["—", "—", "—", "—"]);
  await fake.emit("sync:status", { ...STATUS, pending: 4 });
  assert.deepEqual(await page.$eval(".ma-status-card", (n) => [n.textContent, n.classList.contains("waiting")]), ["Не завершена", true]);

  // Versions: the title, the type and the deletion; view and restore.
  await page.click(".ma-data .ma-menu-row:nth-child(1)");
  await page.waitForSelector(".ma-version");
  assert.deepEqual(await page.$$eval(".ma-version > b", (l) => l.map((n) => n.textContent)), [HOSTILE, "Удаление", "Задача"]);
  assert.ok((await page.$eval(".ma-version:nth-child(2)", (n) => n.textContent)).includes("Удалена. Выберите более раннюю версию для восстановления."));
  assert.equal(await page.$(".ma-versions .ma-tail .btn"), null, "three rows offer no earlier versions");
  await page.click(".ma-version:nth-child(1) .btn");
  await page.waitForSelector(".ma-version-sheet");
  assert.equal(await page.$eval(".ma-version-sheet pre", (n) => n.textContent), "текст заметки");
  await page.click(".ma-version-sheet .btn.primary");
  await fake.waitFor(() => argsOf(fake, "account_action").some((a) => a.action === "restore_version"), "the restore");
  assert.deepEqual(argsOf(fake, "account_action").find((a) => a.action === "restore_version"), { action: "restore_version", id: 31 });
  await page.waitForFunction(() => document.querySelector(".ma-versions .ma-progress").textContent === "Изменения приняты. Обновляем данные на устройствах…");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".ma-versions"));

  // Backups: labels, counts and the preview.
  await page.click(".ma-data .ma-menu-row:nth-child(2)");
  await page.waitForSelector(".ma-backup");
  assert.deepEqual(await page.$$eval(".ma-backup .note", (l) => l.map((n) => n.textContent)),
    ["Ручная копия · записей: 120", "Перед восстановлением · записей: 118", "Автоматическая копия · записей: 100"]);
  assert.ok(await page.$(".ma-backups .ma-tail .btn.primary"), "the backups page offers a new copy");
  await page.click(".ma-backup:nth-child(1) .btn");
  await page.waitForSelector(".account-review .btn.primary");
  assert.equal(await page.$eval(".account-review [role=status]", (n) => n.textContent), "Добавится: 2. Изменится: 1. Удалится: 3.");
  const cards = await page.$$eval(".account-review .account-item", (l) => l.map((c) => [c.querySelector("h4").textContent,
    ...[...c.querySelectorAll(".account-compare")].map((b) => `${b.querySelector("b").textContent}=${b.querySelector("pre").textContent}`)]));
  assert.deepEqual(cards, [
    ["Старое", `Сейчас=${JSON.stringify({ title: "Старое" }, null, 2)}`, "После восстановления=Удалена"],
    ["Запись", "Сейчас=—", "После восстановления=просто текст"],
    [HOSTILE, `Сейчас=${JSON.stringify({ x: 1 }, null, 2)}`, `После восстановления=${JSON.stringify({ title: HOSTILE, done: true }, null, 2)}`],
  ]);
  assert.deepEqual(await page.$$eval(".account-review-actions .btn", (l) => l.map((b) => b.textContent)), ["Восстановить копию", "Отмена"]);
  await page.click(".account-review .btn.primary");
  await page.waitForFunction(() => document.querySelector(".account-review .error")?.textContent === "копия устарела");
  assert.equal(await page.$eval(".account-review .btn.primary", (n) => n.disabled), false);
  restoreFails = false;
  const loads = () => argsOf(fake, "account_action").filter((a) => a.action === "backups").length;
  const before = loads();
  await page.click(".account-review .btn.primary");
  await page.waitForFunction(() => !document.querySelector(".account-review"));
  assert.deepEqual(argsOf(fake, "account_action").filter((a) => a.action === "restore_backup").at(-1), { action: "restore_backup", id: 9, basis: 77 });
  await fake.waitFor(() => loads() === before + 1, "the list reloaded");
  assert.equal(await page.$$eval("img", (l) => l.length), 0, "no hostile value made an element");
  assert.deepEqual(await cspViolations(page), []);
  await context.close();
});

test("a failed preview shows its message; a preview closed before its answer paints nothing", async () => {
  let answer;
  const { context, page } = await bare({
    account_action: () => new Promise((resolve, reject) => { answer = { resolve, reject }; }),
  });
  await page.evaluate(async () => {
    const { previewBackup } = await import("/js/views/profile/account-review.js");
    window.__layer = previewBackup({ id: 4 }, async () => {});
  });
  assert.equal(await page.$eval(".account-review [role=status]", (n) => n.textContent), "Сравниваем с текущими данными…");
  answer.reject(HOSTILE);
  await page.waitForFunction((h) => document.querySelector(".account-review .error").textContent === h, HOSTILE);
  assert.equal(await page.$eval(".account-review [role=status]", (n) => n.textContent), "");
  await page.click(".account-review-actions .btn");
  await page.waitForFunction(() => !document.querySelector(".account-review"));
  await page.evaluate(async () => {
    const { previewBackup } = await import("/js/views/profile/account-review.js");
    window.__held = previewBackup({ id: 5 }, async () => {});
    window.__node = document.querySelector(".account-review");
  });
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".account-review"));
  answer.resolve({ added: 1, changed: 0, removed: 0, examples: [], basis: 1 });
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => window.__node.querySelector(".btn.primary")), null);
  await context.close();
});

test("devices: names, tags, recent contact at 89 s but not 91 s, revoking with progress", async () => {
  let devices = [
    { id: "sess-current", name: HOSTILE, platform: "linux", current: true, seen: 89000, last_sync: "2026-03-10T08:00:00Z" },
    { id: "sess-phone", name: "", platform: "Android 14", current: false, seen: 91000, last_sync: null },
    { id: "sess-pc", name: null, platform: "windows", current: false, seen: 1000, last_sync: null },
  ];
  let hold = null;
  const { context, page, fake } = await panelPage({
    account_action: (args) => {
      // Stamped when asked, so that 89 s is 89 s when the page paints.
      if (args.action === "devices") return devices.map(({ seen, ...d }) => ({ ...d, last_seen: ago(seen) }));
      if (args.action === "revoke_device") {
        return new Promise((resolve) => { hold = () => { devices = devices.filter((d) => d.id !== args.session); resolve({}); }; });
      }
      return [];
    },
  });
  await page.click(".ma-menu-row:nth-child(2)");
  await page.waitForSelector(".ma-device");
  assert.equal(await page.$eval(".ma-devices .ma-intro", (n) => n.textContent), "Подключено устройств: 3");
  const rows = () => page.$$eval(".ma-device", (l) => l.map((d) => [...d.querySelectorAll(".ma-device-copy > *")].map((n) => n.textContent)));
  const got = await rows();
  assert.deepEqual(got.map((r) => r[0]), [`${HOSTILE} Это устройство`, "Телефон", "Компьютер"]);
  assert.deepEqual(got.map((r) => r[2]), ["Недавно на связи", got[1][2], "Недавно на связи"]);
  assert.match(got[1][2], /^Последнее подключение: /);
  assert.deepEqual(got.map((r) => r[3].startsWith("Последний обмен: ")), [true, false, false]);
  assert.deepEqual(await page.$$eval(".ma-device-action", (l) => l.map((b) => b.getAttribute("aria-label"))),
    ["Отключить устройство: Телефон", "Отключить устройство: Компьютер"], "no menu on the current device");
  assert.equal(await page.$eval(".ma-devices .ma-tail", (n) => n.textContent), "Отключённому устройству потребуется снова войти в аккаунт.");
  await page.click(".ma-device:nth-child(2) .ma-device-action");
  await page.waitForSelector(".dialog");
  assert.equal(await page.$eval(".dialog h4", (n) => n.textContent), "Отключить устройство?");
  await page.click(".dialog .btn.danger");
  await fake.waitFor(() => hold !== null, "the revoke");
  assert.equal(await page.$eval(".ma-devices .ma-progress", (n) => n.textContent), "Сохраняем…");
  assert.equal(await page.$$eval(".ma-devices button", (l) => l.every((b) => b.disabled)), true, "the list's buttons wait");
  assert.deepEqual(argsOf(fake, "account_action").filter((a) => a.action === "revoke_device"), [{ action: "revoke_device", session: "sess-phone" }]);
  hold();
  await page.waitForFunction(() => document.querySelectorAll(".ma-device").length === 2);
  assert.equal(await page.$eval(".ma-devices .ma-progress", (n) => n.textContent), "Изменения приняты. Обновляем данные на устройствах…");
  assert.equal(await page.$$eval(".ma-devices button", (l) => l.some((b) => b.disabled)), false);
  assert.equal(await page.$$eval("img", (l) => l.length), 0);
  await context.close();
});

test("versions: exactly 100 rows offer earlier versions from the last id, 99 do not; a failed load retries", async () => {
  for (const [n, offered] of [[100, true], [99, false]]) {
    let fail = true;
    const { context, page, fake } = await panelPage({
      account_action: (args) => {
        if (args.action !== "versions") return [];
        if (fail) { fail = false; throw "сервер недоступен"; }
        const from = args.before || 1000;
        return Array.from({ length: n }, (_, i) => ({ id: from - 1 - i, table: "tasks", title: `v${from - 1 - i}`, deleted: false, saved_at: "2026-03-10T08:00:00Z" }));
      },
    });
    await page.click(".ma-menu-row:nth-child(1)");
    await page.click(".ma-data .ma-menu-row:nth-child(1)");
    await page.waitForFunction(() => document.querySelector(".ma-versions .ma-items .error")?.textContent === "сервер недоступен");
    await page.click(".ma-versions .ma-items .btn");
    await page.waitForSelector(".ma-version");
    assert.equal(await page.$$eval(".ma-version", (l) => l.length), n);
    assert.equal(!!(await page.$(".ma-versions .ma-tail .btn")), offered);
    if (offered) {
      await page.click(".ma-versions .ma-tail .btn");
      await page.waitForFunction(() => document.querySelector(".ma-version > b").textContent === "v899");
      assert.deepEqual(argsOf(fake, "account_action").filter((a) => a.action === "versions").map((a) => a.before), [0, 0, 900]);
    }
    await context.close();
  }
});

test("unmounting the panel stops its status listener, closes its pages and drops late answers", async () => {
  let answer;
  const { context, page, fake } = await panelPage({
    account_action: () => new Promise((resolve) => { answer = resolve; }),
  });
  await page.click(".ma-menu-row:nth-child(2)");
  await page.waitForSelector(".ma-devices");
  await page.evaluate(() => window.__stop());
  await page.waitForFunction(() => !document.querySelector(".ma-devices"));
  assert.equal(await fake.emit("sync:status", STATUS), 0, "no listener left");
  answer([{ id: "x", name: "late", platform: "linux" }]);
  await page.waitForTimeout(50);
  assert.equal(await page.$(".ma-device"), null);
  await context.close();
});

test("saved-state line: the first fitting text, events over older answers, failures leave it", async () => {
  let answer;
  let fail = false;
  const { context, page, fake } = await bare({
    sync_status: () => (fail ? Promise.reject("нет") : new Promise((resolve) => { answer = resolve; })),
  });
  await page.evaluate(async () => {
    const { savedState } = await import("/js/core/save-state.js");
    window.__saved = savedState;
    for (const id of ["a", "b"]) {
      const n = document.createElement("p");
      n.id = id;
      document.body.append(n);
    }
    savedState(document.querySelector("#a"));
  });
  await fake.waitForListen("sync:status");
  const lines = () => page.$$eval("#a, #b", (l) => l.map((n) => [n.textContent, n.dataset.saved ?? ""]));
  assert.deepEqual(await lines(), [["Сохранено на устройстве", "1"], ["", ""]]);
  answer({ ...STATUS });
  await page.waitForFunction(() => document.querySelector("#a").textContent === "Сохранено и передано на другие устройства");
  const table = [
    [{ ...STATUS, conflicts: 1, rejected: 2 }, "Сохранено здесь · есть правки для сравнения"],
    [{ ...STATUS, rejected: 2 }, "Сохранено здесь · обмен требует внимания"],
    [{ ...STATUS, pending: 1 }, "Сохранено здесь · ожидает обмена"],
    [{ ...STATUS, stage: "offline" }, "Сохранено здесь · ожидает обмена"],
    [{ ...STATUS, stage: "syncing" }, "Сохранено здесь · ожидает обмена"],
    [{ ...STATUS, stage: "idle" }, "Сохранено на устройстве"],
    [{ ...STATUS, stage: "restoring", pending: 0 }, "Сохранено на устройстве"],
  ];
  for (const [status, want] of table) {
    await fake.emit("sync:status", status);
    assert.equal(await page.$eval("#a", (n) => n.textContent), want, JSON.stringify(status));
  }
  // A second line: painted at once, then an event beats the answer asked before it.
  await page.evaluate(() => window.__saved(document.querySelector("#b")));
  await fake.emit("sync:status", { ...STATUS, rejected: 1 });
  answer({ ...STATUS });
  await page.waitForTimeout(50);
  assert.deepEqual(await lines(), [["Сохранено здесь · обмен требует внимания", "1"], ["Сохранено здесь · обмен требует внимания", "1"]]);
  fail = true;
  await page.evaluate(() => window.__saved(document.querySelector("#b")));
  await page.waitForTimeout(50);
  assert.equal(await page.$eval("#b", (n) => n.textContent), "Сохранено на устройстве");
  assert.equal(fake.listens.filter((l) => l === "sync:status").length, 1, "subscribed once for the page");
  await context.close();
});

test("panel screenshots in the profile, both languages, day and night", async () => {
  for (const lang of ["ru", "en"]) {
    for (const theme of ["day", "night"]) {
      const { context, page, errors } = await profilePage(env, {
        lang,
        theme,
        handlers: {
          auth_status: { signed_in: true, email: "me@example.test" },
          sync_status: { ...STATUS, last_sync: new Date().toISOString() },
          account_action: (args) => (args.action === "devices" ? [
            { id: "s1", name: "Рабочий ноутбук", platform: "linux", current: true, last_seen: ago(1000), last_sync: ago(60000) },
            { id: "s2", name: "", platform: "android", current: false, last_seen: ago(3600000), last_sync: ago(3600000) },
          ] : []),
        },
      });
      await page.waitForSelector(".pf-panel .ma-sync");
      await page.evaluate(() => document.fonts.ready);
      await page.evaluate(() => document.querySelector(".pf-panel").scrollIntoView({ block: "center" }));
      await shot(page, `panel-${lang}-${theme}`);
      await page.click(".pf-panel .ma-menu-row:nth-child(2)");
      await page.waitForSelector(".ma-device");
      await shot(page, `panel-devices-${lang}-${theme}`);
      assert.deepEqual(errors, []);
      assert.deepEqual(await cspViolations(page), []);
      await context.close();
    }
  }
});
