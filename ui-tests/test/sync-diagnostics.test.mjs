// The sync check button on a fake core: every verdict row on the status line, a failed command,
// the account change that cancels a running check, two clicks, toasts without a status line,
// onChecked, a view closed during the check, and the button's forms.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const CLEAN = { stage: "idle", restoring: false, pending: 0, rejected: 0, conflicts: 0, error: null };
const report = (extra = {}) => ({
  local: CLEAN, peer: "confirmed", request_id: "x", server: "ready", server_ms: 12, signed_in: true, version: "0.3.43",
  ...extra,
});

async function start(handlers = {}, { language = "ru", line = true } = {}) {
  const context = await env.browser.newContext({ viewport: { width: 900, height: 700 } });
  const opened = await openPage(env, context, {
    handlers: { settings_get_all: { language }, draft_context: { generation: 3, scope: "account:1" }, ...handlers },
  });
  const { page } = opened;
  await page.evaluate(async (withLine) => {
    await (await import("/js/core/i18n.js")).loadLang();
    const m = await import("/js/views/profile/sync-diagnostics.js");
    window.__checked = 0;
    const feedback = withLine ? m.syncCheckFeedback() : null;
    const b = m.syncCheckButton({ feedback, extra: "wide", onChecked: () => { window.__checked += 1; } });
    document.getElementById("view").append(...[b, feedback].filter(Boolean));
  }, line);
  return { context, ...opened };
}

const seen = (page) => page.evaluate(() => {
  const line = document.querySelector(".sync-check-result");
  const b = document.querySelector(".sync-check");
  return {
    hidden: line?.hidden ?? null,
    tone: line?.dataset.tone ?? null,
    heading: line?.querySelector("b")?.textContent ?? "",
    text: line?.querySelector("span")?.textContent ?? "",
    label: b?.querySelector("span")?.textContent ?? "",
    disabled: b?.disabled ?? null,
    busy: b?.getAttribute("aria-busy") ?? null,
    checked: window.__checked,
    toasts: [...document.querySelectorAll("#toasts > *")].map((t) => t.textContent),
  };
});

const settled = (fake, page) => fake.waitFor(async () => (await seen(page)).disabled === false, "the check to end");

test("each verdict row, in the first matching order", async () => {
  const deviceless = "Сервер доступен. Подключите второе устройство к этому аккаунту.";
  const silent = "Сервер доступен. Устройство сейчас не ответило. Откройте приложение на нём и повторите проверку.";
  const rows = [
    [report({ signed_in: false, server: "not_checked", peer: "not_checked" }),
      "Проверка не пройдена:", "Войдите в один аккаунт на компьютере и телефоне.", "bad"],
    [report({ server: "timeout", local: { ...CLEAN, pending: 3 } }),
      "Проверка не пройдена:", "Нет ответа от сервера. Изменения остаются на устройстве.", "bad"],
    [report({ server: "unavailable" }),
      "Проверка не пройдена:", "Нет ответа от сервера. Изменения остаются на устройстве.", "bad"],
    [report({ local: { ...CLEAN, pending: 1 } }),
      "Синхронизация не завершена:", "Не все изменения синхронизированы. Они сохранены на устройстве.", "bad"],
    [report({ local: { ...CLEAN, error: "нет связи" } }),
      "Синхронизация не завершена:", "Не все изменения синхронизированы. Они сохранены на устройстве.", "bad"],
    [report({ local: { ...CLEAN, restoring: true } }),
      "Синхронизация не завершена:", "Не все изменения синхронизированы. Они сохранены на устройстве.", "bad"],
    [report({ local: { ...CLEAN, conflicts: 2 } }),
      "Синхронизация не завершена:", "Не все изменения синхронизированы. Они сохранены на устройстве.", "bad"],
    [report({ local: { ...CLEAN, error: "" } }), "Проверка пройдена:", "Связь между устройствами работает", "good"],
    [report({ peer: "no_device" }), "Проверка пройдена:", deviceless, "good"],
    [report({ peer: "no_answer" }), "Проверка не пройдена:", silent, "bad"],
    [report({ peer: "probe_unavailable" }), "Проверка не пройдена:", silent, "bad"],
    [report({ peer: "connection_lost" }), "Проверка не пройдена:", silent, "bad"],
  ];
  let answer = null;
  const { context, page, fake, errors } = await start({ sync_diagnostics: () => answer });
  for (const [r, heading, text, tone] of rows) {
    answer = r;
    await page.click(".sync-check");
    await settled(fake, page);
    const s = await seen(page);
    assert.deepEqual([s.heading, s.text.trim(), s.tone, s.hidden], [heading, text, tone, false], JSON.stringify(r));
  }
  const checks = fake.calls.filter((c) => c.command === "sync_diagnostics");
  assert.equal(checks.length, rows.length);
  for (const c of checks) {
    assert.equal(c.args.action, "check");
    assert.match(c.args.requestId, /^[0-9a-f]{32}$/);
    assert.equal(c.args.target, null);
    assert.equal(c.args.generation, 3);
  }
  assert.equal(new Set(checks.map((c) => c.args.requestId)).size, rows.length, "a new id for every click");
  // onChecked follows each check on a timer of its own, so the last one may come just after.
  await fake.waitFor(async () => (await seen(page)).checked >= rows.length, "the last onChecked");
  assert.equal((await seen(page)).checked, rows.length);
  assert.deepEqual((await seen(page)).toasts, [], "with a status line nothing is toasted");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a failed command is the verdict, in English too; onChecked follows it", async () => {
  const { context, page, fake, errors } = await start({
    sync_diagnostics: () => { throw "diagnostic already running"; },
  }, { language: "en" });
  assert.equal((await seen(page)).label, "Check synchronization");
  await page.click(".sync-check");
  await settled(fake, page);
  const s = await seen(page);
  assert.deepEqual([s.heading, s.text.trim(), s.tone], ["Check failed:", "diagnostic already running", "bad"]);
  await fake.waitFor(async () => (await seen(page)).checked === 1, "onChecked");
  assert.deepEqual(errors, []);
  await context.close();
});

test("while checking: busy and labelled; two clicks make one check; an account change cancels", async () => {
  const pending = [];
  const { context, page, fake, errors } = await start({
    sync_diagnostics: (args) => (args.action === "cancel" ? null : new Promise((resolve) => pending.push(resolve))),
  });
  await page.evaluate(() => {
    const b = document.querySelector(".sync-check");
    b.click();
    b.click();
  });
  await fake.waitFor(() => pending.length === 1, "the check");
  let s = await seen(page);
  assert.deepEqual([s.label, s.disabled, s.busy, s.heading, s.text, s.hidden], ["Проверяем…", true, "true", "Проверяем…", "", false]);
  await page.evaluate(() => window.dispatchEvent(new Event("orvane:account-changed")));
  s = await seen(page);
  assert.equal(s.hidden, true);
  const calls = fake.calls.filter((c) => c.command === "sync_diagnostics");
  assert.equal(calls.length, 2);
  assert.deepEqual(calls[1].args, { action: "cancel", requestId: calls[0].args.requestId });
  // The answer that still comes shows nothing and calls no onChecked.
  pending[0](report());
  await settled(fake, page);
  await page.waitForTimeout(50);
  s = await seen(page);
  assert.deepEqual([s.hidden, s.heading, s.checked, s.label, s.busy], [true, "", 0, "Проверить синхронизацию", null]);
  // Once idle, a change of account is nobody's business.
  await page.evaluate(() => window.dispatchEvent(new Event("orvane:account-changed")));
  assert.equal(fake.calls.filter((c) => c.command === "sync_diagnostics").length, 2);

  // The core's own cancelled answer clears the line the same way.
  await page.click(".sync-check");
  await fake.waitFor(() => pending.length === 2, "the second check");
  pending[1]({ cancelled: true });
  await settled(fake, page);
  await page.waitForTimeout(50);
  s = await seen(page);
  assert.deepEqual([s.hidden, s.checked], [true, 0]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("without a status line the verdict is a toast and checking shows nothing", async () => {
  let release;
  const { context, page, fake, errors } = await start({
    sync_diagnostics: () => new Promise((resolve) => { release = () => resolve(report({ peer: "no_device" })); }),
  }, { line: false });
  await page.click(".sync-check");
  await fake.waitFor(() => release, "the check");
  assert.deepEqual((await seen(page)).toasts, []);
  release();
  await settled(fake, page);
  assert.deepEqual((await seen(page)).toasts, ["Сервер доступен. Подключите второе устройство к этому аккаунту."]);
  await fake.waitFor(async () => (await seen(page)).checked === 1, "onChecked");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a button that left the document reports nothing", async () => {
  let release;
  const { context, page, fake, errors } = await start({
    sync_diagnostics: () => new Promise((resolve) => { release = () => resolve(report()); }),
  });
  await page.click(".sync-check");
  await fake.waitFor(() => release, "the check");
  const line = await page.evaluate(() => {
    document.querySelector(".sync-check").remove();
    return document.querySelector(".sync-check-result").querySelector("b").textContent;
  });
  assert.equal(line, "Проверяем…");
  release();
  await page.waitForTimeout(100);
  const s = await seen(page);
  assert.deepEqual([s.heading, s.checked], ["Проверяем…", 0]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the button's forms", async () => {
  const { context, page, errors } = await start();
  const forms = await page.evaluate(async () => {
    const m = await import("/js/views/profile/sync-diagnostics.js");
    const full = m.syncCheckButton();
    const compact = m.syncCheckButton({ kind: "secondary", extra: "a b", compact: true });
    const line = m.syncCheckFeedback();
    const of = (b) => ({ cls: b.className, text: b.textContent, svg: Boolean(b.querySelector("svg")),
      label: b.getAttribute("aria-label"), title: b.title });
    return { full: of(full), compact: of(compact),
      line: [line.className, line.hidden, line.getAttribute("role"), line.getAttribute("aria-live")] };
  });
  assert.deepEqual(forms.full, { cls: "btn ghost sync-check", text: "Проверить синхронизацию", svg: true,
    label: "Проверить синхронизацию", title: "Проверить синхронизацию" });
  assert.deepEqual(forms.compact, { cls: "btn secondary sync-check a b", text: "Проверить", svg: false,
    label: "Проверить синхронизацию", title: "Проверить синхронизацию" });
  assert.deepEqual(forms.line, ["sync-check-result", true, "status", "polite"]);
  assert.deepEqual(errors, []);
  await context.close();
});
