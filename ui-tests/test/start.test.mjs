// The command bridge, the boot and the main page's start sequence, and the secondary pages: which
// commands each page sends, and that none breaks its content security policy.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";
import { NonText, PERMISSIONS } from "../lib/fake-core.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

async function mainPage(handlers = {}, options = {}) {
  const context = await env.browser.newContext();
  const p = await openPage(env, context, { path: "/index.html", handlers, ...options });
  await p.fake.waitForListen("look:changed");
  return { context, ...p };
}

test("bridge: arguments, payloads and the shape of failures", async () => {
  const context = await env.browser.newContext();
  const { page, fake, consoleLines } = await openPage(env, context, {
    handlers: {
      settings_get_all: { language: "en" },
      tasks_create: () => { throw "название пустое"; },
      tasks_delete: () => { throw new NonText({ code: 7 }); },
    },
  });
  const got = await page.evaluate(async () => {
    const api = await import("/js/core/api.js");
    const out = {};
    out.settings = await api.invoke("settings_get_all");
    const fail = (p) => p.then(() => "resolved", (e) => `${e instanceof Error}:${e.message}`);
    out.text = await fail(api.invoke("tasks_create", { title: "" }));
    out.nonTextRu = await fail(api.invoke("tasks_delete", { id: 1 }));
    await (await import("/js/core/i18n.js")).loadLang();
    out.nonTextEn = await fail(api.invoke("tasks_delete", { id: 1 }));
    out.missing = await fail(api.invoke("detox_state"));
    let payload = null;
    await api.listen("number:event", (p) => { payload = p; });
    window.__orvaneFakeEmit("number:event", 42);
    out.payload = payload;
    return out;
  });
  assert.deepEqual(fake.calls[0], { command: "settings_get_all", args: {} }, "no arguments send an empty object");
  assert.deepEqual(got.settings, { language: "en" });
  assert.equal(got.text, "true:название пустое");
  assert.equal(got.nonTextRu, "true:внутренняя ошибка");
  assert.equal(got.nonTextEn, "true:internal error");
  assert.equal(got.missing, "true:Command detox_state not found");
  assert.equal(got.payload, 42);
  assert.ok(consoleLines.some((l) => l.type === "error" && l.text.startsWith("команда tasks_delete не выполнена:")));
  await context.close();
});

test("bridge without the page interface rejects with the internal error", async () => {
  const context = await env.browser.newContext();
  const page = await context.newPage();
  await page.goto(env.server.origin + "/__harness.html");
  const got = await page.evaluate(async () => {
    const api = await import("/js/core/api.js");
    const invoked = await api.invoke("settings_get_all").then(() => "ok", (e) => e.message);
    let threw = false;
    try { api.listen("x", () => {}); } catch { threw = true; }
    return { invoked, threw };
  });
  assert.deepEqual(got, { invoked: "внутренняя ошибка", threw: true });
  await context.close();
});

test("start sequence: language first, then owner, account and zone, router, subscriptions", async () => {
  const { context, page, fake, errors } = await mainPage({
    settings_get_all: { language: "en" },
    profile_get: { name: "Ada Lovelace", avatar: null },
    auth_status: { signed_in: true, email: "ada@example.org" },
  });
  // The theme module runs before everything and tells the window frame directly. This fake has no
  // boot command, so each part is asked on its own, in this order.
  const all = fake.commands().filter((c) => c !== "window_bars");
  assert.equal(all[0], "boot_state");
  const order = all.slice(1);
  assert.equal(order[0], "settings_get_all");
  assert.equal(order[1], "profile_get");
  const at = (c) => order.indexOf(c);
  assert.ok(at("auth_status") > at("profile_get") && at("day_zone") > at("profile_get"));
  assert.ok(at("timer_snapshot") > at("auth_status"), "the router starts after account and zone");
  assert.ok(at("sync_wake") > at("timer_snapshot"));
  for (const name of ["language", "timer:open", "sync:done", "tokens:spent", "enforcement:warn", "enforcement:sound",
    "timer:finished", "mini:shown", "breath:expand", "timer:snapshot", "look:changed", "notifications:changed", "notice"]) {
    assert.ok(fake.listens.includes(name), `subscribes to ${name}`);
  }
  assert.equal(await page.title(), "Lurven");
  assert.equal(await page.evaluate(() => location.hash), "#timer");
  assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
  await page.evaluate(() => { location.hash = "tasks"; });
  await page.waitForSelector("#nav .tab.active[data-view=tasks]");
  // The tasks view's module loads on this first visit.
  await page.waitForSelector("#view h2");
  const rail = await page.evaluate(() => ({
    tabs: [...document.querySelectorAll("#nav .rail-nav .tab > span:first-of-type")].map((s) => s.textContent),
    who: document.querySelector(".rail-profile .who b").firstChild.textContent,
    mail: document.querySelector(".rail-profile .who > span").textContent,
    head: document.querySelector("#view h2").textContent,
    bell: !!document.querySelector(".rail-brand .bell"),
    csp: window.__cspViolations,
  }));
  assert.deepEqual(rail.tabs, ["Timer", "Tasks", "Notes", "Statistics", "Habits", "Recovery", "Phone away", "Meadow"]);
  assert.equal(rail.who, "Ada Lovelace");
  assert.equal(rail.mail, "ada@example.org");
  assert.equal(rail.head, "Tasks");
  assert.ok(rail.bell);
  assert.deepEqual(rail.csp, []);
  assert.deepEqual(errors, []);
  const refused = fake.calls.filter((c) => !PERMISSIONS.main.has(c.command));
  assert.deepEqual(refused, [], "the main page sends only granted commands");
  await context.close();
});

test("a failing bell is logged by name and the rest of the start still runs", async () => {
  const { context, page, fake, consoleLines } = await mainPage({}, { failListen: ["notifications:changed"] });
  await fake.waitForListen("timer:finished");
  assert.equal(await page.evaluate(() => !!document.querySelector(".rail-brand .bell")), false);
  assert.ok(consoleLines.some((l) => l.text.startsWith("startBell: не запущена")));
  assert.ok(fake.listens.includes("tokens:spent"));
  await context.close();
});

test("sync: wake-ups, done reports and the account change", async () => {
  const { context, page, fake } = await mainPage({ tasks_list: [{ id: 1 }, { id: 2 }] });
  const count = (c) => fake.commands().filter((x) => x === c).length;

  const wakes = count("sync_wake");
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "visible" });
    document.dispatchEvent(new Event("visibilitychange"));
    window.dispatchEvent(new Event("online"));
  });
  await fake.waitFor(() => count("sync_wake") === wakes + 2, "two wake-ups");

  fake.reset();
  await fake.emit("sync:done", { received: 0 });
  await fake.waitFor(() => count("tasks_list") === 1, "rail counters re-read");
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(count("profile_get"), 0, "no rows received: only the counters");
  assert.equal(count("look_state"), 0);
  assert.ok(await page.evaluate(() => !!localStorage.getItem("orvane:last-sync")));

  fake.reset();
  await fake.emit("sync:done", { received: 3 });
  await fake.waitFor(() => count("profile_get") === 1 && count("look_state") === 1, "owner and look re-read");

  fake.reset();
  await page.evaluate(() => window.dispatchEvent(new Event("orvane:account-changed")));
  // The rail's counters, then the view shown again, which reads the tasks too.
  await fake.waitFor(() => count("day_zone") === 1 && count("profile_get") === 1 && count("tasks_list") >= 1,
    "owner, zone and counters re-read");
  assert.equal(await page.evaluate(() => localStorage.getItem("orvane:last-sync")), null);

  await new Promise((r) => setTimeout(r, 150));
  fake.reset();
  await fake.emit("tokens:spent", null);
  await fake.waitFor(() => count("tasks_list") >= 1, "tokens spent re-read the counters");
  assert.equal(await page.evaluate(() => document.querySelector('#nav [data-view="tasks"] .rail-count').textContent), "2");

  const before = await page.evaluate(() => performance.timeOrigin);
  await fake.emit("language", null);
  await page.waitForFunction((t) => performance.timeOrigin !== t, before);
  await context.close();
});

test("secondary pages: language only, granted commands only, no policy violations", async () => {
  for (const [windowName, path] of [["overlay", "/overlay.html"], ["mini", "/mini.html"]]) {
    const context = await env.browser.newContext();
    const { page, fake, errors } = await openPage(env, context, {
      windowName, path, handlers: { settings_get_all: { language: "en" } },
    });
    await fake.waitForListen("language");
    assert.equal(await page.title(), "Lurven");
    const sent = fake.commands();
    assert.ok(sent.includes("settings_get_all"));
    for (const c of sent) assert.ok(PERMISSIONS[windowName].has(c), `${windowName} sends only granted commands (${c})`);
    if (windowName === "mini") {
      assert.ok(sent.includes("window_bars"), "the theme module tells the mini window's frame");
      // The shared modules load here too, but reach no command of the main window alone.
      const refused = await page.evaluate(async () => {
        const api = await import("/js/core/api.js");
        await import("/js/core/router.js");
        await import("/js/widgets/ui.js");
        return api.invoke("timer_stop").then(() => "ok", (e) => e.message);
      });
      assert.equal(refused, "Command timer_stop not allowed by ACL");
    } else {
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "night");
    }
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("phase colours: the first tinted paint has no transition, later changes do", async () => {
  const { context, page } = await mainPage();
  await page.waitForFunction(() => document.body.dataset.live === "1");
  const got = await page.evaluate(() => {
    const body = document.body;
    const duration = () => getComputedStyle(body).transitionDuration;
    const live = duration();
    delete body.dataset.live;
    const first = duration();
    body.dataset.live = "1";
    return { phased: body.classList.contains("phased"), first, live };
  });
  assert.ok(got.phased);
  assert.equal(got.first, "0s");
  assert.equal(got.live, "0.5s");
  await context.close();
});
