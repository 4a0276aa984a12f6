// Router, history and layers: one history entry per surface, Back, Escape, focus and deferred refreshes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

// A page with the router started over small test views that log their mounts.
async function routerPage(hash = "") {
  const context = await env.browser.newContext();
  const p = await openPage(env, context, { hash });
  await p.page.evaluate(async () => {
    const r = await import("/js/core/router.js");
    window.__r = r;
    window.__layer = await import("/js/core/layer.js");
    window.__log = [];
    const log = (s) => window.__log.push(s);
    const view = (id, more = () => {}) => ({
      title: id.toUpperCase(),
      icon: "list",
      mount(root, opts) {
        log(`mount ${id} ${opts.again}`);
        root.innerHTML = `<div class="screen"><h2>${id}</h2><input id="f-${id}"><button id="b-${id}">b</button></div>`;
        r.onUnmount(root, () => log(`unmount ${id}`));
        return more(root, opts);
      },
    });
    for (const id of ["timer", "tasks", "notes", "profile", "game"]) r.registerView(id, view(id));
    r.registerView("fails", view("fails", () => { throw "просто строка"; }));
    r.registerView("late", view("late", () => new Promise((_, no) => setTimeout(() => no(new Error("поздно")), 150))));
    r.registerView("refreshed", view("refreshed", (root) => r.registerRefresh(root, () => log("refresh refreshed"))));
    window.__base = history.length;
    r.startRouter("timer", (await import("/js/shell/navigation.js")).rail);
  });
  const log = () => p.page.evaluate(() => window.__log.splice(0));
  return { context, ...p, log };
}

// History length counted from the entry the page was loaded in.
const hashAndLength = (page) => page.evaluate(() => [location.hash, history.length - window.__base + 1]);

test("start: the address decides, else the default in place of the current entry", async () => {
  {
    const { context, page, log } = await routerPage("");
    assert.deepEqual(await hashAndLength(page), ["#timer", 1]);
    assert.deepEqual(await log(), ["mount timer false"]);
    await context.close();
  }
  {
    const { context, page, log } = await routerPage("#game");
    assert.deepEqual(await hashAndLength(page), ["#profile", 1]);
    assert.deepEqual(await log(), ["mount profile false"]);
    assert.equal(await page.evaluate(() => localStorage.getItem("orvane:profile-open")), "appearance");
    await context.close();
  }
  {
    const { context, page } = await routerPage("#nothing-here");
    assert.deepEqual(await hashAndLength(page), ["#timer", 1]);
    await context.close();
  }
});

test("navigate: one entry per change of view, the same view starts again, unknown ids", async () => {
  const { context, page, log } = await routerPage("");
  await log();
  await page.evaluate(() => window.__r.navigate("tasks"));
  await page.waitForFunction(() => document.body.dataset.view === "tasks");
  assert.deepEqual(await log(), ["unmount timer", "mount tasks false"]);
  assert.deepEqual(await hashAndLength(page), ["#tasks", 2]);

  // The same view: mounted afresh, layers closed, scrolled up, no new entry.
  await page.evaluate(() => {
    window.__layer.openLayer({ title: "x", onClose: () => window.__log.push("layer closed") });
    document.getElementById("view").style.height = "100px";
    document.querySelector("#view .screen").style.height = "2000px";
    document.getElementById("view").scrollTop = 500;
    window.__r.navigate("tasks");
  });
  assert.deepEqual(await log(), ["unmount tasks", "layer closed", "mount tasks false"]);
  assert.equal(await page.evaluate(() => document.getElementById("view").scrollTop), 0);
  assert.equal((await hashAndLength(page))[1], 3, "the layer's own entry stays behind, none for the view");

  // An unknown id with another hash: the address changes, the view stays.
  await page.evaluate(() => window.__r.navigate("ghost"));
  await page.waitForFunction(() => location.hash === "#ghost");
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(await page.evaluate(() => document.body.dataset.view), "tasks");
  // With the hash already naming it: the view is taken down and "not found" shows.
  await page.evaluate(() => window.__r.navigate("ghost"));
  assert.equal(await page.evaluate(() => document.getElementById("view").textContent), "экран не найден");
  assert.equal(await page.evaluate(() => document.querySelectorAll("#nav .active").length), 0);

  // Back returns to the previous view.
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => document.body.dataset.view === "tasks");
  await context.close();
});

test("mount failures: a plain string shows itself, a late failure shows nowhere", async () => {
  const { context, page } = await routerPage("");
  await page.evaluate(() => window.__r.navigate("fails"));
  await page.waitForSelector(".view-host .card .error");
  assert.equal(await page.evaluate(() => document.querySelector(".view-host .card .error").textContent), "просто строка");
  await page.evaluate(() => window.__r.navigate("late"));
  await page.waitForFunction(() => document.body.dataset.view === "late");
  await page.evaluate(() => window.__r.navigate("notes"));
  await page.waitForFunction(() => document.body.dataset.view === "notes");
  await new Promise((r) => setTimeout(r, 250));
  assert.equal(await page.evaluate(() => document.querySelectorAll(".error").length), 0);
  const got = await page.evaluate(() => {
    const loose = document.createElement("div");
    let called = 0;
    window.__r.onUnmount(loose, () => { called += 1; });
    const root = document.querySelector(".view-host");
    const seen = [];
    root.addEventListener("view:unmount", () => seen.push("root"));
    document.getElementById("view").addEventListener("view:unmount", () => seen.push("host"));
    document.addEventListener("view:unmount", () => seen.push("document"));
    window.__r.navigate("tasks");
    return new Promise((resolve) => setTimeout(() => {
      let late = 0;
      window.__r.onUnmount(root, () => { late += 1; });
      resolve({ called, late, seen, looseGone: window.__r.unmounted(loose), rootGone: window.__r.unmounted(root) });
    }, 50));
  });
  assert.deepEqual(got, { called: 1, late: 1, seen: ["root"], looseGone: true, rootGone: true });
  await context.close();
});

test("refreshes wait for layers and typing; refreshers refresh, remount remounts", async () => {
  const { context, page, log } = await routerPage("#notes");
  await log();
  await page.evaluate(() => window.__r.refreshView("tasks"));
  assert.deepEqual(await log(), [], "another view's refresh does nothing");

  await page.evaluate(() => {
    window.__layer.openLayer({ title: "a" });
    window.__layer.openSheet({ body: document.createElement("div") });
    window.__r.refreshView();
    window.__r.refreshView();
  });
  assert.deepEqual(await log(), []);
  await page.evaluate(() => history.back());
  await new Promise((r) => setTimeout(r, 80));
  assert.deepEqual(await log(), [], "one layer still open");
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => window.__log.length > 0);
  await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(await log(), ["unmount notes", "mount notes true"], "refreshed once after the last layer");

  await page.focus("#f-notes");
  await page.evaluate(() => window.__r.refreshView());
  assert.deepEqual(await log(), []);
  await page.evaluate(() => document.activeElement.blur());
  await page.waitForFunction(() => window.__log.length > 0);
  assert.deepEqual(await log(), ["unmount notes", "mount notes true"]);

  await page.evaluate(() => window.__r.navigate("refreshed"));
  await page.waitForFunction(() => document.body.dataset.view === "refreshed");
  await log();
  await page.evaluate(() => window.__r.refreshView());
  assert.deepEqual(await log(), ["refresh refreshed"]);
  await page.evaluate(() => window.__r.remount());
  assert.deepEqual(await log(), ["unmount refreshed", "mount refreshed true"]);
  await context.close();
});

test("layers: back closes the newest, several at once, removal out of order, hash changes", async () => {
  const { context, page } = await routerPage("#tasks");
  const state = () => page.evaluate(() => ({
    open: [...document.querySelectorAll(".m-layer h2, .m-sheet-wrap .desktop-sheet-head h2")].map((h) => h.textContent),
    closed: window.__closed, hash: location.hash, len: history.length,
  }));
  await page.evaluate(() => {
    window.__closed = [];
    for (const t of ["one", "two", "three"]) window.__layer.openLayer({ title: t, onClose: () => window.__closed.push(t) });
  });
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => window.__closed.length === 1);
  assert.deepEqual((await state()).open, ["one", "two"]);
  await page.evaluate(() => history.go(-2));
  await page.waitForFunction(() => window.__closed.length === 3);
  assert.deepEqual((await state()).closed, ["three", "two", "one"], "newest first");

  // Closing a layer that is not on top removes it at once; its entry stays harmless.
  await page.evaluate(() => {
    window.__closed = [];
    window.__a = window.__layer.openLayer({ title: "a", onClose: () => window.__closed.push("a") });
    window.__layer.openLayer({ title: "b", onClose: () => window.__closed.push("b") });
    window.__layer.closeLayer(window.__a.node);
  });
  assert.deepEqual((await state()).open, ["b"]);
  await page.evaluate(() => history.back());
  await page.waitForFunction(() => window.__closed.length === 2);
  assert.deepEqual((await state()).open, []);

  // A change of screen by hash takes a layer and a sheet off and runs both callbacks.
  await page.evaluate(() => {
    window.__closed = [];
    window.__layer.openLayer({ title: "l", onClose: () => window.__closed.push("layer") });
    const body = document.createElement("div");
    body.innerHTML = "<h2>s</h2><p>text</p>";
    window.__layer.openSheet({ body, onClose: () => window.__closed.push("sheet") });
    location.hash = "notes";
  });
  await page.waitForFunction(() => document.body.dataset.view === "notes");
  const s = await state();
  assert.deepEqual(s.open, []);
  assert.deepEqual(s.closed.sort(), ["layer", "sheet"]);
  await page.evaluate(() => history.go(-2));
  await page.waitForFunction(() => history.state?.layer !== undefined || true);
  await context.close();
});

test("layers: Escape, guards, leaver, close-then-navigate, empty callback, focus", async () => {
  const { context, page } = await routerPage("#tasks");
  // Escape closes the top layer; with a guard on top it does nothing here.
  await page.evaluate(() => {
    window.__closed = [];
    window.__layer.openLayer({ title: "under", onClose: () => window.__closed.push("under") });
    window.__release = window.__layer.holdBack(() => window.__closed.push("guard"));
  });
  await page.keyboard.press("Escape");
  await new Promise((r) => setTimeout(r, 80));
  assert.deepEqual(await page.evaluate(() => window.__closed), []);
  await page.evaluate(() => {
    window.__empty = 0;
    window.__layer.whenLayersGone(() => { window.__empty += 1; });
    window.__release();
  });
  await page.waitForFunction(() => history.state?.layer === 1 || history.state?.layer > 0);
  assert.equal(await page.evaluate(() => window.__empty), 0, "a layer still open");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => window.__closed.includes("under"));
  await page.waitForFunction(() => window.__empty === 1);
  assert.deepEqual(await page.evaluate(() => window.__closed), ["under"], "a released guard never calls back");

  // Two quick taps through leaver run once; a navigation in `then` lands after the step back.
  await page.evaluate(() => {
    window.__ran = 0;
    const sheet = window.__layer.openSheet({ body: document.createElement("div") });
    const leave = window.__layer.leaver(() => sheet);
    leave(() => { window.__ran += 1; window.__r.navigate("notes"); });
    leave(() => { window.__ran += 1; });
  });
  await page.waitForFunction(() => document.body.dataset.view === "notes");
  await new Promise((r) => setTimeout(r, 80));
  assert.equal(await page.evaluate(() => [window.__ran, location.hash].join(" ")), "1 #notes");

  // Focus moves into the card, Tab wraps inside it, and comes back to the opener.
  await page.focus("#b-notes");
  await page.evaluate(() => {
    const body = document.createElement("div");
    body.innerHTML = '<input id="l1"><button id="l2">x</button>';
    window.__layer.openLayer({ title: "focus", body });
  });
  await page.waitForFunction(() => document.activeElement?.tagName === "H2");
  const order = [];
  for (let i = 0; i < 4; i += 1) {
    await page.keyboard.press("Tab");
    order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
  }
  assert.deepEqual(order, ["m-icon", "l1", "l2", "m-icon"]);
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "l2");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".m-layer"));
  assert.equal(await page.evaluate(() => document.activeElement.id), "b-notes");

  // A click on the backdrop closes; a click inside the card does not.
  await page.evaluate(() => window.__layer.openLayer({ title: "backdrop" }));
  await page.mouse.click(5, 5);
  await page.waitForFunction(() => !document.querySelector(".m-layer"));
  await context.close();
});

test("section layers: close button, backdrop, Tab inside, focus back to the row", async () => {
  const { context, page } = await routerPage("#tasks");
  const got = await page.evaluate(async () => {
    const s = await import("/js/views/profile/mobile-sections.js");
    const row = s.mobileRow("user", "Аккаунт", "", () => {
      const body = document.createElement("div");
      body.innerHTML = '<button id="in1">1</button><button id="in2">2</button>';
      window.__sec = s.openMobileSection("Аккаунт", body, { onClose: () => { window.__secClosed = (window.__secClosed || 0) + 1; } });
    });
    row.id = "row";
    const group = s.mobileGroup("", [row, s.mobileRow("lock", "Пароль", "смена", null)]);
    document.querySelector("#view .screen").append(group);
    row.focus();
    row.click();
    const layer = window.__sec.node;
    return {
      heading: group.querySelector("h4") === null,
      order: [...group.querySelectorAll(".ma-menu-row b")].map((b) => b.textContent),
      small: row.querySelector("small").textContent,
      classes: layer.className,
      label: layer.getAttribute("aria-label"),
      close: layer.querySelector(".ma-modal-card .m-layer-head button").getAttribute("aria-label"),
      focused: document.activeElement.tagName,
    };
  });
  assert.equal(got.heading, true);
  assert.deepEqual(got.order, ["Аккаунт", "Пароль"]);
  assert.equal(got.small, "");
  assert.equal(got.classes, "m-layer ma-layer ma-modal");
  assert.equal(got.label, "Аккаунт");
  assert.equal(got.close, "Закрыть");
  assert.equal(got.focused, "H2");
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "in2");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Закрыть");
  await page.mouse.click(400, 300);
  assert.equal(await page.evaluate(() => !!document.querySelector(".ma-layer")), true, "a click inside the card keeps it");
  await page.mouse.click(3, 3);
  await page.waitForFunction(() => !document.querySelector(".ma-layer"));
  assert.equal(await page.evaluate(() => [window.__secClosed, document.activeElement.id].join(" ")), "1 row");
  await context.close();
});
