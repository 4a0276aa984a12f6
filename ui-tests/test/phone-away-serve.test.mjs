// The phone-away section against the real core (`orvane-app --serve`) on a fresh profile: no
// phone yet, so the section shows the default phone's empty statistics and its read-only settings.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchChromium } from "../lib/browser.mjs";
import { BUILD_DIR, findProgram, startServe } from "../lib/serve.mjs";

const program = findProgram();
let serve = null;
let browser = null;
let why = program ? null : `no orvane-app in ${BUILD_DIR}`;

before(async () => {
  if (why) return;
  serve = await startServe(program, "phone-serve");
  if (!serve.address) {
    why = "this orvane-app printed no address";
    return;
  }
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  serve?.stop();
});

test("a fresh profile: the empty statistics, the default settings, preferences refused", async (t) => {
  if (why) return t.skip(why);
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(serve.address);
  await page.waitForSelector("#nav .rail-nav .tab", { state: "attached", timeout: 10000 });
  await page.evaluate(() => { location.hash = "phone-away"; });
  await page.waitForSelector(".pa-panel .pa-notice", { timeout: 10000 });
  assert.equal(await page.textContent(".pa-notice b"), "За этот период сеансов пока нет");
  assert.equal(await page.textContent(".pa-phone-one"), "Телефон");
  assert.equal(await page.getAttribute('.pa-tab[data-tab="stats"]', "aria-selected"), "true");
  await page.click('.pa-tab[data-tab="settings"]');
  assert.equal(await page.textContent(".pa-schedule .pa-note"), "Каждый день, Сеанс начинается вручную");
  assert.equal(await page.textContent(".pa-badge"), "Выключено");
  const refused = await page.evaluate(async () => {
    const api = await import("./js/api.js");
    return api.invoke("detox_preferences_set", { preferences: {} }).then(() => "answered", (e) => e.message);
  });
  assert.equal(refused, "Измените настройки на телефоне");
  assert.deepEqual(errors, []);
  await page.close();
});
