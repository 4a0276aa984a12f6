// The phone-away section behind a fake core: the kit's words and tiers, tabs and their keys,
// periods, series, goal dial, chart bars and labels, the history fold, the schedule band, the
// exchange line, empty and not-shared states, the load ticket; screenshots of the night scenes.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser, openPage } from "../lib/browser.mjs";

const SHOTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../screenshots");
// 12:00 in the core's day zone (three hours east); the computer's clock runs in UTC.
const NOW = new Date("2026-05-10T09:00:00Z");

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const prefs = (over = {}) => ({
  default_minutes: 30, goal_minutes: 90, notify: true, quiet: false, show_on_desktop: true,
  schedule: { enabled: true, start: "22:00", end: "06:30", days: [0, 1, 2, 3, 4] }, ...over,
});
const profile = (id, name, p = prefs()) => ({ device_id: id, name, preferences: p, updated_at: "x" });

let nextId = 100;
function row(ended, { outcome = "completed", secs = 1800, lived = secs, guest = null, xp = 0, tokens = 0, broken = null } = {}) {
  const end = new Date(ended);
  nextId += 1;
  return {
    id: nextId, started_at: new Date(end.getTime() - lived * 1000).toISOString().replace(".000", ""),
    ended_at: end.toISOString().replace(".000", ""), planned_secs: secs, outcome, broken_by: broken,
    guest_code: guest, guest_variant: guest ? "base" : null, device_id: "a", xp, tokens,
  };
}

function journal(over = {}) {
  const rows = [
    // 01:30 on 10 May by the core's zone, still 9 May on the computer's clock.
    row("2026-05-09T22:30:00Z", { secs: 3600, guest: "fox", xp: 10, tokens: 1 }),
    row("2026-05-08T10:20:00Z", { outcome: "broken", secs: 1800, lived: 1200, broken: "unlock" }),
    row("2026-05-05T10:00:00Z", { outcome: "gave_up", secs: 1800, lived: 600 }),
    row("2026-05-04T19:00:00Z", { secs: 7200, guest: "owl", xp: 20, tokens: 2 }),
  ];
  for (let d = 0; d < 8; d += 1) rows.push(row(`2026-04-${String(14 + d).padStart(2, "0")}T15:00:00Z`, { secs: 1800, xp: 5 }));
  rows.sort((x, y) => y.ended_at.localeCompare(x.ended_at));
  return {
    devices: [profile("a", "Pixel"), profile("b", "Galaxy", prefs({ goal_minutes: 60 }))],
    device_id: "a", preferences: prefs(), rows,
    completed_days: ["2026-04-01", "2026-04-02", "2026-04-03", "2026-04-04", "2026-05-09", "2026-05-10"],
    today: "2026-05-10", shared: true, ...over,
  };
}

const DIARY = [{ code: "fox", title: "Лиса" }, { code: "owl", title: "Сова" }, { code: "robin", title: "Зарянка" }];

async function section(handlers = {}, { lastSync = null, viewport = { width: 1100, height: 900 }, theme = null } = {}) {
  const context = await env.browser.newContext({ timezoneId: "UTC", viewport });
  const p = await openPage(env, context, { handlers: { detox_journal: journal(), fire_diary: DIARY, ...handlers } });
  await p.page.clock.setFixedTime(NOW);
  await p.page.evaluate(async ([sync, themeName]) => {
    if (sync) localStorage.setItem("orvane:last-sync", sync);
    if (themeName) document.documentElement.dataset.theme = themeName;
    await (await import("/js/core/format.js")).loadDayZone();
    const r = await import("/js/core/router.js");
    r.registerView("phone-away", (await import("/js/views/phone-away.js")).default);
    r.registerView("timer", { title: "T", icon: "timer", mount() {} });
    r.registerView("meadow", { title: "M", icon: "paw", mount() {} });
    r.startRouter("phone-away", (await import("/js/shell/navigation.js")).rail);
  }, [lastSync, theme]);
  await p.page.waitForSelector(".pa-panel > *");
  return { ...p, context };
}

const texts = (page, selector) => page.$$eval(selector, (xs) => xs.map((x) => x.textContent.trim()));
const tab = (page, id) => page.click(`.pa-tab[data-tab="${id}"]`);

test("kit: words, tiers, tokens and scenes with their own gradients", async () => {
  const context = await env.browser.newContext();
  const { page, errors } = await openPage(env, context);
  const got = await page.evaluate(async () => {
    const k = await import("/js/views/phone-away/phone-away-kit.js");
    const host = document.createElement("div");
    host.innerHTML = k.nightScene({ logs: 2 }) + k.nightScene({ logs: 4, kind: "is-hero" });
    document.body.append(host);
    const ids = [...host.querySelectorAll("radialGradient")].map((g) => g.id);
    const fills = [...host.querySelectorAll(".fig > ellipse:first-child")].map((e) => e.getAttribute("fill"));
    return {
      words: [90, 120, 0, 59.9, -5, 61].map(k.words),
      tiers: [0, 29, 30, 59, 60, 119, 120, 179, 180, 600].map(k.tierOf),
      tokens: [1, 2, 5].map(k.tokenWord),
      big: [k.bigTime(0), k.bigTime(125), k.bigTime(120)].map((h) => h.replace(/<[^>]+>/g, "|")),
      ids, fills, unique: new Set(ids).size,
      tiersShown: [...host.querySelectorAll(".pa-scene")].map((s) => s.dataset.tier),
      hint: host.querySelectorAll(".pa-hint").length,
    };
  });
  assert.deepEqual(got.words, ["1 ч 30 мин", "2 ч", "0 мин", "59 мин", "0 мин", "1 ч 1 мин"]);
  assert.deepEqual(got.tiers, [0, 0, 1, 1, 2, 2, 3, 3, 4, 4]);
  assert.deepEqual(got.tokens, ["+1 жетон", "+2 жетона", "+5 жетонов"]);
  assert.deepEqual(got.big, ["||0||мин||", "||2||ч| |5||мин||", "||2||ч||"]);
  assert.equal(got.unique, 4, "each scene names its own two gradients");
  assert.notEqual(got.fills[0], got.fills[1]);
  assert.deepEqual(got.tiersShown, ["2", "4"]);
  assert.equal(got.hint, 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("tabs: statistics first, arrows wrap, Home and End, the phone's name on two tabs", async () => {
  const { page, fake, errors, context } = await section();
  assert.deepEqual(await texts(page, ".pa-tab span"), ["Сеанс", "Статистика", "Награды", "Настройки"]);
  assert.equal(await page.getAttribute('.pa-tab[data-tab="stats"]', "aria-selected"), "true");
  assert.deepEqual(await page.$$eval(".pa-tab", (xs) => xs.map((x) => x.tabIndex)), [-1, 0, -1, -1]);
  assert.deepEqual(await texts(page, ".pa-tab i"), ["Pixel", "", "", "Pixel"]);
  const focused = () => page.evaluate(() => document.activeElement.dataset.tab);
  await page.focus('.pa-tab[data-tab="stats"]');
  await page.keyboard.press("ArrowRight");
  assert.equal(await focused(), "rewards");
  await page.keyboard.press("End");
  assert.equal(await focused(), "settings");
  await page.keyboard.press("ArrowRight");
  assert.equal(await focused(), "session");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await focused(), "settings");
  await page.keyboard.press("Home");
  assert.equal(await focused(), "session");
  assert.match(await page.textContent(".pa-start"), /Откройте «Отложить телефон» на Pixel/);
  // The latest by start: the completed fox row, its guest's name from the diary.
  assert.match(await page.textContent(".pa-latest b"), /^Последний: .+ · 1 ч$/);
  assert.equal(await page.textContent(".pa-latest p"), "Завершён · +10 XP · +1 жетон · Лиса");
  await page.click(".pa-to-stats");
  assert.equal(await page.getAttribute('.pa-tab[data-tab="stats"]', "aria-selected"), "true");
  // One journal, asked with the core's choice and the 30 days ending today; the diary once.
  const asks = fake.calls.filter((c) => c.command === "detox_journal").map((c) => c.args);
  assert.deepEqual(asks, [{ device: null, from: "2026-04-11", to: "2026-05-11" }]);
  assert.equal(fake.commands().filter((c) => c === "fire_diary").length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("statistics: periods, series, goal dial, chart bars and labels, history fold", async () => {
  const { page, errors, context } = await section();
  // Week: 4 May … 10 May.
  assert.equal(await page.textContent(".pa-range"), "4 мая — 10 мая");
  assert.deepEqual(await texts(page, ".pa-labels span"), ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"]);
  assert.deepEqual(await texts(page, ".pa-val"), ["2:00", "—", "—", "—", "—", "—", "1:00"]);
  const heights = await page.$$eval(".pa-bar", (xs) => xs.map((x) => x.style.height));
  assert.deepEqual(heights, ["170px", "3px", "3px", "3px", "3px", "3px", "85px"]);
  assert.deepEqual(await page.$$eval(".pa-col", (xs) => xs.map((x) => x.className)),
    ["pa-col", "pa-col empty", "pa-col empty", "pa-col empty", "pa-col empty", "pa-col empty", "pa-col now"]);
  // Scale 120 min, the goal 90 min: three quarters of the plot.
  assert.equal(await page.$eval(".pa-goal-line", (x) => x.style.bottom), "127.5px");
  assert.equal(await page.textContent(".pa-legend"), "цель 1 ч 30 мин в день");
  assert.match(await page.getAttribute(".pa-plot", "aria-label"), /^Пн: 2 ч; Вт: нет; .*; Вс: 1 ч$/);
  // Done 2 of 4 in the week; series from the completed days.
  assert.equal(await page.textContent(".pa-done b"), "2из 4");
  assert.equal(await page.textContent(".pa-done i"), "50%");
  assert.equal(await page.textContent(".pa-series b"), "2дня");
  assert.equal(await page.textContent(".pa-series i"), "рекорд 4");
  // Today (by the core's zone) holds the 60-minute session of 90.
  assert.equal(await page.textContent(".pa-dial b"), "67%");
  assert.equal(await page.getAttribute(".pa-dial", "aria-label"), "Цель на сегодня: 1 ч из 1 ч 30 мин");
  assert.equal(await page.textContent(".pa-goal p"), "Ещё 30 мин — и цель взята. Цель меняют на телефоне.");
  assert.equal(await page.textContent(".pa-hero .kicker"), "Неделя у костра");
  assert.equal(await page.textContent(".pa-facts"), "2 гостя · 30 XP · 3 жетона");
  assert.equal(await page.$$eval(".pa-hero .pa-guest", (xs) => xs.length), 2);
  assert.equal(await page.$eval(".pa-hero .pa-scene", (x) => x.dataset.tier), "3");
  assert.equal(await page.$$eval(".pa-table tbody tr", (xs) => xs.length), 4);
  assert.deepEqual(await texts(page, ".pa-result"), ["Завершён", "Сорван", "Прерван", "Завершён"]);
  assert.deepEqual(await page.$$eval(".pa-table tbody tr", (xs) => xs.map((x) => x.cells[4].textContent)),
    ["+10 XP · +1 жетон", "без награды", "без награды", "+20 XP · +2 жетона"]);
  assert.equal(await page.$eval(".pa-table tbody tr:nth-child(2)", (x) => x.cells[3].textContent), "unlock");
  assert.equal(await page.$eval(".pa-table tbody tr:nth-child(2)", (x) => x.cells[1].textContent), "20 мин");

  // Day: the 01:30 row is today's by the core's zone; its bar is the computer's 20–24.
  await page.click(".pa-period .segmented button:nth-child(1)");
  assert.equal(await page.textContent(".pa-range"), "10 мая");
  assert.deepEqual(await texts(page, ".pa-labels span"), ["0–4", "4–8", "8–12", "12–16", "16–20", "20–24"]);
  assert.deepEqual(await texts(page, ".pa-val"), ["—", "—", "—", "—", "—", "1:00"]);
  // Now is 09:00 on the computer's clock: the 8–12 bar, empty.
  assert.equal(await page.$$eval(".pa-col", (xs) => xs.findIndex((x) => x.dataset.now)), 2);
  assert.equal(await page.$(".pa-goal-line"), null);
  assert.equal(await page.textContent(".pa-hero .kicker"), "Сегодня у костра");

  // Month: eleven rows fold to ten.
  await page.click(".pa-period .segmented button:nth-child(3)");
  assert.equal(await page.textContent(".pa-range"), "11 апр. — 10 мая");
  assert.equal((await texts(page, ".pa-labels span")).length, 5);
  assert.equal(await page.$$eval(".pa-table tbody tr", (xs) => xs.length), 10);
  assert.equal(await page.textContent(".pa-fold"), "Все сеансы за период (12)");
  await page.click(".pa-fold");
  assert.equal(await page.$$eval(".pa-table tbody tr", (xs) => xs.length), 12);
  assert.equal(await page.textContent(".pa-fold"), "Свернуть историю (12)");
  // A new period folds it again.
  await page.click(".pa-period .segmented button:nth-child(2)");
  await page.click(".pa-period .segmented button:nth-child(3)");
  assert.equal(await page.$$eval(".pa-table tbody tr", (xs) => xs.length), 10);
  assert.deepEqual(errors, []);
  await context.close();
});

test("settings: the schedule band over midnight, equal times, values read-only", async () => {
  const { page, errors, context } = await section();
  await tab(page, "settings");
  assert.equal(await page.textContent(".pa-banner b"), "Настройки Pixel.");
  assert.equal(await page.textContent(".pa-schedule .pa-note"), "Будни, 22:00 — 06:30");
  assert.equal(await page.textContent(".pa-badge"), "Включено");
  assert.deepEqual(await page.$$eval(".pa-block", (xs) => xs.map((x) => [x.style.left, x.style.width])),
    [["91.67%", "8.33%"], ["0%", "27.08%"]]);
  assert.deepEqual(await texts(page, ".pa-values b"), ["22:00", "06:30", "8 ч 30 мин"]);
  assert.equal(await page.getAttribute(".pa-band", "aria-label"), "Сеанс с 22:00 до 06:30");
  assert.equal(await page.getAttribute(".pa-days", "aria-label"), "Дни начала: Будни");
  assert.deepEqual(await page.$$eval(".pa-days span", (xs) => xs.map((x) => x.className)), ["on", "on", "on", "on", "on", "", ""]);
  assert.deepEqual(await texts(page, ".pa-row b"), ["30 мин", "1 ч 30 мин", "Выключена", "Включено", "Включена"]);
  assert.equal(await page.$$eval("input, .pa-panel select", (xs) => xs.length), 0, "nothing to edit");
  await context.close();

  const equal = await section({
    detox_journal: journal({ preferences: prefs({ schedule: { enabled: false, start: "10:00", end: "10:00", days: [5, 6] } }) }),
  });
  await tab(equal.page, "settings");
  assert.equal(await equal.page.textContent(".pa-schedule .pa-note"), "Выходные, Сеанс начинается вручную");
  assert.equal(await equal.page.textContent(".pa-badge"), "Выключено");
  assert.equal(await equal.page.$(".pa-block"), null);
  assert.deepEqual(await texts(equal.page, ".pa-values b"), ["10:00", "10:00", "—"]);
  assert.deepEqual(errors, []);
  assert.deepEqual(equal.errors, []);
  await equal.context.close();
});

test("the exchange line from orvane:last-sync", async () => {
  const cases = [
    [null, "История сеансов телефона"],
    ["not a time", "История сеансов телефона"],
    [new Date(NOW.getTime() - 20 * 1000).toISOString(), "Обмен только что"],
    [new Date(NOW.getTime() - 42 * 60000).toISOString(), "Обмен 42 мин назад"],
    [new Date(NOW.getTime() - 90 * 60000).toISOString(), "Обмен 1 ч назад"],
    [new Date(NOW.getTime() - 25 * 3600000).toISOString(), "Последний обмен: 9 мая 08:00"],
  ];
  const { page, errors, context } = await section();
  for (const [stored, want] of cases) {
    await page.evaluate(async (value) => {
      if (value === null) localStorage.removeItem("orvane:last-sync");
      else localStorage.setItem("orvane:last-sync", value);
      (await import("/js/core/router.js")).refreshView();
    }, stored);
    await page.waitForFunction((w) => document.querySelector(".pa-sync")?.textContent === w, want, { timeout: 3000 })
      .catch(() => {});
    assert.equal(await page.textContent(".pa-sync"), want, String(stored));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("phones: a drop-down for two, a newer answer wins, the name alone for one", async () => {
  let release = null;
  const { page, fake, errors, context } = await section({
    detox_journal: (args) => {
      if (args.device === "slow") return new Promise((resolve) => { release = () => resolve(journal({ device_id: "slow" })); });
      if (args.device === "b") return journal({ device_id: "b", preferences: prefs({ goal_minutes: 60 }), rows: [] });
      return journal();
    },
  });
  assert.deepEqual(await page.$$eval(".pa-phone option", (xs) => xs.map((x) => [x.value, x.textContent])),
    [["a", "Pixel"], ["b", "Galaxy"]]);
  assert.equal(await page.getAttribute(".pa-phone", "aria-label"), "Телефон");
  // A slow answer asked first must not paint over the newer one.
  await page.evaluate(() => {
    const s = document.querySelector(".pa-phone");
    s.append(new Option("Slow", "slow"));
    s.value = "slow";
    s.dispatchEvent(new Event("change"));
    s.value = "b";
    s.dispatchEvent(new Event("change"));
  });
  await page.waitForFunction(() => document.querySelector(".pa-phone")?.value === "b");
  assert.match(await page.textContent(".pa-panel"), /За этот период сеансов пока нет/);
  release();
  await new Promise((r) => setTimeout(r, 100));
  assert.equal(await page.$eval(".pa-phone", (x) => x.value), "b");
  assert.deepEqual(fake.calls.filter((c) => c.command === "detox_journal").map((c) => c.args.device), [null, "slow", "b"]);
  assert.deepEqual(errors, []);
  await context.close();

  const one = await section({ detox_journal: journal({ devices: [profile("a", "Pixel")], rows: [], completed_days: [] }) });
  assert.equal(await one.page.$(".pa-phone"), null);
  assert.equal(await one.page.textContent(".pa-phone-one"), "Pixel");
  assert.equal(await one.page.textContent(".pa-notice b"), "За этот период сеансов пока нет");
  assert.equal(await one.page.textContent(".pa-series b"), "0дней");
  assert.equal(await one.page.textContent(".pa-done i"), "—");
  await tab(one.page, "rewards");
  assert.match(await one.page.textContent(".pa-shelf"), /Первый гость появится/);
  await one.context.close();

  const none = await section({ detox_journal: journal({ devices: [], device_id: null, rows: [], completed_days: [] }) });
  assert.equal(await none.page.textContent(".pa-phone-one"), "Телефон");
  await tab(none.page, "session");
  assert.match(await none.page.textContent(".pa-start"), /на телефоне, выберите время/);
  assert.equal(await none.page.$(".pa-latest"), null);
  await none.context.close();
});

test("not shared, a failed journal with its retry, a failed diary, and refreshes", async () => {
  const hidden = await section({ detox_journal: journal({ shared: false, rows: [], completed_days: [] }) });
  for (const id of ["stats", "rewards"]) {
    await tab(hidden.page, id);
    assert.deepEqual(await texts(hidden.page, ".pa-panel > *"),
      ["Показ статистики выключенВключите показ статистики на компьютере в настройках телефона."], id);
  }
  await tab(hidden.page, "settings");
  assert.equal(await hidden.page.$$eval(".pa-row b", (xs) => xs[4].textContent), "Включена");
  await hidden.context.close();

  let fail = true;
  const { page, fake, errors, context } = await section({
    detox_journal: () => { if (fail) throw "ошибка базы данных: занято"; return journal(); },
    fire_diary: () => { throw "нет"; },
  });
  assert.equal(await page.textContent(".pa-failed .error"), "ошибка базы данных: занято");
  fail = false;
  await page.click(".pa-failed button");
  await page.waitForSelector(".pa-hero");
  // No names: the diary is asked again at the next load; the shelf says "Гость".
  assert.equal(fake.commands().filter((c) => c === "fire_diary").length, 2);
  await tab(page, "rewards");
  assert.deepEqual(await texts(page, ".pa-shelf-item b"), ["Гость", "Гость"]);
  assert.deepEqual(await texts(page, ".pa-total-card b"), ["70XP", "3жетона", "2гостя"]);
  // detox:done and a router refresh both read again.
  fake.reset();
  await fake.emit("detox:done", null);
  await page.evaluate(async () => (await import("/js/core/router.js")).refreshView());
  await fake.waitFor(() => fake.commands().filter((c) => c === "detox_journal").length === 2, "two re-reads");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the desktop's detox state answers nothing without asking the core", async () => {
  const context = await env.browser.newContext();
  const { page, fake } = await openPage(env, context, { handlers: { detox_state: { ends_at: "x" } } });
  const got = await page.evaluate(async () => (await import("/js/views/phone-away/detox.js")).detoxState());
  assert.equal(got, null);
  assert.equal(fake.commands().includes("detox_state"), false);
  await context.close();
});

test("screenshots: the three kinds of night scene and the ladder cards, day and night", async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  for (const theme of ["day", "night"]) {
    const { page, errors, context } = await section({}, { theme, viewport: { width: 1100, height: 1400 } });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: path.join(SHOTS, `phone-away-stats-${theme}.png`), fullPage: true });
    await tab(page, "session");
    await page.screenshot({ path: path.join(SHOTS, `phone-away-session-${theme}.png`), fullPage: true });
    await tab(page, "rewards");
    await page.screenshot({ path: path.join(SHOTS, `phone-away-rewards-${theme}.png`), fullPage: true });
    await (await page.$(".pa-ladder")).screenshot({ path: path.join(SHOTS, `phone-away-ladder-${theme}.png`) });
    await tab(page, "settings");
    await page.screenshot({ path: path.join(SHOTS, `phone-away-settings-${theme}.png`), fullPage: true });
    assert.deepEqual(errors, []);
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    await context.close();
  }
});
