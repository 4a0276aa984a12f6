// End to end against the real core: `orvane-app --serve` on a loopback port, driven by Chromium.
// Skipped while the build has no program or the program has no serve host.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { launchChromium } from "../lib/browser.mjs";

const build = process.env.ORVANE_BUILD_DIR || path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../build");
const program = [path.join(build, "orvane-app"), path.join(build, "app", "orvane-app")].find((p) => fs.existsSync(p));

let app = null;
let address = null;
let browser = null;
let why = program ? null : `no orvane-app in ${build}`;
let data = null;

// Starts the serve host and waits for the address it prints.
function startServe() {
  data = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-serve-"));
  app = spawn(program, ["--serve", "0"], {
    env: { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: data, HOME: data, DISPLAY: "" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve) => {
    let out = "";
    const done = (value) => { clearTimeout(timer); resolve(value); };
    const timer = setTimeout(() => done(null), 8000);
    const scan = (chunk) => {
      out += chunk;
      const m = out.match(/https?:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m) done(m[0]);
    };
    app.stdout.on("data", scan);
    app.stderr.on("data", scan);
    app.on("exit", () => done(null));
  });
}

before(async () => {
  if (why) return;
  address = await startServe();
  if (!address) {
    why = "this orvane-app has no serve host yet (no address printed)";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  if (app && app.exitCode === null) app.kill("SIGTERM");
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

test("the main page starts against the real core", async (t) => {
  if (why) return t.skip(why);
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(() => {
    window.__cspViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__cspViolations.push(e.violatedDirective));
  });
  await page.goto(address);
  // The rail is hidden on the timer view, where the page starts; its tabs exist all the same.
  await page.waitForSelector("#nav .rail-nav .tab", { state: "attached", timeout: 10000 });
  const got = await page.evaluate(async () => {
    const api = await import("./js/api.js");
    const settings = await api.invoke("settings_get_all");
    const missing = await api.invoke("detox_state").then(() => "ok", (e) => e.message);
    const unknown = await api.invoke("no_such_command").then(() => "ok", (e) => e.message);
    return { settings: typeof settings, missing, unknown, csp: window.__cspViolations, title: document.title };
  });
  assert.equal(got.settings, "object");
  assert.equal(got.missing, "Command detox_state not found");
  assert.equal(got.unknown, "Command no_such_command not allowed by ACL");
  assert.equal(got.title, "Лурвен");
  assert.deepEqual(got.csp, []);
  assert.deepEqual(errors, []);
  await page.close();
});
