// The settings screen against the real core (`orvane-app --serve`): it mounts, its saves land in
// the profile database's `settings` table, a refusal by the core comes back on the page, and the
// timer mode editor's save and select change the durations the timer screen then runs.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { execFileSync } from "node:child_process";
import { launchChromium } from "../lib/browser.mjs";
import { BUILD_DIR, findProgram, findProfileDb, startServe } from "../lib/serve.mjs";

const program = findProgram();
let serve = null;
let browser = null;
let db = null;
let why = program ? null : `no orvane-app in ${BUILD_DIR}`;

const stored = (key) => execFileSync("/usr/bin/sqlite3", ["-cmd", ".timeout 5000", db, `SELECT value FROM settings WHERE key = '${key}';`],
  { encoding: "utf8" }).trim();

before(async () => {
  if (why) return;
  serve = await startServe(program, "settings-serve", { env: { TZ: "UTC" } });
  if (!serve.address) {
    why = "this orvane-app printed no address";
    return;
  }
  db = findProfileDb(serve.data);
  if (!db || !fs.existsSync("/usr/bin/sqlite3")) {
    why = "no profile database or no sqlite3";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  serve?.stop();
});

const core = (page, command, args = {}) => page.evaluate(async ([c, a]) => (await import("./js/core/api.js")).invoke(c, a), [command, args]);
const settled = (page) => page.waitForFunction(() => ["saved", "error"].includes(document.querySelector(".save-status")?.dataset.state));
const status = (page) => page.$eval(".save-status", (s) => [s.dataset.state, s.textContent.trim()]);
const section = (page, id) => page.click(`.settings-entry[data-section="${id}"]`);
async function openSettings() {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${serve.address}#settings`);
  await page.waitForSelector(".settings-sheet .cycle-card", { timeout: 15000 });
  return { page, errors };
}

// Runs one action and waits for its save to end.
async function act(page, action) {
  await page.evaluate(() => { document.querySelector(".save-status").dataset.state = "acting"; });
  await action();
  await settled(page);
}
const enter = (page, selector, text) => act(page, async () => {
  await page.fill(selector, text);
  await page.$eval(selector, (e) => e.blur());
});

test("the settings screen on the real core: saves reach the settings table, refusals come back", async (t) => {
  if (why) return t.skip(why);
  const { page, errors } = await openSettings();
  assert.equal(await page.textContent(".settings-titles h2"), "Настройки");

  await act(page, () => page.click('button.switch[aria-label="Мягкий сигнал в конце отрезка"]'));
  assert.deepEqual(await status(page), ["saved", "сохранено"]);
  assert.equal(stored("end_sound"), "off");

  await section(page, "rhythm");
  await enter(page, ".stepper .number-field", "8");
  assert.equal(stored("daily_goal"), "8");
  await enter(page, '.time-field[data-key="work_from_min"]', "9");
  await enter(page, '.time-field[data-key="work_to_min"]', "18.30");
  assert.equal(stored("work_from_min"), "540");
  assert.equal(stored("work_to_min"), "1110");
  assert.equal(await page.textContent('.settings-entry[data-section="rhythm"] .settings-entry-summary'), "8 отрезков, 09:00–18:30");
  // The core's own check: the end before the start.
  await enter(page, '.time-field[data-key="work_to_min"]', "08:00");
  const [state, text] = await status(page);
  assert.equal(state, "error");
  assert.ok(text.length > 0);
  assert.equal(await page.inputValue('.time-field[data-key="work_to_min"]'), "18:30");
  assert.equal(stored("work_to_min"), "1110");

  await section(page, "blocking");
  await act(page, () => page.click('.strictness .choice[data-id="hard"]'));
  assert.equal(stored("overlay_strictness"), "hard");
  await enter(page, '.number-field[aria-label="Задержка перед оверлеем, с"]', "5");
  await act(page, () => page.click('.two-way .choice[data-id="block"]'));
  const { grace_secs: grace, unknown_url_policy: policy, autostart } = await core(page, "settings_enforcement_get");
  assert.deepEqual([grace, policy, autostart], [5, "block", false]);
  assert.equal(stored("grace_secs"), "5");

  await section(page, "breath");
  await act(page, () => page.click('.practices .choice[data-id="box"]'));
  assert.equal(stored("meditation_favorite"), "box");

  // A fresh visit reads back what was stored.
  await page.reload();
  await page.waitForSelector(".settings-sheet .cycle-card", { timeout: 15000 });
  assert.equal(await page.getAttribute('button.switch[aria-label="Мягкий сигнал в конце отрезка"]', "aria-pressed"), "false");
  assert.equal(await page.textContent('.settings-entry[data-section="blocking"] .settings-entry-summary'), "Жёсткая строгость");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the timer mode editor's save and select change the timer's durations, and the timer screen runs them", async (t) => {
  if (why) return t.skip(why);
  const { page, errors } = await openSettings();
  const focus = '.number-field[aria-label="Фокус, мин"]';
  const before = await core(page, "settings_durations_get");
  assert.equal(await page.inputValue(focus), String(before.focus_secs / 60));

  await page.click('.stepper-step[aria-label="Увеличить: Фокус, мин"]');
  await page.click('.stepper-step[aria-label="Увеличить: Фокус, мин"]');
  await page.waitForFunction((want) => document.querySelector('.settings-entry[data-section="timer"] .settings-entry-summary')
    ?.textContent.startsWith(`Фокус ${want} мин`), before.focus_secs / 60 + 2);
  await settled(page);
  await enter(page, '.number-field[aria-label="Перерыв, мин"]', "7");
  assert.deepEqual(await status(page), ["saved", "сохранено"]);
  const after = await core(page, "settings_durations_get");
  assert.equal(after.focus_secs, before.focus_secs + 120);
  assert.equal(after.break_short_secs, 420);
  const list = await core(page, "timer_profiles_action", { action: "list" });
  assert.equal(list.items.find((p) => p.id === "current-mode")?.durations.focus_secs, after.focus_secs);

  // The custom segment: on, named, placed after the first focus.
  await act(page, () => page.click('button.switch[aria-label="Свой отрезок в круге"]'));
  await enter(page, ".custom-name", "Чтение <b>");
  await act(page, () => page.selectOption(".custom-place", "1"));
  assert.deepEqual(await status(page), ["saved", "сохранено"]);
  const custom = JSON.parse(stored("custom_segment"));
  assert.deepEqual([custom.enabled, custom.name, custom.after_stage], [true, "Чтение <b>", 1]);
  assert.deepEqual(await page.$$eval(".cycle-part", (xs) => xs.slice(0, 3).map((x) => x.dataset.kind)), ["focus", "custom", "break"]);

  // A stale revision from elsewhere: the core refuses, the page reloads and goes on.
  const mode = (await core(page, "timer_profiles_action", { action: "list" })).items.find((p) => p.id === "current-mode");
  await core(page, "timer_profiles_action", { action: "save", value: { ...mode, durations: { ...mode.durations, break_long_secs: 1200 } }, expected: mode.revision, generation: 0, scope: list.scope });
  await enter(page, '.number-field[aria-label="Перерыв, мин"]', "6");
  assert.deepEqual(await status(page), ["error", "Профиль изменился. Откройте его заново."]);
  // The refusal shows as soon as it comes; the fields follow once the profile is read again.
  await page.waitForFunction(() => document.querySelector('.number-field[aria-label="Отдых, мин"]')?.value === "20", null, { timeout: 5000 });
  await enter(page, '.number-field[aria-label="Перерыв, мин"]', "6");
  assert.deepEqual(await status(page), ["saved", "сохранено"]);

  // The timer screen runs the new focus length.
  await page.evaluate(() => { location.hash = "timer"; });
  await page.waitForSelector(".timer-screen .timer-main .label:not(:empty)", { timeout: 15000 });
  await page.click(".timer-main");
  await page.waitForFunction(() => document.querySelector(".timer-main .label")?.textContent === "Пауза");
  const snap = await core(page, "timer_snapshot");
  assert.equal(snap.planned_secs, after.focus_secs);
  const want = after.focus_secs / 60;
  await page.waitForFunction((m) => /^\d\d:\d\d$/.test(document.querySelector(".clock-plain")?.textContent ?? "")
    && Number(document.querySelector(".clock-plain").textContent.slice(0, 2)) >= m - 1, want);
  assert.ok(Number((await page.textContent(".clock-plain")).slice(0, 2)) <= want);
  await core(page, "timer_stop").catch(() => {});
  assert.deepEqual(errors, []);
  await page.close();
});

test("the allow list draws the core's icons for rules stored as a path or with capitals, at 32 px", async (t) => {
  if (why) return t.skip(why);
  // The icon cache is keyed by the lower-case stem; the rules keep the user's spelling.
  execFileSync("/usr/bin/sqlite3", ["-cmd", ".timeout 5000", db,
    "INSERT OR REPLACE INTO app_icons (stem, png, resolved_at) VALUES ('quill', X'89504E470D0A1A0A0000000D49484452000000100000001008060000001FF3FF610000001949444154789C633811A5F19F12CC306AC0A801A3060C170300582C491F76C993460000000049454E44AE426082', '2026-01-01T00:00:00Z');"]);
  const { page, errors } = await openSettings();
  await core(page, "rules_add", { kind: "app", pattern: "/usr/bin/Quill", scope: "focus" });
  await core(page, "rules_add", { kind: "app", pattern: "Quill", scope: "focus" });
  await page.reload();
  await page.waitForSelector(".settings-sheet .cycle-card", { timeout: 15000 });
  await section(page, "blocking");
  const marks = () => page.$$eval(".allow-rule", (xs) => Object.fromEntries(xs.map((x) => [`${x.querySelector(".allow-text b").textContent} / ${x.querySelector(".allow-sub").textContent}`,
    [x.querySelector(".allow-mark img.brand") ? "icon" : "letter", x.querySelector(".allow-mark [width]")?.getAttribute("width")]])));
  await page.waitForFunction(() => document.querySelectorAll(".allow-rule img.brand").length >= 2, null, { timeout: 10000 }).catch(() => {});
  const shown = await marks();
  assert.deepEqual(shown["Quill / /usr/bin/Quill"], ["icon", "32"]);
  assert.deepEqual(shown["Quill / Своё правило"], ["icon", "32"]);
  await page.locator(".allow-rule", { hasText: "/usr/bin/Quill" }).scrollIntoViewIfNeeded();
  await page.screenshot({ path: "/tmp/allow-list-icons.png" });
  for (const id of (await core(page, "rules_list", { scope: "focus" })).filter((r) => /quill/i.test(r.pattern)).map((r) => r.id))
    await core(page, "rules_remove", { id, scope: "focus" });
  assert.deepEqual(errors, []);
  await page.close();
});

// The core reloads every window on a new language; the settings come back on the section the
// language was chosen in, while a later visit starts at the timer as before.
test("a language change brings the settings back on their section", async (t) => {
  if (why) return t.skip(why);
  const { page, errors } = await openSettings();
  await section(page, "appearance");
  await page.click('.two-way.languages .choice[data-id="en"]');
  await page.waitForFunction(() => document.querySelector(".settings-titles h2")?.textContent === "Settings", null, { timeout: 15000 });
  await page.waitForSelector('.settings-sheet[data-section="appearance"]');
  assert.equal(await page.getAttribute('.settings-entry[data-section="appearance"]', "aria-current"), "true");
  assert.equal(stored("language"), "en");
  await page.screenshot({ path: "/tmp/settings-language-kept.png" });
  // Back to Russian, the same way.
  await page.click('.two-way.languages .choice[data-id="ru"]');
  await page.waitForFunction(() => document.querySelector(".settings-titles h2")?.textContent === "Настройки", null, { timeout: 15000 });
  await page.waitForSelector('.settings-sheet[data-section="appearance"]');
  // Leaving and coming back is a fresh visit.
  await page.goto(`${serve.address}#timer`);
  await page.goto(`${serve.address}#settings`);
  await page.waitForSelector('.settings-sheet[data-section="timer"] .cycle-card', { timeout: 15000 });
  assert.deepEqual(errors, []);
  await page.close();
});

// The readability sample reads as a title over its line, and it grows with the chosen size as the
// page's own text, its controls and the timer's and statistics' screens do, not the rail and the
// titles alone.
test("the readability sample is a title over its line, at the chosen size", async (t) => {
  if (why) return t.skip(why);
  const { page, errors } = await openSettings();
  await section(page, "appearance");
  await page.waitForSelector(".readability-preview");
  const sample = () => page.$eval(".readability-preview", (n) => {
    const [b, span] = [n.querySelector("b"), n.querySelector("span")];
    return { below: span.getBoundingClientRect().top >= b.getBoundingClientRect().bottom - 1,
      title: parseFloat(getComputedStyle(b).fontSize), line: parseFloat(getComputedStyle(span).fontSize) };
  });
  const sizes = async () => {
    const own = await sample();
    return [own.title, own.line, ...await page.evaluate(() => ["body", ".toggle-row span"]
      .map((sel) => parseFloat(getComputedStyle(document.querySelector(sel)).fontSize)))];
  };
  const round = (list) => list.map((x) => Math.round(x * 10) / 10);
  assert.equal((await sample()).below, true, "the line stands under the title");
  // A text of the timer screen and one of the statistics, each on its own screen.
  const screens = async () => {
    const out = [];
    for (const [hash, sel] of [["timer", ".thought-tile-text b"], ["results", ".stats-period-trigger b"]]) {
      await page.goto(`${serve.address}#${hash}`);
      await page.waitForSelector(sel, { timeout: 15000 });
      out.push(await page.$eval(sel, (n) => parseFloat(getComputedStyle(n).fontSize)));
    }
    await page.goto(`${serve.address}#settings`);
    await section(page, "appearance");
    await page.waitForSelector(".readability-preview");
    return out;
  };
  const plain = [...await sizes(), ...await screens()];
  await page.click('.text-size[data-size="130"]');
  assert.deepEqual(round([...await sizes(), ...await screens()]), round(plain.map((x) => x * 1.3)),
    "sample, page text, controls, the timer screen and the statistics at 130 %");
  await page.click('.text-size[data-size="100"]');
  assert.deepEqual(errors, []);
  await page.close();
});
