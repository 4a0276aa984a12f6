// The language layer: plural forms against CLDR, one-pass placeholders, and the English dictionary
// fetched only when the settings say English.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startBrowser, openPage } from "../lib/browser.mjs";
import { importPageModule } from "../lib/phrases.mjs";

const LIMIT = 100_000;

// The layer sets the document's language; Node has no document of its own.
globalThis.document ??= { documentElement: {} };
const i18n = await importPageModule("js/core/i18n.js");

test("plural forms follow CLDR for Russian and English", async () => {
  await i18n.setLang("ru");
  assert.deepEqual([i18n.lang(), i18n.locale(), document.documentElement.lang], ["ru", "ru-RU", "ru"]);
  const ru = new Intl.PluralRules("ru");
  const wrong = [];
  for (let n = 0; n <= LIMIT; n += 1) {
    const want = ru.select(n);
    if (i18n.plural(n, "one", "few", "many") !== want) wrong.push(`ru ${n}: ${want}`);
  }

  await i18n.setLang("en");
  assert.deepEqual([i18n.lang(), i18n.locale(), document.documentElement.lang], ["en", "en-GB", "en"]);
  const en = new Intl.PluralRules("en");
  for (let n = 0; n <= LIMIT; n += 1) {
    const one = en.select(n) === "one";
    if (i18n.plural(n, "жетон", "жетона", "жетонов") !== (one ? "token" : "tokens")) wrong.push(`en ${n}`);
    // A word the dictionary lacks keeps its Russian one and many forms.
    if (i18n.plural(n, "ракета", "ракеты", "ракет") !== (one ? "ракета" : "ракет")) wrong.push(`en unknown ${n}`);
  }
  assert.deepEqual(wrong.slice(0, 10), []);
  // Counts are read without sign, so a debt of one token is still one.
  assert.equal(i18n.plural(-1, "жетон", "жетона", "жетонов"), "token");
  await i18n.setLang("ru");
  assert.equal(i18n.plural(-21, "жетон", "жетона", "жетонов"), "жетон");
});

test("placeholders are filled in one pass, in both languages", async () => {
  const cases = [
    // [phrase, args, Russian, English]
    ["{target} — вернись к работе, {seconds} с до оверлея", { target: "{seconds}", seconds: 5 },
      "{seconds} — вернись к работе, 5 с до оверлея", "{seconds} — back to work, 5 s until the overlay"],
    ["{h} ч {m} мин", { h: "{m}", m: "{h}" }, "{m} ч {h} мин", "{m} h {h} min"],
    ["{h} ч {m} мин", { h: 2 }, "2 ч {m} мин", "2 h {m} min"],
    ["{n}+{n} из {n", { n: 3 }, "3+3 из {n", "3+3 из {n"],
    ["{a{n}} и {}", { n: 1, "": "пусто" }, "{a1} и пусто", "{a1} и пусто"],
    ["{constructor} {toString}", { n: 1 }, "{constructor} {toString}", "{constructor} {toString}"],
    ["Нет такой фразы, {n}", { n: "<b>" }, "Нет такой фразы, <b>", "Нет такой фразы, <b>"],
    ["{title} — клавиша {n}", undefined, "{title} — клавиша {n}", "{title} — key {n}"],
    ["constructor", undefined, "constructor", "constructor"],
  ];
  for (const code of ["ru", "en"]) {
    await i18n.setLang(code);
    for (const [phrase, args, ru, en] of cases) {
      assert.equal(i18n.t(phrase, args), code === "en" ? en : ru, `${code}: ${phrase}`);
    }
  }
  await i18n.setLang("ru");
});

let env;
before(async () => { env = await startBrowser(); });
after(async () => { await env?.close(); });

const DICTIONARY_PATH = "/js/core/i18n/en.js";

test("the main page fetches English only when the settings say English", async () => {
  const answers = [
    ["ru", { language: "ru" }],
    ["ru", { language: "EN" }],
    ["ru", () => { throw "нет связи"; }],
    ["en", { language: "en" }],
  ];
  for (const [want, settings] of answers) {
    const context = await env.browser.newContext();
    const before = env.server.requests.length;
    const { page, fake, errors } = await openPage(env, context, {
      path: "/index.html", handlers: { settings_get_all: settings },
    });
    await fake.waitForListen("look:changed");
    await page.waitForSelector("#nav .rail-nav .tab", { state: "attached" });
    const seen = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      tabs: [...document.querySelectorAll("#nav .rail-nav .tab > span:first-of-type")].slice(0, 3).map((s) => s.textContent),
    }));
    const fetched = env.server.requests.slice(before).includes(DICTIONARY_PATH);
    const label = JSON.stringify(typeof settings === "function" ? "failure" : settings);
    if (want === "en") {
      assert.deepEqual(seen, { lang: "en", title: "Lurven", tabs: ["Timer", "Tasks", "Notes"] }, label);
      assert.ok(fetched, `${label}: the dictionary is fetched`);
    } else {
      assert.deepEqual(seen, { lang: "ru", title: "Лурвен", tabs: ["Таймер", "Задачи", "Заметки"] }, label);
      assert.ok(!fetched, `${label}: no dictionary for Russian`);
    }
    assert.deepEqual(errors, [], label);
    await context.close();
  }
});

test("in English the search buttons and the unplanned launcher speak English", async () => {
  const context = await env.browser.newContext();
  const { page, fake, errors } = await openPage(env, context, {
    path: "/index.html", handlers: { settings_get_all: { language: "en" }, timer_snapshot: { active: false } },
  });
  await fake.waitForListen("look:changed");
  const seen = await page.evaluate(async () => {
    await (await import("/js/core/i18n.js")).loadLang();
    const { searchButton } = await import("/js/widgets/search.js");
    const root = document.createElement("div");
    document.body.append(root);
    const tasks = searchButton("tasks", root);
    const { unplannedLauncher } = await import("/js/views/timer/unplanned-menu.js");
    const trigger = unplannedLauncher({ snapshot: () => ({ active: false }), onStart: () => {} });
    root.append(trigger);
    trigger.click();
    return { title: tasks.title, label: tasks.getAttribute("aria-label") };
  });
  await page.waitForSelector(".unplanned-option");
  seen.options = await page.$$eval(".unplanned-option", (xs) => xs.map((o) => o.textContent));
  assert.equal(seen.title, "Search tasks");
  assert.equal(seen.label, "Search tasks");
  assert.deepEqual(seen.options, ["FocusWork on a task", "BreakTake a little break", "Long restRest at your own pace"]);
  assert.deepEqual(errors, []);
  await context.close();
});
