// The profile page end to end: `orvane-app --serve` with the fake secret store; rename, picture
// and the database copy land in the profile database (read with sqlite3), and the e-mail
// registration runs against the fake service's executable up to the account panel and back out.
// Skipped without a built program.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { spawn, execFileSync } from "node:child_process";
import { launchChromium } from "../lib/browser.mjs";
import { BUILD_DIR, findProgram, startServe } from "../lib/serve.mjs";

const program = findProgram();
const fakeService = findProgram("orvane-fake-service");

let serve = null;
let browser = null;
let why = program ? null : `no orvane-app in ${BUILD_DIR}`;

before(async () => {
  if (why) return;
  serve = await startServe(program, "profile", { env: { ORVANE_FAKE_SECRETS: "memory", no_proxy: "*" }, wait: ["main"] });
  if (!serve.address) {
    why = "this orvane-app printed no window addresses";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  serve?.stop();
});

function findFile(dir, name) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      const found = findFile(full, name);
      if (found) return found;
    } else if (entry.name === name) return full;
  }
  return null;
}

const sqlite = (db, sql) => execFileSync("/usr/bin/sqlite3", [db, sql], { encoding: "utf8" }).trim();

// The fake service as a child: its address, then one JSON command a line.
function startFake() {
  const child = spawn(fakeService, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const queue = [];
  const waiting = [];
  lines.on("line", (l) => (waiting.length ? waiting.shift()(l) : queue.push(l)));
  const next = () => new Promise((resolve) => (queue.length ? resolve(queue.shift()) : waiting.push(resolve)));
  return {
    async address() { return JSON.parse(await next()).address; },
    async send(cmd) {
      child.stdin.write(`${JSON.stringify(cmd)}\n`);
      return JSON.parse(await next());
    },
    stop() { child.stdin.end(); },
  };
}

test("rename, picture and the database copy on the real core", async (t) => {
  if (why) return t.skip(why);
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const violations = [];
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (e) => { window.__csp = [...(window.__csp ?? []), e.violatedDirective]; });
  });
  page.on("console", (m) => { if (m.type() === "error" && /Content Security Policy/.test(m.text())) violations.push(m.text()); });
  await page.goto(serve.windows.main.replace(/#.*$/, "") + "#profile");
  await page.waitForSelector(".pf-auth");
  await page.click(".pf-local-choice");
  await page.waitForSelector(".pf-head");
  const db = findFile(serve.data, "guest.db");
  assert.ok(db, "the guest database exists");

  // Rename with spaces around: the core stores the trimmed name.
  await page.click(".pf-rename");
  await page.fill(".dialog input", "  Мария <b>  ");
  await page.click(".dialog .btn.primary");
  await page.waitForFunction(() => document.querySelector(".pf-name-text").textContent === "Мария <b>");
  assert.equal(sqlite(db, "SELECT value FROM settings WHERE key = 'profile_name'"), "Мария <b>");

  // A 4000×3000 picture is stored as a 256×256 PNG.
  await page.click(".pf-face-button");
  await page.evaluate(async () => {
    const c = new OffscreenCanvas(4000, 3000);
    const g = c.getContext("2d");
    g.fillStyle = "#c06030";
    g.fillRect(0, 0, 4000, 3000);
    const file = new File([await c.convertToBlob({ type: "image/png" })], "big.png", { type: "image/png" });
    const dt = new DataTransfer();
    dt.items.add(file);
    const input = document.querySelector(".pf-chooser");
    input.files = dt.files;
    input.dispatchEvent(new Event("change"));
  });
  await page.waitForSelector(".pf-face img");
  const stored = sqlite(db, "SELECT value FROM settings WHERE key = 'profile_avatar'");
  assert.ok(stored.startsWith("data:image/png;base64,"), stored.slice(0, 40));
  const png = Buffer.from(stored.slice("data:image/png;base64,".length), "base64");
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [256, 256]);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".pf-picture"));

  // The database copy: the status names the file, which exists and opens.
  await page.click(".pf-diag-toggle");
  const facts = await page.$$eval(".pf-fact", (l) => l.map((n) => n.textContent));
  assert.equal(facts[0], `База данных: ${db}`);
  assert.match(facts[2], /^Размер базы: \d+,\d МБ$/);
  await page.click(".pf-diagnostics .btn:nth-of-type(1)");
  await page.waitForFunction(() => document.querySelector(".pf-status.saved")?.textContent.startsWith("Сохранено: "));
  const copy = (await page.$eval(".pf-status", (n) => n.textContent)).slice("Сохранено: ".length);
  assert.ok(fs.existsSync(copy), copy);
  assert.equal(sqlite(copy, "SELECT value FROM settings WHERE key = 'profile_name'"), "Мария <b>");
  assert.deepEqual(errors, []);
  assert.deepEqual(violations, []);
  assert.equal(await page.evaluate(() => (window.__csp ?? []).length), 0);
  await context.close();
});

test("e-mail registration through the fake service, the code from its mail, the panel, and sign-out", async (t) => {
  if (why) return t.skip(why);
  if (!fakeService) return t.skip("no orvane-fake-service");
  const fake = startFake();
  try {
    const base = await fake.address();
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(serve.windows.main.replace(/#.*$/, "") + "#profile");
    await page.evaluate(async (url) => {
      localStorage.removeItem("orvane:local-profile");
      await (await import("./js/core/api.js")).invoke("settings_set", { key: "api_url", value: url });
    }, base);
    await page.reload();
    await page.waitForSelector(".pf-auth");
    await page.fill('input[type="email"]', "new@example.test");
    for (const f of await page.$$('.pf-auth input[type="password"]')) await f.fill("Pa55-word!");
    await page.click(".pf-main");
    await page.waitForSelector(".email-code", { timeout: 15000 });
    const { code } = await fake.send({ cmd: "code", email: "new@example.test" });
    assert.match(code, /^\d{6}$/);
    await page.focus(".email-code-input");
    await page.keyboard.type(code);
    await page.click(".pf-confirm");
    await page.waitForSelector(".pf-panel .ma-sync", { timeout: 15000 });
    // The account's head is drawn from the sign-in state, which may answer after the panel, and
    // the first sync draws the panel again: the address is read in the same step that finds it.
    const mail = await page.waitForFunction(() => document.querySelector(".pf-mail")?.textContent, null, { timeout: 15000 });
    assert.equal(await mail.jsonValue(), "new@example.test");
    await page.click(".pf-leave");
    await page.waitForSelector(".pf-auth", { timeout: 15000 });
    const status = await page.evaluate(async () => (await import("./js/core/api.js")).invoke("auth_status"));
    assert.equal(status.signed_in, false);
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    fake.stop();
  }
});
