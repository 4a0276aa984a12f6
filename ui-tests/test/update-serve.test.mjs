// The update panel against the real core of the test build (`orvane-app-test --serve`): the page
// mounts the banner, reads the status and wakes the worker; a check of the unreachable built-in
// address fails with the server text. Skipped while the build has no test build.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { chromium } from "playwright-core";
import { CHROMIUM } from "../lib/browser.mjs";

const build = process.env.ORVANE_BUILD_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../build");
const program = path.join(build, "app", "orvane-app-test");

let app = null;
let address = null;
let browser = null;
let data = null;
let why = fs.existsSync(program) ? null : `no orvane-app-test in ${build}`;

before(async () => {
  if (why) return;
  data = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-update-serve-"));
  app = spawn(program, ["--serve", "0"], {
    env: { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: data, HOME: data, DISPLAY: "" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  address = await new Promise((resolve) => {
    let out = "";
    const timer = setTimeout(() => resolve(null), 8000);
    const scan = (chunk) => {
      out += chunk;
      const m = out.match(/https?:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) { clearTimeout(timer); resolve(m[0]); }
    };
    app.stdout.on("data", scan);
    app.stderr.on("data", scan);
  });
  if (!address) { why = "the test build printed no address"; return; }
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
});

after(async () => {
  await browser?.close();
  if (app && app.exitCode === null) app.kill("SIGTERM");
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

test("the update panel runs against the real core", async (t) => {
  if (why) return t.skip(why);
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(address);
  await page.waitForSelector(".update-banner", { state: "attached", timeout: 10000 });
  const got = await page.evaluate(async () => {
    const api = await import("./js/core/api.js");
    const status = await api.invoke("update_status");
    const wake = await api.invoke("update_wake", { online: true });
    const check = await api.invoke("update_check").then(() => "ok", (e) => e.message);
    const after = await api.invoke("update_status");
    return { status, wake, check, after, banner: document.querySelector(".update-banner").hidden };
  });
  // Before the start-up check has ended nothing is known of the server; after it, not reached.
  const { reached, ...rest } = got.status;
  assert.deepEqual(rest, { current: "0.3.43", found: null, busy: false, ready: null });
  assert.ok(reached === null || reached === false, String(reached));
  assert.equal(got.after.reached, false, "a failed check did not reach the server");
  assert.equal(got.wake, null);
  assert.match(got.check, /^сервер обновлений не ответил: /);
  assert.equal(got.banner, true, "nothing found, no banner");
  assert.deepEqual(errors, []);
  await page.close();
});
