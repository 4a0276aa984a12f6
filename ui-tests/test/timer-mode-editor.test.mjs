// The timer mode editor in the settings' timer section: which mode it starts from, the profile
// every save writes, the queue of saves and their revisions, range toasts, the reload after a
// refusal, the custom segment's fields and its position list.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";
import {
  settingsCore, settingsPage, profile, enter, saveState, toasts, callsOf, summary, CUSTOM,
} from "../lib/settings-page.mjs";

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const minutes = (m) => ({ focus_secs: m * 60, break_short_secs: 300, break_long_secs: 900, long_break_every: 4 });
const field = (label) => `.number-field[aria-label="${label}"]`;
const FOCUS = field("Фокус, мин");
const saves = (fake) => callsOf(fake, "timer_profiles_action").filter((a) => a.action === "save");
const selects = (fake) => callsOf(fake, "timer_profiles_action").filter((a) => a.action === "select");
const settled = (page) => page.waitForFunction(() => document.querySelector(".save-status")?.dataset.state !== "pending");

test("the mode it starts from: requested, else pending, else applied, else the built-in one", async () => {
  const core = settingsCore();
  const context = await env.browser.newContext();
  const { page } = await openPage(env, context, { handlers: core.handlers });
  const items = [profile({ id: "a", durations: minutes(31) }), profile({ id: "b", durations: minutes(32) }), profile({ id: "c", durations: minutes(33) })];
  const cases = [
    [{ requested: { id: "a" }, snapshot: { pending_profile: { id: "b" }, timer_profile: { id: "c" } } }, "31"],
    [{ requested: null, snapshot: { pending_profile: { id: "b" }, timer_profile: { id: "c" } } }, "32"],
    [{ requested: null, snapshot: { pending_profile: null, timer_profile: { id: "c" } } }, "33"],
    [{ requested: null, snapshot: { timer_profile: { id: "gone" } } }, "25"],
    [{ requested: null, snapshot: {} }, "25"],
  ];
  for (const [over, shown] of cases) {
    Object.assign(core.state, { items, current: profile({ custom_segment: { enabled: true } }), ...over });
    const got = await page.evaluate(async () => {
      const { timerModeEditor } = await import("/js/views/settings/timer-mode-editor.js");
      const editor = await timerModeEditor(async (work) => { await work(); return true; });
      return {
        focus: editor.durations.querySelector(".number-field").value,
        name: editor.custom.querySelector(".custom-name").value,
        place: editor.custom.querySelector(".custom-place").value,
        summary: editor.summary(),
      };
    });
    assert.equal(got.focus, shown, JSON.stringify(over));
    if (shown === "25") {
      // Missing custom-segment keys take the defaults.
      assert.deepEqual([got.name, got.place], ["Личное время", "rest"]);
      assert.equal(got.summary, "Фокус 25 мин, перерыв 5, отдых 15");
    }
  }
  // A failing first load fails the editor.
  core.state.refuse.set("list", "ошибка базы данных: нет");
  const failed = await page.evaluate(async () => {
    const { timerModeEditor } = await import("/js/views/settings/timer-mode-editor.js");
    try {
      await timerModeEditor(async () => true);
      return "built";
    } catch (e) {
      return e.message;
    }
  });
  assert.equal(failed, "ошибка базы данных: нет");
  await context.close();
});

test("every save writes the current mode, queued: two quick clicks carry the first answer's revision", async () => {
  const other = profile({ id: "phone", name: "С телефона", position: 3, durations: minutes(40), autostart_focus: true, windows: { focus_apps: [] } });
  const core = settingsCore({ items: [other, profile({ id: "current-mode", name: "Текущий режим", revision: "r0", durations: minutes(25) })], snapshot: { timer_profile: { id: "phone" } } });
  core.state.revisions = 0;
  let release;
  const { page, fake, context } = await settingsPage(env, { core });
  assert.equal(await page.inputValue(FOCUS), "40", "another device's choice is what is edited");
  core.state.hold.set("timer_profiles_action", new Promise((r) => { release = r; }));
  await page.click('.stepper-step[aria-label="Увеличить: Фокус, мин"]');
  await page.click('.stepper-step[aria-label="Увеличить: Фокус, мин"]');
  await page.waitForTimeout(100);
  assert.equal(saves(fake).length, 1, "the second save waits for the first");
  release();
  core.state.hold.delete("timer_profiles_action");
  await fake.waitFor(() => selects(fake).length === 2, "both saves and selects");
  await settled(page);
  const [first, second] = saves(fake);
  assert.deepEqual(first.value, {
    ...other, id: "current-mode", name: "Текущий режим", windows: null, revision: "r0", deleted: false,
    durations: minutes(41), custom_segment: { ...CUSTOM },
  });
  assert.equal(first.expected, "r0");
  assert.deepEqual([first.generation, first.scope], [0, "guest"]);
  assert.equal(second.expected, "r1", "the second carries the revision the first answered");
  assert.equal(second.value.revision, "r1");
  assert.equal(second.value.durations.focus_secs, 42 * 60);
  assert.deepEqual(selects(fake).map((s) => [s.value.revision, s.expected, s.value.id]), [["r1", "r1", "current-mode"], ["r2", "r2", "current-mode"]]);
  assert.equal(await page.inputValue(FOCUS), "42");
  assert.equal(await summary(page, "timer"), "Фокус 42 мин, перерыв 5, отдых 15");
  assert.deepEqual(await saveState(page), { state: "saved", text: "сохранено" });
  await context.close();
});

test("range toasts send nothing; a stale save reloads the stored mode and the next edit goes through", async () => {
  const core = settingsCore();
  const { page, fake, context } = await settingsPage(env, { core });
  for (const typed of ["0", "241"]) {
    await enter(page, FOCUS, typed);
    assert.equal(await page.inputValue(FOCUS), "25");
  }
  await enter(page, field("Фокусов до отдыха"), "13");
  assert.deepEqual(await toasts(page, "bad"), ["Фокус, мин: допустимо от 1 до 240", "Фокусов до отдыха: допустимо от 1 до 12"]);
  assert.deepEqual(callsOf(fake, "timer_profiles_action").map((a) => a.action), ["list"]);

  // The first save has no revision to carry.
  await enter(page, FOCUS, "30");
  await settled(page);
  assert.deepEqual([saves(fake)[0].expected, saves(fake)[0].value.revision], [null, ""]);

  // Another window saves the mode meanwhile.
  core.state.items = core.state.items.map((p) => ({ ...p, revision: "r-elsewhere", durations: minutes(45) }));
  await enter(page, field("Перерыв, мин"), "7");
  await settled(page);
  assert.deepEqual(await saveState(page), { state: "error", text: "Профиль изменился. Откройте его заново." });
  assert.ok((await toasts(page, "bad")).includes("Профиль изменился. Откройте его заново."));
  assert.equal(await page.inputValue(FOCUS), "45", "the fields show the re-read mode");
  assert.equal(await page.inputValue(field("Перерыв, мин")), "5");
  assert.equal(callsOf(fake, "timer_profiles_action").filter((a) => a.action === "list").length, 2, "reloaded once");
  await enter(page, field("Перерыв, мин"), "7");
  await settled(page);
  assert.equal(saves(fake).at(-1).expected, "r-elsewhere");
  assert.equal((await saveState(page)).state, "saved");
  assert.equal(await page.inputValue(field("Перерыв, мин")), "7");

  // A save that succeeds followed by a select that fails counts as a failure.
  core.state.refuse.set("select", "Аккаунт сменился. Откройте форму заново.");
  await enter(page, field("Отдых, мин"), "20");
  await settled(page);
  assert.deepEqual(await saveState(page), { state: "error", text: "Аккаунт сменился. Откройте форму заново." });
  assert.equal(await page.inputValue(field("Отдых, мин")), "20", "the reload brings the stored state");
  core.state.refuse.clear();
  const stored = core.state.items.find((p) => p.id === "current-mode").revision;
  await page.click('.stepper-step[aria-label="Увеличить: Отдых, мин"]');
  await settled(page);
  assert.equal(saves(fake).at(-1).expected, stored);
  assert.equal((await saveState(page)).state, "saved");
  await context.close();
});

test("switches, the custom segment's fields and the position list", async () => {
  const core = settingsCore({ current: profile({ custom_segment: { ...CUSTOM, enabled: false, after_stage: 5 } }) });
  const { page, fake, context } = await settingsPage(env, { core });
  const sw = (label) => `button.switch[aria-label="${label}"]`;
  const options = () => page.$$eval(".custom-place option", (xs) => xs.map((o) => `${o.value}=${o.textContent}`));
  assert.equal(await page.isVisible(".custom-details"), false);
  // A switch turned during a session takes effect from the next round, and says so beside it.
  assert.deepEqual(await page.$$eval(".settings-group", (gs) => gs.map((g) =>
    `${g.querySelector(".settings-group-title")?.textContent}: ${g.querySelector(".settings-group-note")?.textContent ?? ""}`)
    .filter((x) => x.startsWith("Автозапуск"))), ["Автозапуск: Изменения начнут действовать со следующего круга."]);
  await page.click(sw("Перерыв и отдых начинаются сами"));
  await settled(page);
  assert.equal(saves(fake).at(-1).value.autostart_break, false);
  core.state.refuse.set("save", "Недопустимые длительности профиля");
  await page.click(sw("Следующий фокус начинается сам"));
  await settled(page);
  assert.equal(await page.getAttribute(sw("Следующий фокус начинается сам"), "aria-pressed"), "false");
  core.state.refuse.clear();
  await page.click(sw("Свой отрезок в круге"));
  await settled(page);
  assert.equal(saves(fake).at(-1).value.custom_segment.enabled, true);
  assert.equal(await page.isVisible(".custom-details"), true);
  assert.deepEqual(await options(), [
    "rest=После отдыха", "0=Перед первым фокусом", "1=После фокуса 1", "2=После перерыва 1", "3=После фокуса 2",
    "4=После перерыва 2", "5=После фокуса 3", "6=После перерыва 3", "7=После фокуса 4",
  ]);
  assert.equal(await page.inputValue(".custom-place"), "5");
  assert.deepEqual(await page.$$eval(".cycle-part", (xs) => xs.map((x) => x.dataset.kind)),
    ["focus", "break", "focus", "break", "focus", "custom", "break", "focus", "rest"]);

  // Fewer focus blocks: the list is rebuilt and the stage past the round shows as after the rest.
  await enter(page, field("Фокусов до отдыха"), "2");
  await settled(page);
  assert.deepEqual(await options(), ["rest=После отдыха", "0=Перед первым фокусом", "1=После фокуса 1", "2=После перерыва 1", "3=После фокуса 2"]);
  assert.equal(await page.inputValue(".custom-place"), "rest");
  await page.selectOption(".custom-place", "0");
  await settled(page);
  assert.equal(saves(fake).at(-1).value.custom_segment.after_stage, 0);
  await page.selectOption(".custom-place", "rest");
  await settled(page);
  assert.equal(saves(fake).at(-1).value.custom_segment.after_stage, null);

  // The name: empty puts the old one back silently; a hostile one is saved trimmed and shown as text.
  const before = saves(fake).length;
  await enter(page, ".custom-name", "   ");
  assert.equal(await page.inputValue(".custom-name"), "Личное время");
  assert.equal(saves(fake).length, before);
  const hostile = "<img src=x onerror=alert(1)>";
  await enter(page, ".custom-name", `  ${hostile} `);
  await settled(page);
  assert.equal(saves(fake).at(-1).value.custom_segment.name, hostile);
  assert.equal(await page.textContent(".cycle-key.custom"), hostile);
  core.state.refuse.set("save", "название отрезка: от 1 до 48 символов");
  await enter(page, ".custom-name", "x");
  await settled(page);
  assert.equal(await page.getAttribute(".custom-name", "aria-invalid"), "true");
  core.state.refuse.clear();

  await enter(page, field("Длительность своего отрезка, мин"), "0");
  assert.ok((await toasts(page, "bad")).includes("Длительность, мин: допустимо от 1 до 240"));
  await enter(page, field("Длительность своего отрезка, мин"), "20");
  await settled(page);
  assert.equal(saves(fake).at(-1).value.custom_segment.duration_secs, 1200);
  await page.click(sw("Свой отрезок начинается сам"));
  await settled(page);
  assert.equal(saves(fake).at(-1).value.custom_segment.autostart, false);
  await page.click(sw("Свой отрезок в круге"));
  await settled(page);
  assert.equal(await page.isVisible(".custom-details"), false);
  assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
  await context.close();
});

test("English: the mode is saved under its English name", async () => {
  const core = settingsCore({ all: { language: "en" } });
  const { page, fake, context } = await settingsPage(env, { core });
  assert.equal(await page.textContent(".settings-group-title"), "Length");
  await enter(page, field("Focus, min"), "26");
  await settled(page);
  assert.equal(saves(fake)[0].value.name, "Current mode");
  await context.close();
});
