// The settings screen behind a fake core: every control sends its key and value, repaints its
// section's summary and goes back when the core refuses (status line and a bad toast); the time
// fields' readings; range toasts that send nothing; the enforcement triple sent whole; the
// allowlist, the phone line and the update block; screenshots of every section, day and night.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { startBrowser } from "../lib/browser.mjs";
import {
  settingsCore, settingsPage, enter, section, summary, saveState, toasts, callsOf,
} from "../lib/settings-page.mjs";

const SHOTS = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../screenshots");
const SECTIONS = ["timer", "rhythm", "blocking", "breath", "appearance", "windows", "about"];

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const sw = (label) => `button.switch[aria-label="${label}"]`;
const pressed = (page, label) => page.getAttribute(sw(label), "aria-pressed");
const until = (fake, what, predicate) => fake.waitFor(predicate, what);
const settled = (page) => page.waitForFunction(() => document.querySelector(".save-status")?.dataset.state !== "pending");
const lastSet = (fake) => callsOf(fake, "settings_set").at(-1);

test("mount: the head, the menu's groups and summaries, the timer section first, nothing left behind", async () => {
  const { page, fake, errors, context } = await settingsPage(env, { shell: true });
  assert.equal(await page.textContent(".settings-titles h2"), "Настройки");
  assert.equal(await page.textContent(".settings-lead"), "Ваш ритм, комфорт и немного порядка.");
  assert.deepEqual(await saveState(page), { state: "", text: "Сохраняется автоматически" });
  assert.equal(await page.getAttribute(".save-status", "aria-live"), "polite");
  assert.deepEqual(await page.$$eval(".settings-menu-group", (xs) => xs.map((x) => x.textContent)),
    ["Ваш ритм", "Во время таймера", "Приложение"]);
  assert.deepEqual(await page.$$eval(".settings-entry b", (xs) => xs.map((x) => x.textContent)),
    ["Таймер", "Дневной ритм", "Блокировка", "Дыхание", "Оформление и язык", "Окно и запуск", "О приложении"]);
  assert.equal(await page.getAttribute('.settings-entry[data-section="timer"]', "aria-current"), "true");
  assert.equal(await page.textContent(".sheet-titles h3"), "Таймер");
  assert.deepEqual(await page.$$eval(".settings-entry-summary", (xs) => xs.map((x) => x.textContent)), [
    "Фокус 25 мин, перерыв 5, отдых 15", "6 отрезков, 00:00–24:00", "Обычная строгость", "Карточки в перерывах",
    "Как в системе, Русский", "Мини-таймер", "Версия 1.4.0",
  ]);
  // The three reads go out together at mount.
  const first = fake.commands().filter((c) => ["settings_enforcement_get", "stats_today"].includes(c));
  assert.deepEqual(first, ["settings_enforcement_get", "stats_today"]);
  // The compact picker follows the menu and leads it too.
  await section(page, "windows");
  assert.equal(await page.$eval(".settings-picker", (s) => s.value), "windows");
  assert.equal(await page.isVisible(".settings-picker"), false);
  await page.setViewportSize({ width: 1000, height: 720 });
  assert.equal(await page.isVisible(".settings-menu"), false);
  await page.selectOption(".settings-picker", "about");
  assert.equal(await page.textContent(".sheet-titles h3"), "О приложении");
  assert.equal(await page.textContent(".sheet-titles p"), "Версия, обновления, копии и обслуживание");
  await page.setViewportSize({ width: 1100, height: 720 });
  // The Linux wording of the window section.
  await section(page, "windows");
  assert.equal(await page.textContent(".sheet-titles p"), "Как Лурвен ведёт себя в системе");
  assert.ok(await page.$(sw("Запускать вместе с системой")));
  // Leaving the page ends its update subscriptions.
  await page.evaluate(() => { location.hash = "timer"; });
  await page.waitForFunction(() => !document.querySelector(".settings-screen"));
  assert.deepEqual(errors, []);
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  await context.close();
});

test("a failed settings read fails the mount with its text; a failed stats_today only empties the day", async () => {
  const core = settingsCore();
  const context = await env.browser.newContext({ viewport: { width: 1100, height: 720 } });
  const { openPage } = await import("../lib/browser.mjs");
  const p = await openPage(env, context, {
    path: "/index.html", hash: "#settings",
    handlers: { ...core.handlers, settings_enforcement_get: () => { throw "ошибка базы данных: диск полон"; } },
  });
  await p.page.waitForSelector(".view-host .card .error");
  assert.equal(await p.page.textContent(".view-host .card .error"), "ошибка базы данных: диск полон");
  await context.close();
  const { page, context: c2 } = await settingsPage(env, { handlers: { stats_today: () => { throw "нет"; } } });
  await section(page, "rhythm");
  assert.equal(await page.textContent(".day-goal-line"), "Сегодня 0 из 6 отрезков");
  await c2.close();
});

// Section, switch label, key, stored value, what the click sends, the section's summary after it.
const SWITCHES = [
  ["timer", "Мягкий сигнал в конце отрезка", "end_sound", undefined, "off", null],
  ["timer", "Общий таймер с телефоном", "start_mobile_focus", "on", "off", null],
  ["blocking", "Таймер на оверлее", "overlay_show_timer", undefined, "off", null],
  ["breath", "Карточки дыхания", "meditation_offer", undefined, "off", "Карточки выключены"],
  ["breath", "Звук фаз дыхания", "meditation_sound", "on", "off", null],
  ["breath", "Голос в практике", "meditation_voice", undefined, "on", null],
  ["windows", "При уходе в другое приложение", "mini_on_leave", undefined, "off", "Без мини-таймера"],
  ["windows", "При закрытии окна", "mini_on_close", "off", "on", "Мини-таймер"],
];

test("every switch sends its key, repaints its summary, and goes back with the status and a toast when refused", async () => {
  const all = Object.fromEntries(SWITCHES.filter((s) => s[3] !== undefined).map((s) => [s[2], s[3]]));
  const core = settingsCore({ all });
  const { page, fake, errors, context } = await settingsPage(env, { core });
  for (const [id, label, key, , sends, after] of SWITCHES) {
    await section(page, id);
    const before = await pressed(page, label);
    assert.equal(before, sends === "on" ? "false" : "true", `${label} starts from the stored value`);
    const refusal = `${key}: допустимо только on или off`;
    core.state.refuse.set(key, refusal);
    await page.click(sw(label));
    await settled(page);
    assert.deepEqual(lastSet(fake), { key, value: sends }, label);
    assert.deepEqual(await saveState(page), { state: "error", text: refusal });
    assert.ok((await toasts(page, "bad")).includes(refusal), `${label}: a bad toast`);
    assert.equal(await pressed(page, label), before, `${label} goes back`);
    core.state.refuse.delete(key);
    await page.click(sw(label));
    await settled(page);
    assert.deepEqual(lastSet(fake), { key, value: sends });
    assert.deepEqual(await saveState(page), { state: "saved", text: "сохранено" });
    assert.equal(await pressed(page, label), before === "true" ? "false" : "true");
    assert.equal(core.state.all[key], sends);
    if (after) assert.equal(await summary(page, id), after, `${label}: summary`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("a switch ignores clicks while its save is under way", async () => {
  const core = settingsCore();
  let release;
  core.state.hold.set("settings_set", new Promise((r) => { release = r; }));
  const { page, fake, context } = await settingsPage(env, { core });
  await section(page, "breath");
  await page.click(sw("Карточки дыхания"));
  await page.click(sw("Карточки дыхания"));
  await page.click(sw("Карточки дыхания"));
  assert.equal(await pressed(page, "Карточки дыхания"), "false");
  assert.equal((await saveState(page)).text, "сохраняю…");
  release();
  core.state.hold.delete("settings_set");
  await settled(page);
  assert.equal(callsOf(fake, "settings_set").length, 1);
  assert.equal(await pressed(page, "Карточки дыхания"), "false");
  await context.close();
});

test("choice cards: strictness and practice go back when refused, the language pick keeps the choice, the theme stays on the page", async () => {
  const core = settingsCore();
  const { page, fake, context } = await settingsPage(env, { core });
  const on = (scope) => page.$eval(`${scope} .choice.on`, (c) => c.dataset.id);
  const thumbButton = () => page.textContent(".ot-button");

  await section(page, "blocking");
  assert.equal(await thumbButton(), "Вернуться к работе через 10 с");
  core.state.refuse.set("overlay_strictness", "overlay_strictness: допустимо soft, normal или hard");
  await page.click('.strictness .choice[data-id="hard"]');
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "overlay_strictness", value: "hard" });
  assert.equal(await on(".strictness"), "normal");
  assert.equal(await thumbButton(), "Вернуться к работе через 10 с");
  assert.equal((await saveState(page)).state, "error");
  core.state.refuse.clear();
  await page.click('.strictness .choice[data-id="hard"]');
  await settled(page);
  assert.equal(await on(".strictness"), "hard");
  assert.equal(await thumbButton(), "Прервать сессию");
  assert.equal(await summary(page, "blocking"), "Жёсткая строгость");
  await page.click('.strictness .choice[data-id="soft"]');
  await settled(page);
  assert.equal(await thumbButton(), "Вернуться к работе");
  assert.equal(await summary(page, "blocking"), "Мягкая строгость");
  // Cards are named by their label; the note describes them.
  const described = await page.$eval('.strictness .choice[data-id="hard"]', (c) => ({
    name: c.getAttribute("aria-label"), note: document.getElementById(c.getAttribute("aria-describedby"))?.textContent,
  }));
  assert.deepEqual(described, { name: "Жёсткая", note: "До конца отрезка оверлей не закрыть. В перерыве можно открыть за жетон." });

  await section(page, "breath");
  assert.equal(await on(".practices"), "auto");
  core.state.refuse.set("meditation_favorite", "нет такой практики");
  await page.click('.practices .choice[data-id="box"]');
  await settled(page);
  assert.equal(await on(".practices"), "auto");
  core.state.refuse.clear();
  await page.click('.practices .choice[data-id="478"]');
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "meditation_favorite", value: "478" });
  assert.equal(await on(".practices"), "478");

  await section(page, "appearance");
  core.state.refuse.set("language", "language: допустимо ru или en");
  await page.click('.languages .choice[data-id="en"]');
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "language", value: "en" });
  assert.equal(await on(".languages"), "en", "the language pick keeps what was chosen");
  assert.ok((await toasts(page, "bad")).includes("language: допустимо ru или en"));
  core.state.refuse.clear();
  const sets = callsOf(fake, "settings_set").length;
  await page.click('.themes .choice[data-id="night"]');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "night");
  assert.equal(await page.evaluate(() => localStorage.getItem("orvane:theme")), "night");
  assert.equal(callsOf(fake, "settings_set").length, sets, "the theme goes to no core");
  assert.equal(await summary(page, "appearance"), "Ночь, English");
  await context.close();
});

test("the daily goal: empty returns silently, out of range toasts and sends nothing, the stepper sends, a refusal returns", async () => {
  const core = settingsCore({ all: { daily_goal: "6" } });
  const { page, fake, context } = await settingsPage(env, { core });
  await section(page, "rhythm");
  const goal = ".stepper .number-field";
  for (const typed of ["0", "25", "2.5"]) {
    await enter(page, goal, typed);
    assert.equal(await page.inputValue(goal), "6", typed);
    assert.equal(await page.getAttribute(goal, "aria-invalid"), "true", typed);
  }
  assert.deepEqual(await toasts(page, "bad"), ["Дневная цель, отрезков: допустимо от 1 до 24"]);
  await enter(page, goal, "");
  assert.equal(await page.inputValue(goal), "6");
  assert.deepEqual(callsOf(fake, "settings_set"), [], "nothing reaches the core");
  assert.equal((await saveState(page)).text, "Сохраняется автоматически");

  await enter(page, goal, "8");
  await until(fake, "the goal", () => callsOf(fake, "settings_set").length === 1);
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "daily_goal", value: "8" });
  assert.equal(await page.getAttribute(goal, "aria-invalid"), null, "the mark goes with the next input");
  assert.equal(await summary(page, "rhythm"), "8 отрезков, 00:00–24:00");
  assert.equal(await page.$$eval(".day-goal", (xs) => xs.length), 8);
  assert.equal(await page.$$eval(".day-goal.done", (xs) => xs.length), 2);
  assert.equal(await page.textContent(".day-goal-line"), "Сегодня 2 из 8 отрезков");

  assert.deepEqual(await page.$$eval(".stepper-step", (xs) => xs.map((x) => x.getAttribute("aria-label"))),
    ["Уменьшить: Дневная цель, отрезков", "Увеличить: Дневная цель, отрезков"]);
  await page.click('.stepper-step[aria-label^="Увеличить"]');
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "daily_goal", value: "9" });
  assert.equal(await summary(page, "rhythm"), "9 отрезков, 00:00–24:00");
  core.state.refuse.set("daily_goal", "daily_goal: допустимо от 1 до 24");
  await page.click('.stepper-step[aria-label^="Уменьшить"]');
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "daily_goal", value: "8" });
  assert.equal(await page.inputValue(goal), "9");
  assert.equal(await page.getAttribute(goal, "aria-invalid"), "true");
  assert.deepEqual(await saveState(page), { state: "error", text: "daily_goal: допустимо от 1 до 24" });
  await context.close();
});

test("the goal hint: none yet, a median, or hidden when the command fails", async () => {
  for (const [answer, text] of [
    [null, "Подсказка по планке появится после трёх рабочих дней."],
    [{ median: 5, suggested: 6 }, "За последние рабочие дни ваша медиана — 5; планка 6 будет ступенькой."],
    [() => { throw "нет"; }, null],
  ]) {
    const { page, context } = await settingsPage(env, { handlers: { stats_goal_hint: answer } });
    await section(page, "rhythm");
    if (text) await page.waitForSelector(".goal-hint:not([hidden])");
    else await page.waitForTimeout(100);
    assert.equal(await page.isVisible(".goal-hint"), text !== null);
    if (text) assert.equal(await page.textContent(".goal-hint"), text);
    await context.close();
  }
});

// Field, typed text, what is stored (null: nothing sent), what the field shows after.
const TIMES = [
  ["end", "18:30", "1110", "18:30"],
  ["end", "18.30", "1110", "18:30"],
  ["end", "1830", "1110", "18:30"],
  ["start", "9", "540", "09:00"],
  ["start", "930", "570", "09:30"],
  ["end", "24:00", "1440", "24:00"],
  ["end", "00:00", "1440", "24:00"],
  ["start", "24:00", null, "09:30"],
  ["start", "25", null, "09:30"],
  ["start", "9:60", null, "09:30"],
  ["start", "24:30", null, "09:30"],
  ["start", "18:3", null, "09:30"],
  ["start", "час", null, "09:30"],
];

test("the working window: readings of the time fields, the end at 24:00, bad text and a refusal", async () => {
  const core = settingsCore();
  const { page, fake, context } = await settingsPage(env, { core });
  await section(page, "rhythm");
  const field = (which) => `.time-field[data-key="${which === "end" ? "work_to_min" : "work_from_min"}"]`;
  assert.equal(await page.inputValue(field("start")), "00:00");
  assert.equal(await page.inputValue(field("end")), "24:00");
  assert.equal(await page.getAttribute(field("start"), "placeholder"), "ЧЧ:ММ");
  for (const [which, typed, stored, shown] of TIMES) {
    const before = callsOf(fake, "settings_set").length;
    await enter(page, field(which), typed);
    await settled(page);
    const sent = callsOf(fake, "settings_set").slice(before);
    if (stored === null) {
      assert.deepEqual(sent, [], `${which} ${typed}: nothing sent`);
      assert.deepEqual(await saveState(page), { state: "error", text: "время — в виде ЧЧ:ММ, например 18:30" }, typed);
      assert.equal(await page.getAttribute(field(which), "aria-invalid"), "true", typed);
    } else {
      assert.deepEqual(sent, [{ key: which === "end" ? "work_to_min" : "work_from_min", value: stored }], `${which} ${typed}`);
      assert.equal((await saveState(page)).state, "saved", typed);
    }
    assert.equal(await page.inputValue(field(which)), shown, `${which} ${typed}: shown`);
  }
  assert.ok((await toasts(page, "bad")).includes("время — в виде ЧЧ:ММ, например 18:30"));
  assert.equal(await summary(page, "rhythm"), "6 отрезков, 09:30–24:00");
  assert.equal(await page.getAttribute(".day-arc-svg", "aria-label"), "Рабочий день с 09:30 до 24:00");

  // An empty field goes back silently.
  const before = callsOf(fake, "settings_set").length;
  await page.evaluate(() => { document.querySelector(".save-status").dataset.state = "quiet"; });
  await enter(page, field("end"), "  ");
  assert.equal(await page.inputValue(field("end")), "24:00");
  assert.equal(callsOf(fake, "settings_set").length, before);
  assert.equal((await saveState(page)).state, "quiet");

  // The core's own refusal returns the field and marks it.
  core.state.refuse.set("work_to_min", "рабочее окно: начало должно быть раньше конца");
  await enter(page, field("end"), "08:00");
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "work_to_min", value: "480" });
  assert.equal(await page.inputValue(field("end")), "24:00");
  assert.equal(await page.getAttribute(field("end"), "aria-invalid"), "true");
  assert.deepEqual(await saveState(page), { state: "error", text: "рабочее окно: начало должно быть раньше конца" });
  assert.equal(await summary(page, "rhythm"), "6 отрезков, 09:30–24:00");
  await context.close();
});

test("the enforcement triple always travels whole: grace, address policy and start with the system", async () => {
  const core = settingsCore({ enforcement: { grace_secs: 3, unknown_url_policy: "skip", autostart: false } });
  const { page, fake, context } = await settingsPage(env, { core });
  const sent = () => callsOf(fake, "settings_enforcement_set");
  await section(page, "blocking");
  const grace = '.settings-row .number-field[aria-label="Задержка перед оверлеем, с"]';
  assert.equal(await page.inputValue(grace), "3");
  await enter(page, grace, "31");
  assert.ok((await toasts(page, "bad")).includes("Задержка перед оверлеем, с: допустимо от 0 до 30"));
  assert.equal(await page.inputValue(grace), "3");
  assert.deepEqual(sent(), []);
  await enter(page, grace, "5");
  await until(fake, "grace", () => sent().length === 1);
  await settled(page);
  assert.deepEqual(sent()[0], { graceSecs: 5, unknownUrlPolicy: "skip", autostart: false });

  core.state.refuse.set("enforcement", "grace_secs: допустимо от 0 до 30");
  await page.click('.two-way:not(.languages) .choice[data-id="block"]');
  await settled(page);
  assert.deepEqual(sent()[1], { graceSecs: 5, unknownUrlPolicy: "block", autostart: false });
  assert.equal(await page.$eval(".two-way:not(.languages) .choice.on", (c) => c.dataset.id), "skip", "the policy goes back");
  core.state.refuse.clear();
  await page.click('.two-way:not(.languages) .choice[data-id="block"]');
  await settled(page);
  assert.deepEqual(sent()[2], { graceSecs: 5, unknownUrlPolicy: "block", autostart: false });

  await section(page, "windows");
  core.state.refuse.set("enforcement", "не удалось включить автозапуск: нет папки");
  await page.click(sw("Запускать вместе с системой"));
  await settled(page);
  assert.deepEqual(sent()[3], { graceSecs: 5, unknownUrlPolicy: "block", autostart: true });
  assert.equal(await pressed(page, "Запускать вместе с системой"), "false");
  assert.ok((await toasts(page, "bad")).includes("не удалось включить автозапуск: нет папки"));
  core.state.refuse.clear();
  await page.click(sw("Запускать вместе с системой"));
  await settled(page);
  assert.deepEqual(sent()[4], { graceSecs: 5, unknownUrlPolicy: "block", autostart: true });
  assert.equal(await summary(page, "windows"), "Автозапуск, мини-таймер");

  // The grace after that carries the accepted start with the system.
  await section(page, "blocking");
  await page.click('.stepper-step[aria-label="Уменьшить: Задержка перед оверлеем, с"]');
  await until(fake, "the stepper", () => sent().length === 6);
  assert.deepEqual(sent()[5], { graceSecs: 4, unknownUrlPolicy: "block", autostart: true });
  assert.deepEqual(core.state.enforcement, { grace_secs: 4, unknown_url_policy: "block", autostart: true });
  await context.close();
});

test("the overlay thumbnail follows the slider, the caption and the timer switch; the slider and caption keep what was typed", async () => {
  const core = settingsCore({ all: { overlay_dim: "84" } });
  const { page, fake, context } = await settingsPage(env, { core });
  await section(page, "blocking");
  const opacity = () => page.$eval(".ot-layer", (l) => l.style.opacity);
  assert.equal(await opacity(), "0.84");
  assert.equal(await page.textContent(".dim-value"), "84%");
  assert.equal(await page.inputValue(".overlay-caption"), "Сейчас — фокус. Вернёмся к этому в перерыве.");
  await page.$eval(".dim-slider", (s) => { s.value = "60"; s.dispatchEvent(new Event("input")); });
  assert.equal(await opacity(), "0.6");
  assert.deepEqual(callsOf(fake, "settings_set"), [], "moving sends nothing");
  core.state.refuse.set("overlay_dim", "overlay_dim: допустимо от 40 до 100");
  await page.$eval(".dim-slider", (s) => s.dispatchEvent(new Event("change")));
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "overlay_dim", value: "60" });
  assert.equal(await page.inputValue(".dim-slider"), "60", "the slider keeps its place");
  core.state.refuse.clear();

  const hostile = '<img src=x onerror="window.__pwned=1">';
  await page.fill(".overlay-caption", hostile);
  assert.equal(await page.textContent(".ot-caption"), hostile);
  core.state.refuse.set("overlay_text", "overlay_text: слишком длинно");
  await page.$eval(".overlay-caption", (e) => e.dispatchEvent(new Event("change")));
  await settled(page);
  assert.deepEqual(lastSet(fake), { key: "overlay_text", value: hostile });
  assert.equal(await page.inputValue(".overlay-caption"), hostile);
  core.state.refuse.clear();

  assert.equal(await page.isVisible(".ot-clock"), true);
  await page.click(sw("Таймер на оверлее"));
  await settled(page);
  assert.equal(await page.isVisible(".ot-clock"), false);

  // The preview opens with the values now in the controls, stored or not.
  await page.click('button:has-text("Показать оверлей")');
  await page.waitForSelector(".overlay-preview");
  assert.equal(await page.textContent(".overlay-preview .ov-caption"), hostile);
  await page.keyboard.press("Escape");
  await page.waitForSelector(".overlay-preview", { state: "detached" });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  await context.close();
});

const rule = (id, kind, pattern, builtIn = false, shown = pattern) => ({ id, kind, pattern, is_builtin: builtIn, shown });

test("the allowlist: scope and kind, counts, built-in rules, add and remove, errors under the list, stale answers dropped", async () => {
  const hostile = "<b>evil</b>.com";
  const core = settingsCore({
    rules: {
      focus: [rule(1, "app", "/usr/lib/systemd/systemd", true, "systemd"), rule(2, "site", "github.com", true)],
      break: [rule(3, "site", hostile, false)],
    },
  });
  const { page, fake, context } = await settingsPage(env, { core, handlers: { rules_icons: { "/usr/lib/systemd/systemd": "data:image/png;base64,iVBORw0KGgo=" } } });
  await section(page, "blocking");
  const items = () => page.$$eval(".allow-rule", (xs) => xs.map((x) => [x.querySelector(".allow-text b").textContent, x.querySelector(".allow-sub").textContent, !!x.querySelector(".allow-remove")]));
  await page.waitForSelector(".allow-rule img.brand");
  assert.deepEqual(await items(), [["systemd", "Системное правило", false]]);
  assert.deepEqual(await page.$$eval(".allow-kind i", (xs) => xs.map((x) => x.textContent)), ["1", "1"]);
  assert.equal(await page.textContent(".allow-note"), "Во время фокуса открыты только они и системный минимум.");
  assert.equal(await page.textContent(".allow-warning"), "Своих правил нет: во время фокуса будет блокироваться всё, кроме системного минимума.");
  assert.equal(await page.isVisible(".allow-warning"), true);
  assert.equal(await page.getAttribute(".allow-input", "placeholder"), "Путь к программе, например /usr/bin/code");
  assert.equal(await page.getAttribute(".allow-input", "aria-label"), "Путь к программе");

  await page.fill(".allow-input", "  /usr/bin/code  ");
  await page.press(".allow-input", "Enter");
  await page.waitForFunction(() => document.querySelectorAll(".allow-rule").length === 2);
  assert.deepEqual(callsOf(fake, "rules_add"), [{ kind: "app", pattern: "/usr/bin/code", scope: "focus" }]);
  assert.equal(await page.inputValue(".allow-input"), "");
  assert.equal(await page.isVisible(".allow-warning"), false);
  // A program goes by its name, its path the note under it.
  assert.deepEqual((await items())[1], ["code", "/usr/bin/code", true]);
  core.state.refuse.set("rules_remove", "белый список должен быть для фокуса или отдыха");
  await page.click('.allow-remove[aria-label="Убрать /usr/bin/code"]');
  await page.waitForSelector(".allow-error:not([hidden])");
  assert.equal(await page.textContent(".allow-error"), "белый список должен быть для фокуса или отдыха");
  core.state.refuse.clear();
  await page.click('.allow-remove[aria-label="Убрать /usr/bin/code"]');
  await page.waitForFunction(() => document.querySelectorAll(".allow-rule").length === 1);
  assert.deepEqual(callsOf(fake, "rules_remove").at(-1), { id: 101, scope: "focus" });
  assert.equal(await page.isVisible(".allow-error"), false);

  // Sites of the break scope: the hostile host shows as text.
  await page.click('.allow-kind[data-kind="site"]');
  assert.equal(await page.getAttribute(".allow-input", "placeholder"), "Домен, например youtube.com");
  await page.click('.allow-scopes button:has-text("В перерыве и отдыхе")');
  await page.waitForFunction(() => document.querySelector(".allow-text b")?.textContent.includes("evil"));
  assert.deepEqual(await items(), [[hostile, "Своё правило", true]]);
  assert.equal(await page.$$eval(".allow-text b b", (xs) => xs.length), 0);
  assert.equal(await page.textContent(".allow-note"), "Отдельный список для перерыва и отдыха: рабочий здесь не действует.");
  assert.equal(await page.isVisible(".allow-warning"), false);
  await page.click('.allow-kind[data-kind="app"]');
  assert.equal(await page.textContent(".allow-empty"), "В этом списке пока пусто.");

  // A slow answer for the focus scope that lands after the break scope was shown is dropped.
  let release;
  core.state.hold.set("rules_list:focus", new Promise((r) => { release = r; }));
  await page.click('.allow-scopes button:has-text("Во время фокуса")');
  await page.click('.allow-scopes button:has-text("В перерыве и отдыхе")');
  await page.waitForTimeout(50);
  release();
  await page.waitForTimeout(100);
  assert.equal(await page.textContent(".allow-note"), "Отдельный список для перерыва и отдыха: рабочий здесь не действует.");
  assert.deepEqual(await page.$$eval(".allow-kind i", (xs) => xs.map((x) => x.textContent)), ["0", "1"]);
  await context.close();
});

test("the phone line: nothing asked without an account; with one, each answer of remote_focus_ready", async () => {
  {
    const { page, fake, context } = await settingsPage(env);
    assert.equal(await page.textContent(".phone-line .status-line-text"),
      "Войдите в один аккаунт на компьютере и телефоне, чтобы продолжать общий фокус.");
    assert.equal(fake.commands().includes("remote_focus_ready"), false);
    await context.close();
  }
  const signedIn = { auth_status: { signed_in: true, email: "a@b.c" } };
  for (const [answer, text, good] of [
    [{ configured: false, devices: 0 }, "Общий таймер работает, пока приложение открыто на телефоне. Запуск на закрытом телефоне пока недоступен: фоновая доставка не подключена.", false],
    [{ configured: true, devices: 1 }, "Телефон подключён. Фокус запустится и при погашенном экране; опыт начисляется один раз.", true],
    [{ configured: true, devices: 0 }, "Откройте приложение на телефоне, войдите в тот же аккаунт и разрешите уведомления. Пока телефон не подключён, общий таймер работает только в открытом приложении.", false],
    [() => { throw "Command remote_focus_ready not found"; }, "Не удалось проверить подключение телефона. Проверьте интернет и повторно откройте настройки.", false],
  ]) {
    const { page, context } = await settingsPage(env, { handlers: { ...signedIn, remote_focus_ready: answer } });
    await page.waitForFunction((t) => document.querySelector(".phone-line .status-line-text")?.textContent === t, text);
    assert.equal(await page.$eval(".phone-line", (l) => l.classList.contains("good")), good);
    await context.close();
  }
});

test("about: the update states, a check that finds nothing, progress and failure, backups and the recount", async () => {
  const month = new Date(Date.now() - 40 * 86400 * 1000).toISOString().replace(/\.\d+Z$/, "Z");
  let status = { current: "1.4.0", found: null, busy: false, ready: null, reached: true };
  const core = settingsCore({ all: { db_exported_at: month, update_target: "1.4.0", last_run_version: "1.4.0", update_notes: "Быстрее <b>и</b> тише" } });
  let days = 12;
  const { page, fake, context } = await settingsPage(env, {
    core,
    handlers: {
      update_status: () => status,
      update_check: () => status,
      update_install: () => null,
      update_open_downloads: () => null,
      stats_recompute_all: () => days,
    },
  });
  await section(page, "about");
  const note = () => page.textContent(".version-note-text");
  const label = () => page.textContent(".version-action span");
  assert.equal(await note(), "Версия 1.4.0 — последняя");
  assert.equal(await label(), "Проверить обновления");
  assert.equal(await page.isVisible(".version-check"), true);
  assert.equal(await page.textContent(".whats-new summary"), "Что нового в установленной версии");
  assert.equal(await page.textContent(".whats-new p"), "Быстрее <b>и</b> тише");
  assert.match(await page.textContent(".settings-row:has-text('Резервные копии') .settings-row-note"),
    /^Последняя копия на устройстве: .+ · Копии базы не было месяц$/);
  await page.click(".version-action");
  await page.waitForFunction(() => [...document.querySelectorAll("#toasts .toast")].some((x) => x.textContent === "Обновлений нет"));
  assert.equal(await page.$eval('#toasts .toast:has-text("Обновлений нет")', (x) => x.dataset.kind), "good");

  status = { current: "1.4.0", found: { version: "1.5.0", notes: "Новый таймер" }, busy: false, ready: null };
  await fake.emit("update:checked", null);
  await page.waitForFunction(() => document.querySelector(".version-action span")?.textContent === "Обновить");
  assert.equal(await note(), "Доступна 1.5.0 — Новый таймер");
  assert.equal(await page.isVisible(".version-check"), false);
  assert.equal(await summary(page, "about"), "Доступна 1.5.0");
  await page.click(".version-action");
  await until(fake, "install", () => fake.commands().includes("update_install"));
  assert.equal(await note(), "Ставлю 1.5.0…");
  assert.equal(await page.isDisabled(".version-action"), true);
  await fake.emit("update:progress", { downloaded: 50, total: 200 });
  assert.equal(await page.$eval(".version-bar > span", (s) => s.style.width), "25%");
  await fake.emit("update:failed", { reason: "подпись не сошлась" });
  await page.waitForFunction(() => document.querySelector(".version-note-text")?.textContent === "подпись не сошлась");
  assert.equal(await page.isDisabled(".version-action"), false);

  status = { ...status, ready: "1.5.0" };
  await fake.emit("update:finished", null);
  await page.waitForFunction(() => document.querySelector(".version-action span")?.textContent === "Установить");
  assert.equal(await note(), "Версия 1.5.0 скачана");
  await page.click(".version-action");
  await until(fake, "downloads", () => fake.commands().includes("update_open_downloads"));

  await page.click('button:has-text("Пересчитать")');
  await page.waitForFunction(() => document.querySelector(".save-status")?.textContent.includes("пересчитано"));
  assert.deepEqual(await saveState(page), { state: "saved", text: "пересчитано дней: 12" });
  assert.ok((await toasts(page, "good")).includes("пересчитано дней: 12"));
  days = 0;
  await page.click('button:has-text("Пересчитать")');
  await page.waitForFunction(() => document.querySelector(".save-status")?.textContent === "дней с данными пока нет");
  assert.equal(await page.$$eval(".whats-new b", (xs) => xs.length), 0);
  await page.click('button:has-text("Открыть профиль")');
  await page.waitForFunction(() => location.hash === "#profile");
  await context.close();
});

test("English: the page and its messages come from the dictionary", async () => {
  const core = settingsCore({ all: { language: "en" } });
  const { page, context } = await settingsPage(env, { core });
  assert.equal(await page.textContent(".settings-titles h2"), "Settings");
  assert.equal(await summary(page, "timer"), "Focus 25 min, break 5, long break 15");
  await section(page, "windows");
  assert.equal(await page.textContent(".sheet-titles p"), "How Lurven behaves in the system");
  await section(page, "rhythm");
  await enter(page, ".stepper .number-field", "30");
  assert.ok((await toasts(page, "bad")).includes("Daily goal, blocks: allowed from 1 to 24"));
  await context.close();
});

test("screenshots of every section, day and night", async () => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const clock = new Date("2026-05-10T14:20:00Z");
  for (const theme of ["day", "night"]) {
    const core = settingsCore({
      all: { daily_goal: "6", work_from_min: "540", work_to_min: "1080" },
      current: { ...(await import("../lib/settings-page.mjs")).profile(), custom_segment: { enabled: true, name: "Чтение", duration_secs: 1200, after_stage: 3, autostart: true, blocked_apps: [], blocked_sites: [] } },
      rules: { focus: [rule(1, "app", "/usr/bin/code"), rule(2, "site", "github.com"), rule(3, "app", "/usr/lib/systemd/systemd", true, "systemd")] },
    });
    const { page, errors, context } = await settingsPage(env, { core, theme, clock, shell: true });
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
    for (const id of SECTIONS) {
      await section(page, id);
      await page.waitForTimeout(60);
      assert.ok(await page.$eval(".sheet-body", (b) => b.getBoundingClientRect().height > 100), `${id} is not blank`);
      await page.screenshot({ path: path.join(SHOTS, `settings-${id}-${theme}.png`) });
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});
