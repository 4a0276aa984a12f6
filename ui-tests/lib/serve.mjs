// The real core's serve host for end-to-end page tests: `<program> --serve 0` in a fresh data
// folder, the first address it prints and each window's ("main: http://…" lines). It waits for
// the windows named in `wait`, else for any address; `address` is null when that does not come
// within 8 s. `env` adds to the program's environment; `data` is the folder, removed by stop().
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync, spawn } from "node:child_process";
import { before, after } from "node:test";
import { launchChromium } from "./browser.mjs";

export const BUILD_DIR = process.env.ORVANE_BUILD_DIR
  || path.resolve(path.dirname(new URL(import.meta.url).pathname), "../../build");

export function findProgram(name = "orvane-app") {
  return [path.join(BUILD_DIR, name), path.join(BUILD_DIR, "app", name)].find((p) => fs.existsSync(p)) ?? null;
}

// The guest profile database somewhere under a serve host's data folder.
export function findProfileDb(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      const found = findProfileDb(p);
      if (found) return found;
    } else if (entry.name === "guest.db") {
      return p;
    }
  }
  return null;
}

// The environment of a C++ program a test starts. Under libfaketime (the date sweep) the program
// keeps the real monotonic clock: with it moved, every timed wait inside the program hangs.
export function programEnv(extra = {}) {
  const real = process.env.FAKETIME ? { FAKETIME_DONT_FAKE_MONOTONIC: "1" } : {};
  return { ...process.env, ...real, ...extra };
}

export async function startServe(program, tag, { env = {}, wait = [], data: given } = {}) {
  const data = given ?? fs.mkdtempSync(path.join(os.tmpdir(), `orvane-${tag}-`));
  const child = spawn(program, ["--serve", "0"], {
    env: programEnv({ XDG_DATA_HOME: data, XDG_CONFIG_HOME: data, HOME: data, DISPLAY: "", ...env }),
    stdio: ["ignore", "pipe", "pipe"],
  });
  const windows = {};
  const address = await new Promise((resolve) => {
    let out = "";
    const done = (value) => { clearTimeout(timer); resolve(value); };
    const timer = setTimeout(() => done(null), 8000);
    const scan = (chunk) => {
      out += chunk;
      for (const m of out.matchAll(/^(\w+): (https?:\/\/127\.0\.0\.1:\d+\/\S*)$/gm)) windows[m[1]] = m[2];
      const m = out.match(/https?:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (m && wait.every((w) => windows[w])) done(m[0]);
    };
    child.stdout.on("data", scan);
    child.stderr.on("data", scan);
    child.on("exit", () => done(null));
  });
  return {
    address,
    windows,
    data,
    stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      fs.rmSync(data, { recursive: true, force: true });
    },
  };
}

// The set-up of a page test against the real core with its profile database: the served program
// started before the tests (with `env` added), the guest database found, a browser launched, all
// of it stopped after. `why` says why the tests skip; `sql` runs a statement on the database
// beside the program and answers its output; `open` shows the served page at `#hash` in a context of
// its own (UTC) and collects its errors; `seed`, if given, is run with it before the tests.
// `now`, an instant such as "2026-12-30T15:00:00Z", pins the core's clock and, through `context`
// (which `open` uses), the page's: the test then sees the same day on whatever day it runs.
export function servedProfile(tag, { env = {}, seed = null, now = null } = {}) {
  const program = findProgram();
  const s = { serve: null, browser: null, db: null, now, why: program ? null : `no orvane-app in ${BUILD_DIR}` };
  s.context = async (options = {}) => {
    const context = await s.browser.newContext({ timezoneId: "UTC", ...options });
    if (now) await context.clock.setFixedTime(new Date(now));
    return context;
  };
  s.sql = (query) => execFileSync("/usr/bin/sqlite3", [s.db], { input: `.timeout 5000\n${query}\n` }).toString().trim();
  s.open = async (hash, viewport = { width: 1280, height: 800 }) => {
    const context = await s.context({ viewport });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(`${s.serve.address}#${hash}`);
    return { context, page, errors };
  };
  before(async () => {
    if (s.why) return;
    s.serve = await startServe(program, tag, { env: now ? { ORVANE_FAKE_NOW: now, ...env } : env });
    if (!s.serve.address) {
      s.why = "this orvane-app printed no address";
      return;
    }
    s.db = findProfileDb(s.serve.data);
    if (!s.db || !fs.existsSync("/usr/bin/sqlite3")) {
      s.why = "no profile database or no sqlite3";
      return;
    }
    // The program keeps its database open; SQLite lets a second writer in between its writes.
    if (seed) seed(s.sql);
    s.browser = await launchChromium();
  });
  after(async () => {
    await s.browser?.close();
    s.serve?.stop();
  });
  return s;
}
