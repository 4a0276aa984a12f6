// End to end against the real core: `orvane-app --serve` on a loopback port, driven by Chromium.
// Skipped while the build has no program or the program has no serve host.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchChromium } from "../lib/browser.mjs";
import { BUILD_DIR, findProgram, startServe } from "../lib/serve.mjs";

const program = findProgram();

let serve = null;
let address = null;
let browser = null;
let why = program ? null : `no orvane-app in ${BUILD_DIR}`;

before(async () => {
  if (why) return;
  serve = await startServe(program, "serve");
  address = serve.address;
  if (!address) {
    why = "this orvane-app has no serve host yet (no address printed)";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  serve?.stop();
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
    const api = await import("./js/core/api.js");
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
