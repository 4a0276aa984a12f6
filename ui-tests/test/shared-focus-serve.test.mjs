// The timer page's conflict layer end to end: `orvane-app --serve` (B) and a headless instance
// (A) signed in to one account of the fake service's executable. B's publications are refused, so
// it runs its open-ended focus without sharing it; A then starts its own; B's page shows the two
// active segments and, told to continue with the other device, follows A.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { spawn } from "node:child_process";
import { launchChromium } from "../lib/browser.mjs";
import { BUILD_DIR, findProgram, startServe } from "../lib/serve.mjs";

const program = findProgram();
const fakeService = findProgram("orvane-fake-service");
const EMAIL = "pair@example.test";
const PASSWORD = "Pa55-word!";
const quietEnv = { ORVANE_FAKE_SECRETS: "memory", ORVANE_FAKE_LOCALE: "", no_proxy: "*" };

let why = !program ? `no orvane-app in ${BUILD_DIR}` : !fakeService ? "no orvane-fake-service" : null;
let fake = null;
let serve = null;
let other = null;
let browser = null;

// A child answering one JSON line per line written.
function lineChild(command, args, env) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ["pipe", "pipe", "ignore"] });
  const lines = readline.createInterface({ input: child.stdout });
  const queue = [];
  const waiting = [];
  lines.on("line", (l) => (waiting.length ? waiting.shift()(l) : queue.push(l)));
  const next = () => new Promise((resolve) => (queue.length ? resolve(queue.shift()) : waiting.push(resolve)));
  return { child, next, write: (value) => child.stdin.write(`${JSON.stringify(value)}\n`) };
}

function startFake() {
  const c = lineChild(fakeService, [], {});
  return {
    async address() { return JSON.parse(await c.next()).address; },
    async send(cmd) {
      c.write(cmd);
      return JSON.parse(await c.next());
    },
    stop() { c.child.stdin.end(); },
  };
}

// The headless instance: commands by id, events skipped.
function startHeadless(home) {
  const c = lineChild(program, ["--headless"], { ...quietEnv, XDG_DATA_HOME: home, HOME: home, DISPLAY: "" });
  let id = 0;
  return {
    async call(cmd, args = {}) {
      const mine = ++id;
      c.write({ id: mine, window: "main", cmd, args });
      for (;;) {
        const msg = JSON.parse(await c.next());
        if (msg.id === mine) return msg;
      }
    },
    stop() { c.child.stdin.end(); },
  };
}

before(async () => {
  if (why) return;
  fake = startFake();
  const base = await fake.address();
  await fake.send({ cmd: "account", email: EMAIL, password: PASSWORD });
  serve = await startServe(program, "shared-focus", { env: quietEnv, wait: ["main"] });
  if (!serve.address) {
    why = "this orvane-app printed no window addresses";
    return;
  }
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "orvane-focus-a-"));
  other = { home, instance: startHeadless(home) };
  const set = await other.instance.call("settings_set", { key: "api_url", value: base });
  if (!("ok" in set)) why = `the headless instance refused its address: ${JSON.stringify(set)}`;
  browser = await launchChromium();
  serve.base = base;
});

after(async () => {
  await browser?.close();
  other?.instance.stop();
  if (other) fs.rmSync(other.home, { recursive: true, force: true });
  serve?.stop();
  fake?.stop();
});

test("two open-ended focuses: the conflict layer, and following the other device", async (t) => {
  if (why) return t.skip(why);
  const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(serve.windows.main.replace(/#.*$/, "") + "#timer");
  const invoke = (cmd, args = {}) => page.evaluate(async ([c, a]) => {
    const api = await import("./js/core/api.js");
    return api.invoke(c, a).then((ok) => ({ ok }), (e) => ({ err: e.message }));
  }, [cmd, args]);

  assert.ok("ok" in await invoke("settings_set", { key: "api_url", value: serve.base }));
  const login = await invoke("auth_login", { email: EMAIL, password: PASSWORD });
  assert.equal(login.ok?.signed_in, true, JSON.stringify(login));
  const device = (await invoke("settings_get_all")).ok.device_id;
  assert.match(device, /^[0-9a-f]{16}$/);
  await fake.send({ cmd: "focus_refuse", device });
  const own = await invoke("timer_unplanned", { kind: "focus" });
  assert.equal(own.ok?.mode, "open_ended", JSON.stringify(own));

  assert.equal((await other.instance.call("auth_login", { email: EMAIL, password: PASSWORD })).ok?.signed_in, true);
  const first = await other.instance.call("timer_unplanned", { kind: "focus" });
  assert.equal(first.ok?.mode, "open_ended", JSON.stringify(first));

  await page.waitForSelector(".timer-conflict", { timeout: 30000 });
  assert.equal(await page.textContent(".timer-conflict h2"), "Два активных отрезка");
  assert.match(await page.textContent(".conflict-body"), /На другом устройстве тоже идёт отрезок/);
  await page.screenshot({ path: "/tmp/shared-focus-conflict.png" });
  await page.click("text=Продолжить с другого устройства");
  await page.waitForSelector(".timer-conflict", { state: "detached" });
  // The choice went through: nothing is held any more, and the timer is the other device's focus.
  await page.waitForFunction(async () => (await (await import("./js/core/api.js")).invoke("timer_conflict")) === null);
  const snap = (await invoke("timer_snapshot")).ok;
  assert.equal(snap.kind, "focus");
  assert.equal(snap.mode, "open_ended");
  const doc = await fake.send({ cmd: "focus_state", email: EMAIL });
  assert.notEqual(doc.owner_device, device, "the other device still owns the timer");
  assert.deepEqual(errors, []);
  await context.close();
});
