// The rail's counters and profile entry, the sections menu, style tokens by day and night, and the
// screenshots of the main page for review.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, openPage } from "../lib/browser.mjs";

const SHOTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../screenshots");

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

async function mainPage(handlers = {}, { hash = "#tasks", viewport = { width: 1100, height: 720 }, init = null, touch = false } = {}) {
  const context = await env.browser.newContext({ viewport, hasTouch: touch });
  if (init) await context.addInitScript(init);
  const p = await openPage(env, context, { path: "/index.html", handlers, hash });
  await p.fake.waitForListen("look:changed");
  return { context, ...p };
}

const counter = (page, id) => page.evaluate((v) => document.querySelector(`#nav [data-view="${v}"] .rail-count`)?.textContent, id);

test("rail counters: empty at zero, habits done of all, the later read wins", async () => {
  let answer = [];
  let gate = null;
  const { context, page, fake } = await mainPage({
    tasks_list: async () => { if (gate) await gate; return answer; },
    notes_list: [{ id: 1 }, { id: 2 }],
    habits_list: [{ today: "done" }, { today: "fail" }, { today: null }],
  });
  await page.waitForFunction(() => document.querySelector('#nav [data-view="habits"] .rail-count').textContent !== "");
  assert.equal(await counter(page, "tasks"), "");
  assert.equal(await counter(page, "notes"), "2");
  assert.equal(await counter(page, "habits"), "1 / 3");
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#nav [data-view="tasks"] .rail-count')).display), "none");

  // Two reads whose answers come back in the opposite order: only the later one is written.
  let open;
  gate = new Promise((r) => { open = r; });
  answer = [{ id: 1 }, { id: 2 }, { id: 3 }];
  await page.evaluate(async () => { (await import("/js/core/router.js")).refreshRail(); });
  await fake.waitFor(() => fake.commands().filter((c) => c === "tasks_list").length >= 3, "the first read");
  gate = null;
  answer = [{ id: 1 }];
  await page.evaluate(async () => { await (await import("/js/core/router.js")).refreshRail(); });
  assert.equal(await counter(page, "tasks"), "1");
  answer = [{ id: 9 }, { id: 8 }];
  open();
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await counter(page, "tasks"), "1");
  await context.close();
});

test("timer counter: an event wins over the late start-up answer; waiting, paused, open-ended", async () => {
  let release;
  const late = new Promise((r) => { release = r; });
  const { context, page, fake } = await mainPage({
    timer_snapshot: async () => { await late; return { active: true, kind: "focus", remaining_secs: 1500 }; },
  }, { hash: "#notes" });
  await fake.waitForListen("timer:snapshot");
  await fake.emit("timer:snapshot", { active: true, kind: "focus", remaining_secs: 7500 });
  release();
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await counter(page, "timer"), "125:00");
  const show = async (s) => { await fake.emit("timer:snapshot", s); return counter(page, "timer"); };
  assert.equal(await show({ active: true, kind: null, awaiting: "break_short" }), "—");
  assert.equal(await show({ active: true, kind: "focus", paused: true, remaining_secs: 61 }), "01:01");
  assert.equal(await show({ active: true, kind: "focus", mode: "open_ended", elapsed_secs: 3909 }), "1:05:09");
  assert.equal(await show({ active: false, kind: "focus", remaining_secs: 5 }), "");
  assert.equal(await show(null), "");
  // The phase colours follow the same events.
  await fake.emit("timer:snapshot", { active: true, kind: "focus", awaiting: "break_long" });
  assert.equal(await page.evaluate(() => document.body.className), "phased phase-break_long");
  await context.close();
});

test("rail entries, the guest, feedback, and a build without one section", async () => {
  const { context, page } = await mainPage({});
  const got = await page.evaluate(() => ({
    who: document.querySelector(".rail-profile .who b").firstChild.textContent,
    line: document.querySelector(".rail-profile .who > span").textContent,
    label: document.querySelector(".rail-profile").getAttribute("aria-label"),
    active: [...document.querySelectorAll("#nav .active")].map((n) => n.dataset.view),
    current: document.querySelector("#nav [aria-current=page]").dataset.view,
    foot: [...document.querySelectorAll(".rail-foot > *")].map((n) => n.dataset.view),
    title: document.querySelector('#nav [data-view="notes"]').title,
  }));
  assert.deepEqual(got, {
    who: "Гость", line: "Профиль", label: "Профиль: Гость", active: ["tasks"], current: "tasks",
    foot: ["settings", "profile"], title: "Заметки",
  });
  const [hashBefore, lenBefore] = await page.evaluate(() => [location.hash, history.length]);
  await page.click(".rail-feedback");
  await page.waitForSelector(".fb-dialog[role=dialog]");
  assert.deepEqual(await page.evaluate(() => location.hash), hashBefore);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector(".fb-dialog"));
  assert.equal(await page.evaluate(() => history.length), lenBefore + 1, "the form held one entry, left behind after its close");

  // Without the notes view: no rail button, no menu row, and the digits of the rows after it shift.
  const menu = await page.evaluate(async () => {
    const r = await import("/js/core/router.js");
    const s = await import("/js/widgets/sections.js");
    const ids = [];
    const m = s.sectionsMenu({ current: "25:00", onGo: () => ids.push("onGo") });
    const rows = [...m.node.querySelectorAll(".quiet-menu-item")].map((b) => `${b.dataset.section}|${b.title}`);
    m.go(10);
    m.go(1);
    const afterTimer = [ids.slice(), location.hash];
    m.go(3);
    await new Promise((res) => setTimeout(res, 50));
    void r;
    return { rows, afterTimer, went: location.hash, onGo: ids.length };
  });
  assert.equal(menu.rows.length, 9);
  assert.equal(menu.rows[0], "timer|Таймер — клавиша 1");
  assert.equal(menu.rows[8], "settings|Настройки — клавиша 9");
  assert.deepEqual(menu.afterTimer, [["onGo"], "#tasks"], "go(10) does nothing, the timer row only calls onGo");
  assert.equal(menu.went, "#notes");
  assert.equal(menu.onGo, 2);
  await context.close();

  const partial = await env.browser.newContext();
  const p = await openPage(env, partial, { hash: "" });
  const rows = await p.page.evaluate(async () => {
    const r = await import("/js/core/router.js");
    const s = await import("/js/widgets/sections.js");
    for (const id of ["timer", "tasks", "results", "settings"]) r.registerView(id, { title: id, icon: "list", mount() {} });
    r.startRouter("timer", (await import("/js/shell/navigation.js")).rail);
    return {
      rail: [...document.querySelectorAll("#nav .rail-nav .tab")].map((b) => b.dataset.view),
      menu: [...s.sectionsMenu().node.querySelectorAll(".quiet-menu-item")].map((b) => b.title),
      profile: !!document.querySelector(".rail-profile"),
    };
  });
  assert.deepEqual(rows.rail, ["timer", "tasks", "results"]);
  assert.deepEqual(rows.menu, ["timer — клавиша 1", "tasks — клавиша 2", "results — клавиша 3", "settings — клавиша 4"]);
  assert.equal(rows.profile, false);
  await partial.close();
});

test("sections menu subtitles, from the timer view's menu", async () => {
  const { context, page } = await mainPage({
    tasks_list: [{ id: 1, due_date: "2000-01-02" }, { id: 2, due_date: null }, { id: 3 }],
    notes_counts: { inbox: 5, parked_today: 1 },
    habits_list: [{ today: "done" }, { today: null }],
    fire_diary: [{ seen: 2 }, { seen: 0 }, { seen: 1 }],
    stats_range: [{ completed_focus: 3 }, { completed_focus: null }, { completed_focus: 2 }],
    meditation_state: () => { throw "нет"; },
  }, { hash: "#timer" });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("nav")).display), "none");
  await page.click(".quiet-sections");
  await page.waitForFunction(() => document.querySelector('[data-section="results"] .quiet-menu-text > span').textContent);
  const subs = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll(".quiet-menu-item")]
    .map((b) => [b.dataset.section, b.querySelector(".quiet-menu-text > span").textContent])));
  assert.deepEqual(subs, {
    timer: "сессия не запущена", tasks: "3 открытые · 1 просрочена", notes: "5 мыслей ждут разбора", results: "неделя: 5 отрезков",
    habits: "1 из 2 сегодня", breathe: "", "phone-away": "", meadow: "2 вида в дневнике", settings: "блокировка, длительности",
  });
  await page.keyboard.press("2");
  await page.waitForFunction(() => document.body.dataset.view === "tasks");
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("nav")).display), "flex");
  await context.close();
});

test("style tokens by day and night, text scale, rail width, hidden blocks", async () => {
  const { context, page } = await mainPage({});
  const probe = () => page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    const v = (n) => root.getPropertyValue(n).trim();
    const h2 = document.querySelector("#view h2");
    const hidden = document.createElement("div");
    hidden.hidden = true;
    hidden.style.display = "flex";
    document.body.append(hidden);
    const out = {
      bg: getComputedStyle(document.documentElement).getPropertyValue("--color-bg").trim(),
      body: getComputedStyle(document.body).backgroundColor,
      text: v("--color-text"),
      a3_100: v("--color-accent-3-100"), a3_900: v("--color-accent-3-900"),
      terra100: v("--pal-terra-100"), accent100: v("--color-accent-100"),
      plum100: v("--pal-plum-100"),
      h2: getComputedStyle(h2).fontSize, bodySize: getComputedStyle(document.body).fontSize,
      hidden: getComputedStyle(hidden).display,
      nav: document.getElementById("nav").getBoundingClientRect().width,
      heading: getComputedStyle(h2).fontFamily,
      emojiFont: (() => { const s = document.createElement("span"); s.className = "i emoji"; document.body.append(s); const f = getComputedStyle(s).fontFamily; s.remove(); return f; })(),
    };
    hidden.remove();
    return out;
  });
  const day = await probe();
  assert.equal(day.bg, "#f5ead8");
  assert.equal(day.text, "#201e1d");
  assert.equal(day.accent100, "#fff2eb");
  assert.equal(day.a3_100, "oklch(0.965 0.024 213)");
  assert.equal(day.plum100, "oklch(0.965 0.024 335)");
  assert.equal(day.h2, "32px");
  assert.equal(day.bodySize, "15px");
  assert.equal(day.hidden, "none");
  assert.equal(day.nav, 248);
  assert.match(day.heading, /^"Caprasimo Figures"/, "Russian text headings take their letters from the system face");
  assert.match(day.emojiFont, /Noto Color Emoji/);

  await page.evaluate(() => {
    document.documentElement.dataset.theme = "night";
    document.documentElement.style.setProperty("--ui-text-scale", "1.5");
  });
  const night = await probe();
  assert.equal(night.bg, "#201e1d");
  assert.equal(night.text, "#f9f4ed");
  assert.equal(night.a3_100, day.a3_900, "night ladders are the day ladders reversed");
  assert.equal(night.accent100, "#402310");
  assert.equal(night.terra100, "#402310", "the palette aliases reverse with their ladders");
  assert.equal(night.plum100, "oklch(0.28 0.046 335)".replace("0.28", "0.280"));
  assert.equal(night.h2, "48px");
  assert.equal(night.bodySize, "22.5px", "the body text grows with the text scale");
  assert.equal(night.nav, 280);
  // The phase tint: the window background follows the phase, by day a light mix, at night a dark one.
  const phased = await page.evaluate(() => {
    document.body.style.transition = "none";
    document.documentElement.dataset.theme = "day";
    document.body.className = "phased phase-break_short";
    const dayBg = getComputedStyle(document.body).backgroundColor;
    document.documentElement.dataset.theme = "night";
    const nightBg = getComputedStyle(document.body).backgroundColor;
    const active = getComputedStyle(document.querySelector("#nav .tab.active")).backgroundColor;
    return { dayBg, nightBg, active };
  });
  assert.notEqual(phased.dayBg, phased.nightBg);
  assert.equal(phased.active, "rgb(75, 56, 43)", "the phase never colours the rail's selection");
  await context.close();
});

test("a touch screen keeps no hover colour on the shell's buttons; a mouse gets it", async () => {
  // Buttons of the rail, the bell, the toast corner, the shop, the dialogs and the breathing player.
  const buttons = [
    ".rail-brand .bell", ".bell-clear", ".btn.update-shortcut", ".notice-close", ".pack .pill",
    ".shop-play", ".shop-btn", ".bp-btn", ".bp-act", ".card-property",
  ];
  const paint = async (touch) => {
    const { context, page } = await mainPage({}, { touch });
    const hover = await page.evaluate(() => matchMedia("(hover: hover)").matches);
    await page.evaluate(() => {
      const box = document.createElement("div");
      box.id = "probe";
      box.style.cssText = "position:fixed;left:300px;top:200px;z-index:99;display:flex;gap:8px;flex-wrap:wrap;width:700px";
      box.innerHTML = `<button class="btn update-shortcut">u</button><div class="notice"><button class="notice-close">x</button></div>
        <div class="pack"><button class="pill">p</button></div><button class="shop-play">s</button><button class="shop-btn">b</button>
        <button class="bell-clear">c</button><button class="bp-btn">r</button><button class="bp-act">a</button>
        <button class="card-property">k</button>`;
      document.body.append(box);
    });
    const out = {};
    for (const sel of buttons) {
      const node = page.locator(sel === ".rail-brand .bell" ? sel : `#probe ${sel}`).first();
      const look = () => node.evaluate((n) => { const s = getComputedStyle(n); return `${s.backgroundColor} ${s.color}`; });
      const still = await look();
      await node.hover({ force: true });
      out[sel] = (await look()) !== still;
      await page.mouse.move(1, 1);
    }
    await context.close();
    return { hover, out };
  };
  const mouse = await paint(false);
  const touch = await paint(true);
  assert.equal(mouse.hover, true);
  assert.equal(touch.hover, false);
  for (const sel of buttons) {
    assert.equal(mouse.out[sel], true, `${sel} answers a mouse`);
    assert.equal(touch.out[sel], false, `${sel} keeps no hover colour on touch`);
  }
});

test("screenshots of the main page, 1100×720 and 900×600, day and night", async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const [w, h] of [[1100, 720], [900, 600]]) {
    for (const themeName of ["day", "night"]) {
      const { context, page, errors } = await mainPage({
        profile_get: { name: "Вера Павлова", avatar: null },
        tasks_list: [{ id: 1 }, { id: 2 }, { id: 3 }],
        notes_list: [{ id: 1 }],
        habits_list: [{ today: "done" }, { today: null }],
        timer_snapshot: { active: true, kind: "focus", remaining_secs: 1234 },
      }, {
        viewport: { width: w, height: h },
        init: `localStorage.setItem("orvane:theme", "${themeName}")`,
      });
      await page.waitForFunction(() => document.querySelector('#nav [data-view="habits"] .rail-count').textContent);
      await page.evaluate(async () => {
        const { showToast } = await import("/js/widgets/toast.js");
        showToast("Задача сохранена", "good");
        await document.fonts.ready;
      });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), themeName);
      await page.screenshot({ path: path.join(SHOTS, `main-${w}x${h}-${themeName}.png`) });
      await page.evaluate(async () => {
        const { openLayer } = await import("/js/core/layer.js");
        const { el, card, button } = await import("/js/widgets/ui.js");
        const body = el("div", "", "");
        body.append(card("Слой"), button("Готово", { kind: "primary" }));
        openLayer({ title: "Слой над экраном", kicker: "пример", body });
      });
      await page.screenshot({ path: path.join(SHOTS, `layer-${w}x${h}-${themeName}.png`) });
      assert.deepEqual(errors, []);
      assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
      await context.close();
    }
  }
});
