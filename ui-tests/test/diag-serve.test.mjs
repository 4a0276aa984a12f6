// Feedback and the sync check against the real core of the test build (`orvane-app-test
// --serve`) and the fake service program: the rail's feedback button sends what the service
// records, and the check gives its verdict signed out and signed in. Skipped without those builds.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import fs from "node:fs";
import readline from "node:readline";
import { spawn } from "node:child_process";
import { launchChromium } from "../lib/browser.mjs";
import { BUILD_DIR, findProgram, startServe } from "../lib/serve.mjs";

const program = findProgram("orvane-app-test");
const fakeProgram = path.join(BUILD_DIR, "app", "orvane-fake-service");
let why = program && fs.existsSync(fakeProgram) ? null : `no orvane-app-test or orvane-fake-service in ${BUILD_DIR}`;
let serve = null;
let browser = null;
let fake = null;

// The fake service program: one JSON command a line, one answer a line.
function startFake() {
  const child = spawn(fakeProgram, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const waiting = [];
  lines.on("line", (line) => waiting.shift()?.(JSON.parse(line)));
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const first = next();
  return {
    child,
    address: first.then((a) => a.address),
    async ask(command) {
      const answer = next();
      child.stdin.write(`${JSON.stringify(command)}\n`);
      return answer;
    },
    stop() { child.stdin.end(); },
  };
}

before(async () => {
  if (why) return;
  fake = startFake();
  fake.base = await fake.address;
  await fake.ask({ cmd: "account", email: "s@x.example", password: "pw" });
  serve = await startServe(program, "diag-serve", { env: { ORVANE_FAKE_SECRETS: "memory" } });
  if (!serve.address) {
    why = "the test build printed no address";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  serve?.stop();
  fake?.stop();
});

async function openApp() {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(serve.address);
  await page.waitForSelector("#nav .rail-feedback", { state: "attached", timeout: 10000 });
  await page.evaluate(async (base) => {
    await (await import("./js/core/api.js")).invoke("settings_set", { key: "api_url", value: base });
  }, fake.base);
  return { page, errors };
}

test("the rail's feedback reaches the service, anonymously while signed out", async (t) => {
  if (why) return t.skip(why);
  const { page, errors } = await openApp();
  // The rail may be folded at this width; its button's own click opens the form all the same.
  await page.evaluate(() => document.querySelector("#nav .rail-feedback").click());
  await page.waitForSelector(".fb-dialog .fb-text");
  await page.fill(".fb-dialog .fb-text", "Проверка связи");
  await page.click(".fb-dialog .btn.primary");
  await page.waitForSelector(".fb-dialog", { state: "detached", timeout: 15000 });
  const toasts = await page.evaluate(() => [...document.querySelectorAll("#toasts > *")].map((x) => x.textContent));
  assert.ok(toasts.includes("Спасибо! Отзыв отправлен"), toasts.join(" | "));
  const got = await fake.ask({ cmd: "feedback" });
  assert.equal(got.length, 1);
  assert.equal(got[0].authorization, false);
  const body = JSON.parse(got[0].body);
  assert.deepEqual(Object.keys(body), ["app", "contact", "files", "message"]);
  assert.match(body.app, /^\d+\.\d+\.\d+ · linux \S+$/);
  assert.deepEqual([body.contact, body.files, body.message], ["", [], "Проверка связи"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the sync check's verdict signed out, then signed in without another device", async (t) => {
  if (why) return t.skip(why);
  const { page, errors } = await openApp();
  // A fresh button each time: a sign-in may repaint the view under it.
  const verdict = () => page.evaluate(async () => {
    const m = await import("./js/views/profile/sync-diagnostics.js");
    const line = m.syncCheckFeedback();
    const b = m.syncCheckButton({ feedback: line });
    document.body.append(b, line);
    b.click();
    while (b.disabled) await new Promise((r) => setTimeout(r, 50));
    b.remove();
    line.remove();
    return [line.dataset.tone, line.textContent];
  });
  assert.deepEqual(await verdict(), ["bad", "Проверка не пройдена: Войдите в один аккаунт на компьютере и телефоне."]);

  await page.evaluate(async () => {
    const api = await import("./js/core/api.js");
    await api.invoke("auth_login", { email: "s@x.example", password: "pw" });
    // The sign-in queues the profile for its first exchange: let it go out, so nothing is pending.
    for (let i = 0; i < 10 && (await api.invoke("sync_status")).pending; i += 1) await api.invoke("sync_now");
  });
  assert.deepEqual(await verdict(),
    ["good", "Проверка пройдена: Сервер доступен. Подключите второе устройство к этому аккаунту."]);
  const log = await fake.ask({ cmd: "log" });
  assert.ok(log.some((r) => r.method === "GET" && r.target === "/account/devices"));
  assert.deepEqual(errors, []);
  await page.close();
});
