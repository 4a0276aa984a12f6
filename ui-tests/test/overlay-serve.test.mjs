// The overlay end to end: `orvane-app --serve` with a scripted foreground that keeps a forbidden
// program in front; once a focus runs past its grace, the overlay page builds the card for it,
// and stopping the session there dismisses the overlay. Skipped without a built program.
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
let browser = null;
let data = null;
let windows = {};
let why = program ? null : `no orvane-app in ${build}`;

function startServe() {
  data = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-overlay-"));
  const script = path.join(data, "foreground.jsonl");
  fs.writeFileSync(script, '{"exe":"/usr/games/game","class":"Game"}\n');
  app = spawn(program, ["--serve", "0"], {
    env: { ...process.env, XDG_DATA_HOME: data, XDG_CONFIG_HOME: data, HOME: data, DISPLAY: "", ORVANE_FAKE_FOREGROUND: script },
    stdio: ["ignore", "pipe", "pipe"],
  });
  return new Promise((resolve) => {
    let out = "";
    const done = (value) => { clearTimeout(timer); resolve(value); };
    const timer = setTimeout(() => done(false), 8000);
    const scan = (chunk) => {
      out += chunk;
      for (const m of out.matchAll(/^(\w+): (http:\/\/127\.0\.0\.1:\d+\/\S*)$/gm)) windows[m[1]] = m[2];
      if (windows.main && windows.overlay) done(true);
    };
    app.stdout.on("data", scan);
    app.stderr.on("data", scan);
    app.on("exit", () => done(false));
  });
}

before(async () => {
  if (why) return;
  if (!(await startServe())) {
    why = "this orvane-app printed no window addresses";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  if (app && app.exitCode === null) app.kill("SIGTERM");
  if (data) fs.rmSync(data, { recursive: true, force: true });
});

test("a violation builds the card for its target, and stopping there dismisses it", async (t) => {
  if (why) return t.skip(why);
  const overlay = await browser.newPage();
  const errors = [];
  overlay.on("pageerror", (e) => errors.push(String(e)));
  await overlay.goto(windows.overlay);
  await overlay.waitForSelector(".ov-card");
  assert.equal(await overlay.textContent(".ov-target"), "вне белого списка");

  const main = await browser.newPage();
  await main.goto(windows.main);
  const started = await main.evaluate(async () => {
    const api = await import("./js/api.js");
    return (await api.invoke("timer_start", { taskId: null })).active;
  });
  assert.equal(started, true);
  // The grace (2 s) passes on the real clock, then the watcher shows the overlay.
  await overlay.waitForFunction(() => document.querySelector(".ov-target")?.textContent === "game вне белого списка",
    null, { timeout: 15000 });
  await overlay.waitForFunction(() => document.querySelector(".ov-digits").textContent !== "--:--");
  await overlay.click(".ov-stop");
  await overlay.waitForFunction(() => document.querySelector(".ov-digits").textContent === "--:--", null, { timeout: 5000 });
  const snapshot = await main.evaluate(async () => (await import("./js/api.js")).invoke("timer_snapshot"));
  assert.equal(snapshot.active, false);
  assert.equal(await overlay.textContent(".ov-problem"), "");
  assert.deepEqual(errors, []);
});
