// Breathing against the real core (`orvane-app --serve`): settings through settings_set, a solo
// practice started from the section, the player's settings, one give-up and the result card.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedProfile } from "../lib/serve.mjs";

const s = servedProfile("breath-serve");

test("a solo practice from the section, given up once, with the settings the core read", async (t) => {
  if (s.why) return t.skip(s.why);
  const page = await s.browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(s.serve.address);
  await page.waitForSelector("#nav .rail-nav .tab", { state: "attached", timeout: 10000 });
  const before = await page.evaluate(async () => {
    const api = await import("./js/core/api.js");
    await api.invoke("settings_set", { key: "meditation_sound", value: "off" });
    await api.invoke("settings_set", { key: "meditation_voice", value: "on" });
    await api.invoke("settings_set", { key: "meditation_favorite", value: "box" });
    const s = await api.invoke("meditation_state");
    return { sound: s.sound, voice: s.voice, favorite: s.favorite, solo: s.solo?.code };
  });
  assert.deepEqual(before, { sound: false, voice: true, favorite: "box", solo: "box" });

  await page.evaluate(() => { location.hash = "breathe"; });
  await page.waitForSelector(".bs-hero[data-mode='offer']", { timeout: 10000 });
  assert.equal(await page.textContent(".bs-hero .bs-kicker"), "Первая практика");
  await page.click(".bs-hero .bs-go.primary");
  await page.waitForSelector(".breath-stage");
  assert.equal(await page.getAttribute(".bp-sound", "aria-pressed"), "false");
  assert.equal(await page.getAttribute(".bp-voice", "aria-pressed"), "true");
  assert.equal(await page.textContent(".bp-word"), "Подготовка");
  const live = await page.evaluate(async () => (await (await import("./js/core/api.js")).invoke("meditation_state")).live);
  assert.equal(live.context, "solo");
  assert.equal(live.secs, 300);

  await page.evaluate(() => { const b = document.querySelector(".bp-stop"); b.click(); b.click(); });
  await page.waitForSelector(".bs-hero[data-mode='result']", { timeout: 10000 });
  assert.equal(await page.$(".breath-stage"), null);
  assert.equal(await page.textContent(".bs-hero .bs-kicker"), "Хватит так хватит");
  assert.equal(await page.textContent(".bs-result-line"), "Практика остановлена");
  const journal = await page.evaluate(async () => (await (await import("./js/core/api.js")).invoke("meditation_journal")).recent);
  assert.deepEqual(journal.map((r) => [r.code, r.outcome, r.context]), [["coherent", "gave_up", "solo"]]);
  assert.deepEqual(errors, []);
  await page.close();
});

// The timer screen's card: the solo offer while the timer stands; closed, the screen says where
// practices are still to be had, and the line goes again with the card.
const pinned = servedProfile("breath-card-serve", { env: { TZ: "UTC", ORVANE_FAKE_NOW: "2026-05-10T09:00:00Z" } });

test("the timer screen's line where the breathing card has nothing to show", async (t) => {
  if (pinned.why) return t.skip(pinned.why);
  const context = await pinned.browser.newContext({ timezoneId: "UTC", viewport: { width: 1280, height: 800 } });
  await context.clock.setFixedTime(new Date("2026-05-10T09:00:00Z"));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(`${pinned.serve.address}#timer`);
  await page.waitForSelector(".quiet-stage > .breath-card:not([hidden])", { timeout: 10000 });
  assert.equal(await page.isVisible(".quiet-stage > .breath-none"), false);
  await page.click(".breath-card .breath-close");
  await page.waitForSelector(".quiet-stage > .breath-none:not([hidden])");
  assert.equal(await page.isVisible(".breath-card"), false);
  assert.equal(await page.textContent(".breath-none"), "Сейчас практика не предлагается — каталог и журнал в разделе «Дыхание».");
  await page.screenshot({ path: "/tmp/breath-card-none.png" });
  // Mounted again, the card offers the practice once more and the line goes.
  await page.evaluate(() => { location.hash = "breathe"; });
  await page.waitForSelector(".bs-hero");
  await page.evaluate(() => { location.hash = "timer"; });
  await page.waitForSelector(".quiet-stage > .breath-card:not([hidden])", { timeout: 10000 });
  assert.equal(await page.isVisible(".quiet-stage > .breath-none"), false);
  assert.deepEqual(errors, []);
  await context.close();
});

// The leaf beside "Начать": a labelled sage pill while the timer stands, a sage circle while the
// timer waits for the button of a focus.
test("the timer screen's leaf, idle and waiting for a focus", async (t) => {
  if (pinned.why) return t.skip(pinned.why);
  const context = await pinned.browser.newContext({ timezoneId: "UTC", viewport: { width: 1280, height: 800 } });
  await context.clock.setFixedTime(new Date("2026-05-10T09:00:00Z"));
  const page = await context.newPage();
  await page.goto(`${pinned.serve.address}#timer`);
  const leaf = ".timer-controls .breath-leaf:not([hidden])";
  const look = () => page.$eval(leaf, (b) => {
    const s = getComputedStyle(b);
    const sage = getComputedStyle(document.documentElement).getPropertyValue("--color-accent-2-200").trim();
    const probe = document.createElement("i");
    probe.style.color = sage;
    document.body.append(probe);
    const want = getComputedStyle(probe).color;
    probe.remove();
    const r = b.getBoundingClientRect();
    return { sage: s.backgroundColor === want, label: b.querySelector("span").getClientRects().length > 0, round: Math.abs(r.width - r.height) < 1 };
  });
  await page.waitForSelector(leaf, { timeout: 10000 });
  assert.deepEqual(await look(), { sage: true, label: true, round: false });
  const core = (command) => page.evaluate(async (c) => (await import("./js/core/api.js")).invoke(c, {}), command);
  let snap = await core("timer_start");
  for (let i = 0; i < 6 && snap.awaiting !== "focus"; i += 1) snap = await core(snap.awaiting ? "timer_next" : "timer_skip");
  assert.equal(snap.awaiting, "focus");
  await page.waitForSelector(`.timer-screen:not(.idle) ${leaf}`, { timeout: 10000 });
  assert.deepEqual(await look(), { sage: true, label: false, round: true });
  await page.screenshot({ path: "/tmp/breath-leaf-waiting.png" });
  await core("timer_stop");
  await context.close();
});
