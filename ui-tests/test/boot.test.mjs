// The main page's first screen: the preload hints against the real imports, the views that load
// only on their first visit, and the one boot round trip, with the fake core and the real one.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, openPage, launchChromium } from "../lib/browser.mjs";
import { staticGraph, preloadHints } from "../lib/module-graph.mjs";
import { BUILD_DIR, findProgram, startServe } from "../lib/serve.mjs";

const UI = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../ui");
const INDEX = fs.readFileSync(path.join(UI, "index.html"), "utf8");
// The page's own module scripts, which the parser finds by itself.
const SCRIPTS = [...INDEX.matchAll(/<script type="module" src="([^"]+)"><\/script>/g)].map((m) => m[1]);

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

test("the preload hints name exactly the modules the first screen imports", () => {
  assert.deepEqual(SCRIPTS, ["js/core/theme.js", "js/core/readability.js", "js/shell/boot.js"]);
  // boot.js loads main.js by a dynamic import: main.js and everything it imports statically.
  const needed = staticGraph(UI, [...SCRIPTS, "js/shell/main.js"]).filter((f) => !SCRIPTS.includes(f));
  const hints = preloadHints(INDEX);
  assert.equal(new Set(hints).size, hints.length, "no hint twice");
  assert.deepEqual([...hints].sort(), [...needed].sort());
  // Of the views, only the first screen's and what it imports itself; the others load when opened.
  const views = (list) => list.filter((f) => f.startsWith("js/views/")).sort();
  assert.deepEqual(views(needed), views(staticGraph(UI, ["js/views/timer.js"])));
  // The hints come before the scripts that import them.
  assert.ok(INDEX.indexOf('rel="modulepreload"') < INDEX.indexOf('src="js/shell/boot.js"'));
});

test("the style and font hints name exactly the sheets app.css imports and the fonts they use", () => {
  const css = (name) => fs.readFileSync(path.join(UI, "css", name), "utf8");
  const sheets = [...css("app.css").matchAll(/@import url\("([^"]+)"\)/g)].map((m) => `css/${m[1]}`);
  const styleHints = [...INDEX.matchAll(/<link rel="preload" as="style" href="([^"]+)">/g)].map((m) => m[1]);
  assert.ok(sheets.length > 0);
  assert.deepEqual(styleHints, sheets, "in the imports' order");
  const fonts = new Set(sheets.flatMap((f) => [...css(f.slice(4)).matchAll(/url\("\.\.\/(fonts\/[^"]+)"\)/g)].map((m) => m[1])));
  const fontHints = [...INDEX.matchAll(/<link rel="preload" as="font" type="font\/woff2" href="([^"]+)" crossorigin>/g)].map((m) => m[1]);
  assert.deepEqual([...fontHints].sort(), [...fonts].sort());
});

test("the graph reader follows every static form and skips dynamic imports", () => {
  const dir = fs.mkdtempSync(path.join(fs.realpathSync("/tmp"), "orvane-graph-"));
  const write = (name, text) => {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  };
  write("a.js", [
    'import "./side.js";',
    'import one, { two } from "./b/c.js";',
    'export { three } from "./d.js";',
    'export * from "./e.js";',
    '// import "./commented.js";',
    'const later = () => import("./lazy.js");',
  ].join("\n"));
  for (const f of ["side.js", "d.js", "e.js"]) write(f, "");
  write("b/c.js", 'import { x } from "../d.js";\nimport * as all from "./f.js";');
  write("b/f.js", "");
  try {
    assert.deepEqual(staticGraph(dir, ["a.js"]).sort(), ["a.js", "b/c.js", "b/f.js", "d.js", "e.js", "side.js"]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The fake core answers the boot command from its answers to the separate commands.
function bootAnswers(parts) {
  return {
    ...parts,
    boot_state: { settings: parts.settings_get_all, profile: parts.profile_get, auth: parts.auth_status, day_zone: 3600 },
  };
}

test("with the boot answer the page asks none of its parts again before the first screen", async () => {
  const context = await env.browser.newContext();
  const { page, fake, errors } = await openPage(env, context, {
    path: "/index.html",
    handlers: bootAnswers({
      settings_get_all: { language: "en" },
      profile_get: { name: "Ada Lovelace", avatar: null },
      auth_status: { signed_in: true, email: "ada@example.org" },
    }),
  });
  await fake.waitForListen("look:changed");
  const order = fake.commands().filter((c) => c !== "window_bars");
  assert.equal(order[0], "boot_state");
  const router = order.indexOf("timer_snapshot");
  assert.ok(router > 0);
  for (const c of ["settings_get_all", "profile_get", "auth_status", "day_zone"]) {
    const at = order.indexOf(c);
    assert.ok(at === -1 || at > router, `${c} is not asked before the first screen`);
  }
  assert.equal(await page.title(), "Lurven");
  const shown = await page.evaluate(async () => ({
    who: document.querySelector(".rail-profile .who b").firstChild.textContent,
    mail: document.querySelector(".rail-profile .who > span").textContent,
    day: (await import("/js/core/format.js")).dayKeyAt(Date.UTC(2026, 0, 1, 23, 30)),
  }));
  assert.deepEqual(shown, { who: "Ada Lovelace", mail: "ada@example.org", day: "2026-01-02" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("a boot answer with failed parts asks those parts on their own", async () => {
  const context = await env.browser.newContext();
  const { page, fake, errors } = await openPage(env, context, {
    path: "/index.html",
    handlers: {
      settings_get_all: { language: "en" },
      profile_get: { name: "Grace", avatar: null },
      boot_state: { settings: null, profile: null, auth: { signed_in: false }, day_zone: 0,
        failed: { settings: "внутренняя ошибка", profile: "внутренняя ошибка" } },
    },
  });
  await fake.waitForListen("look:changed");
  const order = fake.commands().filter((c) => c !== "window_bars");
  assert.deepEqual(order.slice(0, 3), ["boot_state", "settings_get_all", "profile_get"]);
  assert.equal(await page.title(), "Lurven");
  assert.equal(await page.evaluate(() => document.querySelector(".rail-profile .who b").firstChild.textContent), "Grace");
  assert.deepEqual(errors, []);
  await context.close();
});

test("each view loaded on its first visit keeps the title and icon the rail showed", async () => {
  for (const language of ["en", "ru"]) {
    const context = await env.browser.newContext();
    const { page, fake } = await openPage(env, context, {
      path: "/index.html", handlers: { settings_get_all: { language } },
    });
    await fake.waitForListen("look:changed");
    const got = await page.evaluate(async () => {
      const { LATER_VIEWS } = await import("/js/shell/main.js");
      const { viewInfo } = await import("/js/core/router.js");
      const out = [];
      for (const [id, load] of Object.entries(LATER_VIEWS)) {
        const own = await load();
        out.push({ id, shown: viewInfo(id), own: { title: own.title, icon: own.icon } });
      }
      return out;
    });
    assert.equal(got.length, 10);
    for (const { id, shown, own } of got) assert.deepEqual(shown, own, `${id} (${language})`);
    await context.close();
  }
});

test("a view loaded on its first visit mounts, and a second visit mounts it again", async () => {
  const context = await env.browser.newContext();
  const { page, fake, errors } = await openPage(env, context, {
    path: "/index.html", handlers: { settings_get_all: { language: "en" } },
  });
  await fake.waitForListen("look:changed");
  const loaded = () => page.evaluate(() => performance.getEntriesByType("resource")
    .map((e) => new URL(e.name).pathname).filter((p) => p.startsWith("/js/views/")));
  const first = staticGraph(UI, ["js/views/timer.js"]).filter((f) => f.startsWith("js/views/")).map((f) => `/${f}`);
  assert.deepEqual((await loaded()).sort(), first.sort(), "only the timer's view and its own imports load with the page");
  assert.ok(!first.includes("/js/views/habits.js"));
  for (const id of ["habits", "timer", "habits"]) {
    await page.evaluate((v) => { location.hash = v; }, id);
    // The rail hides on the timer's screen: the tab is only attached there.
    await page.waitForSelector(`#nav .tab.active[data-view=${id}]`, { state: "attached" });
    await page.waitForFunction((v) => document.body.dataset.view === v
      && document.querySelector("#view .view-host")?.childElementCount > 0
      && !document.querySelector("#view .view-host > .card > .error"), id);
  }
  assert.ok((await loaded()).includes("/js/views/habits.js"));
  assert.deepEqual(errors, []);
  await context.close();
});

// Against the real core: the boot answer's parts are what the separate commands answer.
test("the real core's boot answer equals its separate commands", async (t) => {
  const program = findProgram();
  if (!program) return t.skip(`no orvane-app in ${BUILD_DIR}`);
  const serve = await startServe(program, "boot");
  if (!serve.address) {
    serve.stop();
    return t.skip("this orvane-app has no serve host");
  }
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    await page.goto(serve.address);
    await page.waitForSelector("#nav .rail-nav .tab", { state: "attached", timeout: 10000 });
    const got = await page.evaluate(async () => {
      const api = await import("./js/core/api.js");
      const boot = await api.bootState();
      const [settings, profile, auth, zone] = await Promise.all(
        ["settings_get_all", "profile_get", "auth_status", "day_zone"].map((c) => api.invoke(c)));
      return { boot, separate: { settings, profile, auth, day_zone: zone } };
    });
    assert.ok(got.boot, "the core answers the boot command");
    assert.equal(got.boot.failed, undefined);
    // The database's size is read anew each time, and the watcher may write between the two reads.
    const sized = (p) => ({ ...p, db_bytes: p.db_bytes > 0 });
    got.boot.profile = sized(got.boot.profile);
    got.separate.profile = sized(got.separate.profile);
    for (const key of ["settings", "profile", "auth", "day_zone"]) assert.deepEqual(got.boot[key], got.separate[key], key);
    assert.deepEqual(errors, []);
    await page.close();
  } finally {
    await browser.close();
    serve.stop();
  }
});

test("the last start's English dictionary loads while the boot answer is awaited, and only then", async () => {
  for (const [remembered, early] of [["en", true], ["ru", false], [null, false]]) {
    const context = await env.browser.newContext();
    if (remembered) await context.addInitScript((v) => localStorage.setItem("orvane:last-language", v), remembered);
    let release;
    const gate = new Promise((r) => { release = r; });
    const { page, fake } = await openPage(env, context, {
      path: "/index.html",
      handlers: { boot_state: async () => { await gate; return { settings: { language: "en" }, day_zone: 0 }; } },
    });
    await fake.waitFor(() => fake.commands().includes("boot_state"), "boot asked");
    const dictionary = () => page.evaluate(() => performance.getEntriesByType("resource")
      .some((e) => new URL(e.name).pathname === "/js/core/i18n/en.js"));
    if (early) await page.waitForFunction(() => performance.getEntriesByType("resource")
      .some((e) => new URL(e.name).pathname === "/js/core/i18n/en.js"));
    else {
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(await dictionary(), false, `not loaded early after ${remembered}`);
    }
    release();
    await fake.waitForListen("look:changed");
    assert.equal(await page.title(), "Lurven");
    assert.equal(await page.evaluate(() => localStorage.getItem("orvane:last-language")), "en");
    await context.close();
  }
});
